#include "driver/cmdbuf.h"

#include <cstring>

#include "driver/pdevice.h"
#include "driver/spool.h"
#include "platform/kernel/file.h"

namespace lumeric {

namespace {

// Room for n more content bytes, keeping one byte for a text's terminator.
bool Fits(const PDEVICE* dev, uint32_t n) { return uint32_t{dev->cbCmd} + n < kCmdBufferSize; }

}  // namespace

void CmdReset(PDEVICE* dev) {
  dev->cbCmd = 0;
  dev->fCmdOverflow = 0;
}

void CmdAddText(PDEVICE* dev, const char* text) {
  if (!text) return;
  const size_t len = std::strlen(text);
  if (len >= kCmdBufferSize || !Fits(dev, static_cast<uint32_t>(len))) {
    dev->fCmdOverflow = 1;
    return;
  }
  std::memcpy(dev->abCmd + dev->cbCmd, text, len);
  dev->abCmd[dev->cbCmd + len] = 0;  // behind the content, never counted
  dev->cbCmd = static_cast<uint16_t>(dev->cbCmd + len);
}

void CmdAddBytes(PDEVICE* dev, const void* bytes, uint16_t count) {
  if (!Fits(dev, count)) {
    dev->fCmdOverflow = 1;
    return;
  }
  if (count == 0 || !bytes) return;
  // The source may lie in the buffer itself.
  std::memmove(dev->abCmd + dev->cbCmd, bytes, count);
  dev->cbCmd = static_cast<uint16_t>(dev->cbCmd + count);
}

void CmdAddByte(PDEVICE* dev, uint16_t value) {
  if (!Fits(dev, 1)) {
    dev->fCmdOverflow = 1;
    return;
  }
  dev->abCmd[dev->cbCmd++] = static_cast<uint8_t>(value & 0xFF);
}

void CmdAddWord(PDEVICE* dev, uint16_t value) {
  if (!Fits(dev, 2)) {
    dev->fCmdOverflow = 1;
    return;
  }
  dev->abCmd[dev->cbCmd++] = static_cast<uint8_t>(value >> 8);
  dev->abCmd[dev->cbCmd++] = static_cast<uint8_t>(value & 0xFF);
}

int FormatDecimal(int16_t value, char* out) {
  int n = 0;
  // The magnitude as unsigned 16 bits after negation, so -32768 stays exact.
  uint16_t mag = static_cast<uint16_t>(value);
  if (value < 0) {
    out[n++] = '-';
    mag = static_cast<uint16_t>(0u - mag);
  }
  char digits[5];
  int d = 0;
  do {
    digits[d++] = static_cast<char>('0' + mag % 10);
    mag = static_cast<uint16_t>(mag / 10);
  } while (mag != 0);
  while (d > 0) out[n++] = digits[--d];
  out[n] = 0;
  return n;
}

void CmdAddNumber(PDEVICE* dev, int16_t value) {
  // Checked against the longest form, whatever this value needs.
  if (!Fits(dev, 6)) {
    dev->fCmdOverflow = 1;
    return;
  }
  char text[8];
  const int n = FormatDecimal(value, text);
  std::memcpy(dev->abCmd + dev->cbCmd, text, static_cast<size_t>(n));
  dev->cbCmd = static_cast<uint16_t>(dev->cbCmd + n);
}

int16_t CmdSend(PDEVICE* dev) {
  if (dev->fCmdOverflow) return 0;
  return SpoolWrite(dev, dev->abCmd, dev->cbCmd);
}

void CmdWriteLog(PDEVICE* dev) {
  if (dev->fCmdOverflow || dev->hLogFile == win16::HFILE_ERROR) return;
  win16::_lwrite(dev->hLogFile, dev->abCmd, dev->cbCmd);  // a failed write is ignored
}

}  // namespace lumeric
