/*
 * Keeps one ink record per device block in a fixed table, with g_lastBandInk as a shortcut to the
 * one last found or reset. ResetBandInk must run again once the surface pointer or its size
 * changes: until then lookups find no match and the Add functions do nothing. DropBandInk frees
 * the slot for another device.
 */
#include "raster/bandink.h"

#include <algorithm>
#include <vector>

#include "driver/dctable.h"
#include "driver/pdevice.h"

namespace lumeric {
namespace {

struct Slot {
  BandInk ink;
  std::vector<uint64_t> store;
};

// One slot per possible device context. GDI calls the driver from one
// thread, as it did when the data segment was shared.
Slot g_slots[kMaxDeviceContexts];

}  // namespace

BandInk* g_lastBandInk = nullptr;

BandInk* FindBandInkSlot(const PDEVICE* dev) {
  for (Slot& s : g_slots)
    if (s.ink.dev == dev) return DescribesSurface(s.ink, dev) ? (g_lastBandInk = &s.ink) : nullptr;
  return nullptr;
}

void ResetBandInk(PDEVICE* dev) {
  Slot* slot = nullptr;
  for (Slot& s : g_slots)
    if (s.ink.dev == dev) slot = &s;
  // The device's own slot is preferred, so it never holds two; when no slot is free it goes
  // without a record.
  if (!slot)
    for (Slot& s : g_slots)
      if (!s.ink.dev) {
        slot = &s;
        break;
      }
  if (!slot) return;
  BandInk& ink = slot->ink;
  const int32_t rows = dev->bmBand.bmBits ? std::max<int32_t>(dev->bmBand.bmHeight, 0) : 0;
  ink.dev = dev;
  ink.bits = dev->bmBand.bmBits;
  ink.rows = rows;
  ink.rowBytes = static_cast<uint16_t>(dev->bmBand.bmWidthBytes);
  // The smallest chunks that cover the row in 64, of whole words.
  ink.chunkShift = 3;
  while ((ink.rowBytes + (1 << ink.chunkShift) - 1) >> ink.chunkShift > 64) ++ink.chunkShift;
  // One block holds the row masks, then one summary bit per row: 100 rows take 100 + 2 words.
  // Reused storage is zeroed too, so every chunk starts white.
  slot->store.assign(static_cast<size_t>(rows) + (static_cast<size_t>(rows) + 63) / 64, 0);
  ink.mask = slot->store.data();
  ink.inkedRows = ink.mask + rows;
  g_lastBandInk = &ink;
}

void DropBandInk(const PDEVICE* dev) {
  for (Slot& s : g_slots) {
    if (s.ink.dev != dev) continue;
    if (g_lastBandInk == &s.ink) g_lastBandInk = nullptr;
    s.ink = BandInk{};
    s.store = {};
  }
}

void AddBandInk(const PDEVICE* dev, int32_t row0, int32_t row1, int32_t byte0, int32_t byte1) {
  BandInk* ink = FindBandInk(dev);
  if (!ink) return;
  row0 = std::max(row0, 0);
  row1 = std::min(row1, ink->rows);
  byte0 = std::max(byte0, 0);
  byte1 = std::min(byte1, ink->rowBytes);
  // ChunkMask needs a non-empty byte range; an empty row range just skips the loop.
  if (byte0 >= byte1) return;
  const uint64_t m = ChunkMask(*ink, byte0, byte1);
  for (int32_t r = row0; r < row1; ++r) {
    ink->mask[r] |= m;
    ink->inkedRows[r >> 6] |= uint64_t{1} << (r & 63);
  }
}

void AddBandInkPixels(const PDEVICE* dev, int32_t row0, int32_t row1, int32_t x0, int32_t x1) {
  const int32_t bits = dev->cBitsPixel > 0 ? dev->cBitsPixel : 1;
  // Widened to whole bytes, and far outside the row cut before multiplying.
  x0 = std::clamp<int32_t>(x0, 0, 0x7FFF);
  x1 = std::clamp<int32_t>(x1, 0, 0x7FFF);
  // At 1 bit per pixel, pixels [3, 17) become bytes [0, 3).
  AddBandInk(dev, row0, row1, x0 * bits / 8, (x1 * bits + 7) / 8);
}

void AddBandInkEverywhere(const PDEVICE* dev) {
  if (BandInk* ink = FindBandInk(dev)) AddBandInk(dev, 0, ink->rows, 0, ink->rowBytes);
}

}  // namespace lumeric
