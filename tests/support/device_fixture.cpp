/*
 * Builds in memory the device block that the driver code works on, without running Enable. The
 * constructor first derives the page size in pixels from the options, since the line buffer and
 * thus the size of the single allocation depend on it; then it fills the fields, the band bitmap
 * header and, on request, real band memory. SurfaceRowBytes and SurfaceBandRows serve both the
 * header and the memory size. The destructor releases the device state, log file and band memory
 * before the block itself goes.
 */
#include "support/device_fixture.h"

#include <cstring>

#include "driver/devicestate.h"
#include "platform/kernel/file.h"
#include "platform/kernel/globalmem.h"

namespace lumeric::test {

namespace {

constexpr uint16_t kMajorSteps = 17000;
constexpr uint16_t kMinorSteps = 11000;
constexpr uint16_t kRotorSteps = 11500;
constexpr int16_t kPaperLength = 4318;
constexpr int16_t kPaperWidth = 2794;
constexpr uint16_t kSpeedMax = 2500;
constexpr int16_t kMargins[10] = {96, 96, 96, 96, 512, 512, 512, 512, 512, 512};
constexpr uint8_t kGrayPowers[16] = {0, 10, 25, 75, 150, 180, 220, 255, 255, 255, 255, 255, 255, 255, 255, 255};
constexpr uint16_t kSelectorIncrement = 8;  // the platform's step between 64 KB blocks

// The order of the divisions keeps the product within 32 bits: 11684 * 2794 / 254 = 128524, times
// 1000 still fits, whereas multiplying by 1000 first would overflow. Each division truncates.
int16_t ScaleToPixels(int32_t length, int32_t pitch, uint16_t A, uint16_t K) {
  return static_cast<int16_t>(((int32_t{A} * length / 254) * 1000 / pitch) / int32_t{K});
}

}  // namespace

// Rounds up to a power of two, at least 4, so that rows divide a 64 KB segment evenly. At 8 bits,
// 4250 pixels take 8192 bytes; the widest page, 32735, takes 32768, which still fits the result.
uint16_t SurfaceRowBytes(int32_t width, int bits) {
  const int32_t need = (width * bits + 7) / 8;
  int32_t r = 4;
  while (r < need) r *= 2;
  return static_cast<uint16_t>(r);
}

// A page that fits is returned whole, without rounding to 8. Otherwise a page needing 100 bands or
// more gets taller ones: with 32768-byte rows, 64 rows for a page of 11000 become 11000 / 99 =
// 111, then 104.
int16_t SurfaceBandRows(uint16_t rowBytes, int16_t pageRows) {
  const int32_t perSeg = rowBytes > 2 ? 65536 / rowBytes : 32767;
  const int32_t kb = 2048;
  int32_t rows = ((kb % 64) * 1024) / rowBytes + (kb / 64) * perSeg;
  if (rows > 32767) rows = 32767;
  if (rows >= pageRows) return pageRows;
  if (pageRows / rows >= 100) rows = pageRows / 99;
  if (rows >= 8) rows -= rows % 8;
  return static_cast<int16_t>(rows);
}

DeviceFixture::DeviceFixture(const DeviceOptions& o) : options_(o) {
  const int bits = (o.bitsPixel == 4 || o.bitsPixel == 8) ? o.bitsPixel : 1;
  const bool taper = o.taper && bits == 1;
  const int ppb = 8 / bits;
  const int unit = taper ? 2 : ppb;
  const uint16_t res = o.resolution;
  const uint16_t A = static_cast<uint16_t>(uint32_t{kRotorSteps} * 1016 / 1000);
  const int16_t pageX = o.landscape ? kPaperLength : kPaperWidth;
  const int16_t pageY = o.landscape ? kPaperWidth : kPaperLength;
  int32_t maxX = o.landscape ? kMajorSteps / res : kMinorSteps / res;
  int32_t maxY = o.landscape ? kMinorSteps / res : kMajorSteps / res;
  if (maxX > 32735) maxX = 32735;
  if (maxY > 32735) maxY = 32735;
  int16_t cx = ScaleToPixels(pageX, res, A, A);
  if (cx > maxX) cx = static_cast<int16_t>(maxX);
  if (cx < 40) cx = 40;
  int16_t cy = ScaleToPixels(pageY, res, A, A);
  if (cy > maxY) cy = static_cast<int16_t>(maxY);
  if (cy < 1) cy = 1;

  const size_t lineBytes = (size_t(cx) * bits + 7) / 8;
  lineBuf_ = 2 + (o.informationContext ? 0 : lineBytes * 65 / (taper ? 16 : 64));
  size_ = kPDeviceFixedSize + o.dibEngineSize + lineBuf_;
  // The trailing parentheses zero the block; fields not set below rely on that.
  block_.reset(new uint8_t[size_]());
  dev_ = reinterpret_cast<PDEVICE*>(block_.get());
  PDEVICE& d = *dev_;

  d.wMarker = kDeviceMarker;
  // Zero could be a real file handle, so "no log" needs its own value, which the destructor tests.
  d.hLogFile = win16::HFILE_ERROR;
  MakeDeviceState(dev_);
  d.cxPage = cx;
  d.cyPage = cy;
  d.xRasterLimit = static_cast<int16_t>((o.landscape ? kMajorSteps : kMinorSteps) - 8 * res);
  // In portrait this is the remainder of the truncated width: at resolution 3, 11000 - 3 * 3666 =
  // 2.
  d.wMinorOrigin = static_cast<int16_t>(o.landscape ? kMinorSteps : kMinorSteps - res * cx);
  d.lpDibEngine = block_.get() + kPDeviceFixedSize;
  d.lpLineBuf = block_.get() + kPDeviceFixedSize + o.dibEngineSize;
  d.rgbLastColor = 0xFFFFFFFF;
  std::memcpy(d.rgPenColor, kPenColors, sizeof d.rgPenColor);
  for (int p = 0; p < kNumPens; ++p) {
    d.rgPenSpeed[p] = 2500;
    d.rgPenPower[p] = 50;
    d.rgPenRate[p] = 1000;
    d.rgPenFlags[p] = 0;
  }
  d.wSpeedMax = kSpeedMax;
  d.wScanPitch = res;
  d.wLinePitch = res;
  d.wMajorPitch = res;
  d.wMinorPitch = res;
  d.wScanStep = 1;
  // Two units rounded up to a multiple of 8: 16 for plain 1 bit, 8 for taper, 4 and 8 bits.
  d.xRasterStart = static_cast<int16_t>((2 * unit + 7) / 8 * 8);
  d.yRasterStart = 0;
  for (int i = 0; i < 10; ++i) {
    d.rgTweak[i] = 0;
    d.rgRasterMargin[i] = static_cast<int16_t>(kMargins[i] / (unit * res));
  }
  std::memcpy(d.rgGrayPower, kGrayPowers, sizeof d.rgGrayPower);

  d.fLandscape = o.landscape;
  d.bPenState = 1;
  d.nPens = 8;
  d.iCurPen = -2;
  d.fHalftone = 1;
  d.fMirror = o.mirror;
  d.fOverride = o.override;
  d.fDebugDriver = o.debugDriver;
  d.fExhaust = o.exhaust;
  d.fSoftwareControls = o.softwareControls;
  d.cBitsPixel = static_cast<uint8_t>(bits);
  d.cPixelsPerByte = static_cast<uint8_t>(ppb);
  d.fSlewScan = 1;
  d.fTaper = taper;
  d.cTaperPasses = res == 1 ? 2 : 1;
  d.fNewFrame = 1;
  d.iBandPen = -1;

  // An information context gets a header for 8 pixels only; its rows are so short that the whole
  // page fits in one band.
  const int16_t w = o.informationContext ? 8 : cx;
  const uint16_t rowBytes = SurfaceRowBytes(w, bits);
  const int16_t rows = SurfaceBandRows(rowBytes, cy);
  d.bmBand.bmType = 0;
  d.bmBand.bmWidth = w;
  d.bmBand.bmHeight = rows;
  d.bmBand.bmWidthBytes = static_cast<int16_t>(rowBytes);
  d.bmBand.bmPlanes = 1;
  d.bmBand.bmBitsPixel = static_cast<uint8_t>(bits);
  d.bmBand.bmWidthPlanes = uint32_t(rows) * rowBytes;
  // Set only when the band spans several segments; otherwise the three fields stay zero.
  if (65536 / rowBytes < rows) {
    d.bmBand.bmSegmentIndex = kSelectorIncrement;
    d.bmBand.bmScanSegment = static_cast<uint16_t>(65536 / rowBytes);
    d.bmBand.bmFillBytes = static_cast<uint16_t>(65536 % rowBytes);
  }
  d.cyBandOverlap = taper ? (res == 1 ? 16 : 8) : 0;
  d.cyBandSurface = rows;
  // The overlap counts at both edges: a tapered band of 2048 rows at resolution 4 advances by 2048
  // - 16 = 2032.
  d.cyBandStep = static_cast<int16_t>(rows - 2 * d.cyBandOverlap);
  // Copies at most one byte less than the field, so the zeroed last byte ends a long name.
  std::strncpy(d.szPort, o.port.c_str(), sizeof d.szPort - 1);

  d.biBand.biSize = 40;
  d.biBand.biWidth = int32_t(rowBytes) * ppb + 1;
  // A negative height marks a top-down bitmap.
  d.biBand.biHeight = -rows;
  d.biBand.biPlanes = 1;
  d.biBand.biBitCount = static_cast<uint16_t>(bits);
  d.biBand.biXPelsPerMeter = 39370 / d.wMajorPitch;
  d.biBand.biYPelsPerMeter = 39370 / d.wMinorPitch;
  const int n = 1 << bits;
  // Spreads the greys evenly: steps of 255, 17 or 1 for 1, 4 or 8 bits.
  const int step = 255 / (n - 1);
  for (int i = 0; i < n; ++i) {
    const uint8_t v = static_cast<uint8_t>((i * step) % 256);
    d.rgbBandColors[i] = win16::RGBQUAD{v, v, v, 0};
  }
  // The engine's colours of this ramp: index 0 is black, the last is white.
  d.dwPhysBlack = 0;
  d.dwPhysWhite = static_cast<uint32_t>(n - 1);

  // The memory is sized for the full page width, also for an information context.
  const uint16_t memRow = SurfaceRowBytes(cx, bits);
  const int16_t memRows = SurfaceBandRows(memRow, cy);
  const int32_t perSeg = 65536 / memRow;
  // Full segments plus the remaining rows: 2200 rows of 512 bytes give 17 * 65536 + 24 * 512 =
  // 1126400.
  surfaceBytes_ = uint32_t(memRows / perSeg) * 65536 + uint32_t(memRows % perSeg) * memRow;
  if (o.allocateSurface) {
    d.hBandMem = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_ZEROINIT, surfaceBytes_);
    d.bmBand.bmBits = d.hBandMem ? win16::GlobalLock(d.hBandMem) : nullptr;
    if (!d.bmBand.bmBits && d.hBandMem) {
      win16::GlobalFree(d.hBandMem);
      // Clearing the handle keeps the destructor from unlocking and freeing it again.
      d.hBandMem = 0;
    }
  }
}

DeviceFixture::~DeviceFixture() {
  if (dev_) DropDeviceState(dev_);
  if (dev_ && dev_->hLogFile != win16::HFILE_ERROR) win16::_lclose(dev_->hLogFile);
  if (dev_ && dev_->hBandMem) {
    win16::GlobalUnlock(dev_->hBandMem);
    win16::GlobalFree(dev_->hBandMem);
  }
}

}  // namespace lumeric::test
