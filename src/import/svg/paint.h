// What the paint servers and markers share: bounds, inverse transforms and
// clips made of one more area.
#pragma once

#include <array>
#include <memory>

#include "import/drawing.h"
#include "import/svg/transform.h"

namespace lumeric::import::svg {

// Pattern tiles and markers drawn in one drawing, at most: each is a copy of
// content, so that a document cannot multiply its content without bound.
constexpr size_t kMaxDrawnCopies = 100000;

// Bounds of a path's geometry (curves by their outline, not their control
// points); empty when l > r.
struct Box {
  double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
  bool empty() const { return l > r || t > b; }
  double width() const { return r - l; }
  double height() const { return b - t; }
  std::array<PointD, 4> corners() const { return {PointD{l, t}, PointD{r, t}, PointD{r, b}, PointD{l, b}}; }
};
Box PathBox(const Path& p);

// False when m has no inverse.
bool Invert(const Matrix& m, Matrix& out);

// The path in another space.
void TransformPath(Path& p, const Matrix& m);

// clip, further limited to area.
std::shared_ptr<const Clip> WithArea(const std::shared_ptr<const Clip>& clip, ClipArea area);

// The area of a rectangle seen through m.
Path RectPath(const Matrix& m, double x, double y, double w, double h);

}  // namespace lumeric::import::svg
