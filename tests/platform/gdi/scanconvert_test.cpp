#include "platform/gdi/scanconvert.h"

#include <gtest/gtest.h>

#include <random>

namespace win16 {
namespace {

using Raster = std::vector<std::vector<uint8_t>>;

Raster Render(const EdgeTable& t, FillRule rule, int w, int h, int bandRows) {
  Raster px(h, std::vector<uint8_t>(w));
  ScanConverter sc;
  for (int y0 = 0; y0 < h; y0 += bandRows) {
    sc.Spans(t, rule, y0, std::min(h, y0 + bandRows), 0, w, [&](int32_t y, const int32_t* s, size_t n) {
      ASSERT_GE(y, y0);
      ASSERT_LT(y, y0 + bandRows);
      int32_t prevEnd = -1;
      for (size_t i = 0; i < n; ++i) {
        ASSERT_LT(s[2 * i], s[2 * i + 1]);
        ASSERT_GT(s[2 * i], prevEnd);  // ordered, never touching
        prevEnd = s[2 * i + 1];
        for (int x = s[2 * i]; x < s[2 * i + 1]; ++x) px[y][x] = 1;
      }
    });
  }
  return px;
}

// The oracle: each pixel centre tested against every edge on its own, with
// the crossing counted when the centre's row lies in [top, bottom) of the
// edge and the crossing is at or left of the centre.
Raster Reference(const std::vector<Polyline>& contours, FillRule rule, int w, int h) {
  Raster px(h, std::vector<uint8_t>(w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double cx = x + 0.5, cy = y + 0.5;
      int wind = 0;
      for (const Polyline& c : contours)
        for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
          PointD a = c[j], b = c[i];
          int dir = 1;
          if (a.y > b.y) std::swap(a, b), dir = -1;
          if (!(a.y <= cy && cy < b.y)) continue;
          double xc = a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y);
          if (xc <= cx) wind += dir;
        }
      px[y][x] = rule == FillRule::Winding ? wind != 0 : (wind & 1);
    }
  return px;
}

// First pixel where two rasters differ, as text; empty when they agree.
std::string FirstDifference(const Raster& a, const Raster& b) {
  for (size_t y = 0; y < a.size(); ++y)
    for (size_t x = 0; x < a[y].size(); ++x)
      if (a[y][x] != b[y][x])
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a[y][x]) + " vs " +
               std::to_string(b[y][x]);
  return "";
}

EdgeTable Table(const std::vector<Polyline>& contours) {
  EdgeTable t;
  for (const auto& c : contours) t.AddContour(c);
  t.Finish();
  return t;
}

TEST(ScanConvert, RectangleCoversThePixelsWhoseCentresItHolds) {
  // Centres x 1.5, 2.5, 3.5 lie in [1.2, 3.7); y 1.5, 2.5 in [1.2, 2.6).
  auto t = Table({{{1.2, 1.2}, {3.7, 1.2}, {3.7, 2.6}, {1.2, 2.6}}});
  Raster px = Render(t, FillRule::Alternate, 8, 8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px[y][x], (y >= 1 && y <= 2 && x >= 1 && x <= 3)) << x << "," << y;
  // Edges exactly on pixel centres: left and top edges take them, right and
  // bottom edges leave them, so a 0.5..2.5 square is 2 by 2.
  auto e = Table({{{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}}});
  Raster q = Render(e, FillRule::Alternate, 4, 4, 4);
  EXPECT_EQ(q[0][0] + q[0][1] + q[1][0] + q[1][1], 4);
  EXPECT_EQ(q[2][2] + q[0][2] + q[2][0], 0);
}

