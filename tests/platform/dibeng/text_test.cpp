// StrBlt with realized fonts: extents, ink inside them, fallbacks.
#include <cstring>
#include <random>

#include "dibeng_fixture.h"
#include "platform/dibeng/objects.h"
#include "platform/win16/logfont.h"

namespace dibtest {
namespace {

// Holds one realized font as raw bytes, zeroed at first. It is returned and stored by value, so
// the tests use the block at a different address from the one RealizeObject filled.
struct Font {
  BYTE b[kDibFontSize]{};
};

// Fills a LOGFONT and realizes it into the returned block. A failed realization is reported with
// the face name, but the block is returned all the same and the test goes on.
Font MakeFont(const char* face, int16_t height, int16_t weight = FW_NORMAL, BYTE italic = 0) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  // Copying at most LF_FACESIZE - 1 characters leaves the last byte of the zeroed lf as the
  // terminator, even for a face name that is too long.
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  Font f;
  EXPECT_EQ(dibeng::RealizeObject(nullptr, OBJ_FONT, &lf, f.b, 0, nullptr), 1) << face;
  return f;
}

// Right and bottom are exclusive. The starting values lie beyond any pixel, so the first inked one
// replaces all four: a single pixel at (10, 15) gives left 10, right 11, top 15, bottom 16.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
};
// Scans the whole surface and counts every pixel that differs from paper. With no ink the box
// keeps its starting values, so callers check count as well.
Box Ink(TestSurface& s, int paper) {
  Box b;
  for (int y = 0; y < s.de.deHeight; ++y)
    for (int x = 0; x < s.de.deWidth; ++x)
      if (s.Get(x, y) != paper) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x + 1);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y + 1);
        ++b.count;
      }
  return b;
}

TEST(DibText, ExtentAndInkInsideIt) {
  Font f = MakeFont("DejaVu Sans", -20);
  const char* text = "Hello, World";
  const int16_t n = static_cast<int16_t>(std::strlen(text));
  // A negative count only measures: no surface or draw mode is needed, and the result packs the
  // width in the low word and the height in the high word.
  const DWORD ext = dibeng::StrBlt(nullptr, 0, 0, nullptr, text, static_cast<int16_t>(-n), f.b, nullptr, nullptr);
  const int w = LOWORD(ext), h = HIWORD(ext);
  EXPECT_GE(h, 20);  // a cell holds at least the em
  EXPECT_LE(h, 30);
  // The text has 12 characters, so the width must lie between 60 and 240 pixels.
  EXPECT_GT(w, n * 5);
  EXPECT_LT(w, n * 20);
  // Longer text is wider: the extent adds up.
  const DWORD half = dibeng::StrBlt(nullptr, 0, 0, nullptr, text, -5, f.b, nullptr, nullptr);
  EXPECT_LT(LOWORD(half), w);
  EXPECT_EQ(HIWORD(half), h);

  TestSurface s(300, 60, 8, 0xFF);
  DRAWMODE dm = Mode(R2_COPYPEN, 0, 0xFF, TRANSPARENT);
  // Drawing must return the same extent as measuring, since the bounds below are computed from the
  // measured w and h.
  EXPECT_EQ(dibeng::StrBlt(&s.de, 10, 15, nullptr, text, n, f.b, &dm, nullptr), ext);
  const Box b = Ink(s, 0xFF);
  EXPECT_GT(b.count, 100);
  EXPECT_GE(b.left, 10);
  EXPECT_LE(b.right, 10 + w);
  EXPECT_GE(b.top, 15);
  EXPECT_LE(b.bottom, 15 + h);
  // Guards against only the first few glyphs being drawn, which the bounds above would accept.
  EXPECT_GT(b.right - b.left, w / 2);

  // Opaque: the whole cell takes the background colour.
  TestSurface o(300, 60, 8, 0x80);
  DRAWMODE om = Mode(R2_COPYPEN, 0, 0xFF, OPAQUE);
  dibeng::StrBlt(&o.de, 10, 15, nullptr, text, n, f.b, &om, nullptr);
  // The surface starts at 0x80 and the background is 0xFF, so these probes show the filled cell
  // reaching two opposite corners and stopping one pixel short on the left and right.
  EXPECT_EQ(o.Get(10, 15), 0xFF);
  EXPECT_EQ(o.Get(10 + w - 1, 15 + h - 1), 0xFF);
  EXPECT_EQ(o.Get(10 + w, 15), 0x80);
  EXPECT_EQ(o.Get(9, 15), 0x80);

  // Another pen's text under R2_WHITE leaves white, not ink.
  TestSurface k(300, 60, 8, 0xFF);
  DRAWMODE wm = Mode(R2_WHITE, 0, 0xFF, TRANSPARENT);
  dibeng::StrBlt(&k.de, 10, 15, nullptr, text, n, f.b, &wm, nullptr);
  EXPECT_EQ(Ink(k, 0xFF).count, 0);
}

