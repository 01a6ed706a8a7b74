// Cut planning applied to a drawing: every pen's cuts planned, black (pen
// 0) as any other, each pen from where the one before left the head, open
// paths kept whole, and the planned strokes keeping what their strokes were.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plan/drawing_cuts.h"

namespace lumeric::plan {
namespace {

using import::Shape;

int PenOf(win16::COLORREF c) {
  switch (c) {
    case 0x000000: return 0;  // black
    case 0x0000FF: return 1;  // red
    default: return -1;
  }
}

Shape Cut(const char* element, win16::COLORREF colour, std::vector<PointD> points, bool closed) {
  Shape s;
  s.element = element;
  s.stroke = true;
  s.strokeColor = colour;
  s.strokeWidth = 0.05;
  s.strokeStyle.join = win16::LineJoin::Round;
  s.strokeKind = Shape::Kind::Cut;
  import::SubPath sp;
  sp.start = points[0];
  for (size_t i = 1; i < points.size(); ++i) sp.segments.push_back({false, {}, {}, points[i]});
  sp.closed = closed;
  s.path.subpaths.push_back(sp);
  return s;
}

std::vector<PointD> Square(double x, double y, double w) { return {{x, y}, {x + w, y}, {x + w, y + w}, {x, y + w}}; }

double Length(const Shape& s) {
  double l = 0;
  for (const import::SubPath& sp : s.path.subpaths) {
    PointD at = sp.start;
    for (const import::Segment& g : sp.segments) l += std::hypot(g.to.x - at.x, g.to.y - at.y), at = g.to;
    if (sp.closed) l += std::hypot(sp.start.x - at.x, sp.start.y - at.y);
  }
  return l;
}

TEST(DrawingCuts, EveryPenIsPlannedFromWhereTheOneBeforeLeftTheHead) {
  import::Drawing d;
  d.items = {Cut("red", 0x0000FF, Square(80, 80, 10), true),
             Cut("part", 0x000000, Square(0, 0, 40), true),
             Cut("hole", 0x000000, Square(30, 30, 5), true),
             Cut("slot", 0x000000, {{60, 70}, {70, 70}, {70, 60}}, false)};
  const DrawingPlan plan = PlanDrawingCuts(d, {}, PenOf);
  // Red ends at (80, 80), nearer the slot than the hole; the hole is cut
  // before the part around it.
  const char* order[] = {"red", "slot", "hole", "part"};
  const double lengths[] = {40, 20, 20, 160};
  ASSERT_EQ(d.items.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(order[i]);
    const Shape& s = std::get<Shape>(d.items[i]);
    EXPECT_EQ(s.element, order[i]);
    EXPECT_NEAR(Length(s), lengths[i], 1e-9);
    EXPECT_EQ(s.strokeColor, i == 0 ? 0x0000FFu : 0u);
    EXPECT_EQ(s.strokeWidth, 0.05);
    EXPECT_EQ(s.strokeStyle.join, win16::LineJoin::Round);
    EXPECT_EQ(s.strokeKind, Shape::Kind::Cut);
  }
  EXPECT_EQ(plan.paths, 4u);
  EXPECT_GT(plan.travelAfter, 0);
  EXPECT_LT(plan.travelAfter, plan.travelBefore);
}

}  // namespace
}  // namespace lumeric::plan
