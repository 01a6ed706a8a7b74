// What a page can take of a drawing: coordinates and stroke widths the
// device's arithmetic holds, and the ink that falls where the engraver's
// raster cannot reach.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/picture.h"
#include "platform/gdi/geometry.h"
#include "platform/gdi/scanconvert.h"

namespace lumeric::import {

// The largest coordinate of the lines, in device pixels; infinity when one
// is no number.
double Farthest(const std::vector<win16::Polyline>& lines);

// The widest stroke worth drawing for lines whose farthest coordinate is
// farthest on a page of width x height pixels: any wider one covers the
// page the same, since every point of the page lies within half of it of
// every point of the lines.
double WidestStroke(double farthest, int32_t width, int32_t height);

// Ink drawn into the page columns that raster lines cannot reach: left of
// first, or from end on. Filled figures and wide strokes are counted pixel
// by pixel (each pixel once, however many figures cover it), pictures by
// the darkness of the pixels there; cuts are engraved wherever they lie and
// are not counted.
class UnreachedInk {
 public:
  // With first <= 0 and end >= width the whole page is reached: nothing is
  // counted.
  UnreachedInk(int32_t first, int32_t end, int32_t width, int32_t height);
  bool counting() const { return left_ > 0 || right_ > 0; }
  void Fill(const std::vector<win16::Polyline>& contours, win16::FillRule rule);
  void Stroke(const std::vector<win16::Polyline>& lines, const std::vector<bool>& closed,
              const win16::StrokeStyle& style, const std::vector<double>& dashes, double dashOffset);
  void Picture(const import::Picture& pic, const win16::PixelBounds& dst);
  // Pixels of ink counted, and the columns the leftmost and rightmost of
  // them lie in (-1 when there is none on that side).
  double pixels() const;
  int32_t leftmost() const { return leftmost_; }
  int32_t rightmost() const { return rightmost_; }

 private:
  void Mark(const win16::EdgeTable& t, win16::FillRule rule);
  uint8_t* At(int32_t x, int32_t y);
  int32_t first_, end_, width_, height_;
  int32_t left_, right_;  // columns counted on each side
  std::vector<uint8_t> marked_;  // per row: left_ columns, then right_
  double pictureInk_ = 0;
  int32_t leftmost_ = -1, rightmost_ = -1;
  win16::ScanConverter converter_;
};

// The warning for ink the raster cannot reach, or nothing when there is
// none: how much, where, and the --offset that moves it within reach.
// pxPerMmX and pxPerMmY are the device's pixels per page millimetre;
// offsetX the drawing's present offset (mm).
std::optional<std::string> UnreachedInkWarning(const UnreachedInk& ink, int32_t first, int32_t end, int32_t width,
                                               double pxPerMmX, double pxPerMmY, double offsetX, double offsetY);

}  // namespace lumeric::import
