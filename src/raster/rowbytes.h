// Byte scans over surface rows: trimming blank margins, finding black runs,
// inverting.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumeric {

// One black run of a 1-bit row, inclusive pixel numbers.
struct PixelRun {
  int16_t start;
  int16_t end;
};

// First byte of p[0..n) that is not blank; n becomes the bytes from there
// through the last byte that is not blank (0 when all are blank).
uint8_t* TrimRow(uint8_t* p, size_t& n, uint8_t blank);
// Up to max black runs (0 bits) of the 1-bit row p[0..n); each run found is
// whitened in the row, so a second call continues with the next runs.
int FindRuns(uint8_t* p, size_t n, PixelRun* runs, int max);
void InvertBytes(uint8_t* p, size_t n);

}  // namespace lumeric
