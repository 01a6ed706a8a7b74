// Cut planning on small sheets made to sit on an edge of the rules: a hole
// level with a corner of its part, corners equally near the head, edges
// overlapping by the tolerance, a drawing whose own order is shorter, one
// that only the moves after the tour put right, sheets whose shortest order
// is known, and the bound on the moves.
#include <gtest/gtest.h>

#include <cmath>

#include "plan/cutplan.h"

namespace lumeric::plan {
namespace {

CutPath Closed(std::vector<PointD> points) { return {std::move(points), {}, true, {}}; }
CutPath Line(PointD a, PointD b) { return {{a, b}, {}, false, {}}; }

double Length(const std::vector<PlannedPath>& paths) {
  double l = 0;
  for (const PlannedPath& p : paths) {
    PointD at = p.start;
    for (const PlannedEdge& e : p.edges) l += std::hypot(e.to.x - at.x, e.to.y - at.y), at = e.to;
  }
  return l;
}

TEST(CutPlan, AHoleLevelWithACornerOfItsPartIsCutFirst) {
  // The hole's first corner lies level with the part's corner to its right
  // (and, in the second, with the corner to its left). The head starts on
  // a corner of the part: only the hole's lying inside puts the part off.
  struct Case {
    const char* name;
    CutPath part, hole;
  };
  const Case cases[] = {
      {"a triangle pointing right", Closed({{0, 0}, {40, 20}, {0, 40}}), Closed({{5, 20}, {10, 20}, {10, 25}, {5, 25}})},
      {"a diamond", Closed({{0, 20}, {20, 0}, {40, 20}, {20, 40}}), Closed({{15, 20}, {25, 20}, {25, 25}, {15, 25}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (Order order : {Order::InnerFirst, Order::Optimize}) {
      PlanOptions o;
      o.order = order;
      const PlanResult r = PlanCuts({c.part, c.hole}, c.part.points[0], o);
      ASSERT_EQ(r.paths.size(), 2u);
      EXPECT_EQ(r.paths[0].source, 1u);
    }
  }
}

TEST(CutPlan, ACornerCutAlongTwoEdgesOfItsPartIsCutFirst) {
  // The triangle's corners and the middles of two of its edges lie on the
  // part's outline; only its closing edge, the diagonal, crosses the part.
  const CutPath part = Closed({{0, 0}, {40, 0}, {40, 40}, {0, 40}});
  const CutPath corner = Closed({{0, 0}, {40, 0}, {40, 40}});
  EXPECT_TRUE(Inside(corner, part, 0.02));
  PlanOptions o;
  o.order = Order::InnerFirst;
  const PlanResult r = PlanCuts({part, corner}, {0, 0}, o);
  ASSERT_EQ(r.paths.size(), 2u);
  EXPECT_EQ(r.paths[0].source, 1u);
}

TEST(CutPlan, ACornerTiedForNearestIsTheOneDrawnFirst) {
  // (10, 10) and (20, 10) are both 11.18 mm from the head at (15, 0).
  for (bool leftFirst : {true, false}) {
    SCOPED_TRACE(leftFirst);
    const CutPath square = leftFirst ? Closed({{10, 10}, {20, 10}, {20, 20}, {10, 20}})
                                     : Closed({{20, 10}, {20, 20}, {10, 20}, {10, 10}});
    const PlanResult r = PlanCuts({square}, {15, 0}, {});
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_EQ(r.paths[0].start.x, square.points[0].x);
    EXPECT_EQ(r.paths[0].start.y, square.points[0].y);
  }
}

TEST(CutPlan, EdgesOverlappingByNoMoreThanTheToleranceAreBothCutWhole) {
  // Lengths that binary fractions hold exactly, so that the overlap is the
  // tolerance itself.
  PlanOptions o;
  o.order = Order::Document;
  o.tolerance = 0.25;
  struct Case {
    double overlap, secondStarts;
  };
  for (const Case c : {Case{0.25, 7.75}, Case{0.5, 8}}) {
    SCOPED_TRACE(c.overlap);
    const PlanResult r = PlanCuts({Line({0, 0}, {8, 0}), Line({8 - c.overlap, 0}, {16 - c.overlap, 0})}, {0, 0}, o);
    ASSERT_EQ(r.paths.size(), 2u);
    EXPECT_EQ(r.paths[1].start.x, c.secondStarts);
    EXPECT_EQ(Length(r.paths), 8 + (16 - c.overlap - c.secondStarts));
  }
}

TEST(CutPlan, TheTravelGivenIsThatOfThePlanInEveryOrder) {
  const std::vector<CutPath> in = {Closed({{50, 50}, {60, 50}, {60, 60}, {50, 60}}), Closed({{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
                                   Line({30, 0}, {30, 40})};
  for (Order order : {Order::Document, Order::InnerFirst, Order::Optimize}) {
    SCOPED_TRACE(int(order));
    PlanOptions o;
    o.order = order;
    const PlanResult r = PlanCuts(in, {5, 80}, o);
    EXPECT_GT(r.travelAfter, 0);
    EXPECT_NEAR(r.travelAfter, CutTravel(r.paths, {5, 80}), 1e-9);
  }
}

TEST(CutPlan, ADrawingInAShorterOrderThanTheTourIsCutAsDrawn) {
  // Squares at x -1.5, 1 and 3 from a head at 0: the tour goes to the
  // nearest first and comes back for the one on the left; the drawing goes
  // left first and runs shorter. With no moves tried, nothing else could
  // find that order: the drawing's is kept, each square from its own start.
  const std::vector<CutPath> in = {Closed({{-1.5, 0}, {-2, 0}, {-2, 0.5}, {-1.5, 0.5}}),
                                   Closed({{1, 0}, {1.5, 0}, {1.5, 0.5}, {1, 0.5}}),
                                   Closed({{3.5, 0.5}, {3.5, 0}, {3, 0}, {3, 0.5}})};
  PlanOptions o;
  o.improveTries = 0;
  const PlanResult r = PlanCuts(in, {0, 0}, o);
  ASSERT_EQ(r.paths.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.paths[i].source, i);
    EXPECT_EQ(r.paths[i].start.x, in[i].points[0].x);
    EXPECT_EQ(r.paths[i].start.y, in[i].points[0].y);
  }
  EXPECT_NEAR(r.travelAfter, r.travelBefore, 1e-9);
}

TEST(CutPlan, MovesFindTheOrderTheTourMisses) {
  // The same squares drawn right to left: the tour takes the nearest and
  // comes back for the one on the left; moving that one to the front is
  // the shortest order, and the drawing's own is longer than both.
  const std::vector<CutPath> in = {Closed({{3, 0}, {3.2, 0}, {3.2, 0.2}, {3, 0.2}}),
                                   Closed({{-1.5, 0}, {-1.7, 0}, {-1.7, 0.2}, {-1.5, 0.2}}),
                                   Closed({{1, 0}, {1.2, 0}, {1.2, 0.2}, {1, 0.2}})};
  PlanOptions o;
  o.improveTries = 0;
  const double tour = PlanCuts(in, {0, 0}, o).travelAfter;
  const PlanResult r = PlanCuts(in, {0, 0}, {});
  ASSERT_EQ(r.paths.size(), 3u);
  EXPECT_EQ(r.paths[0].source, 1u);
  EXPECT_EQ(r.paths[1].source, 2u);
  EXPECT_EQ(r.paths[2].source, 0u);
  EXPECT_LT(r.travelAfter, tour - 1);
}

TEST(CutPlan, SmallSheetsArePlannedInTheirShortestOrder) {
  // Two paths from a head at the origin, each sheet's shortest plan worked
  // out by hand. The driver takes an open path from the end nearer the head
  // (by the larger axis distance, a tie keeping the drawn start), and the
  // moves after the tour must weigh it that way.
  auto square = [](double x, double y, double w) { return Closed({{x, y}, {x + w, y}, {x + w, y + w}, {x, y + w}}); };
  struct Case {
    const char* name;
    std::vector<CutPath> in;
    double shortest;
  };
  const Case cases[] = {
      // From the origin the line's ends tie at 13: it is cut from (13, 2)
      // and ends far from the square. The square first, from (18, 2); the
      // line then from (13, 2), 5 away.
      {"a line the driver cannot take from its far end", {Line({13, 2}, {1, 13}), square(18, 2, 1)}, std::hypot(18, 2) + 5},
      // The square from (3, 5): from there the line's end (3, 7) is nearer
      // (2, against 6), and the driver starts there.
      {"a line taken from where a square leaves the head", {Line({9, 6}, {3, 7}), square(3, 1, 4)}, std::hypot(3, 5) + 2},
      // The tour cuts the square from (10, 7), then the line from (16, 11).
      // A first round of moves starts the square at (10, 11), the line
      // after it from (8, 13); only a second round puts the square after
      // the line, from (14, 11).
      {"an order two rounds of moves find", {square(10, 7, 4), Line({16, 11}, {8, 13})}, std::hypot(8, 13) + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlanResult r = PlanCuts(c.in, {0, 0}, {});
    EXPECT_NEAR(r.travelAfter, c.shortest, 1e-9);
    EXPECT_NEAR(CutTravel(r.paths, {0, 0}), c.shortest, 1e-9);
  }
}

TEST(CutPlan, TheMovesStopAtTheirBound) {
  // Six squares in a row to the right of the head, and one to its left
  // drawn last: the tour runs right and comes back for it. Moving it to the
  // front is found with the usual tries; with one try per path the moves
  // are spent on the first squares of the tour before they reach it.
  std::vector<CutPath> in;
  for (int i = 1; i <= 6; ++i) in.push_back(Closed({{double(i), 0}, {i + 0.2, 0}, {i + 0.2, 0.2}, {double(i), 0.2}}));
  in.push_back(Closed({{-1.5, 0}, {-1.3, 0}, {-1.3, 0.2}, {-1.5, 0.2}}));
  PlanOptions none, one;
  none.improveTries = 0;
  one.improveTries = 1;
  const double tour = PlanCuts(in, {0, 0}, none).travelAfter;
  EXPECT_NEAR(PlanCuts(in, {0, 0}, one).travelAfter, tour, 1e-9);
  const PlanResult r = PlanCuts(in, {0, 0}, {});
  EXPECT_EQ(r.paths[0].source, 6u);
  EXPECT_LT(r.travelAfter, tour - 1);
}

}  // namespace
}  // namespace lumeric::plan
