// Span fills: pattern brushes, the sixteen ROP2 codes, fast against reference.
#include <random>

#include "dibeng_fixture.h"
#include "platform/dibeng/objects.h"
#include "platform/dibeng/surface.h"

namespace dibtest {
namespace {

// Paints horizontal spans through dibeng::Output and checks the result in two ways: against values
// worked out by hand or stored images, and by seeded random runs of the fast routines beside their
// references on equal copies of memory. Spans makes the OS_SCANLINES call from one list of points,
// whose first entry holds the row in y and whose later entries each hold a span from x up to, but
// not including, y. Brushes and pens are realized into plain bytes first and then passed by
// address. The random loops reuse their buffers from call to call, so they compare after each call
// and stop at the first difference.
int16_t Spans(TestSurface& s, std::vector<POINT> rec, void* brush, DRAWMODE dm, RECT* clip = nullptr) {
  return dibeng::Output(&s.de, OS_SCANLINES, static_cast<int16_t>(rec.size()), rec.data(), nullptr, brush, &dm, clip);
}

TEST(DibSpans, PatternBrushAtOneBitAlignsToTheBrushOrigin) {
  TestSurface s(16, 8, 1, 0xFF);  // white
  const BYTE diagonal[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
  // The low word of the origin is x and the high word y, so pixel (2, 1) shows column 0 of pattern
  // row 0. Surface row 0 therefore shows pattern row 7, whose set bit in column 7 lands on x = 9
  // and, eight pixels earlier, on x = 1.
  Brush br = PatternBrush(&s.de, diagonal, MAKELONG(2, 1));
  const DRAWMODE dm = Mode();
  EXPECT_EQ(dibeng::Output(&s.de, OS_BEGINNSCAN, 0, nullptr, nullptr, br.b, const_cast<DRAWMODE*>(&dm), nullptr), 1);
  EXPECT_EQ(Spans(s, Scan(0, {{0, 16}}), br.b, dm), 1);
  EXPECT_EQ(Spans(s, Scan(1, {{1, 10}}), br.b, dm), 1);
  EXPECT_EQ(Spans(s, Scan(2, {{5, 13}}), br.b, dm), 1);
  EXPECT_EQ(Spans(s, Scan(3, {{0, 3}, {12, 16}}), br.b, dm), 1);
  // The right end lies left of the left end here, and the next row's span overhangs the 16-pixel
  // surface on both sides. Both calls must still return 1; the stored image decides what they may
  // leave behind.
  EXPECT_EQ(Spans(s, Scan(4, {{9, 4}}), br.b, dm), 1);
  EXPECT_EQ(Spans(s, Scan(5, {{-5, 40}}), br.b, dm), 1);
  EXPECT_EQ(dibeng::Output(&s.de, OS_ENDNSCAN, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(s.Matches(ReadPnm("pattern_spans_1bit.pbm")));
}

TEST(DibSpans, MonoPatternOnDeeperSurfacesTakesTextAndBackground) {
  const BYTE diagonal[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
  for (int bpp : {4, 8}) {
    const int text = bpp == 4 ? 2 : 40, bk = bpp == 4 ? 13 : 200;
    TestSurface s(21, 9, bpp);
    Brush br = PatternBrush(&s.de, diagonal, MAKELONG(3, 5));
    for (int16_t y = 0; y < 9; ++y)
      EXPECT_EQ(Spans(s, Scan(y, {{1, 20}}), br.b, Mode(R2_COPYPEN, static_cast<DWORD>(text), static_cast<DWORD>(bk))), 1);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 21; ++x) {
        // The diagonal sets column k in row k, so a pixel is set when its distances from the
        // origin (3, 5) agree modulo 8: (3, 5) and (4, 6) are, (4, 5) is not. The smallest
        // difference is -6, at (0, 8); adding 64 makes it 58 and keeps the dividend positive
        // without changing the test.
        const bool set = ((x - 3) - (y - 5) + 64) % 8 == 0;  // the set bits of the diagonal
        // Set bits take the background colour and clear bits the text colour. Columns 0 and 20 lie
        // outside the span and must keep the initial 0, which neither colour equals.
        const int want = x < 1 || x >= 20 ? 0 : set ? bk : text;
        EXPECT_EQ(s.Get(x, y), want) << bpp << " bits (" << x << ", " << y << ")";
      }
  }
}

TEST(DibSpans, EveryRop2OnAKnownDestination) {
  // Destination pixels 0..15 (a 4-bit surface), pen 1010b; the expected
  // value of each code is its boolean formula.
  struct Case {
    int16_t rop;
    // The formulas work on whole ints, so a complement also sets the bits above the pixel. The
    // checks mask with 15 for that reason: for R2_NOTMERGEPEN with p = 10 and d = 5, ~(10 | 5) is
    // -16, and its low four bits give 0.
    int (*f)(int p, int d);
  };
  const Case cases[] = {
      {R2_BLACK, [](int, int) { return 0; }},           {R2_NOTMERGEPEN, [](int p, int d) { return ~(p | d); }},
      {R2_MASKNOTPEN, [](int p, int d) { return ~p & d; }}, {R2_NOTCOPYPEN, [](int p, int) { return ~p; }},
      {R2_MASKPENNOT, [](int p, int d) { return p & ~d; }}, {R2_NOT, [](int, int d) { return ~d; }},
      {R2_XORPEN, [](int p, int d) { return p ^ d; }},      {R2_NOTMASKPEN, [](int p, int d) { return ~(p & d); }},
      {R2_MASKPEN, [](int p, int d) { return p & d; }},     {R2_NOTXORPEN, [](int p, int d) { return ~(p ^ d); }},
      {R2_NOP, [](int, int d) { return d; }},               {R2_MERGENOTPEN, [](int p, int d) { return ~p | d; }},
      {R2_COPYPEN, [](int p, int) { return p; }},           {R2_MERGEPEN, [](int p, int d) { return p | d; }},
      {R2_MERGEPENNOT, [](int p, int d) { return p | ~d; }}, {R2_WHITE, [](int, int) { return 15; }},
  };
  // The pen has both set and clear bits, and the destinations run through all sixteen 4-bit
  // values, so the four pairings of pen bit and destination bit all occur. That is enough to tell
  // any two of the codes apart.
  const int pen = 0xA;
  for (const Case& c : cases) {
    TestSurface s(20, 2, 4);
    // The values sit in columns 2 to 17, which leaves two zero pixels on each side to show a fill
    // that runs past its span.
    for (int x = 0; x < 16; ++x) s.Set(x + 2, 0, x), s.Set(x + 2, 1, x);
    Brush br = SolidBrush(&s.de, RGB(170, 170, 170));  // grey 170 is index 10
    EXPECT_EQ(Spans(s, Scan(0, {{2, 18}}), br.b, Mode(c.rop)), 1);
    // Two pixels share a byte at this depth. Columns 2 to 17 fill whole bytes, while 3 to 16 start
    // and end in the middle of one, so the fill has to keep the neighbours in columns 2 and 17.
    EXPECT_EQ(Spans(s, Scan(1, {{3, 17}}), br.b, Mode(c.rop)), 1);  // odd edges
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(s.Get(x + 2, 0), c.f(pen, x) & 15) << "rop2 " << c.rop << " d " << x;
      const bool inside = x + 2 >= 3 && x + 2 < 17;
      EXPECT_EQ(s.Get(x + 2, 1), inside ? c.f(pen, x) & 15 : x) << "rop2 " << c.rop << " d " << x;
    }
    EXPECT_EQ(s.Get(0, 0), 0);
    EXPECT_EQ(s.Get(19, 0), 0);
  }
}

TEST(DibSpans, ClipRectangleAndHatchTransparency) {
  TestSurface s(16, 4, 8, 0x80);
  Brush br = SolidBrush(&s.de, RGB(0, 0, 0));
  RECT clip{4, 0, 9, 2};
  Spans(s, Scan(0, {{0, 16}}), br.b, Mode(), &clip);
  Spans(s, Scan(3, {{0, 16}}), br.b, Mode(), &clip);  // below the clip
  // With left 9 and right 4 this clip holds no pixel. The fill must draw nothing, not swap the
  // edges, so row 1 keeps 0x80 throughout.
  RECT inverted{9, 0, 4, 4};
  Spans(s, Scan(1, {{0, 16}}), br.b, Mode(), &inverted);
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(s.Get(x, 0), x >= 4 && x < 9 ? 0 : 0x80) << x;
    EXPECT_EQ(s.Get(x, 1), 0x80);
    EXPECT_EQ(s.Get(x, 3), 0x80);
  }
  // A horizontal hatch with a transparent background touches only its line
  // (row 3 of the pattern); opaque, the rest takes the background colour.
  Brush hatch;
  LOGBRUSH lb{BS_HATCHED, RGB(0, 0, 0), 0, 0};
  ASSERT_EQ(dibeng::RealizeObject(&s.de, OBJ_BRUSH, &lb, hatch.b, 0, nullptr), 1);
  for (int16_t y = 0; y < 4; ++y) Spans(s, Scan(y, {{0, 16}}), hatch.b, Mode(R2_COPYPEN, 0, 0xFF, TRANSPARENT));
  EXPECT_EQ(s.Get(10, 2), 0x80);
  EXPECT_EQ(s.Get(10, 3), 0);
  Spans(s, Scan(2, {{0, 16}}), hatch.b, Mode(R2_COPYPEN, 0, 0xFF, OPAQUE));
  EXPECT_EQ(s.Get(10, 2), 0xFF);
}

TEST(DibSpans, FastFillMatchesThePixelReference) {
  std::mt19937 rng(12345);
  for (int bpp : {1, 4, 8}) {
    const dibeng::DepthOps& ops = dibeng::Ops(bpp);
    const int width = 200;
    const size_t bytes = (width * bpp + 7) / 8;
    for (int trial = 0; trial < 3000; ++trial) {
      // The eight extra bytes are random like the rest and take part in the comparison, so a fast
      // fill that writes past the end of the row fails even when its pixels are right.
      std::vector<BYTE> a(bytes + 8), b;
      for (BYTE& v : a) v = static_cast<BYTE>(rng());
      b = a;
      dibeng::SpanOp op{};
      const bool uniform = trial % 2 == 0;
      for (int k = 0; k < 8; ++k) {
        op.a[k] = static_cast<BYTE>(uniform && k ? op.a[0] : rng());
        op.x[k] = static_cast<BYTE>(uniform && k ? op.x[0] : rng());
      }
      if (trial % 7 == 0) std::fill(op.a, op.a + 8, 0);  // the store-only path
      // The flag is worked out from the finished arrays, not copied from the choice above, because
      // it has to describe the bytes the fill will see. On an odd trial a zeroed a with a mixed x
      // is still not uniform.
      op.uniform = std::equal(op.a + 1, op.a + 8, op.a) && std::equal(op.x + 1, op.x + 8, op.x);
      // Spans are half-open and never empty. Both ends start in 0 to 199 and are swapped if
      // reversed; equal ends are widened by one pixel, so two draws of 199 give [199, 200), the
      // last pixel of the row.
      int x0 = static_cast<int>(rng() % width), x1 = static_cast<int>(rng() % width);
      if (x0 > x1) std::swap(x0, x1);
      if (x0 == x1) ++x1;
      ops.fill(a.data(), x0, x1, op);
      ops.fill_reference(b.data(), x0, x1, op);
      ASSERT_EQ(a, b) << "bpp " << bpp << " span [" << x0 << ", " << x1 << ")";
    }
  }
}

// A BS_PATTERN brush from an 8-bit pattern of grey levels (the cells of a
// colour pattern on 4- and 8-bit surfaces, thresholded on 1-bit ones).
Brush GreyPatternBrush(void* surface, const BYTE cells[64], DWORD origin) {
  const HGLOBAL h = GlobalAlloc(GHND, sizeof(BITMAP) + 64);
  auto* block = static_cast<BYTE*>(GlobalLock(h));
  BITMAP bm{};
  bm.bmWidth = 8;
  bm.bmHeight = 8;
  bm.bmWidthBytes = 8;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = 8;
  // The bits follow the BITMAP in the same block, so the pointer is good only while the block
  // stays locked. The unlock therefore comes after the brush has been realized.
  bm.bmBits = block + sizeof(BITMAP);
  std::memcpy(block, &bm, sizeof bm);
  std::memcpy(block + sizeof(BITMAP), cells, 64);
  Brush br;
  LOGBRUSH lb{BS_PATTERN, h, static_cast<int16_t>(h), 0};
  EXPECT_EQ(dibeng::RealizeObject(surface, OBJ_BRUSH, &lb, br.b, origin, nullptr), 1);
  GlobalUnlock(h);
  // The block is gone before the caller draws with the brush, so the realized bytes have to carry
  // the pattern themselves and not refer back to this handle.
  GlobalFree(h);
  return br;
}

// Output's scan lines against the pixel-at-a-time reference: every depth,
// every ROP2 and every kind of brush, on random rows and random records
// (spans inverted, off the surface, at both row ends; clip rectangles; rows
// shorter than a word; bottom-up surfaces).
TEST(DibSpans, ScanLinesMatchThePixelReference) {
  // kPen passes a null brush, which leaves the pen as the only object given, and kNoMode passes a
  // solid brush with a null DRAWMODE. kKinds is just the count that ends the loop.
  enum Kind { kPen, kSolid, kHatchOpaque, kHatchTransparent, kMono, kGrey, kNoMode, kKinds };
  std::mt19937 rng(8675309);
  for (int bpp : {1, 4, 8}) {
    for (int16_t rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
      for (int kind = 0; kind < kKinds; ++kind) {
        const int width = 1 + static_cast<int>(rng() % (rng() % 2 ? 24 : 300)), height = 3;
        const bool bottom_up = rng() % 2;
        GreyInfo gi(width, bottom_up ? height : -height, bpp);
        // Rows are padded to 32-bit words: 33 pixels at one bit round up to two words, or 8 bytes.
        // Both buffers must be sized by this rule before CreateSurface is given their addresses.
        const size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
        std::vector<BYTE> fast(stride * height), ref;
        for (BYTE& v : fast) v = static_cast<BYTE>(rng());
        ref = fast;
        DIBENGINE df{}, dr{};
        ASSERT_NE(dibeng::CreateSurface(gi.info(), &df, fast.data(), 0), 0u);
        ASSERT_NE(dibeng::CreateSurface(gi.info(), &dr, ref.data(), 0), 0u);

        // Objects are realized once, against the fast surface, and the same bytes go to both
        // sides. A mismatch then comes from the drawing and not from two realizations.
        Pen pen = SolidPen(&df, RGB(rng() % 256, rng() % 256, rng() % 256));
        Brush br;
        const DWORD origin = MAKELONG(rng() % 8, rng() % 8);
        BYTE rows[8], cells[64];
        for (BYTE& v : rows) v = static_cast<BYTE>(rng());
        for (BYTE& v : cells) v = static_cast<BYTE>(rng());
        LOGBRUSH hatch{BS_HATCHED, RGB(rng() % 256, 0, 0), static_cast<int16_t>(rng() % 6), 0};
        switch (kind) {
          case kSolid: case kNoMode: br = SolidBrush(&df, RGB(rng() % 256, rng() % 256, rng() % 256)); break;
          case kHatchOpaque: case kHatchTransparent:
            ASSERT_EQ(dibeng::RealizeObject(&df, OBJ_BRUSH, &hatch, br.b, origin, nullptr), 1);
            break;
          case kMono: br = PatternBrush(&df, rows, origin); break;
          case kGrey: br = GreyPatternBrush(&df, cells, origin); break;
          default: break;
        }
        // Limits the text and background colours to values the depth can hold: 1 at one bit, 15 at
        // four and 255 at eight.
        const DWORD mask = (1u << bpp) - 1;
        DRAWMODE dm = Mode(rop2, rng() & mask, rng() & mask, kind == kHatchTransparent ? TRANSPARENT : OPAQUE);
        DRAWMODE* mode = kind == kNoMode ? nullptr : &dm;
        void* brush = kind == kPen ? nullptr : br.b;

        for (int call = 0; call < 40; ++call) {
          // With height 3 the row falls in -1 to 3, so the rows just above and just below the
          // surface are tried as well. A record without spans, where n is 1, is also possible.
          std::vector<POINT> rec{POINT{0, static_cast<int16_t>(static_cast<int>(rng() % (height + 2)) - 1)}};
          const int spans = static_cast<int>(rng() % 4);
          for (int k = 0; k < spans; ++k) {
            const int x0 = static_cast<int>(rng() % (width + 20)) - 10;
            // One span in four gets a length from 0 down to -4, so it is empty or inverted. The
            // others reach up to width + 9 pixels, and starts lie between -10 and width + 9, so
            // both row ends get crossed.
            const int len = rng() % 4 == 0 ? -static_cast<int>(rng() % 5) : static_cast<int>(rng() % (width + 10));
            rec.push_back(POINT{static_cast<int16_t>(x0), static_cast<int16_t>(x0 + len)});
          }
          // On narrow surfaces the right edge can fall at or left of the left edge, or below zero:
          // width 5 gives a right edge from -6 to 5. Such clips hold no pixels and must be handled
          // alike by both sides.
          RECT clip{static_cast<int16_t>(rng() % 12), -1, static_cast<int16_t>(width - static_cast<int>(rng() % 12)),
                    static_cast<int16_t>(height)};
          RECT* rc = rng() % 3 ? nullptr : &clip;
          const int16_t n = static_cast<int16_t>(rec.size());
          ASSERT_EQ(dibeng::Output(&df, OS_SCANLINES, n, rec.data(), pen.b, brush, mode, rc),
                    dibeng::ScanLinesReference(&dr, n, rec.data(), pen.b, brush, mode, rc));
          // The vectors cover whole strides, so a changed padding bit or a write into another row
          // counts as a difference, not only a wrong pixel inside the spans.
          ASSERT_EQ(fast, ref) << bpp << " bits, " << (bottom_up ? "bottom-up" : "top-down") << " width " << width
                               << ", rop2 " << rop2 << ", kind " << kind << ", call " << call;
        }
      }
    }
  }
}

// Rows of one figure reuse what the previous call resolved; whatever changes
// in place between calls (the header, the objects' bytes, solid brushes
// and patterns, the mode and its colours, the clip, the target) must be
// seen at the next call. Each call is checked
// against the reference on a mirror surface that gets the same changes.
TEST(DibSpans, ScanLinesFollowChangesToTheirInputsBetweenCalls) {
  std::mt19937 rng(31337);
  for (int bpp : {1, 4, 8}) {
    struct Side {
      GreyInfo gi{64, -6, 1};
      std::vector<BYTE> bits[2];
      DIBENGINE de[2]{};
    } fast, ref;
    auto make = [&](Side& sd, int which, int width, int height, bool bottom_up, int bpp_) {
      sd.gi = GreyInfo(width, bottom_up ? height : -height, bpp_);
      const size_t stride = ((static_cast<size_t>(width) * bpp_ + 31) / 32) * 4;
      // Resizing may move the bits, so the surface is created again afterwards with the new
      // address. The DIBENGINE itself stays where it was, which is what makes stale results keyed
      // on its address show up.
      sd.bits[which].resize(stride * height);
      ASSERT_NE(dibeng::CreateSurface(sd.gi.info(), &sd.de[which], sd.bits[which].data(), 0), 0u);
    };
    auto fill_random = [&](int which) {
      fast.bits[which].assign(fast.bits[which].size(), 0);
      for (BYTE& v : fast.bits[which]) v = static_cast<BYTE>(rng());
      ref.bits[which] = fast.bits[which];
    };
    for (int which : {0, 1}) {
      make(fast, which, 64, 6, false, bpp), make(ref, which, 64, 6, false, bpp);
      fill_random(which);
    }
    Brush brush = SolidBrush(&fast.de[0], RGB(0, 0, 0));
    Pen pen = SolidPen(&fast.de[0], RGB(255, 255, 255));
    DRAWMODE dm = Mode(R2_COPYPEN);
    RECT clip{3, 0, 50, 6};
    bool use_brush = true, use_clip = false, use_mode = true;
    int target = 0;
    for (int step = 0; step < 5000; ++step) {
      // Values 0 to 9 each change something, while 10 reaches the default and changes nothing, so
      // a plain repeat of the previous inputs is tried too.
      switch (rng() % 11) {
        case 0: dm.Rop2 = static_cast<int16_t>(R2_BLACK + rng() % 16); break;
        case 1: {  // another brush in the same bytes: solid, hatched or a pattern
          BYTE rows[8], cells[64];
          for (BYTE& v : rows) v = static_cast<BYTE>(rng());
          for (BYTE& v : cells) v = static_cast<BYTE>(rng());
          LOGBRUSH hatch{BS_HATCHED, RGB(rng() % 256, 0, 0), static_cast<int16_t>(rng() % 6), 0};
          const DWORD origin = MAKELONG(rng() % 8, rng() % 8);
          switch (rng() % 4) {
            case 0: brush = SolidBrush(&fast.de[0], RGB(rng() % 256, rng() % 256, rng() % 256)); break;
            case 1: ASSERT_EQ(dibeng::RealizeObject(&fast.de[0], OBJ_BRUSH, &hatch, brush.b, origin, nullptr), 1); break;
            case 2: brush = PatternBrush(&fast.de[0], rows, origin); break;
            default: brush = GreyPatternBrush(&fast.de[0], cells, origin); break;
          }
          break;
        }
        case 9:  // the colours and background mode patterns use
          dm.bkColor = rng() & ((1u << bpp) - 1);
          dm.TextColor = rng() & ((1u << bpp) - 1);
          dm.bkMode = rng() % 2 ? TRANSPARENT : OPAQUE;
          break;
        case 2: pen = SolidPen(&fast.de[0], RGB(rng() % 256, rng() % 256, rng() % 256)); break;
        case 3: use_brush = !use_brush; break;
        case 4:
          // Left is 0 to 19 and right 20 to 69, top 0 to 2 and bottom 3 to 6, so the rectangle
          // itself is never empty. It can still lie wholly beside a surface that case 5 has made
          // narrower.
          clip = RECT{static_cast<int16_t>(rng() % 20), static_cast<int16_t>(rng() % 3),
                      static_cast<int16_t>(20 + rng() % 50), static_cast<int16_t>(3 + rng() % 4)};
          use_clip = rng() % 2;
          break;
        case 5: {  // the same header over other bits, another size or row order
          const int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 6);
          const bool up = rng() % 2;
          make(fast, target, w, h, up, bpp), make(ref, target, w, h, up, bpp);
          fill_random(target);
          break;
        }
        case 6:  // bits taken away, then given back
          for (Side* sd : {&fast, &ref}) {
            // The bits here are ordinary memory with a zero selector, so the flag alone marks them
            // as present. It has to be cleared along with the selector for the surface to count as
            // having no bits.
            sd->de[target].deBitsSelector = 0;
            sd->de[target].deFlags = static_cast<WORD>(sd->de[target].deFlags & ~kDeNativeBits);
          }
          break;
        case 7: target = 1 - target; break;
        case 8: use_mode = !use_mode; break;
        default: break;
      }
      const int width = fast.de[target].deWidth;
      std::vector<POINT> rec{POINT{0, static_cast<int16_t>(rng() % 7)}};
      for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
        const int x0 = static_cast<int>(rng() % (width + 4)) - 2;
        rec.push_back(POINT{static_cast<int16_t>(x0), static_cast<int16_t>(x0 + rng() % (width + 2))});
      }
      void* b = use_brush ? brush.b : nullptr;
      DRAWMODE* m = use_mode ? &dm : nullptr;
      RECT* rc = use_clip ? &clip : nullptr;
      const int16_t n = static_cast<int16_t>(rec.size());
      const int16_t got = dibeng::Output(&fast.de[target], OS_SCANLINES, n, rec.data(), pen.b, b, m, rc);
      const int16_t want = dibeng::ScanLinesReference(&ref.de[target], n, rec.data(), pen.b, b, m, rc);
      ASSERT_EQ(got, want) << "step " << step;
      ASSERT_EQ(fast.bits[target], ref.bits[target]) << bpp << " bits, step " << step;
      // Holds only in a step that ran case 6. The call must have returned 0, and the comparison
      // above has shown the memory alike on both sides. Setting the flag again limits the outage
      // to one call; otherwise later steps on this target would draw nothing.
      if (fast.de[target].deBitsSelector == 0 && !(fast.de[target].deFlags & kDeNativeBits)) {
        ASSERT_EQ(got, 0);
        for (Side* sd : {&fast, &ref})  // back on
          sd->de[target].deFlags = static_cast<WORD>(sd->de[target].deFlags | kDeNativeBits);
      }
    }
  }
}

TEST(DibSpans, FastPackAndUnpackMatchThePixelReference) {
  std::mt19937 rng(777);
  for (int bpp : {1, 4, 8}) {
    const dibeng::DepthOps& ops = dibeng::Ops(bpp);
    const int width = 150;
    const size_t bytes = (width * bpp + 7) / 8;
    for (int trial = 0; trial < 2000; ++trial) {
      std::vector<BYTE> row(bytes), in(width), a, b;
      for (BYTE& v : row) v = static_cast<BYTE>(rng());
      for (BYTE& v : in) v = static_cast<BYTE>(rng());  // high bits beyond the depth must be ignored
      const int x0 = static_cast<int>(rng() % width);
      // The run may be empty and never passes the end of the row: from x0 = 149 only 0 or 1 pixels
      // remain.
      const int n = static_cast<int>(rng() % (width - x0 + 1));
      a = row, b = row;
      ops.pack(a.data(), x0, n, in.data());
      ops.pack_reference(b.data(), x0, n, in.data());
      ASSERT_EQ(a, b) << "pack, bpp " << bpp << " from " << x0 << ", " << n << " pixels";
      // Both outputs start as 0xEE and are compared over their full width, so a fast unpack that
      // writes more than n pixels is caught by the bytes after the run.
      std::vector<BYTE> out_a(width, 0xEE), out_b(width, 0xEE);
      ops.unpack(row.data(), x0, n, out_a.data());
      ops.unpack_reference(row.data(), x0, n, out_b.data());
      ASSERT_EQ(out_a, out_b) << "unpack, bpp " << bpp << " from " << x0 << ", " << n << " pixels";
    }
  }
}

TEST(DibSpans, BrushRowOpsMatchTheCellByCellReference) {
  std::mt19937 rng(4242);
  const WORD kinds[] = {dibeng::kBrushMono, dibeng::kBrushHatch, dibeng::kBrushColour, dibeng::kBrushHollow,
                        dibeng::kBrushSolid};
  for (int trial = 0; trial < 400; ++trial) {
    dibeng::PhysBrush b{};
    b.magic = dibeng::kBrushMagic;
    // The kind repeats every five trials and the background mode every three, so each kind meets
    // both OPAQUE and TRANSPARENT within fifteen trials.
    b.flags = kinds[trial % 5];
    b.index = rng() % 256;
    for (BYTE& v : b.mono) v = static_cast<BYTE>(rng());
    for (BYTE& v : b.cells) v = static_cast<BYTE>(rng());
    dibeng::Mode m;
    m.bk = rng() % 256;
    m.text = rng() % 256;
    m.bk_mode = trial % 3 ? TRANSPARENT : OPAQUE;
    for (int bpp : {1, 4, 8}) {
      b.bpp = static_cast<WORD>(bpp);
      for (int16_t rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
        for (int y = 0; y < 8; ++y) {
          const dibeng::SpanOp fast = dibeng::BrushRowOp(b, m, bpp, y, rop2);
          const dibeng::SpanOp ref = dibeng::BrushRowOpReference(b, m, bpp, y, rop2);
          // The uniform flag is compared as well as the bytes, since a fill may choose its path by
          // it and would go wrong even with correct arrays.
          ASSERT_TRUE(std::equal(fast.a, fast.a + 8, ref.a) && std::equal(fast.x, fast.x + 8, ref.x) &&
                      fast.uniform == ref.uniform)
              << "flags " << b.flags << ", bpp " << bpp << ", rop2 " << rop2 << ", row " << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace dibtest
