// Path geometry that GDI does for a device that cannot: curves become
// polylines, wide pens become polygons, dashed pens become separate polylines.
//
// All coordinates are device pixels as doubles; the scan converter rounds
// them once, so that the figures stay exact until they are filled.
#pragma once

#include <cstddef>
#include <vector>

namespace win16 {

struct PointD {
  double x = 0;
  double y = 0;
};

inline PointD operator+(PointD a, PointD b) { return {a.x + b.x, a.y + b.y}; }
inline PointD operator-(PointD a, PointD b) { return {a.x - b.x, a.y - b.y}; }
inline PointD operator*(PointD a, double k) { return {a.x * k, a.y * k}; }

using Polyline = std::vector<PointD>;

// Largest distance, in device pixels, between a curve and the polyline that
// stands for it.
inline constexpr double kFlattenTolerance = 0.25;

// Appends the cubic Bezier p0..p3 to out as a polyline within tolerance of the
// curve; p0 itself is not appended (it ends the polyline so far).
void FlattenCubic(PointD p0, PointD p1, PointD p2, PointD p3, Polyline& out,
                  double tolerance = kFlattenTolerance);
void FlattenQuadratic(PointD p0, PointD p1, PointD p2, Polyline& out,
                      double tolerance = kFlattenTolerance);

// MiterClip: past the miter limit, the miter cut off at the limit rather
// than beveled.
enum class LineJoin { Miter, Round, Bevel, MiterClip };
enum class LineCap { Butt, Round, Square };

struct StrokeStyle {
  double width = 1;
  LineJoin join = LineJoin::Miter;
  LineCap cap = LineCap::Butt;
  double miterLimit = 4;  // ratio of miter length to width, as SVG counts it
};

// The outline of a stroked polyline as contours to be filled with the winding
// rule: for an open line one contour (left side, end cap, right side, start
// cap), for a closed one two rings. What they cover is what SVG paints. The
// contours of different lines may wind opposite ways: fill each line's
// outline on its own.
// A closed polyline joins its last point to its first and has no caps.
std::vector<Polyline> WidenPolyline(const Polyline& line, bool closed, const StrokeStyle& style);

// Cuts a polyline into its dashes. pattern holds on/off lengths in pixels
// (an odd count is repeated to make it even, as SVG does); offset shifts the
// pattern's start. A pattern whose lengths are all zero or negative gives the
// line undashed.
std::vector<Polyline> DashPolyline(const Polyline& line, bool closed, const std::vector<double>& pattern,
                                   double offset);

}  // namespace win16
