#include "platform/gdi/geometry.h"

#include <algorithm>
#include <cmath>

namespace win16 {
namespace {

// No curve is split into more pieces than this: a control point far off the
// page must not cost unbounded memory.
constexpr int kMaxCurvePieces = 4096;

double Length(PointD v) { return std::hypot(v.x, v.y); }

// Uniform steps in t. Linear interpolation over a parameter step h is off the
// curve by at most h^2/8 times the largest second derivative, which for a
// Bezier is bounded by its control polygon's second differences.
int PiecesFor(double secondDerivative, double tolerance) {
  if (!(secondDerivative > 0)) return 1;
  double n = std::ceil(std::sqrt(secondDerivative / (8.0 * tolerance)));
  if (!(n < kMaxCurvePieces)) return kMaxCurvePieces;
  return std::max(1, static_cast<int>(n));
}

Polyline Circle(PointD c, double r) {
  // Chord error r(1 - cos(pi/n)) within the tolerance.
  int n = 8;
  if (r > kFlattenTolerance) {
    double step = 2 * std::acos(std::max(-1.0, 1 - kFlattenTolerance / r));
    n = std::clamp(static_cast<int>(std::ceil(2 * M_PI / step)), 8, kMaxCurvePieces);
  }
  Polyline p;
  p.reserve(n);
  for (int i = 0; i < n; ++i) {
    double a = 2 * M_PI * i / n;
    p.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return p;
}

Polyline WithoutRepeats(const Polyline& line, bool closed) {
  Polyline p;
  p.reserve(line.size());
  for (const PointD& q : line)
    if (p.empty() || q.x != p.back().x || q.y != p.back().y) p.push_back(q);
  if (closed)
    while (p.size() > 1 && p.back().x == p.front().x && p.back().y == p.front().y) p.pop_back();
  return p;
}

// Points of an arc of radius r around c from direction a to direction b
// (unit vectors), turning the short way; neither end is added.
void AddArc(Polyline& out, PointD c, PointD a, PointD b, double r) {
  double a0 = std::atan2(a.y, a.x), sweep = std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y);
  double step = r > kFlattenTolerance ? 2 * std::acos(std::max(-1.0, 1 - kFlattenTolerance / r)) : M_PI / 4;
  int n = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / step)), 1, kMaxCurvePieces);
  for (int i = 1; i < n; ++i) {
    double t = a0 + sweep * i / n;
    out.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
  }
}

