// Where the band surface may hold anything but white. Each surface row is cut
// into 64 chunks of whole bytes; bit i of the row's mask is set once anything
// may have been drawn into chunk i, and a clear bit means the chunk is white.
//
// The surface is white when a band begins, and it only changes through the
// driver's own calls into the DIB engine, so setting bits at every such call
// keeps the record true. It lets the knockout of another pen's figure (filled
// white over whatever lies under it) skip rows that hold nothing there
// without reading the surface. The record is kept in the device's side state
// (driver/devicestate.h); a device without one reads the surface.
#pragma once

#include <cstdint>

#include "driver/pdevice.h"
#include "platform/win16/records.h"

namespace lumeric {

struct BandInk {
  const PDEVICE* dev = nullptr;
  const void* bits = nullptr;  // the surface the record describes
  int32_t rows = 0;
  int32_t rowBytes = 0;
  int chunkShift = 6;          // a chunk is 1 << chunkShift bytes
  uint64_t* mask = nullptr;    // one per row
  uint64_t* inkedRows = nullptr;  // bit r % 64 of word r / 64: row r's mask is not 0
};

inline bool DescribesSurface(const BandInk& ink, const PDEVICE* dev) {
  return ink.dev == dev && ink.bits == dev->bmBand.bmBits && ink.rows == dev->bmBand.bmHeight &&
         ink.rowBytes == static_cast<uint16_t>(dev->bmBand.bmWidthBytes);
}
// The record of dev's surface, or null when there is none for it.
BandInk* FindBandInk(const PDEVICE* dev);
// The whole surface is white again (the band surface has been cleared).
void ResetBandInk(PDEVICE* dev);
// Forgets dev's record: the surface is read until the next reset.
void DropBandInk(const PDEVICE* dev);

// Surface rows [row0, row1), bytes [byte0, byte1) may now hold ink; both
// ranges are cut to the surface.
void AddBandInk(const PDEVICE* dev, int32_t row0, int32_t row1, int32_t byte0, int32_t byte1);
// The same for pixels [x0, x1) of rows [row0, row1).
void AddBandInkPixels(const PDEVICE* dev, int32_t row0, int32_t row1, int32_t x0, int32_t x1);
// Anything on the surface may have changed.
void AddBandInkEverywhere(const PDEVICE* dev);

// The chunks holding bytes [b0, b1) of a row (b0 < b1, both within the row).
inline uint64_t ChunkMask(const BandInk& ink, int32_t b0, int32_t b1) {
  const int c0 = b0 >> ink.chunkShift, c1 = (b1 - 1) >> ink.chunkShift;
  return (~uint64_t{0} << c0) & (~uint64_t{0} >> (63 - c1));
}

// Bytes [b0, b1) of a span of pixels [x0, x1), cut to the row; false when
// nothing of it lies in the row. bitsShift is log2 of the bits per pixel.
inline bool SpanBytes(int32_t rowBytes, int bitsShift, int32_t x0, int32_t x1, int32_t& b0, int32_t& b1) {
  const int32_t pixels = (rowBytes * 8) >> bitsShift;
  if (x0 < 0) x0 = 0;
  if (x1 > pixels) x1 = pixels;
  if (x0 >= x1) return false;
  b0 = (x0 << bitsShift) >> 3;
  b1 = (((x1 << bitsShift) - 1) >> 3) + 1;
  return true;
}

// The chunks under spans of pixels (x the first column, y the end column, as
// in a scan-line record) of a row of `pixels` pixels; a chunk holds
// 1 << chunkPixelsShift pixels. Exactly the chunks of the spans' bytes.
inline uint64_t ChunksUnder(const win16::POINT* spans, int n, int32_t pixels, int chunkPixelsShift) {
  uint64_t m = 0;
  for (int k = 0; k < n; ++k) {
    const int32_t x0 = spans[k].x < 0 ? 0 : spans[k].x, x1 = spans[k].y > pixels ? pixels : spans[k].y;
    if (x0 < x1) m |= (~uint64_t{0} << (x0 >> chunkPixelsShift)) & (~uint64_t{0} >> (63 - ((x1 - 1) >> chunkPixelsShift)));
  }
  return m;
}

// Row `row` (within the surface) may now hold ink in the chunks m.
inline void AddRowInk(BandInk& ink, int32_t row, uint64_t m) {
  if (!m) return;
  ink.mask[row] |= m;
  ink.inkedRows[row >> 6] |= uint64_t{1} << (row & 63);
}

// Marks the chunks under the spans of one row; bitsShift is log2 of the bits
// per pixel.
inline void AddRowSpans(BandInk& ink, int32_t row, const win16::POINT* spans, int n, int bitsShift) {
  if (row < 0 || row >= ink.rows) return;
  AddRowInk(ink, row, ChunksUnder(spans, n, (ink.rowBytes * 8) >> bitsShift, ink.chunkShift + 3 - bitsShift));
}

}  // namespace lumeric
