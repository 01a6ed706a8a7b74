// Clipping of cut segments end by end to a half-open rectangle.
#include <gtest/gtest.h>

#include "vector/clip.h"

namespace lumeric {
namespace {

using win16::POINT;
using win16::RECT;

TEST(InterpolateAt, RoundsByHalfTheDivisor) {
  EXPECT_EQ(InterpolateAt(10, 0, 10, 0, 5), 5);
  EXPECT_EQ(InterpolateAt(1, 0, 3, 0, 1), 0);  // (1 + 1) / 3
  EXPECT_EQ(InterpolateAt(2, 0, 3, 0, 1), 1);  // (2 + 1) / 3
  // Negative divisor: half of it is added, both divisions truncate.
  // Negative divisor: half of it (truncated) is added, so a tie rounds up.
  EXPECT_EQ(InterpolateAt(0, 10, 0, 10, 5), 6);     // 10 + (50 - 5) / -10
  EXPECT_EQ(InterpolateAt(-2, 0, -3, 0, -2), -1);   // (4 - 1) / -3
}

TEST(InterpolateAt, FarEndsOfTheRangeDoNotWrap) {
  // A segment across the whole 16-bit range, crossing zero halfway.
  EXPECT_EQ(InterpolateAt(32767, -32767, 32767, -32767, 0), 0);
  EXPECT_EQ(InterpolateAt(-32767, 32767, 32767, -32767, 100), -99);
}

TEST(ClipEndPoint, Examples) {
  struct Case {
    RECT r;
    POINT p, q;
    int result;
    POINT after;
  };
  const Case cases[] = {
      {{0, 0, 100, 100}, {50, 50}, {0, 0}, 1, {50, 50}},       // inside
      {{0, 0, 100, 100}, {99, 99}, {0, 0}, 1, {99, 99}},       // last reachable column and row
      {{0, 0, 100, 100}, {100, 50}, {150, 50}, 0, {100, 50}},  // right is exclusive, Q beyond it too
      {{0, 0, 100, 100}, {-10, 50}, {10, 50}, 1, {0, 50}},
      {{0, 0, 100, 100}, {150, 50}, {50, 50}, 1, {99, 50}},
      {{20, 0, 100, 100}, {0, 10}, {40, 30}, 1, {20, 20}},
      {{0, 0, 100, 100}, {50, -20}, {50, 20}, 1, {50, 0}},
      {{0, 0, 100, 100}, {50, 130}, {50, 20}, 1, {50, 99}},
      {{0, 0, 100, 100}, {-10, -10}, {-5, 50}, 0, {-10, -10}},  // left of it, both ends
      {{0, 0, 100, 100}, {50, -10}, {60, -1}, 0, {50, -10}},    // above, both ends
      {{0, 0, 100, 100}, {50, 110}, {60, 100}, 0, {50, 110}},   // below, both ends
      {{0, 0, 100, 100}, {-100, -100}, {50, 50}, 1, {0, 0}},
      // Crosses the column above the rectangle, then enters through the top.
      {{10, 10, 100, 100}, {0, -40}, {40, 80}, 1, {17, 10}},
      // Crosses the column above the rectangle and never comes down into it.
      {{0, 0, 100, 100}, {-10, -50}, {200, -20}, 0, {-10, -50}},
      {{0, 0, 100, 100}, {150, -10}, {-50, 300}, 1, {99, 69}},
      {{0, 0, 10, 10}, {20, -20}, {5, 15}, 1, {9, 6}},
      // Crosses the top row left of the rectangle: the row clip misses.
      {{0, 0, 100, 100}, {5, -1}, {-100, 10}, 0, {5, -1}},
  };
  for (const auto& c : cases) {
    POINT p = c.p;
    EXPECT_EQ(ClipEndPoint(c.r, p, c.q), c.result) << c.p.x << "," << c.p.y;
    EXPECT_EQ(p.x, c.after.x) << c.p.x << "," << c.p.y;
    EXPECT_EQ(p.y, c.after.y) << c.p.x << "," << c.p.y;
  }
}

TEST(ClipEndPoint, EmptyRectangleTakesNothingOutside) {
  const RECT empties[] = {{50, 0, 50, 100}, {0, 50, 100, 50}, {60, 0, 40, 100}};
  const POINT ps[] = {{50, 50}, {0, 0}, {-32768, 32767}, {32767, -32768}};
  for (const auto& r : empties) {
    for (const auto& p0 : ps) {
      POINT p = p0;
      EXPECT_EQ(ClipEndPoint(r, p, POINT{10, 10}), 0);
      EXPECT_EQ(p.x, p0.x);
      EXPECT_EQ(p.y, p0.y);
    }
  }
}

TEST(ClipEndPoint, ExtremeCoordinatesLandOnTheRectangle) {
  const RECT r{0, 0, 1000, 1000};
  const POINT far[] = {{-32767, -32767}, {32767, 32767}, {-32768, 500}, {500, 32767}, {32767, -32768}};
  for (const auto& f : far) {
    POINT p = f;
    const POINT q{500, 500};
    if (ClipEndPoint(r, p, q)) {
      EXPECT_GE(p.x, 0);
      EXPECT_LT(p.x, 1000);
      EXPECT_GE(p.y, 0);
      EXPECT_LT(p.y, 1000);
    }
  }
}

}  // namespace
}  // namespace lumeric