TEST(DibText, FontHeadCarriesTheMetricsTextIsPlacedBy) {
  Font f = MakeFont("DejaVu Sans", -24);
  DIBFONTHEAD head;
  // The head lies at the start of the realized block. Copying it out avoids reading a struct
  // through a byte array that may not be aligned for it.
  std::memcpy(&head, f.b, sizeof head);
  EXPECT_EQ(head.dfTag, kDibFontTag);
  EXPECT_EQ(head.dfLogFont.lfHeight, -24);
  EXPECT_EQ(head.dfAscent + head.dfDescent, head.dfHeight);
  EXPECT_EQ(HIWORD(dibeng::StrBlt(nullptr, 0, 0, nullptr, "x", -1, f.b, nullptr, nullptr)), head.dfHeight);
  // Letters without descenders stand on the baseline, ascent rows below the top.
  TestSurface s(200, 60, 8, 0xFF);
  DRAWMODE dm = Mode(R2_COPYPEN, 0, 0xFF, TRANSPARENT);
  dibeng::StrBlt(&s.de, 10, 7, nullptr, "xnxn", 4, f.b, &dm, nullptr);
  // Bottom is exclusive, so the last inked row is 7 + dfAscent - 1, just above the baseline.
  EXPECT_EQ(Ink(s, 0xFF).bottom, 7 + head.dfAscent);
  TestSurface g(200, 60, 8, 0xFF);
  dibeng::StrBlt(&g.de, 10, 7, nullptr, "gjpq", 4, f.b, &dm, nullptr);
  EXPECT_GT(Ink(g, 0xFF).bottom, 7 + head.dfAscent);
  EXPECT_LE(Ink(g, 0xFF).bottom, 7 + head.dfHeight);
}

TEST(DibText, ClippedAndFarOutside) {
  Font f = MakeFont("DejaVu Sans", -20);
  // At one bit per pixel the fill byte 0xFF sets every pixel to 1, hence paper 1 and text colour
  // 0.
  TestSurface s(200, 40, 1, 0xFF);
  DRAWMODE dm = Mode(R2_COPYPEN, 0, 1, TRANSPARENT);
  RECT clip{0, 0, 30, 40};
  dibeng::StrBlt(&s.de, 5, 5, &clip, "WWWWWWWW", 8, f.b, &dm, nullptr);
  const Box b = Ink(s, 1);
  EXPECT_GT(b.count, 0);
  EXPECT_LE(b.right, 30);
  TestSurface t(50, 40, 1, 0xFF);
  // Positions near the 16-bit limits: adding the cell height to 32767 would wrap to a negative row
  // in int16_t and could bring text back onto the surface.
  for (POINT p : {POINT{-32000, 5}, POINT{32000, 5}, POINT{5, -32768}, POINT{5, 32767}, POINT{-400, -100}})
    dibeng::StrBlt(&t.de, p.x, p.y, nullptr, "WWWW", 4, f.b, &dm, nullptr);
  EXPECT_EQ(Ink(t, 1).count, 0);
}

TEST(DibText, MissingFontsFallBackAndBadArgumentsAnswerZero) {
  Font missing = MakeFont("No Such Font Anywhere", -20);
  Font sans = MakeFont("sans-serif", -20);
  const DWORD a = dibeng::StrBlt(nullptr, 0, 0, nullptr, "abc", -3, missing.b, nullptr, nullptr);
  const DWORD b = dibeng::StrBlt(nullptr, 0, 0, nullptr, "abc", -3, sans.b, nullptr, nullptr);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(a, b);
  // Bold and italic ask for other faces (or synthesize them): still text.
  Font bold = MakeFont("DejaVu Sans", -20, FW_BOLD, 1);
  EXPECT_GE(LOWORD(dibeng::StrBlt(nullptr, 0, 0, nullptr, "abc", -3, bold.b, nullptr, nullptr)), LOWORD(b));
  // Default and huge heights are bounded.
  Font def = MakeFont("", 0);
  EXPECT_GT(HIWORD(dibeng::StrBlt(nullptr, 0, 0, nullptr, "a", -1, def.b, nullptr, nullptr)), 0);
  // -32768 has no positive counterpart in int16_t, so its magnitude needs a wider type.
  Font huge = MakeFont("DejaVu Sans", -32768);
  EXPECT_GT(HIWORD(dibeng::StrBlt(nullptr, 0, 0, nullptr, "a", -1, huge.b, nullptr, nullptr)), 2000);

  TestSurface s(20, 20, 8, 0xFF);
  DRAWMODE dm = Mode();
  Font f = MakeFont("DejaVu Sans", -10);
  // Each call here spoils one argument and must return 0. The null surface fails because the count
  // is positive; only measuring does without one. The final ink count shows that nothing was drawn
  // on the way.
  EXPECT_EQ(dibeng::StrBlt(&s.de, 0, 0, nullptr, "abc", 0, f.b, &dm, nullptr), 0u);
  EXPECT_EQ(dibeng::StrBlt(&s.de, 0, 0, nullptr, "abc", 3, nullptr, &dm, nullptr), 0u);
  BYTE junk[kDibFontSize] = {1, 2, 3};
  EXPECT_EQ(dibeng::StrBlt(&s.de, 0, 0, nullptr, "abc", 3, junk, &dm, nullptr), 0u);
  EXPECT_EQ(dibeng::StrBlt(&s.de, 0, 0, nullptr, nullptr, 3, f.b, &dm, nullptr), 0u);
  EXPECT_EQ(dibeng::StrBlt(nullptr, 0, 0, nullptr, "abc", 3, f.b, &dm, nullptr), 0u);
  EXPECT_EQ(Ink(s, 0xFF).count, 0);
}

