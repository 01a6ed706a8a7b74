// Pen changes: selecting one of the eight pens in the job stream, either by
// number (the engraver's stored settings) or, with Override, by sending the
// driver's own laser parameters. Also derives the pen's scan tweaks and
// raster margin.
#pragma once

#include <cstdint>

namespace lumeric {

struct PDEVICE;

inline constexpr const char* kPenNames[8] = {"Black", "Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "Orange"};

// Speed class 0..9 of a pen speed: tenths of SpeedMax, rounded up.
int16_t SpeedClass(int16_t speed, uint16_t speedMax);
// The ESC "s" rate byte of a pen: its PPI in tens, rounded; 100 for rate 0.
uint8_t PenRateByte(int16_t rate);

// Selects pen (folded to -1 when out of range); 1 or 0.
int16_t SelectPen(PDEVICE* dev, int16_t pen);

}  // namespace lumeric
