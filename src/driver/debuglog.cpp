#include "driver/debuglog.h"

#include <cstring>

#include "driver/cmdbuf.h"
#include "driver/dctable.h"
#include "driver/pdevice.h"
#include "platform/kernel/file.h"
#include "platform/kernel/home.h"
#include "platform/kernel/wsprintf.h"

namespace lumeric {

void LogFileName(int16_t count, char out[16]) {
  // One character for the count: digits, then capital letters from 10 on.
  const char c = static_cast<char>(count <= 9 ? '0' + count : count + 55);
  std::memcpy(out, "lumeric", 7);
  out[7] = c;
  std::memcpy(out + 8, ".log", 5);
}

void LogOpen(PDEVICE* dev) {
  const int16_t n = DCTableCount();
  if (!IsDeviceBlock(dev)) return;
  char path[256 + 16];
  const win16::UINT len = win16::GetWindowsDirectory(path, 256);
  // Without the whole directory name the log would land somewhere else: no log.
  if (len == 0 || len >= 256) {
    dev->hLogFile = win16::HFILE_ERROR;
    return;
  }
  path[len] = '\\';  // the platform maps DOS separators to the host's
  LogFileName(n, path + len + 1);
  win16::OFSTRUCT of{};
  dev->hLogFile = win16::OpenFile(path, &of, win16::OF_CREATE);  // empties an old log
  CmdReset(dev);
  CmdAddText(dev, "Begin Lumeric Driver Log\r\n");
  CmdWriteLog(dev);
}

void LogValue(const void* device, const char* label, int32_t value) {
  PDEVICE* dev = IsDeviceBlock(device) ? const_cast<PDEVICE*>(static_cast<const PDEVICE*>(device)) : FindTaskDC();
  if (!IsDeviceBlock(dev) || dev->hLogFile == win16::HFILE_ERROR) return;
  CmdReset(dev);
  CmdAddText(dev, label ? label : "(lpszNull)");
  if (!device) CmdAddText(dev, "(0)");
  else if (ObjectMarker(device) == kDibSurfaceMarker) CmdAddText(dev, "(de)");
  else if (!IsDeviceBlock(device)) CmdAddText(dev, "(bmp)");
  char text[16];
  win16::wsprintf(text, " %lx ", static_cast<uint32_t>(value));
  CmdAddText(dev, text);
  CmdWriteLog(dev);
}

void LogClose(PDEVICE* dev) {
  if (!IsDeviceBlock(dev)) return;
  if (dev->hLogFile != win16::HFILE_ERROR) win16::_lclose(dev->hLogFile);
  dev->hLogFile = win16::HFILE_ERROR;
}

int16_t TraceComment(const void* device, const char* label, int16_t value) {
  if (!IsDeviceBlock(device)) return 1;
  PDEVICE* dev = const_cast<PDEVICE*>(static_cast<const PDEVICE*>(device));
  if (!dev->fDebugDriver) return 1;
  CmdReset(dev);
  CmdAddByte(dev, kEsc);  // ESC "c": a comment for people reading the job
  CmdAddByte(dev, 'c');
  CmdAddText(dev, label);
  CmdAddNumber(dev, value);
  CmdAddByte(dev, '~');
  return CmdSend(dev);
}

}  // namespace lumeric
