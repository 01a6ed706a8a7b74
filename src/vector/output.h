// Output: polylines become vector cuts in the vector pass; scan-line fills
// are raster (marked in the marking pass, drawn into the band surface in a
// raster band). Every other figure is refused so that GDI breaks it down.
#pragma once

#include <cstdint>

#include "driver/export.h"
#include "platform/win16/records.h"

namespace lumeric {

struct PDEVICE;

// Cuts the polyline p[0..n) (n >= 2) with pen, clipped to clip (band rows),
// starting from the end nearer the head: 1, or 0 when a write failed.
int StrokePolyline(PDEVICE* dev, const win16::POINT* p, int n, int16_t pen, const win16::RECT& clip);

}  // namespace lumeric

LUMERIC_ENTRY int32_t OUTPUT(void* lpDestDev, int16_t wStyle, int16_t wCount, win16::POINT* lpPoints, void* lpPPen,
                             void* lpPBrush, win16::DRAWMODE* lpDrawMode, win16::RECT* lpClipRect);
