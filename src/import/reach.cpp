/*
 * Measures the ink that falls in the page columns on either side of the engraver's reach, and
 * words the warning about it. Strokes are widened into outlines and filled like figures, which
 * sets flags in a bitmap of just those columns; pictures add their darkness to a running sum
 * instead. The warning turns the total into an area and the outermost inked columns into an
 * offset. Two helpers bound the coordinates and stroke widths of a drawing.
 */
#include "import/reach.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace lumeric::import {

double Farthest(const std::vector<win16::Polyline>& lines) {
  double far = 0;
  for (const win16::Polyline& l : lines)
    for (const win16::PointD& p : l) {
      // Tested by itself because std::max would pass over a NaN: comparisons with it are false.
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return INFINITY;
      far = std::max({far, std::fabs(p.x), std::fabs(p.y)});
    }
  return far;
}

double WidestStroke(double farthest, int32_t width, int32_t height) {
  // A point of the page and one of the lines lie at most 2 sqrt 2 times the
  // largest of these apart; half of eight times it is more than that.
  return 8 * std::max({farthest, double(width), double(height), 1.0});
}

UnreachedInk::UnreachedInk(int32_t first, int32_t end, int32_t width, int32_t height)
    : first_(first), end_(end), width_(width), height_(height) {
  // With width 1000, first 20 and end 990, left_ is 20 and right_ is 10. Taking the larger of end
  // and left_ keeps the two sides from overlapping when end lies before first.
  left_ = std::clamp(first, 0, width);
  right_ = std::clamp(width - std::max(end, left_), 0, width);
  if (height <= 0) left_ = right_ = 0;
}

// Maps a page column to its place in the packed rows, allocating the flags at the first mark. With
// 20 columns left and 10 right of a page 1000 wide, x = 995 becomes column 25. There is no range
// check: x must lie in a counted column and y on the page.
uint8_t* UnreachedInk::At(int32_t x, int32_t y) {
  if (marked_.empty()) marked_.assign(static_cast<size_t>(left_ + right_) * static_cast<size_t>(height_), 0);
  const int32_t col = x < left_ ? x : left_ + (x - (width_ - right_));
  return &marked_[static_cast<size_t>(y) * static_cast<size_t>(left_ + right_) + static_cast<size_t>(col)];
}

void UnreachedInk::Mark(const win16::EdgeTable& t, win16::FillRule rule) {
  const win16::PixelBounds b = t.bounds();
  if (b.empty()) return;
  auto mark = [&](int32_t y, const int32_t* spans, size_t n) {
    for (size_t i = 0; i < n; ++i)
      for (int32_t x = spans[2 * i]; x < spans[2 * i + 1]; ++x) {
        *At(x, y) = 1;
        // -1 stands for no ink yet, so it must not enter the minimum; for the maximum it does no
        // harm.
        if (x < left_) leftmost_ = leftmost_ < 0 ? x : std::min(leftmost_, x);
        else rightmost_ = std::max(rightmost_, x);
      }
  };
  if (left_ > 0 && b.left < left_) converter_.Spans(t, rule, 0, height_, 0, left_, mark);
  if (right_ > 0 && b.right > width_ - right_) converter_.Spans(t, rule, 0, height_, width_ - right_, width_, mark);
}

void UnreachedInk::Fill(const std::vector<win16::Polyline>& contours, win16::FillRule rule) {
  if (!counting()) return;
  win16::EdgeTable t;
  // All contours share one table, so that the fill rule sees them together and an inner one can
  // leave a hole.
  for (const win16::Polyline& c : contours) t.AddContour(c);
  t.Finish();
  Mark(t, rule);
}

void UnreachedInk::Stroke(const std::vector<win16::Polyline>& lines, const std::vector<bool>& closed,
                          const win16::StrokeStyle& style, const std::vector<double>& dashes, double dashOffset) {
  if (!counting()) return;
  // Only lines that come near the unreached columns are widened.
  const double reach = style.width * std::max(1.0, style.miterLimit) + 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    bool near = false;
    // Testing the points is enough: a segment between two points clear of both sides stays clear
    // of them too.
    for (const win16::PointD& p : lines[i])
      near = near || p.x - reach < left_ || p.x + reach > width_ - right_;
    if (!near) continue;
    const bool dashed = !dashes.empty();
    std::vector<win16::Polyline> pieces =
        dashed ? win16::DashPolyline(lines[i], closed[i], dashes, dashOffset) : std::vector<win16::Polyline>{lines[i]};
    // Dashes are open pieces even when they come from a closed line.
    for (const win16::Polyline& piece : pieces) Fill(win16::WidenPolyline(piece, closed[i] && !dashed, style),
                                                     win16::FillRule::Winding);
  }
}

