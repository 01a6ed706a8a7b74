#include <algorithm>
#include <cmath>
#include <string>

#include "import/svg/clip.h"

namespace lumeric::import::svg {

void Reader::StrokeGeometry(pugi::xml_node n, const Path& user, const Style& s, const Matrix& ctm, Shape& sh) {
  if (Declared(n, "vector-effect") == "non-scaling-stroke") {
    // The width is the page's, whatever the transform: editors' hairlines.
    sh.strokeWidth = s.strokeWidth * kMmPerPx;
    sh.dashes.clear();
    for (double d : s.dashes) sh.dashes.push_back(d * kMmPerPx);
    sh.dashOffset = s.dashOffset * kMmPerPx;
    return;
  }
  // The stretch of the transform along its widest and narrowest directions
  // (singular values of its linear part).
  Matrix m = Matrix::Scaling(kMmPerPx, kMmPerPx) * ctm;
  double p = (m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d) / 2;
  double det = std::fabs(m.a * m.d - m.b * m.c);
  double q = std::sqrt(std::max(0.0, p * p - det * det));
  double widest = std::sqrt(p + q), narrowest = std::sqrt(std::max(0.0, p - q));
  if (!(widest > 0) || widest - narrowest <= 1e-9 * widest) return;  // even: a pen does it
  if (narrowest < 1e-9 * widest) return;  // flattened to a line: nothing wider to draw
  sh.strokeWidth = s.strokeWidth * widest;
  // The outline in user space, transformed: flattened finely enough for
  // its narrowest direction on the page.
  const double tolerance = 0.001 / narrowest;
  win16::StrokeStyle style = sh.strokeStyle;
  style.width = s.strokeWidth;
  std::vector<double> dashes = s.dashes;
  bool dashed = !dashes.empty() && std::any_of(dashes.begin(), dashes.end(), [](double d) { return d > 0; });
  // The outline is part of the drawing: its points count against the
  // drawing's segments, checked as the outline grows (a fine flattening of
  // a large, stretched stroke would otherwise take memory without bound).
  auto count = [&](size_t points) {
    segments_ += points;
    if (segments_ > opt_.maxDocumentSegments)
      throw Fail{"the drawing has more than " + std::to_string(opt_.maxDocumentSegments) + " path segments"};
  };
  for (const SubPath& sp : user.subpaths) {
    win16::Polyline line{sp.start};
    for (const Segment& g : sp.segments) {
      if (g.cubic) {
        const size_t before = line.size();
        win16::FlattenCubic(line.back(), g.c1, g.c2, g.to, line, tolerance);
        count(line.size() - before);
      } else {
        line.push_back(g.to);
      }
    }
    std::vector<win16::Polyline> pieces;
    if (dashed) pieces = win16::DashPolyline(line, sp.closed, dashes, s.dashOffset);
    else pieces.push_back(std::move(line));
    for (const win16::Polyline& piece : pieces) {
      std::vector<win16::Polyline> outline = win16::WidenPolyline(piece, sp.closed && !dashed, style);
      for (win16::Polyline& c : outline) {
        count(c.size());
        for (PointD& pt : c) pt = m.Apply(pt);
      }
      Path part = FromPolylines(outline);
      if (!part.subpaths.empty()) sh.strokeOutline.push_back(std::move(part));
    }
  }
}

}  // namespace lumeric::import::svg
