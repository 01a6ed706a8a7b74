// BitBlt: the ternary operations and colour conversion between depths.
#include <random>

#include "dibeng_fixture.h"

namespace dibtest {
namespace {

DWORD Rop(int code) { return static_cast<DWORD>(code) << 16; }

// With pattern 11110000, source 11001100 and destination 10101010 (bits as
// pixels, left to right), a ternary operation's result is its own code.
TEST(DibBitBlt, EveryRop3EvaluatesItsTruthTableAtOneBit) {
  const BYTE p[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
  for (int code = 0; code < 256; ++code) {
    TestSurface d(8, 2, 1, 0xAA), s(8, 2, 1, 0xCC);
    Brush br = PatternBrush(&d.de, p, 0);
    DRAWMODE dm = Mode();
    ASSERT_EQ(dibeng::BitBlt(&d.de, 0, 0, &s.de, 0, 0, 8, 2, Rop(code), br.b, &dm), 1) << code;
    EXPECT_EQ(d.bits[0], code) << "rop " << code;
    EXPECT_EQ(d.bits[4], code) << "rop " << code;
  }
}

TEST(DibBitBlt, EveryRop3AtEightBitsWithMonoSourceAndPattern) {
  // 8-bit destination of black (0) and white (255) pixels; the source is a
  // 1-bit surface whose clear bits take the text colour (0) and set bits the
  // background colour (255); the mono pattern likewise.
  for (int code = 0; code < 256; ++code) {
    TestSurface d(11, 1, 8), s(11, 1, 1, 0xCC);
    for (int x = 0; x < 8; ++x) d.Set(x + 3, 0, (0xAA >> (7 - x)) & 1 ? 255 : 0);
    s.bits[0] = 0x19, s.bits[1] = 0x80;  // 000 11001100 at x 3..10
    const BYTE shifted[8] = {0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E};
    Brush br = PatternBrush(&d.de, shifted, 0);  // columns 3..6 set
    DRAWMODE dm = Mode(R2_COPYPEN, 0, 255);
    ASSERT_EQ(dibeng::BitBlt(&d.de, 3, 0, &s.de, 3, 0, 8, 1, Rop(code), br.b, &dm), 1);
    for (int x = 0; x < 8; ++x) {
      const int pat = x + 3 >= 3 && x + 3 <= 6 ? 1 : 0;
      const int src = (0xCC >> (7 - x)) & 1, dst = (0xAA >> (7 - x)) & 1;
      const int bit = (code >> (pat << 2 | src << 1 | dst)) & 1;
      EXPECT_EQ(d.Get(x + 3, 0), bit ? 255 : 0) << "rop " << code << " x " << x;
    }
    EXPECT_EQ(d.Get(0, 0), 0);
  }
}

TEST(DibBitBlt, CopiesAtAnyBitPhase) {
  // A plain copy between surfaces of one format moves bits, not pixels; at
  // every phase of source and destination it must equal a pixel-wise copy.
  std::mt19937 rng(7);
  for (int bpp : {1, 4, 8}) {
    for (int trial = 0; trial < 300; ++trial) {
      const int w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 5);
      TestSurface src(w, h, bpp), dst(w, h, bpp);
      for (BYTE& b : src.bits) b = static_cast<BYTE>(rng());
      for (BYTE& b : dst.bits) b = static_cast<BYTE>(rng());
      std::vector<int> before(static_cast<size_t>(w * h)), from(static_cast<size_t>(w * h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) before[y * w + x] = dst.Get(x, y), from[y * w + x] = src.Get(x, y);
      const bool self = trial % 3 == 0;  // within one surface, overlapping
      TestSurface& s = self ? dst : src;
      const std::vector<int>& sp = self ? before : from;
      const int dx = static_cast<int>(rng() % w), dy = static_cast<int>(rng() % h);
      const int sx = static_cast<int>(rng() % w), sy = static_cast<int>(rng() % h);
      const int cw = 1 + static_cast<int>(rng() % w), ch = 1 + static_cast<int>(rng() % h);
      ASSERT_EQ(dibeng::BitBlt(&dst.de, static_cast<int16_t>(dx), static_cast<int16_t>(dy), &s.de,
                               static_cast<int16_t>(sx), static_cast<int16_t>(sy), static_cast<int16_t>(cw),
                               static_cast<int16_t>(ch), SRCCOPY, nullptr, nullptr),
                1);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int u = x - dx + sx, v = y - dy + sy;
          const bool copied = x >= dx && x < dx + cw && y >= dy && y < dy + ch && u < w && v < h;
          ASSERT_EQ(dst.Get(x, y), copied ? sp[v * w + u] : before[y * w + x])
              << bpp << " bits, " << w << "x" << h << ", (" << sx << "," << sy << ") -> (" << dx << "," << dy << ") "
              << cw << "x" << ch << " at (" << x << "," << y << ")";
        }
    }
  }
}

TEST(DibBitBlt, ConversionBetweenDepths) {
  // mono -> 8 bit: clear bits text colour, set bits background colour
  {
    TestSurface d(8, 1, 8, 7), s(8, 1, 1, 0xA5);
    DRAWMODE dm = Mode(R2_COPYPEN, 40, 200);
    ASSERT_EQ(dibeng::BitBlt(&d.de, 0, 0, &s.de, 0, 0, 8, 1, SRCCOPY, nullptr, &dm), 1);
    const int want[8] = {200, 40, 200, 40, 40, 200, 40, 200};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(d.Get(x, 0), want[x]) << x;
  }
  // 8 bit -> mono: only the background colour becomes white
  for (COLORREF bk : {RGB(255, 255, 255), RGB(128, 128, 128)}) {
    TestSurface d(4, 1, 1), s(4, 1, 8);
    const int px[4] = {255, 128, 255, 0};
    for (int x = 0; x < 4; ++x) s.Set(x, 0, px[x]);
    DRAWMODE dm = Mode();
    dm.LbkColor = bk;
    ASSERT_EQ(dibeng::BitBlt(&d.de, 0, 0, &s.de, 0, 0, 4, 1, SRCCOPY, nullptr, &dm), 1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(d.Get(x, 0), px[x] == GetRValue(bk) ? 1 : 0) << x;
  }
  // 4 bit -> 8 bit and back through the grey values
  {
    TestSurface d(3, 1, 8), s(3, 1, 4);
    s.Set(0, 0, 3), s.Set(1, 0, 15), s.Set(2, 0, 0);
    ASSERT_EQ(dibeng::BitBlt(&d.de, 0, 0, &s.de, 0, 0, 3, 1, SRCCOPY, nullptr, nullptr), 1);
    EXPECT_EQ(d.Get(0, 0), 51);
    EXPECT_EQ(d.Get(1, 0), 255);
    d.Set(2, 0, 60);
    TestSurface back(3, 1, 4);
    ASSERT_EQ(dibeng::BitBlt(&back.de, 0, 0, &d.de, 0, 0, 3, 1, SRCCOPY, nullptr, nullptr), 1);
    EXPECT_EQ(back.Get(0, 0), 3);
    EXPECT_EQ(back.Get(1, 0), 15);
    EXPECT_EQ(back.Get(2, 0), 4);  // 60 is nearer 68 (index 4) than 51
  }
}

TEST(DibBitBlt, ClippingOverlapAndRefusals) {
  TestSurface s(6, 6, 8);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) s.Set(x, y, y * 10 + x);
  // Scroll down and right by one inside one surface: every source pixel is
  // read before it is overwritten.
  ASSERT_EQ(dibeng::BitBlt(&s.de, 1, 1, &s.de, 0, 0, 6, 6, SRCCOPY, nullptr, nullptr), 1);
  for (int y = 1; y < 6; ++y)
    for (int x = 1; x < 6; ++x) EXPECT_EQ(s.Get(x, y), (y - 1) * 10 + x - 1) << x << "," << y;
  EXPECT_EQ(s.Get(0, 3), 30);
  // ... and back up: the other row order.
  ASSERT_EQ(dibeng::BitBlt(&s.de, 0, 0, &s.de, 1, 1, 6, 6, SRCCOPY, nullptr, nullptr), 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(s.Get(x, y), y * 10 + x) << x << "," << y;

  // Source partly outside its surface: only the rows it has are copied.
  TestSurface d(6, 6, 8, 99);
  ASSERT_EQ(dibeng::BitBlt(&d.de, 0, 0, &s.de, 3, -2, 32000, 32000, SRCCOPY, nullptr, nullptr), 1);
  EXPECT_EQ(d.Get(0, 0), 99);
  EXPECT_EQ(d.Get(0, 2), 3);
  EXPECT_EQ(d.Get(2, 2), 5);
  EXPECT_EQ(d.Get(3, 2), 99);

  Brush br = SolidBrush(&d.de, RGB(0, 0, 0));
  EXPECT_EQ(dibeng::BitBlt(&d.de, 0, 0, nullptr, 0, 0, 2, 2, SRCCOPY, nullptr, nullptr), 0);  // needs a source
  EXPECT_EQ(dibeng::BitBlt(&d.de, 0, 0, nullptr, 0, 0, 2, 2, PATCOPY, nullptr, nullptr), 0);  // needs a brush
  EXPECT_EQ(dibeng::BitBlt(nullptr, 0, 0, nullptr, 0, 0, 2, 2, WHITENESS, nullptr, nullptr), 0);
  EXPECT_EQ(dibeng::BitBlt(&d.de, 0, 0, nullptr, 0, 0, 0, 2, PATCOPY, br.b, nullptr), 1);   // empty
  EXPECT_EQ(dibeng::BitBlt(&d.de, 4, 4, nullptr, 0, 0, -3, -3, PATCOPY, br.b, nullptr), 1);  // inverted
  EXPECT_EQ(dibeng::BitBlt(&d.de, 30000, 30000, nullptr, 0, 0, 10, 10, PATCOPY, br.b, nullptr), 1);
  EXPECT_EQ(d.Get(4, 4), 99);
  EXPECT_EQ(dibeng::BitBlt(&d.de, -2, -2, nullptr, 0, 0, 4, 4, WHITENESS, nullptr, nullptr), 1);
  EXPECT_EQ(d.Get(1, 1), 255);
  EXPECT_EQ(d.Get(2, 2), 5);
}

}  // namespace
}  // namespace dibtest
