#include "platform/gdi/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/gdi/scanconvert.h"

namespace win16 {
namespace {

double DistanceToSegment(PointD p, PointD a, PointD b) {
  PointD d = b - a;
  double l2 = d.x * d.x + d.y * d.y;
  double t = l2 > 0 ? std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) / l2, 0.0, 1.0) : 0;
  PointD q = a + d * t;
  return std::hypot(p.x - q.x, p.y - q.y);
}

double DistanceToPolyline(PointD p, const Polyline& l) {
  double best = 1e300;
  for (size_t i = 1; i < l.size(); ++i) best = std::min(best, DistanceToSegment(p, l[i - 1], l[i]));
  return best;
}

TEST(Flatten, CubicsStayWithinAQuarterPixel) {
  struct Case {
    PointD p0, p1, p2, p3;
  } cases[] = {
      {{0, 0}, {0, 100}, {100, 100}, {100, 0}},
      {{0, 0}, {3000, 0}, {-3000, 50}, {10, 10}},  // loop
      {{5, 5}, {5.1, 5}, {5.2, 5}, {5.3, 5}},      // tiny
      {{0, 0}, {10000, 20000}, {-5000, 9000}, {32000, 100}},
  };
  for (const Case& c : cases) {
    Polyline out{c.p0};
    FlattenCubic(c.p0, c.p1, c.p2, c.p3, out);
    EXPECT_EQ(out.back().x, c.p3.x);
    EXPECT_EQ(out.back().y, c.p3.y);
    for (int i = 0; i <= 2000; ++i) {
      double t = i / 2000.0, u = 1 - t;
      PointD p = c.p0 * (u * u * u) + c.p1 * (3 * u * u * t) + c.p2 * (3 * u * t * t) + c.p3 * (t * t * t);
      ASSERT_LE(DistanceToPolyline(p, out), 0.25 + 1e-9) << "t=" << t;
    }
  }
}

TEST(Flatten, QuadraticAndStraightCurves) {
  Polyline q{{0, 0}};
  FlattenQuadratic({0, 0}, {50, 200}, {100, 0}, q);
  for (int i = 0; i <= 1000; ++i) {
    double t = i / 1000.0, u = 1 - t;
    PointD p = PointD{0, 0} * (u * u) + PointD{50, 200} * (2 * u * t) + PointD{100, 0} * (t * t);
    ASSERT_LE(DistanceToPolyline(p, q), 0.25 + 1e-9);
  }
  // A curve whose control points lie on the chord needs no inner points.
  Polyline s{{0, 0}};
  FlattenCubic({0, 0}, {1, 1}, {2, 2}, {3, 3}, s);
  EXPECT_EQ(s.size(), 2u);
}

TEST(Flatten, AbsurdControlPointsStayBounded) {
  Polyline out{{0, 0}};
  FlattenCubic({0, 0}, {1e12, 1e12}, {-1e12, 1e12}, {1, 1}, out);
  EXPECT_LE(out.size(), 5000u);
}

// Coverage of a set of contours under the winding rule, by pixel centre.
std::vector<std::vector<bool>> Cover(const std::vector<Polyline>& pieces, int w, int h) {
  EdgeTable t;
  for (const auto& p : pieces) t.AddContour(p);
  t.Finish();
  std::vector<std::vector<bool>> px(h, std::vector<bool>(w));
  ScanConverter sc;
  sc.Spans(t, FillRule::Winding, 0, h, 0, w, [&](int32_t y, const int32_t* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
      for (int x = s[2 * i]; x < s[2 * i + 1]; ++x) px[y][x] = true;
  });
  return px;
}

int Count(const std::vector<std::vector<bool>>& px) {
  int n = 0;
  for (const auto& r : px)
    for (bool b : r) n += b;
  return n;
}

TEST(Widen, CapsExtendAHorizontalLineAsSvgDoes) {
  // A line from x=10 to x=30 at y=20, 4 pixels wide: butt covers x 10..30,
  // square adds half the width at each end, round adds half discs.
  struct Case {
    LineCap cap;
    int area;
  } cases[] = {{LineCap::Butt, 20 * 4}, {LineCap::Square, 24 * 4}};
  for (const Case& c : cases) {
    StrokeStyle s;
    s.width = 4;
    s.cap = c.cap;
    auto px = Cover(WidenPolyline({{10, 20}, {30, 20}}, false, s), 64, 64);
    EXPECT_EQ(Count(px), c.area);
    EXPECT_TRUE(px[18][10]);
    EXPECT_TRUE(px[21][29]);
    EXPECT_FALSE(px[17][15]);
    EXPECT_FALSE(px[22][15]);
  }
  StrokeStyle r;
  r.width = 4;
  r.cap = LineCap::Round;
  auto px = Cover(WidenPolyline({{10, 20}, {30, 20}}, false, r), 64, 64);
  EXPECT_TRUE(px[19][8]);   // centre (8.5, 19.5) is 1.58 from the end point
  EXPECT_FALSE(px[18][8]);  // (8.5, 18.5): 2.12, outside the disc
  EXPECT_GT(Count(px), 80);
  EXPECT_LT(Count(px), 96);
}