// One side of a stroke: the line offset by hw along side * normal, with the
// joins of that side. At a turn towards this side (the inner side) the
// offset pivots through the vertex itself, which keeps the winding of every
// point under the stroke non-zero however short the segments; the outer side
// gets the join the style asks for.
void OffsetSide(Polyline& out, const Polyline& p, const std::vector<PointD>& dir, bool closed, double side,
                const StrokeStyle& s) {
  double hw = s.width / 2;
  size_t segs = dir.size();
  auto normal = [&](size_t i) { return PointD{-dir[i].y * side, dir[i].x * side}; };
  auto join = [&](size_t v, size_t i0, size_t i1) {
    PointD d0 = dir[i0], d1 = dir[i1], n0 = normal(i0), n1 = normal(i1);
    double cross = (d0.x * d1.y - d0.y * d1.x) * side, dot = d0.x * d1.x + d0.y * d1.y;
    PointD c = p[v];
    out.push_back(c + n0 * hw);
    if (std::fabs(cross) < 1e-12 && dot > 0) return;  // straight on
    if (cross > 0) {  // inner side
      out.push_back(c);
    } else if (s.join == LineJoin::Round) {
      AddArc(out, c, n0, n1, hw);
    } else if (s.join == LineJoin::Miter) {
      // Miter length over width is 1 / sin(theta / 2), theta the angle
      // between the segments; cos(theta) = -dot.
      double sinHalf = std::sqrt((1 - std::clamp(-dot, -1.0, 1.0)) / 2);
      PointD bis = n0 + n1;
      double bl = Length(bis);
      if (sinHalf > 1e-12 && 1 / sinHalf <= s.miterLimit && bl > 1e-12) out.push_back(c + bis * (hw / sinHalf / bl));
    } else if (s.join == LineJoin::MiterClip) {
      double sinHalf = std::sqrt((1 - std::clamp(-dot, -1.0, 1.0)) / 2);
      PointD bis = n0 + n1;
      double bl = Length(bis);
      if (bl > 1e-12 && sinHalf > 1e-12 && 1 / sinHalf <= s.miterLimit) {
        out.push_back(c + bis * (hw / sinHalf / bl));
      } else if (bl > 1e-12) {
        // Cut square to the bisector, half the limit times the width out
        // from the vertex: where each side's edge runs on to that line.
        PointD b = bis * (1 / bl);
        double reach = s.miterLimit * hw;
        double a0 = d0.x * b.x + d0.y * b.y, a1 = -(d1.x * b.x + d1.y * b.y);
        double u0 = a0 > 1e-12 ? std::max(0.0, (reach - hw * (n0.x * b.x + n0.y * b.y)) / a0) : 0;
        double u1 = a1 > 1e-12 ? std::max(0.0, (reach - hw * (n1.x * b.x + n1.y * b.y)) / a1) : 0;
        out.push_back(c + n0 * hw + d0 * u0);
        out.push_back(c + n1 * hw - d1 * u1);
      }
    }
    out.push_back(c + n1 * hw);
  };
  if (closed) {
    for (size_t v = 0; v < segs; ++v) join(v, (v + segs - 1) % segs, v);
    return;
  }
  out.push_back(p[0] + normal(0) * hw);
  for (size_t v = 1; v < segs; ++v) join(v, v - 1, v);
  out.push_back(p[segs] + normal(segs - 1) * hw);
}

// Cap at p, the line leaving along d; from the left offset to the right one.
void AddCap(Polyline& out, PointD p, PointD d, const StrokeStyle& s) {
  double hw = s.width / 2;
  PointD n{-d.y, d.x};
  if (s.cap == LineCap::Round) {
    // Half a circle from +n through +d to -n.
    PointD mid = d;
    AddArc(out, p, n, mid, hw);
    out.push_back(p + mid * hw);
    AddArc(out, p, mid, n * -1, hw);
  } else if (s.cap == LineCap::Square) {
    PointD e = p + d * hw;
    out.push_back(e + n * hw);
    out.push_back(e - n * hw);
  }
}

}  // namespace

