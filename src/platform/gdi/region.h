// A clip region, as GDI builds one from a path (CreatePolyPolygonRgn) and
// combines it with another (CombineRgn, RGN_AND): the device pixels left
// inside, row by row.
//
// A pixel is in the region when the figure would fill it (the scan
// converter's rule: its centre inside under the fill rule), so that a fill
// clipped by a figure's region and the figure filled itself ink the very
// same pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/geometry.h"
#include "platform/gdi/scanconvert.h"
#include "platform/win16/records.h"

namespace win16 {

class Region {
 public:
  // Nothing at all.
  Region() = default;
  // The pixels a fill of contours by rule would ink, within limit.
  static Region FromContours(const std::vector<Polyline>& contours, FillRule rule, const PixelBounds& limit);
  // Every pixel of the rectangle.
  static Region FromRect(const PixelBounds& r);
  // Rows from top down: row k's spans (pairs as Row gives them) are
  // spans[rowStart[k]] up to spans[rowStart[k + 1]].
  static Region FromRows(int32_t top, std::vector<uint32_t> rowStart, std::vector<int32_t> spans);

  // Keeps only the pixels also in other.
  void Intersect(const Region& other);

  bool empty() const { return spans_.empty(); }
  // Rows and columns holding pixels of the region (all zero when empty).
  PixelBounds bounds() const { return bounds_; }
  // Row y's spans as pairs (first, end), left to right, none touching
  // another; n is their count (0 outside the region).
  const int32_t* Row(int32_t y, size_t& n) const {
    if (y < bounds_.top || y >= bounds_.bottom) return n = 0, nullptr;
    size_t k = static_cast<size_t>(y - bounds_.top);
    n = (rowStart_[k + 1] - rowStart_[k]) / 2;
    return spans_.data() + rowStart_[k];
  }
  // The region as rectangles, rows with the same spans taken together, top
  // to bottom and left to right: what a driver that clips to one rectangle
  // per call is called with.
  const std::vector<RECT>& rects() const { return rects_; }

 private:
  void Finish();  // bounds and rectangles from the rows, trimmed
  PixelBounds bounds_{};
  std::vector<uint32_t> rowStart_;  // per row of bounds, into spans_; one more at the end
  std::vector<int32_t> spans_;
  std::vector<RECT> rects_;
};

}  // namespace win16
