// Cut planning on small sheets made to sit on an edge of the rules: a hole
// level with a corner of its part, corners equally near the head, edges
// overlapping by the tolerance, a drawing whose own order is shorter, one
// that only the moves after the tour put right, sheets whose shortest order
// is known, and the bound on the moves.
#include <gtest/gtest.h>

#include <algorithm>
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

// The shortest travel over every order of the paths and every start of
// the closed ones, each open path cut from the end the driver takes: the
// one nearer the head by the larger axis distance, a tie to its first.
double Shortest(const std::vector<CutPath>& in, std::vector<size_t>& order, size_t i, PointD head) {
  if (i == order.size()) return 0;
  auto dist = [](PointD a, PointD b) { return std::hypot(a.x - b.x, a.y - b.y); };
  auto cheb = [](PointD a, PointD b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); };
  double best = INFINITY;
  for (size_t j = i; j < order.size(); ++j) {
    std::swap(order[i], order[j]);
    const CutPath& c = in[order[i]];
    if (c.closed) {
      for (PointD s : c.points) best = std::min(best, dist(head, s) + Shortest(in, order, i + 1, s));
    } else {
      const bool back = cheb(head, c.points.back()) < cheb(head, c.points.front());
      const PointD from = back ? c.points.back() : c.points.front(), to = back ? c.points.front() : c.points.back();
      best = std::min(best, dist(head, from) + Shortest(in, order, i + 1, to));
    }
    std::swap(order[i], order[j]);
  }
  return best;
}

TEST(CutPlan, SmallSheetsArePlannedInTheirShortestOrder) {
  // A few paths from a head at the origin, nothing inside anything, no
  // edge shared: the plan's travel is the shortest there is. The first
  // three are worked out by hand too.
  auto square = [](double x, double y, double w) { return Closed({{x, y}, {x + w, y}, {x + w, y + w}, {x, y + w}}); };
  struct Case {
    const char* name;
    std::vector<CutPath> in;
    double byHand;  // 0: not worked out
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
      // The square is left where it is entered: from (3, 5), nearer the
      // line than (0, 5), the corner nearest the head.
      {"a square started on the way to the next path", {square(0, 5, 3), Line({14, 15}, {14, 18})}, std::hypot(3, 5) + std::hypot(11, 10)},
      // Where a square is started on the way on: any of its corners, the
      // first too; the path after it closed or open, and an open one then
      // perhaps taken from its other end, with the paths after that.
      {"a square started at its first corner", {Line({13, 2}, {1, 13}), square(18, 2, 1), square(4, 3, 1)}, 0},
      {"a square on the way to a square", {square(0, 19, 2), square(14, 5, 3)}, 0},
      {"a square before a line it turns", {Line({0, 9}, {6, 2}), Line({13, 8}, {11, 5}), square(3, 5, 3)}, 0},
      {"a line turned on to a square", {Line({2, 12}, {6, 3}), square(15, 1, 3), square(2, 6, 2)}, 0},
      {"a square before two lines", {Line({7, 19}, {12, 17}), Line({5, 15}, {3, 15}), square(1, 11, 2)}, 0},
      // The tour takes the line from its last vertex: the moves start from
      // an account of that.
      {"a line the tour takes from its far end", {Line({19, 3}, {4, 18}), square(6, 19, 2)}, 0},
      // A move that turns the line after the one moved, and with it where
      // the head goes next: the moves weigh both.
      {"two lines from one corner of a square", {Line({5, 8}, {15, 14}), square(5, 8, 3), Line({6, 8}, {18, 5})}, 0},
      // A move that turns each line after it in turn: the account follows
      // every turn.
      {"three lines each turned by the one before", {Line({7, 14}, {14, 5}), Line({0, 15}, {11, 7}), Line({9, 10}, {13, 1})}, 0},
      // Moves that shorten the travel equally: the first found is kept.
      {"moves of equal gain",
       {square(13, 14, 3), square(12, 3, 3), square(17, 3, 4), Line({12, 7}, {16, 1})},
       0},
      {"moves of a line of equal gain",
       {Line({1, 14}, {3, 9}), Line({12, 7}, {11, 13}), Line({5, 15}, {14, 8}), Line({0, 5}, {1, 7}), Line({0, 13}, {2, 9}),
        Line({8, 3}, {7, 9})},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> order(c.in.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const double shortest = Shortest(c.in, order, 0, {0, 0});
    if (c.byHand > 0) {
      EXPECT_NEAR(shortest, c.byHand, 1e-9);
    }
    const PlanResult r = PlanCuts(c.in, {0, 0}, {});
    EXPECT_NEAR(r.travelAfter, shortest, 1e-9);
    EXPECT_NEAR(CutTravel(r.paths, {0, 0}), shortest, 1e-9);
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
  // The last round, each closed path started on the way on, is one look
  // at each path and not bounded by the tries: with one, the square is
  // still started at (3, 5), on the way to the line.
  const std::vector<CutPath> two = {Closed({{0, 5}, {3, 5}, {3, 8}, {0, 8}}), Line({14, 15}, {14, 18})};
  EXPECT_NEAR(PlanCuts(two, {0, 0}, one).travelAfter, std::hypot(3, 5) + std::hypot(11, 10), 1e-9);
}

}  // namespace
}  // namespace lumeric::plan
