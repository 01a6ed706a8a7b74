// Reading the rows of a rendered band out of the band surface and sending
// them as raster lines or as strokes over their black runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumeric {

struct PDEVICE;

// Start of surface row r.
uint8_t* BandRow(PDEVICE* dev, int r);

// Where a band's rows may hold ink, as the band's ink record had it: bit i of
// mask[r] stands for bytes [i << chunkShift, (i + 1) << chunkShift) of row
// r, and a clear bit for bytes known blank.
struct RowInk {
  const uint64_t* mask = nullptr;
  int chunkShift = 6;
};

// Sends surface row r of the pending band: 1, or 0 when a write failed.
// With ink, only the row's bytes that may hold ink are looked at.
int SendScanRow(PDEVICE* dev, int r, const RowInk* ink = nullptr);
int SendRasterRow(PDEVICE* dev, int r, const RowInk* ink = nullptr);
int SendRunRow(PDEVICE* dev, int r);

// 1 when the head (xLastPixel) is at least as close to a as to b.
int ChooseDirection(const PDEVICE* dev, int32_t a, int32_t b);

}  // namespace lumeric