void FlattenCubic(PointD p0, PointD p1, PointD p2, PointD p3, Polyline& out, double tolerance) {
  double dd = 6 * std::max(Length(p0 - p1 * 2 + p2), Length(p1 - p2 * 2 + p3));
  int n = PiecesFor(dd, tolerance);
  for (int i = 1; i < n; ++i) {
    double t = static_cast<double>(i) / n, u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    out.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
  out.push_back(p3);
}

void FlattenQuadratic(PointD p0, PointD p1, PointD p2, Polyline& out, double tolerance) {
  double dd = 2 * Length(p0 - p1 * 2 + p2);
  int n = PiecesFor(dd, tolerance);
  for (int i = 1; i < n; ++i) {
    double t = static_cast<double>(i) / n, u = 1 - t;
    double a = u * u, b = 2 * u * t, c = t * t;
    out.push_back({a * p0.x + b * p1.x + c * p2.x, a * p0.y + b * p1.y + c * p2.y});
  }
  out.push_back(p2);
}

std::vector<Polyline> WidenPolyline(const Polyline& input, bool closed, const StrokeStyle& s) {
  std::vector<Polyline> out;
  if (!(s.width > 0)) return out;
  Polyline p = WithoutRepeats(input, closed);
  double hw = s.width / 2;
  if (p.size() == 1) {
    // A zero-length subpath shows only its caps, drawn as if it ran along x.
    if (input.empty()) return out;
    if (s.cap == LineCap::Round) out.push_back(Circle(p[0], hw));
    if (s.cap == LineCap::Square)
      out.push_back({{p[0].x - hw, p[0].y - hw}, {p[0].x + hw, p[0].y - hw},
                     {p[0].x + hw, p[0].y + hw}, {p[0].x - hw, p[0].y + hw}});
    return out;
  }
  if (p.size() < 2) return out;
  if (p.size() == 2) closed = false;
  size_t segs = closed ? p.size() : p.size() - 1;
  std::vector<PointD> dir(segs);
  for (size_t i = 0; i < segs; ++i) {
    PointD d = p[(i + 1) % p.size()] - p[i];
    double l = Length(d);
    dir[i] = {d.x / l, d.y / l};
  }
  if (closed) {
    // Two rings, the inner one the other way round: the band between them
    // winds once, the hole not at all.
    Polyline left, right;
    OffsetSide(left, p, dir, true, 1, s);
    OffsetSide(right, p, dir, true, -1, s);
    std::reverse(right.begin(), right.end());
    out.push_back(std::move(left));
    out.push_back(std::move(right));
    return out;
  }
  // One outline: along the left side, round the end cap, back along the
  // right side, round the start cap.
  Polyline outline, right;
  OffsetSide(outline, p, dir, false, 1, s);
  AddCap(outline, p.back(), dir.back(), s);
  OffsetSide(right, p, dir, false, -1, s);
  outline.insert(outline.end(), right.rbegin(), right.rend());
  AddCap(outline, p.front(), dir.front() * -1, s);
  out.push_back(std::move(outline));
  return out;
}

std::vector<Polyline> DashPolyline(const Polyline& line, bool closed, const std::vector<double>& pattern,
                                   double offset) {
  std::vector<Polyline> out;
  std::vector<double> pat;
  double total = 0;
  for (double v : pattern) {
    double l = std::isfinite(v) && v > 0 ? v : 0;
    pat.push_back(l);
    total += l;
  }
  if (pat.size() % 2) pat.insert(pat.end(), pat.begin(), pat.end()), total *= 2;
  if (line.size() < 2 || !(total > 0) || !std::isfinite(total)) {
    if (!line.empty()) {
      out.push_back(line);
      if (closed) out.back().push_back(line.front());
    }
    return out;
  }
  // A pattern so fine that it would cut the line into millions of pieces
  // draws it solid instead: memory stays bounded whatever the input says.
  Polyline pts = line;
  if (closed) pts.push_back(line.front());
  double length = 0;
  for (size_t i = 1; i < pts.size(); ++i) length += Length(pts[i] - pts[i - 1]);
  if (length / total > 1e6) {
    out.push_back(pts);
    return out;
  }
  double phase = std::fmod(offset, total);
  if (phase < 0) phase += total;
  size_t k = 0;
  // A dash without length where the line starts is kept, as a dot.
  while (phase > pat[k] || (phase == pat[k] && pat[k] > 0)) {
    phase -= pat[k];
    k = (k + 1) % pat.size();
  }
  double left = pat[k] - phase;  // of the current dash or gap
  bool on = k % 2 == 0;
  Polyline cur;
  if (on) cur.push_back(pts[0]);
  for (size_t i = 1; i < pts.size(); ++i) {
    PointD a = pts[i - 1], b = pts[i];
    double segLen = Length(b - a), pos = 0;
    while (segLen - pos > left) {
      pos += left;
      PointD q = a + (b - a) * (pos / segLen);
      if (on) {
        cur.push_back(q);
        out.push_back(std::move(cur));
        cur.clear();
      } else {
        cur.push_back(q);
      }
      on = !on;
      k = (k + 1) % pat.size();
      left = pat[k];
    }
    left -= segLen - pos;
    if (on) cur.push_back(b);
  }
  if (on && cur.size() >= 2) out.push_back(std::move(cur));
  // Zero-length dashes are kept: with round or square caps they are dots.
  return out;
}

}  // namespace win16