TEST(ScanConvert, VerticesRoundToTheNearest256thHalvesAwayFromZero) {
  // Columns of row 0 filled by [x0, x1) x [0.2, 0.8]. An edge near a pixel
  // centre decides that pixel by where its vertices round to.
  auto columns = [](double x0, double x1) {
    auto t = Table({{{x0, 0.2}, {x1, 0.2}, {x1, 0.8}, {x0, 0.8}}});
    std::vector<int> cols;
    ScanConverter sc;
    sc.Spans(t, FillRule::Alternate, 0, 1, -16, 16, [&](int32_t, const int32_t* s, size_t n) {
      for (size_t i = 0; i < n; ++i)
        for (int x = s[2 * i]; x < s[2 * i + 1]; ++x) cols.push_back(x);
    });
    return cols;
  };
  const double q = 1.0 / 256;
  struct Case {
    double x0, x1;
    std::vector<int> want;
  } cases[] = {
      {2.5 + 0.49 * q, 5.2, {2, 3, 4}},  // rounds onto the centre: taken
      {2.5 + 0.5 * q, 5.2, {3, 4}},      // a half rounds away from the centre
      {-4.2, -1.5 + 0.49 * q, {-4, -3}},
      {-4.2, -1.5 + 0.5 * q, {-4, -3}},  // -383.5/256 rounds to -1.5, which leaves pixel -2
      {-4.2, -1.5 + 0.51 * q, {-4, -3, -2}},
      {-2.5 + 0.5 * q, 0.2, {-3, -2, -1}},  // -639.5/256 rounds to -2.5, which takes pixel -3
  };
  for (const Case& c : cases) EXPECT_EQ(columns(c.x0, c.x1), c.want) << c.x0 << " .. " << c.x1;
}

TEST(ScanConvert, FillRulesDifferOnSelfOverlap) {
  // Two squares drawn the same way round: the overlap has winding 2.
  std::vector<Polyline> two{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{5, 5}, {15, 5}, {15, 15}, {5, 15}}};
  auto t = Table(two);
  Raster alt = Render(t, FillRule::Alternate, 16, 16, 16);
  Raster win = Render(t, FillRule::Winding, 16, 16, 16);
  EXPECT_EQ(alt[7][7], 0);
  EXPECT_EQ(win[7][7], 1);
  EXPECT_EQ(alt[2][2], 1);
  EXPECT_EQ(win[12][12], 1);
  // A hole drawn the other way round is a hole under both rules.
  std::vector<Polyline> ring{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {3, 7}, {7, 7}, {7, 3}}};
  auto r = Table(ring);
  EXPECT_EQ(Render(r, FillRule::Winding, 12, 12, 12)[5][5], 0);
  EXPECT_EQ(Render(r, FillRule::Alternate, 12, 12, 12)[5][5], 0);
  // A pentagram: the centre is winding 2.
  std::vector<Polyline> star{{{50, 0}, {79, 90}, {2, 35}, {97, 35}, {21, 90}}};
  auto s = Table(star);
  EXPECT_EQ(Render(s, FillRule::Alternate, 100, 100, 100)[50][50], 0);
  EXPECT_EQ(Render(s, FillRule::Winding, 100, 100, 100)[50][50], 1);
}

TEST(ScanConvert, MatchesThePixelCentreOracleWhateverTheBands) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> coord(-20, 140);
  const int w = 120, h = 97;
  for (int trial = 0; trial < 66; ++trial) {
    std::vector<Polyline> contours(1 + trial % 3);
    for (auto& c : contours) {
      // The last trials have many edges, as text and curves do.
      int n = trial < 60 ? 3 + static_cast<int>(rng() % 9) : 30 + static_cast<int>(rng() % 40);
      // Vertices on the 1/256 grid, so that the oracle's doubles and the
      // converter's integers see the same figure.
      for (int i = 0; i < n; ++i)
        c.push_back({std::round(coord(rng) * 256) / 256, std::round(coord(rng) * 256) / 256});
    }
    auto t = Table(contours);
    for (FillRule rule : {FillRule::Alternate, FillRule::Winding}) {
      Raster ref = Reference(contours, rule, w, h);
      for (int band : {1, 7, 13, h})
        ASSERT_EQ(FirstDifference(Render(t, rule, w, h, band), ref), "") << "trial " << trial << " band " << band;
    }
  }
}

