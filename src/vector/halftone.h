// Halftone patterns for gray brushes on a 1-bit surface: 8 x 8 cells, two
// bytes per row (the second byte is padding), a set bit white, the leftmost
// pixel in the top bit.
#pragma once

#include <array>
#include <cstdint>

namespace lumeric {

// The dither order, cell k (0 to 63) as (column * 16) + (row * 2). A pattern
// with n white cells has cells 0 to 63 - n black and the rest white.
extern const std::array<uint8_t, 64> kDitherOrder;

// Fills the 16 pattern bytes for gray level (0 black .. 255 white) aligned to
// the brush origin.
void MakeHalftoneBrush(uint8_t pattern[16], int16_t gray, int16_t xOrigin, int16_t yOrigin);

}  // namespace lumeric
