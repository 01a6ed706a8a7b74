// A device block as a device Enable leaves it, for tests that run before (or
// without) Enable.
//
// The block is laid out as the driver lays it out: fixed fields, a DIB engine
// region, the line buffer, in one zeroed allocation. The DIB engine region is
// left zeroed (no engine device is created over the surface).
//
// Defaults are the built-in settings after validation (landscape, 17 x 11 inch
// page of 4318 x 2794 tenths of a millimetre, Resolution = ScanResolution = 4,
// travel 17000 x 11000, RotorSteps 11500, BandKBytes 0, 1 bit per pixel, pens
// at speed 2500 of SpeedMax 2500, power 50, rates automatic, no flags; raster
// margins 96 x 4 then 512 x 6; tweaks 0; Halftone and SlewScan on, every other
// switch off). Worked out by hand:
//
//   A = 11500 * 1016 / 1000 = 11684 = Kx = Ky (no rotary)
//   landscape: pageX = 4318 (length), pageY = 2794 (width)
//     cxPage = ((11684 * 4318 / 254) * 1000 / 4) / 11684 = 198628000 / 4 / 11684 = 4250
//              (maxX = 17000 / 4 = 4250)
//     cyPage = ((11684 * 2794 / 254) * 1000 / 4) / 11684 = 2750  (maxY = 11000 / 4 = 2750)
//     xRasterLimit = 17000 - 8 * 4 = 16968; wMinorOrigin = 11000
//   portrait: cxPage 2750, cyPage 4250; xRasterLimit = 11000 - 32 = 10968;
//     wMinorOrigin = 11000 - 4 * 2750 = 0
//   1 bit: unit = 8; margins 96 / (8 * 4) = 3, 512 / 32 = 16; xRasterStart = 16
//   bytes per line = (4250 + 7) / 8 = 532; row bytes = next power of two = 1024
//   band rows: 65536 / 1024 = 64 rows per segment; kb 2048 -> 32 * 64 = 2048 rows
//     (2750 / 2048 < 100; already a multiple of 8) -> cyBandSurface 2048,
//     bmWidthPlanes 2 MB, bmScanSegment 64; the surface is 32 * 65536 bytes
//   line buffer = 2 + 532 * 65 / 64 = 542
//   biWidth = 1024 * 8 + 1 = 8193; biHeight = -2048; pels per metre 39370 / 4 = 9842
//   rgPenRate all 1000 (Advanced is off)
//
// The same formulas give the other orientations, depths and the taper (unit 2,
// overlap 8, line buffer x 65 / 16), which the options below select.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "driver/pdevice.h"
#include "platform/dibeng/dibeng.h"

namespace lumeric::test {

struct DeviceOptions {
  bool landscape = true;
  uint8_t bitsPixel = 1;       // 1, 4 or 8
  bool taper = false;          // only with 1 bit per pixel, as validation leaves it
  bool mirror = false;         // TMirror
  bool override = false;
  bool softwareControls = false;
  bool exhaust = false;
  bool debugDriver = false;
  bool informationContext = false;  // 2-byte line buffer, 8-pixel band header
  bool allocateSurface = false;     // lock band memory from the global heap
  uint8_t resolution = 4;           // Resolution and ScanResolution (1..5)
  std::string port = "None";
  size_t dibEngineSize = sizeof(win16::DIBENGINE);  // bytes of region 2
};

class DeviceFixture {
 public:
  explicit DeviceFixture(const DeviceOptions& options = {});
  ~DeviceFixture();
  DeviceFixture(const DeviceFixture&) = delete;
  DeviceFixture& operator=(const DeviceFixture&) = delete;

  PDEVICE* dev() { return dev_; }
  PDEVICE* operator->() { return dev_; }
  size_t size() const { return size_; }
  size_t lineBufferSize() const { return lineBuf_; }
  uint32_t surfaceBytes() const { return surfaceBytes_; }
  const DeviceOptions& options() const { return options_; }

 private:
  DeviceOptions options_;
  std::unique_ptr<uint8_t[]> block_;
  PDEVICE* dev_ = nullptr;
  size_t size_ = 0;
  size_t lineBuf_ = 0;
  uint32_t surfaceBytes_ = 0;
};

// Geometry helpers of the band surface, as the device setup computes them.
uint16_t SurfaceRowBytes(int32_t width, int bits);
int16_t SurfaceBandRows(uint16_t rowBytes, int16_t pageRows);  // BandKBytes automatic

}  // namespace lumeric::test
