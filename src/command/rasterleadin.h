// The lead-in of the first raster line after vector work.
#pragma once

#include <cstdint>

namespace lumeric {

struct PDEVICE;

// Pen up, raster mode, two moves beside the line's start (X, Y), and the step
// command carrying the gray format of the coming data.
int16_t StartRasterLine(PDEVICE* dev, uint16_t X, uint16_t Y);

}  // namespace lumeric
