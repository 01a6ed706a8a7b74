// Clip regions against the scan converter: a region made from a figure holds
// exactly the pixels the figure fills, its rectangles hold them once each,
// and an intersection holds the pixels both hold.
#include "platform/gdi/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace win16 {
namespace {

using Pixels = std::set<std::pair<int32_t, int32_t>>;  // (row, column)

// Expected pixels come straight from the scan converter, without a Region. Every contour goes into
// one edge table before Finish, so the fill rule sees them together, as a ring and its hole need.
// Each callback gets n spans as flat pairs: {2, 5, 8, 9} with n = 2 gives columns 2, 3, 4 and 8.
Pixels Filled(const std::vector<Polyline>& contours, FillRule rule, const PixelBounds& limit) {
  EdgeTable t;
  for (const auto& c : contours) t.AddContour(c);
  t.Finish();
  Pixels out;
  ScanConverter sc;
  sc.Spans(t, rule, limit.top, limit.bottom, limit.left, limit.right, [&](int32_t y, const int32_t* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
      for (int32_t x = s[2 * i]; x < s[2 * i + 1]; ++x) out.insert({y, x});
  });
  return out;
}

Pixels RowsOf(const Region& r) {
  Pixels out;
  PixelBounds b = r.bounds();
  // Two rows beyond each end are asked for as well: a span reported there would add pixels that
  // the expected set lacks.
  for (int32_t y = b.top - 2; y < b.bottom + 2; ++y) {
    size_t n;
    const int32_t* s = r.Row(y, n);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_LT(s[2 * i], s[2 * i + 1]);
      // Strict, so [2, 5) followed by [5, 8) fails: a row must hold them merged as [2, 8).
      if (i > 0) EXPECT_LT(s[2 * i - 1], s[2 * i]) << "spans touch or overlap";
      for (int32_t x = s[2 * i]; x < s[2 * i + 1]; ++x) out.insert({y, x});
    }
  }
  return out;
}

// A set would hide a pixel covered twice, so each insert must report a new element.
Pixels RectsOf(const Region& r) {
  Pixels out;
  for (const RECT& q : r.rects())
    for (int32_t y = q.top; y < q.bottom; ++y)
      for (int32_t x = q.left; x < q.right; ++x) EXPECT_TRUE(out.insert({y, x}).second) << "rectangles overlap";
  return out;
}

Polyline Circle(double cx, double cy, double r, int n = 64) {
  Polyline p;
  for (int i = 0; i < n; ++i) p.push_back({cx + r * std::cos(2 * M_PI * i / n), cy + r * std::sin(2 * M_PI * i / n)});
  return p;
}

struct Figure {
  const char* name;
  std::vector<Polyline> contours;
  FillRule rule;
};

std::vector<Figure> Figures() {
  // The sides cross, giving the middle winding 2: filled under Winding, empty under Alternate. The
  // points at y = 90 lie below the test page, which ends at row 80.
  Polyline star = {{50, 2}, {79, 90}, {4, 36}, {96, 36}, {21, 90}};
  return {
      {"triangle", {{{10.3, 5.2}, {90.7, 40.1}, {20.5, 75.9}}}, FillRule::Alternate},
      {"star, winding", {star}, FillRule::Winding},
      {"star, alternate (hole in the middle)", {star}, FillRule::Alternate},
      {"ring", {Circle(50, 40, 30), Circle(50, 40, 15)}, FillRule::Alternate},
      {"past the page", {{{-50, -50}, {150, -50}, {150, 20.5}, {-50, 20.5}}}, FillRule::Winding},
      {"nothing", {}, FillRule::Winding},
  };
}

TEST(Region, HoldsWhatTheFigureFills) {
  const PixelBounds page{0, 0, 100, 80};
  for (const Figure& f : Figures()) {
    SCOPED_TRACE(f.name);
    Region r = Region::FromContours(f.contours, f.rule, page);
    Pixels want = Filled(f.contours, f.rule, page);
    EXPECT_EQ(RowsOf(r), want);
    EXPECT_EQ(RectsOf(r), want);
    // Checked apart from the pixels; the figure without contours is the case where it must be
    // true.
    EXPECT_EQ(r.empty(), want.empty());
  }
}

TEST(Region, IntersectionHoldsWhatBothHold) {
  const PixelBounds page{0, 0, 100, 80};
  std::vector<Figure> figs = Figures();
  // Pairs run in both orders and include each figure with itself, where the intersection must
  // change nothing.
  for (const Figure& a : figs)
    for (const Figure& b : figs) {
      SCOPED_TRACE(std::string(a.name) + " and " + b.name);
      Region r = Region::FromContours(a.contours, a.rule, page);
      r.Intersect(Region::FromContours(b.contours, b.rule, page));
      Pixels pa = Filled(a.contours, a.rule, page), pb = Filled(b.contours, b.rule, page), both;
      for (const auto& p : pa)
        if (pb.count(p)) both.insert(p);
      EXPECT_EQ(RowsOf(r), both);
      EXPECT_EQ(RectsOf(r), both);
      // An empty set has no first or last element to read bounds from. Otherwise pixels sort by
      // row first, so the ends give the top row and the last row, plus one for the exclusive
      // bottom.
      if (both.empty()) {
        EXPECT_TRUE(r.empty());
      } else {
        // Tight bounds.
        int32_t top = both.begin()->first, bottom = both.rbegin()->first + 1;
        EXPECT_EQ(r.bounds().top, top);
        EXPECT_EQ(r.bounds().bottom, bottom);
      }
    }
}

TEST(Region, LimitAndRectangles) {
  // The limit's farthest corner, (10, 20), is about 45 from the centre, well within radius 100, so
  // the limit alone shapes the region.
  Region r = Region::FromContours({Circle(50, 40, 100)}, FillRule::Winding, {10, 20, 30, 25});
  EXPECT_EQ(r.rects().size(), 1u);  // five equal rows are one rectangle
  EXPECT_EQ(r.bounds().left, 10);
  EXPECT_EQ(r.bounds().right, 30);
  EXPECT_EQ(r.bounds().top, 20);
  EXPECT_EQ(r.bounds().bottom, 25);
  // Left equals right, so four rows of no width count as empty.
  EXPECT_TRUE(Region::FromRect({5, 5, 5, 9}).empty());
}

}  // namespace
}  // namespace win16