// Records are the spans of Spans, laid out as the driver takes them; one
// record buffer reused for figures of every size.
TEST(ScanConvert, RecordsHoldTheSpansRowByRow) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<double> coord(-30, 230);
  ScanConverter a, b;
  SpanRecords out;
  for (int trial = 0; trial < 80; ++trial) {
    std::vector<Polyline> contours(1 + trial % 4);
    for (auto& c : contours) {
      int n = trial % 10 == 9 ? 200 : 3 + static_cast<int>(rng() % 12);
      for (int i = 0; i < n; ++i) c.push_back({coord(rng), coord(rng)});
    }
    auto t = Table(contours);
    int32_t y0 = static_cast<int32_t>(rng() % 100) - 20, y1 = y0 + 1 + static_cast<int32_t>(rng() % 200);
    int32_t xl = static_cast<int32_t>(rng() % 100) - 20, xr = xl + 1 + static_cast<int32_t>(rng() % 200);
    for (FillRule rule : {FillRule::Alternate, FillRule::Winding}) {
      std::vector<POINT> want;
      std::vector<uint32_t> wantRows;
      a.Spans(t, rule, y0, y1, xl, xr, [&](int32_t y, const int32_t* s, size_t n) {
        wantRows.push_back(static_cast<uint32_t>(want.size()));
        want.push_back({static_cast<int16_t>(n), static_cast<int16_t>(y)});
        for (size_t i = 0; i < n; ++i) want.push_back({static_cast<int16_t>(s[2 * i]), static_cast<int16_t>(s[2 * i + 1])});
      });
      want.push_back({0, INT16_MAX});
      b.Records(t, rule, y0, y1, xl, xr, out);
      ASSERT_EQ(out.used, want.size()) << "trial " << trial;
      ASSERT_LE(out.used, out.points.size());
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(out.points[i].x, want[i].x) << "trial " << trial << " point " << i;
        ASSERT_EQ(out.points[i].y, want[i].y) << "trial " << trial << " point " << i;
      }
      EXPECT_EQ(out.rows, wantRows) << "trial " << trial;
    }
  }
  // Nothing in the band: only the closing record.
  auto t = Table({{{10, 10}, {20, 10}, {20, 20}}});
  b.Records(t, FillRule::Alternate, 30, 40, 0, 100, out);
  ASSERT_EQ(out.used, 1u);
  EXPECT_EQ(out.points[0].y, INT16_MAX);
  EXPECT_TRUE(out.rows.empty());
}

// Edge tables of many edges are ordered by counting over few rows and by
// sorting over many: a tall zigzag of 60 edges takes the second way.
TEST(ScanConvert, TallFiguresOfManyEdgesMatchTheOracle) {
  Polyline zig;
  for (int i = 0; i <= 30; ++i) zig.push_back({i % 2 ? 30.5 : 4.25, 10 + i * 97.75});
  for (int i = 30; i >= 0; --i) zig.push_back({i % 2 ? 36.5 : 20.0, 14 + i * 97.75});
  const int w = 40, h = 3000;
  auto t = Table({zig});
  ASSERT_GT(t.edgeCount(), 32u);
  ASSERT_GT(t.bounds().bottom - t.bounds().top, static_cast<int32_t>(4 * t.edgeCount() + 1024));
  for (FillRule rule : {FillRule::Alternate, FillRule::Winding})
    EXPECT_EQ(FirstDifference(Render(t, rule, w, h, 250), Reference({zig}, rule, w, h)), "");
}

