// One-pixel polylines: GDI's last-pixel rule, ties, clipping, ROP2.
#include <cstdlib>
#include <random>

#include "dibeng_fixture.h"

namespace dibtest {
namespace {

int16_t Poly(TestSurface& s, std::vector<POINT> pts, void* pen, DRAWMODE dm, RECT* clip = nullptr) {
  return dibeng::Output(&s.de, OS_POLYLINE, static_cast<int16_t>(pts.size()), pts.data(), pen, nullptr, &dm, clip);
}

TEST(DibPolyline, LastPixelIsNotDrawnAndJointsOnce) {
  TestSurface s(12, 8, 1, 0xFF);
  Pen pen = SolidPen(&s.de, RGB(0, 0, 0));
  EXPECT_EQ(Poly(s, {{1, 1}, {8, 1}, {8, 6}, {2, 3}}, pen.b, Mode()), 1);
  EXPECT_TRUE(s.Matches(ReadPnm("polyline_1bit.pbm")));

  // Each joint is drawn exactly once: with XOR a pixel drawn twice would vanish.
  TestSurface x(12, 8, 1, 0xFF);
  EXPECT_EQ(Poly(x, {{1, 1}, {8, 1}, {8, 6}, {2, 3}}, pen.b, Mode(R2_XORPEN)), 1);  // pen 0: XOR leaves all
  Pen white = SolidPen(&x.de, RGB(255, 255, 255));
  EXPECT_EQ(Poly(x, {{1, 1}, {8, 1}, {8, 6}, {2, 3}}, white.b, Mode(R2_XORPEN)), 1);
  EXPECT_TRUE(x.Matches(ReadPnm("polyline_1bit.pbm")));
}

TEST(DibPolyline, DirectionsAndDegenerateSegments) {
  struct Case {
    POINT a, b;
    std::vector<std::pair<int, int>> pixels;
  };
  const Case cases[] = {
      {{5, 5}, {5, 5}, {}},                                    // a point draws nothing
      {{5, 5}, {6, 5}, {{5, 5}}},                              // one step: its start only
      {{5, 5}, {2, 2}, {{5, 5}, {4, 4}, {3, 3}}},              // diagonal up-left
      {{2, 6}, {2, 3}, {{2, 6}, {2, 5}, {2, 4}}},              // vertical up
      {{1, 0}, {3, 4}, {{1, 0}, {2, 1}, {2, 2}, {3, 3}}},      // y-major; the tie at step 1 goes away from the start
  };
  for (const Case& c : cases) {
    TestSurface s(8, 8, 8, 0xFF);
    Pen pen = SolidPen(&s.de, RGB(0, 0, 0));
    EXPECT_EQ(Poly(s, {c.a, c.b}, pen.b, Mode()), 1);
    int inked = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) inked += s.Get(x, y) == 0;
    EXPECT_EQ(inked, static_cast<int>(c.pixels.size())) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
    for (auto [x, y] : c.pixels) EXPECT_EQ(s.Get(x, y), 0) << x << "," << y;
  }
}

TEST(DibPolyline, ClippedToTheRectangleWithoutWalkingFarOutside) {
  TestSurface s(12, 8, 1, 0xFF);
  Pen pen = SolidPen(&s.de, RGB(0, 0, 0));
  RECT clip{0, 0, 6, 8};
  EXPECT_EQ(Poly(s, {{1, 1}, {8, 1}, {8, 6}, {2, 3}}, pen.b, Mode(), &clip), 1);
  const Image want = ReadPnm("polyline_1bit.pbm");
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(s.Get(x, y), x < 6 ? want.at(x, y) : 1) << x << "," << y;

  // Far outside the surface on both ends: only the visible pixels are drawn.
  TestSurface t(12, 8, 1, 0xFF);
  EXPECT_EQ(Poly(t, {{-32000, 4}, {32000, 4}, {32000, -32000}, {-32768, 32767}}, pen.b, Mode()), 1);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(t.Get(x, 4), 0) << x;
  for (int x = 0; x < 12; ++x) EXPECT_EQ(t.Get(x, 3), 1) << x;
  // A steep line crossing the surface: one pixel per row.
  TestSurface u(12, 8, 1, 0xFF);
  EXPECT_EQ(Poly(u, {{6, -30000}, {6, 30000}}, pen.b, Mode()), 1);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(u.Get(6, y), 0);
}

TEST(DibPolyline, RandomSegmentsFollowTheSteppingRuleInsideTheClip) {
  // The rule written out directly: step i of D along the major axis, minor
  // offset floor((2 i m + D) / (2 D)) from the start, clipped per pixel. A
  // white pen through XOR on random pixels inverts exactly the pixels drawn,
  // at every depth.
  std::mt19937 rng(2024);
  const int w = 40, h = 30;
  for (int trial = 0; trial < 450; ++trial) {
    const int bpp = trial % 3 == 0 ? 1 : trial % 3 == 1 ? 4 : 8;
    const int white = (1 << bpp) - 1;
    TestSurface s(w, h, bpp);
    for (BYTE& v : s.bits) v = static_cast<BYTE>(rng());
    std::vector<int> want(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) want[y * w + x] = s.Get(x, y);
    Pen pen = SolidPen(&s.de, RGB(255, 255, 255));
    const int range = trial % 5 == 0 ? 3000 : 60;  // some reach far outside
    auto coord = [&](int n) { return static_cast<int16_t>(static_cast<int>(rng() % (2 * range + n)) - range); };
    const POINT a{coord(w), coord(h)}, b{coord(w), coord(h)};
    RECT clip{static_cast<int16_t>(rng() % 10), static_cast<int16_t>(rng() % 10), static_cast<int16_t>(25 + rng() % 20),
              static_cast<int16_t>(20 + rng() % 15)};
    ASSERT_EQ(Poly(s, {a, b}, pen.b, Mode(R2_XORPEN), &clip), 1);
    const int dx = b.x - a.x, dy = b.y - a.y;
    const bool x_major = std::abs(dx) >= std::abs(dy);
    const int64_t d = x_major ? std::abs(dx) : std::abs(dy), m = x_major ? std::abs(dy) : std::abs(dx);
    for (int64_t i = 0; i < d; ++i) {
      const int64_t off = (2 * i * m + d) / (2 * d);
      const int64_t x = a.x + (x_major ? (dx < 0 ? -i : i) : (dx < 0 ? -off : off));
      const int64_t y = a.y + (x_major ? (dy < 0 ? -off : off) : (dy < 0 ? -i : i));
      if (x >= std::max<int>(0, clip.left) && x < std::min<int>(w, clip.right) && y >= std::max<int>(0, clip.top) &&
          y < std::min<int>(h, clip.bottom))
        want[y * w + x] ^= white;
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(s.Get(x, y), want[y * w + x]) << bpp << " bits, (" << a.x << "," << a.y << ") -> (" << b.x << ","
                                                << b.y << "), pixel " << x << "," << y;
  }
}

TEST(DibPolyline, Rop2AndNullPen) {
  TestSurface s(8, 1, 8, 0x0F);
  Pen pen = SolidPen(&s.de, RGB(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(Poly(s, {{0, 0}, {4, 0}}, pen.b, Mode(R2_XORPEN)), 1);
  EXPECT_EQ(s.Get(0, 0), 0xFF);
  EXPECT_EQ(s.Get(3, 0), 0xFF);
  EXPECT_EQ(s.Get(4, 0), 0x0F);
  Pen none = SolidPen(&s.de, RGB(0, 0, 0), PS_NULL);
  EXPECT_EQ(Poly(s, {{0, 0}, {4, 0}}, none.b, Mode()), 1);
  EXPECT_EQ(s.Get(0, 0), 0xFF);
  EXPECT_EQ(Poly(s, {{0, 0}, {4, 0}}, nullptr, Mode()), 0);  // no pen: refused
}

}  // namespace
}  // namespace dibtest
