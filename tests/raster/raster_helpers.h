// Shared set-up of the raster tests: a small band surface of our own in a
// fixture's device block, drawing into it, and reading the engraving back
// out of the job.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/pdevice.h"
#include "raster/packline.h"
#include "support/job_tokens.h"

namespace lumeric::test {

// Runs f with both vector kernels of the row code: the wide one (where the
// processor has it) and the baseline.
template <typename F>
void ForEachKernel(F f) {
  const bool had = SetWideVectors(true);
  f("wide");
  SetWideVectors(false);
  f("baseline");
  SetWideVectors(had);
}

// Replaces the device block's band surface with rows x rowBytes bytes of
// white, in one block (no 64 KB segments).
class SmallSurface {
 public:
  SmallSurface(PDEVICE* dev, int rows, int rowBytes, int overlap = -1) : dev_(dev) {
    bits_.assign(static_cast<size_t>(rows) * rowBytes, 0xFF);
    dev->bmBand.bmBits = bits_.data();
    dev->bmBand.bmHeight = static_cast<int16_t>(rows);
    dev->bmBand.bmWidthBytes = static_cast<int16_t>(rowBytes);
    dev->bmBand.bmWidthPlanes = static_cast<uint32_t>(bits_.size());
    dev->bmBand.bmSegmentIndex = 0;
    dev->bmBand.bmScanSegment = 0;
    dev->bmBand.bmFillBytes = 0;
    if (overlap >= 0) dev->cyBandOverlap = static_cast<int16_t>(overlap);
    dev->cyBandSurface = static_cast<int16_t>(rows);
    dev->cyBandStep = static_cast<int16_t>(rows - 2 * dev->cyBandOverlap);
  }
  uint8_t* row(int r) { return bits_.data() + static_cast<size_t>(r) * dev_->bmBand.bmWidthBytes; }
  // 1-bit surface: pixels x0..x1-1 of row r black.
  void Black(int r, int x0, int x1) {
    for (int x = x0; x < x1; ++x) row(r)[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  }
  void Rect(int r0, int r1, int x0, int x1) {
    for (int r = r0; r < r1; ++r) Black(r, x0, x1);
  }
  std::vector<uint8_t>& bits() { return bits_; }

 private:
  PDEVICE* dev_;
  std::vector<uint8_t> bits_;
};

// Page pixels that raster lines of the job set to a non-zero value, read back
// from each line's start, direction and data (landscape, not mirrored, tweaks
// 0): image[y][x] = pixel value.
inline std::map<int, std::map<int, int>> RasterImage(const std::vector<JobToken>& tokens, const PDEVICE* dev,
                                                     int ppb) {
  std::map<int, std::map<int, int>> image;
  const int bits = 8 / ppb;
  for (const auto& t : tokens) {
    if (t.kind != JobToken::kRasterLine || !t.data) continue;
    const int y = (dev->wMinorOrigin - static_cast<int16_t>(t.y)) / dev->wLinePitch;
    const int x0 = static_cast<int16_t>(t.x) / dev->wScanPitch;
    const int step = t.direction == 'e' ? 1 : -1;
    int k = 0;
    for (uint8_t b : *t.data) {
      for (int p = 0; p < ppb; ++p, ++k) {
        const int v = (b >> (8 - bits * (p + 1))) & ((1 << bits) - 1);
        if (v) image[y][x0 + step * k] = v;
      }
    }
  }
  return image;
}

}  // namespace lumeric::test