void UnreachedInk::Picture(const import::Picture& pic, const win16::PixelBounds& dst) {
  if (!counting() || dst.empty() || pic.width <= 0 || pic.height <= 0) return;
  const int64_t w = dst.right - dst.left, h = dst.bottom - dst.top;
  auto side = [&](int32_t x0, int32_t x1) {
    x0 = std::max(x0, dst.left);
    x1 = std::min(x1, dst.right);
    const int32_t y0 = std::max(dst.top, 0), y1 = std::min(dst.bottom, height_);
    for (int32_t y = y0; y < y1; ++y) {
      // Samples the source at the centre of the device pixel: 2 source rows over 4 device rows
      // give rows 0, 0, 1, 1. The 64-bit factors keep the products from overflowing.
      const int64_t sy = (2 * int64_t{y - dst.top} + 1) * pic.height / (2 * h);
      for (int32_t x = x0; x < x1; ++x) {
        const int64_t sx = (2 * int64_t{x - dst.left} + 1) * pic.width / (2 * w);
        const uint8_t* rgb = pic.rgb.data() + (static_cast<size_t>(sy) * pic.width + static_cast<size_t>(sx)) * 3;
        // 0 for white, 1 for black; pure red gives 1 - 5/16, about 0.69. These are summed, not
        // flagged, so overlapping pictures each count.
        const double dark = 1 - (5 * rgb[0] + 9 * rgb[1] + 2 * rgb[2]) / (16 * 255.0);
        if (dark <= 0) continue;
        pictureInk_ += dark;
        if (x < left_) leftmost_ = leftmost_ < 0 ? x : std::min(leftmost_, x);
        else rightmost_ = std::max(rightmost_, x);
      }
    }
  };
  if (left_ > 0) side(0, left_);
  if (right_ > 0) side(width_ - right_, width_);
}

double UnreachedInk::pixels() const {
  double n = pictureInk_;
  for (uint8_t m : marked_) n += m;
  return n;
}

std::optional<std::string> UnreachedInkWarning(const UnreachedInk& ink, int32_t first, int32_t end, int32_t width,
                                               double pxPerMmX, double pxPerMmY, double offsetX, double offsetY) {
  const double area = ink.pixels() / (pxPerMmX * pxPerMmY);
  // At 20 pixels per mm both ways this is 2 pixels. Past it some ink was counted, so at least one
  // side has a column and the last branch below can only mean the right.
  if (area < 0.005) return std::nullopt;
  std::ostringstream os;
  os.precision(3);
  // Tenths of a millimetre: the margins to the nearest, the offsets rounded
  // up, so that they move the ink clear.
  auto near = [](double mm) { return std::round(mm * 10) / 10; };
  // The small allowance keeps a rounding error just above a whole tenth from adding another tenth.
  auto tenths = [](double mm) { return std::ceil(mm * 10 - 1e-6) / 10; };
  os << area << " mm\u00b2 of engraving lies ";
  if (ink.leftmost() >= 0 && ink.rightmost() >= 0) {
    os << "within " << near(first / pxPerMmX) << " mm of the page's left edge and "
       << near((width - end) / pxPerMmX) << " mm of its right edge";
  } else if (ink.leftmost() >= 0) {
    os << "within " << near(first / pxPerMmX) << " mm of the page's left edge";
  } else {
    os << "within " << near((width - end) / pxPerMmX) << " mm of the page's right edge";
  }
  os << ", where the head cannot engrave, and is left out (cuts there are kept)";
  // The offset that moves the leftmost ink within reach; on the right only
  // where the left leaves room.
  if (ink.leftmost() >= 0 && ink.rightmost() < 0) {
    os << "; --offset " << tenths(offsetX + (first - ink.leftmost()) / pxPerMmX) << "," << offsetY
       << " moves it within reach";
  } else if (ink.rightmost() >= 0 && ink.leftmost() < 0) {
    // end is the first column out of reach, hence the + 1: ink at 994 with end 990 must move 5
    // pixels, 0.5 mm at 10 per mm. With ink on both sides no offset is offered.
    os << "; --offset " << offsetX - tenths((ink.rightmost() + 1 - end) / pxPerMmX) << "," << offsetY
       << " moves it within reach";
  }
  return os.str();
}

}  // namespace lumeric::import
