// Colours to pens. Every logical colour belongs to the pen it is a tint of
// (the pen's colour mixed with white); how much white it carries beyond the
// pen is its gray level on a brush.
#pragma once

#include <cstdint>

#include "platform/win16/types.h"

namespace lumeric {

struct PDEVICE;

// The smallest of the red, green and blue bytes: the white mixed into a colour.
uint8_t WhiteLevel(win16::COLORREF c);

// How far colour is from being a tint of pen; 0 for an exact tint.
int16_t TintDistance(win16::COLORREF colour, win16::COLORREF pen);

// The pen of a colour, 0 to nPens - 1; ties go to the lower pen. Uses and
// refreshes the device block's one-entry cache (rgbLastColor, iLastPen).
int16_t ColorToPen(PDEVICE* dev, win16::COLORREF colour);

// Gray level of a brush of colour drawn with pen: 0 is the pen's full
// colour, 255 white.
uint8_t GrayOfBrush(const PDEVICE* dev, win16::COLORREF colour, int16_t pen);

}  // namespace lumeric