// The glyph blits against the pixel-at-a-time reference: every depth, all
// sixteen ROP2 codes, both background modes, text placed across the
// surface's edges and the clip's, glyphs of several sizes (and kerned
// overlaps, where a pixel is inked by two glyphs in turn).
TEST(DibText, GlyphBlitsMatchThePixelReference) {
  // The fixed seed makes a failing trial repeatable. Adding or removing a draw shifts all later
  // trials.
  std::mt19937 rng(1234);
  const Font fonts[] = {MakeFont("DejaVu Sans", -9), MakeFont("DejaVu Serif", -23, FW_BOLD, 1),
                        MakeFont("DejaVu Sans Mono", -41)};
  const char* texts[] = {"AVAWAy,", "Lumeric 1000 dpi", "gjpq|!", "W"};
  for (int bpp : {1, 4, 8}) {
    for (int trial = 0; trial < 150; ++trial) {
      const int width = 20 + static_cast<int>(rng() % 150), height = 10 + static_cast<int>(rng() % 50);
      TestSurface fast(width, height, bpp), ref(width, height, bpp);
      // Random pixels make ROP codes that read the destination give visible differences. Both
      // surfaces start with equal bytes, so comparing the buffers also catches stray writes.
      for (BYTE& v : fast.bits) v = static_cast<BYTE>(rng());
      ref.bits = fast.bits;
      const DWORD mask = (1u << bpp) - 1;
      // trial % 16 steps through the codes from R2_BLACK on, so 150 trials use each at least nine
      // times per depth.
      DRAWMODE dm = Mode(static_cast<int16_t>(R2_BLACK + trial % 16), rng() & mask, rng() & mask,
                         rng() % 2 ? TRANSPARENT : OPAQUE);
      dm.CharExtra = static_cast<int16_t>(static_cast<int>(rng() % 5) - 3);  // negative: glyphs overlap
      // Left runs from -5 to 24 and right from width - 24 to width + 5, so clips may overhang the
      // surface, and on narrow ones may even be inverted. The casts to int keep the unsigned draws
      // from wrapping below zero.
      RECT clip{static_cast<int16_t>(static_cast<int>(rng() % 30) - 5), static_cast<int16_t>(static_cast<int>(rng() % 10) - 5),
                static_cast<int16_t>(width - static_cast<int>(rng() % 30) + 5),
                static_cast<int16_t>(height - static_cast<int>(rng() % 10) + 5)};
      RECT* rc = rng() % 2 ? &clip : nullptr;
      const Font& f = fonts[rng() % 3];
      const char* text = texts[rng() % 4];
      // x runs from -30 to width + 9, so text can start off either side.
      const int16_t x = static_cast<int16_t>(static_cast<int>(rng() % (width + 40)) - 30);
      const int16_t y = static_cast<int16_t>(static_cast<int>(rng() % (height + 40)) - 30);
      const int16_t n = static_cast<int16_t>(std::strlen(text));
      const DWORD got = dibeng::StrBlt(&fast.de, x, y, rc, text, n, const_cast<BYTE*>(f.b), &dm, nullptr);
      const DWORD want = dibeng::StrBltReference(&ref.de, x, y, rc, text, n, f.b, &dm);
      ASSERT_EQ(got, want);
      ASSERT_EQ(fast.bits, ref.bits) << bpp << " bits, trial " << trial << ", \"" << text << "\" at " << x << ","
                                     << y;
    }
  }
}

}  // namespace
}  // namespace dibtest
