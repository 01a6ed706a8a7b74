#include "command/rasterleadin.h"

#include "command/motion.h"
#include "driver/pageframe.h"
#include "driver/pdevice.h"

namespace lumeric {

int16_t StartRasterLine(PDEVICE* dev, uint16_t X, uint16_t Y) {
  // Bit 4 of the step byte: 4-bit or tapered data; bit 5: 8-bit data.
  uint16_t mode = 0;
  if (dev->cBitsPixel == 8) mode = 32;
  else if (dev->cBitsPixel == 4 || dev->fTaper) mode = 16;

  const int16_t a = LiftPen(dev);
  dev->bMotionMode = 2;
  // Two steps beside the start along X, then two steps off it along Y.
  const int16_t b = SendMove(dev, static_cast<uint16_t>(X < 2 ? X + 2 : X - 2), Y);
  const int16_t c = SendMove(dev, X, static_cast<uint16_t>(Y + 2));
  const int16_t d = SetScanStep(dev, static_cast<uint16_t>(dev->wScanPitch + mode));
  return static_cast<int16_t>(a && b && c && d);
}

}  // namespace lumeric