TEST(Widen, MiterLimitTurnsSharpCornersIntoBevels) {
  // A corner of about 11 degrees: its miter is ~10 widths long.
  Polyline v{{0, 100}, {200, 120}, {0, 140}};
  StrokeStyle s;
  s.width = 4;
  s.join = LineJoin::Miter;
  s.miterLimit = 20;
  auto mitered = Cover(WidenPolyline(v, false, s), 260, 260);
  s.miterLimit = 4;
  auto beveled = Cover(WidenPolyline(v, false, s), 260, 260);
  s.join = LineJoin::Round;
  auto rounded = Cover(WidenPolyline(v, false, s), 260, 260);
  // The miter tip reaches about 20 pixels beyond the corner.
  EXPECT_TRUE(mitered[120][212]);
  EXPECT_FALSE(beveled[120][205]);
  EXPECT_FALSE(rounded[120][205]);
  EXPECT_TRUE(rounded[120][201]);
  EXPECT_GT(Count(mitered), Count(rounded));
  EXPECT_GE(Count(rounded), Count(beveled));
}

TEST(Widen, MiterClipCutsTheMiterAtTheLimit) {
  // The same corner of about 11 degrees, its miter ~10 widths long: past a
  // limit of 4 the miter is cut off 4 half widths (8 pixels) beyond the
  // corner, square to its bisector; within the limit it is a miter.
  Polyline v{{0, 100}, {200, 120}, {0, 140}};
  StrokeStyle s;
  s.width = 4;
  s.join = LineJoin::MiterClip;
  s.miterLimit = 4;
  auto clipped = Cover(WidenPolyline(v, false, s), 260, 260);
  EXPECT_TRUE(clipped[120][205]);
  EXPECT_TRUE(clipped[120][207]);
  EXPECT_FALSE(clipped[120][209]);
  EXPECT_FALSE(clipped[126][205]);  // no wider than the two edges run on
  s.miterLimit = 20;
  auto mitered = Cover(WidenPolyline(v, false, s), 260, 260);
  s.join = LineJoin::Miter;
  EXPECT_EQ(mitered, Cover(WidenPolyline(v, false, s), 260, 260));
}

TEST(Widen, RightAngleMiterFillsTheCorner) {
  StrokeStyle s;
  s.width = 4;
  auto px = Cover(WidenPolyline({{10, 10}, {30, 10}, {30, 30}}, false, s), 40, 40);
  EXPECT_TRUE(px[8][31]);  // the outer corner square (30..32, 8..10)
  s.join = LineJoin::Bevel;
  auto bev = Cover(WidenPolyline({{10, 10}, {30, 10}, {30, 30}}, false, s), 40, 40);
  EXPECT_FALSE(bev[8][31]);
  EXPECT_TRUE(bev[9][30]);
}

