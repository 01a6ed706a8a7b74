// Clipping of cut segments to GDI's clipping rectangle, end by end. The
// rectangle is half-open: (x, y) is inside when left <= x < right and
// top <= y < bottom.
#pragma once

#include <cstdint>

#include "platform/win16/records.h"

namespace lumeric {

// u of the segment from P (uP, vP) to Q (uQ, vQ) at v, rounded by adding half
// the divisor; 32-bit intermediates, divisions truncate towards zero.
int16_t InterpolateAt(int16_t uQ, int16_t uP, int16_t vQ, int16_t vP, int16_t v);

// Moves P along the segment towards Q onto the rectangle: 1 when P is now
// inside, 0 when the segment cannot be brought inside from P's side (P
// unchanged then).
int ClipEndPoint(const win16::RECT& clip, win16::POINT& p, const win16::POINT& q);

}  // namespace lumeric
