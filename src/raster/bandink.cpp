/*
 * Keeps a device's record of which chunks of its band surface may hold ink. ResetBandInk binds the
 * record to the current surface with all bits clear; the Add calls only set bits, and do nothing
 * while FindBandInk finds no matching record.
 */
#include "raster/bandink.h"

#include <algorithm>
#include <vector>

#include "driver/devicestate.h"
#include "driver/pdevice.h"

namespace lumeric {

BandInk* FindBandInk(const PDEVICE* dev) {
  DeviceState* s = dev->lpState;
  // SendAhead swaps bmBits, so the old record stops matching until the next reset.
  return s && DescribesSurface(s->ink, dev) ? &s->ink : nullptr;
}

void ResetBandInk(PDEVICE* dev) {
  DeviceState* s = dev->lpState;
  if (!s) return;
  BandInk& ink = s->ink;
  // Without bits, or with a negative height, no row is recorded.
  const int32_t rows = dev->bmBand.bmBits ? std::max<int32_t>(dev->bmBand.bmHeight, 0) : 0;
  ink.dev = dev;
  ink.bits = dev->bmBand.bmBits;
  ink.rows = rows;
  ink.rowBytes = static_cast<uint16_t>(dev->bmBand.bmWidthBytes);
  // The smallest chunks that cover the row in 64, of whole words.
  ink.chunkShift = 3;
  while ((ink.rowBytes + (1 << ink.chunkShift) - 1) >> ink.chunkShift > 64) ++ink.chunkShift;
  // One block holds both arrays: 100 rows take 100 masks plus 2 words of row bits.
  s->inkStore.assign(static_cast<size_t>(rows) + (static_cast<size_t>(rows) + 63) / 64, 0);
  ink.mask = s->inkStore.data();
  ink.inkedRows = ink.mask + rows;
}

void DropBandInk(const PDEVICE* dev) {
  DeviceState* s = dev->lpState;
  if (!s) return;
  s->ink = BandInk{};
  s->inkStore = {};
}

void AddBandInk(const PDEVICE* dev, int32_t row0, int32_t row1, int32_t byte0, int32_t byte1) {
  BandInk* ink = FindBandInk(dev);
  if (!ink) return;
  row0 = std::max(row0, 0);
  row1 = std::min(row1, ink->rows);
  byte0 = std::max(byte0, 0);
  byte1 = std::min(byte1, ink->rowBytes);
  // ChunkMask needs a non-empty range.
  if (byte0 >= byte1) return;
  const uint64_t m = ChunkMask(*ink, byte0, byte1);
  for (int32_t r = row0; r < row1; ++r) {
    ink->mask[r] |= m;
    // Row 70 sets bit 6 of word 1.
    ink->inkedRows[r >> 6] |= uint64_t{1} << (r & 63);
  }
}

void AddBandInkPixels(const PDEVICE* dev, int32_t row0, int32_t row1, int32_t x0, int32_t x1) {
  const int32_t bits = dev->cBitsPixel > 0 ? dev->cBitsPixel : 1;
  // Widened to whole bytes, and far outside the row cut before multiplying.
  x0 = std::clamp<int32_t>(x0, 0, 0x7FFF);
  x1 = std::clamp<int32_t>(x1, 0, 0x7FFF);
  // At 1 bit per pixel, pixels [5, 17) become bytes [0, 3).
  AddBandInk(dev, row0, row1, x0 * bits / 8, (x1 * bits + 7) / 8);
}

void AddBandInkEverywhere(const PDEVICE* dev) {
  if (BandInk* ink = FindBandInk(dev)) AddBandInk(dev, 0, ink->rows, 0, ink->rowBytes);
}

}  // namespace lumeric