TEST(Widen, ClosedFigureHasNoCapsAndJoinsItsEnds) {
  StrokeStyle s;
  s.width = 2;
  s.cap = LineCap::Square;
  auto px = Cover(WidenPolyline({{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true, s), 32, 32);
  // A ring 2 pixels wide around the square 10..20: outer 9..21, inner 11..19.
  EXPECT_EQ(Count(px), 12 * 12 - 8 * 8);
}

TEST(Widen, RoundStrokeIsEveryPointWithinHalfTheWidth) {
  // With round joins and caps a stroke is exactly the set of points no
  // farther than half the width from the line: a distance oracle that knows
  // nothing of offsets and joins. Zig-zags with segments shorter than the
  // width test the inner joins hardest.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> c(10, 90), step(-6, 6);
  for (int trial = 0; trial < 40; ++trial) {
    Polyline l{{c(rng), c(rng)}};
    int n = 2 + trial % 7;
    for (int i = 0; i < n; ++i)
      l.push_back(trial % 2 ? PointD{c(rng), c(rng)} : PointD{l.back().x + step(rng), l.back().y + step(rng)});
    StrokeStyle s;
    s.width = 3 + trial % 5 * 2;
    s.join = LineJoin::Round;
    s.cap = LineCap::Round;
    bool closed = trial % 3 == 0;
    auto px = Cover(WidenPolyline(l, closed, s), 100, 100);
    Polyline path = l;
    if (closed) path.push_back(l.front());
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        double d = DistanceToPolyline({x + 0.5, y + 0.5}, path);
        if (d < s.width / 2 - 0.3) {
          ASSERT_TRUE(px[y][x]) << "trial " << trial << " pixel " << x << "," << y;
        }
        if (d > s.width / 2 + 0.3) {
          ASSERT_FALSE(px[y][x]) << "trial " << trial << " pixel " << x << "," << y;
        }
      }
  }
}

TEST(Widen, EveryJoinCoversTheBodiesOfItsSegments) {
  // Whatever the join, every point within half the width of a segment, level
  // with it, is under the stroke: the turns of zig-zags shorter than the
  // width must leave no hole on their inner side.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> c(20, 80), step(-5, 5);
  for (LineJoin join : {LineJoin::Miter, LineJoin::Bevel, LineJoin::Round, LineJoin::MiterClip}) {
    for (int trial = 0; trial < 30; ++trial) {
      Polyline l{{c(rng), c(rng)}};
      for (int i = 0; i < 2 + trial % 6; ++i) l.push_back({l.back().x + step(rng), l.back().y + step(rng)});
      StrokeStyle s;
      s.width = 4 + trial % 4 * 3;
      s.join = join;
      const bool closed = trial % 3 == 0;
      auto px = Cover(WidenPolyline(l, closed, s), 100, 100);
      Polyline path = l;
      if (closed) path.push_back(l.front());
      for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
          const PointD p{x + 0.5, y + 0.5};
          for (size_t i = 1; i < path.size(); ++i) {
            const PointD a = path[i - 1], d = path[i] - a;
            const double l2 = d.x * d.x + d.y * d.y;
            if (l2 == 0) continue;
            const double t = ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / l2;
            if (t > 0.05 && t < 0.95 && DistanceToSegment(p, a, path[i]) < s.width / 2 - 0.3) {
              ASSERT_TRUE(px[y][x]) << "join " << int(join) << " trial " << trial << " pixel " << x << "," << y;
            }
          }
        }
    }
  }
}

TEST(Dash, CutsIntoSeparatePolylinesAcrossCorners) {
  // 10 on, 5 off along an L of length 40.
  auto d = DashPolyline({{0, 0}, {20, 0}, {20, 20}}, false, {10, 5}, 0);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_DOUBLE_EQ(d[0].back().x, 10);
  EXPECT_DOUBLE_EQ(d[1].front().x, 15);
  ASSERT_EQ(d[1].size(), 3u);  // keeps the corner
  EXPECT_DOUBLE_EQ(d[1][1].x, 20);
  EXPECT_DOUBLE_EQ(d[1].back().y, 5);
  EXPECT_DOUBLE_EQ(d[2].front().y, 10);
  EXPECT_DOUBLE_EQ(d[2].back().y, 20);
}

TEST(Dash, OffsetOddPatternsAndDegenerateOnes) {
  // An odd pattern repeats: {4} means 4 on, 4 off. Offset 2 starts mid-dash.
  auto d = DashPolyline({{0, 0}, {16, 0}}, false, {4}, 2);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_DOUBLE_EQ(d[0].front().x, 0);
  EXPECT_DOUBLE_EQ(d[0].back().x, 2);
  EXPECT_DOUBLE_EQ(d[1].front().x, 6);
  EXPECT_DOUBLE_EQ(d[1].back().x, 10);
  EXPECT_DOUBLE_EQ(d[2].front().x, 14);
  EXPECT_DOUBLE_EQ(d[2].back().x, 16);
  // A pattern of zeros, or one too fine to be worth cutting, leaves the line.
  EXPECT_EQ(DashPolyline({{0, 0}, {16, 0}}, false, {0, 0}, 0).size(), 1u);
  EXPECT_EQ(DashPolyline({{0, 0}, {1e7, 0}}, false, {1e-3, 1e-3}, 0).size(), 1u);
  // Dashes without length are dots, the one where the line starts too (and
  // at the offset that lands on one), so that caps can draw them.
  struct Dots {
    std::vector<double> pattern;
    double offset;
    std::vector<double> at;
  } dots[] = {
      {{0, 4}, 0, {0, 4, 8, 12}},
      {{0, 4}, 4, {0, 4, 8, 12}},
      {{0, 4}, 1, {3, 7, 11}},
      {{2, 0, 0, 4}, 0, {0, 2, 6, 8, 12, 14}},
  };
  for (const Dots& t : dots) {
    auto z = DashPolyline({{0, 0}, {15, 0}}, false, t.pattern, t.offset);
    std::vector<double> starts;
    for (const auto& p : z) starts.push_back(p.front().x);
    EXPECT_EQ(starts, t.at) << t.offset;
  }
  // Closed: the closing side is dashed too.
  auto c = DashPolyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true, {100, 1}, 0);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].size(), 5u);
}

}  // namespace
}  // namespace win16