TEST(ScanConvert, ClipsToTheBandAndColumns) {
  auto t = Table({{{-50, -50}, {500, -50}, {500, 500}, {-50, 500}}});
  ScanConverter sc;
  int rows = 0;
  sc.Spans(t, FillRule::Winding, 10, 20, 5, 30, [&](int32_t y, const int32_t* s, size_t n) {
    EXPECT_GE(y, 10);
    EXPECT_LT(y, 20);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(s[0], 5);
    EXPECT_EQ(s[1], 30);
    ++rows;
  });
  EXPECT_EQ(rows, 10);
}

TEST(ScanConvert, HugeAndBrokenCoordinatesAreSafe) {
  // A triangle with a vertex far beyond any page still fills its visible part
  // like the oracle does; a contour with NaN is dropped.
  std::vector<Polyline> far{{{0, 0}, {1e15, 1e15}, {0, 20}}};
  auto t = Table(far);
  Raster px = Render(t, FillRule::Winding, 20, 20, 20);
  // Within the page the edge to the far vertex is the diagonal y = x.
  EXPECT_EQ(px[10][5], 1);
  EXPECT_EQ(px[5][10], 0);
  EdgeTable bad;
  bad.AddContour({{0, 0}, {NAN, 1}, {5, 5}});
  bad.Finish();
  EXPECT_EQ(bad.edgeCount(), 0u);
}

TEST(ScanConvert, TallFiguresOfManyEdgesFromAboveTheFirstRow) {
  // More than 32 edges over many more rows than edges (sorted by key rather
  // than counted), some beginning above row 0, others below it: as the oracle.
  Polyline star;
  for (int i = 0; i < 48; ++i) {
    const double a = 2 * M_PI * i / 48, r = i % 2 ? 3000 : 1000;
    star.push_back({10 + r * std::cos(a), 15 + r * std::sin(a)});
  }
  Polyline band{{-5, -4000}, {3, -4000}, {3, 4000}, {-5, 4000}};
  for (const auto& contours : {std::vector<Polyline>{star}, std::vector<Polyline>{star, band}}) {
    auto t = Table(contours);
    ASSERT_GT(t.edgeCount(), 32u);
    for (FillRule rule : {FillRule::Alternate, FillRule::Winding}) {
      const Raster px = Render(t, rule, 30, 30, 11);
      EXPECT_EQ(FirstDifference(px, Reference(contours, rule, 30, 30)), "");
      EXPECT_EQ(px[10][10], 1);
    }
  }
}

TEST(ScanConvert, CoordinatesNearTheLargestDoublesFillTheirVisiblePart) {
  // What a line a 1e300 wide becomes: vertices whose differences and
  // products overflow a double. The visible part is filled as a figure of
  // ordinary size would fill it, and every edge stays in the box.
  const double big = 1e300, max = 1.7e308;
  const struct {
    const char* what;
    Polyline contour;
    bool (*inside)(int x, int y);
  } cases[] = {
      {"vertex far down the diagonal", {{0, 0}, {big, big}, {0, 20}}, [](int x, int y) { return x < y; }},
      {"square round the page", {{-big, -big}, {big, -big}, {big, big}, {-big, big}}, [](int, int) { return true; }},
      {"square of the largest doubles", {{-max, -max}, {max, -max}, {max, max}, {-max, max}},
       [](int, int) { return true; }},
      {"half plane right of x = 10", {{10, -max}, {max, -max}, {max, max}, {10, max}},
       [](int x, int) { return x >= 10; }},
      {"band between two far vertices", {{-max, 5}, {max, 5}, {max, 15}, {-max, 15}},
       [](int, int y) { return y >= 5 && y < 15; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = Table({c.contour});
    for (const auto& e : t.edges()) {
      for (int64_t v : {e.x0, e.y0, e.x1, e.y1}) {
        EXPECT_LE(v, int64_t{256} << 21);
        EXPECT_GE(v, -(int64_t{256} << 21));
      }
    }
    Raster px = Render(t, FillRule::Winding, 20, 20, 7);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) EXPECT_EQ(px[y][x], c.inside(x, y) ? 1 : 0) << x << "," << y;
  }
}

}  // namespace
}  // namespace win16
