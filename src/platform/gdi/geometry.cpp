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

double SignedArea(const Polyline& c) {
  double a = 0;
  for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) a += c[j].x * c[i].y - c[i].x * c[j].y;
  return a / 2;
}

// Pieces of one stroke are filled together with the winding rule, so they must
// all turn the same way, or an overlap of two would cancel out.
void AddPiece(std::vector<Polyline>& out, Polyline piece) {
  if (piece.size() < 3) return;
  if (SignedArea(piece) < 0) std::reverse(piece.begin(), piece.end());
  out.push_back(std::move(piece));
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

void AddJoin(std::vector<Polyline>& out, PointD p, PointD d0, PointD d1, const StrokeStyle& s) {
  double hw = s.width / 2;
  double cross = d0.x * d1.y - d0.y * d1.x;
  double dot = d0.x * d1.x + d0.y * d1.y;
  if (std::fabs(cross) < 1e-12 && dot > 0) return;  // straight on: the quads meet
  if (s.join == LineJoin::Round) {
    AddPiece(out, Circle(p, hw));
    return;
  }
  // The outer side is the one the path turns away from.
  double side = cross > 0 ? -1 : 1;
  PointD n0{-d0.y * side, d0.x * side};
  PointD n1{-d1.y * side, d1.x * side};
  PointD a = p + n0 * hw;
  PointD b = p + n1 * hw;
  if (s.join == LineJoin::Miter) {
    // Miter length over width is 1 / sin(theta / 2), theta the angle between
    // the segments; cos(theta) = -dot.
    double cosTheta = std::clamp(-dot, -1.0, 1.0);
    double sinHalf = std::sqrt((1 - cosTheta) / 2);
    if (sinHalf > 1e-12 && 1 / sinHalf <= s.miterLimit) {
      PointD bis = n0 + n1;
      double bl = Length(bis);
      if (bl > 1e-12) {
        PointD m = p + bis * (hw / sinHalf / bl);
        AddPiece(out, {p, a, m, b});
        return;
      }
    }
  }
  AddPiece(out, {p, a, b});
}

void AddCap(std::vector<Polyline>& out, PointD p, PointD d, const StrokeStyle& s) {
  // d points out of the line.
  double hw = s.width / 2;
  if (s.cap == LineCap::Round) {
    AddPiece(out, Circle(p, hw));
  } else if (s.cap == LineCap::Square) {
    PointD n{-d.y, d.x};
    PointD e = p + d * hw;
    AddPiece(out, {p + n * hw, e + n * hw, e - n * hw, p - n * hw});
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
    if (s.cap == LineCap::Round) AddPiece(out, Circle(p[0], hw));
    if (s.cap == LineCap::Square)
      AddPiece(out, {{p[0].x - hw, p[0].y - hw}, {p[0].x + hw, p[0].y - hw},
                     {p[0].x + hw, p[0].y + hw}, {p[0].x - hw, p[0].y + hw}});
    return out;
  }
  if (p.size() < 2) return out;
  if (p.size() == 2) closed = false;
  size_t segs = closed ? p.size() : p.size() - 1;
  std::vector<PointD> dir(segs);
  for (size_t i = 0; i < segs; ++i) {
    PointD a = p[i], b = p[(i + 1) % p.size()];
    PointD d = b - a;
    double l = Length(d);
    dir[i] = {d.x / l, d.y / l};
    PointD n{-dir[i].y * hw, dir[i].x * hw};
    AddPiece(out, {a + n, b + n, b - n, a - n});
  }
  for (size_t i = 1; i < segs; ++i) AddJoin(out, p[i], dir[i - 1], dir[i], s);
  if (closed) {
    AddJoin(out, p[0], dir[segs - 1], dir[0], s);
  } else {
    AddCap(out, p.front(), dir.front() * -1, s);
    AddCap(out, p.back(), dir.back(), s);
  }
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
  while (phase >= pat[k]) {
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
