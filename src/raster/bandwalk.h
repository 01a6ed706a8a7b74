// The band walk of a page: a marking pass over the whole page, one raster
// band for every (pen, band) pair with content, pens in PenIndex order and
// bands top to bottom, then the vector pass and an empty band.
#pragma once

#include "platform/win16/records.h"

namespace lumeric {

struct PDEVICE;
struct RowInk;

// The pen argument of BandDrawMode for objects not tied to one pen.
inline constexpr int16_t kAnyPen = -99;

// NEXTBAND: the next band of the page into *band; 1, or -1 on a spool error.
int16_t NextBandEscape(PDEVICE* dev, const win16::POINT* in, win16::RECT* band);
// BANDINFO: may narrow the band map; fills *out when given; 1.
int16_t BandInfoEscape(PDEVICE* dev, const win16::BANDINFOSTRUCT* in, win16::BANDINFOSTRUCT* out);

// Sets rcBand and the band-walk fields for the next band.
void ChooseNextBand(PDEVICE* dev);
// Sends the rows of the rendered band waiting in the surface: 1, or 0.
int SendBandRaster(PDEVICE* dev);
// The same; *white is how many of the surface's top rows that leaves white.
// With ink, the rows' bytes it holds blank are not looked at.
int SendBandRows(PDEVICE* dev, int32_t* white, const RowInk* ink = nullptr);
// Whitens the band surface; its row 0 now stands for page row top.
void ClearBandSurface(PDEVICE* dev, int16_t top);
// Records raster content of pen between page rows y1 and y2 (either order).
void MarkBands(PDEVICE* dev, int16_t pen, int16_t y1, int16_t y2);
// ceil(2^32 / step): n * it / 2^32 is n / step exactly for 16-bit n >= 0.
inline uint64_t BandStepInverse(int32_t step) {
  return ((uint64_t{1} << 32) + static_cast<uint64_t>(step) - 1) / static_cast<uint64_t>(step);
}
inline int32_t DivideByStep(int32_t n, uint64_t inverse) {
  return static_cast<int32_t>((static_cast<uint64_t>(n) * inverse) >> 32);
}
// MarkBands(dev, pen, row, row + 1), for scan-line records a row at a time.
void MarkBandsRow(PDEVICE* dev, int16_t pen, int16_t row);
// src (rcBand when null) with its rows moved into the band surface and cut
// to the band; left and right unchanged. Returns dst.
win16::RECT* PageRectToBand(const PDEVICE* dev, win16::RECT* dst, const win16::RECT* src);
// The draw mode for drawing an object of pen (or kAnyPen) into the band
// being rendered: another pen's objects leave no mark; on a 1-bit surface the
// band's own pen draws black. device may be a bitmap (then a plain copy).
void BandDrawMode(const void* device, int16_t pen, const win16::DRAWMODE* src, win16::DRAWMODE* dst);

}  // namespace lumeric
