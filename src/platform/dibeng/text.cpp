// StrBlt: a line of text in a realized font, and font realization.
//
// (DestX, DestY) is the top-left corner of the text's cell; the baseline is
// ascent rows below it. Ink pixels are drawn in the text colour and the cell
// (when the background mode is opaque) in the background colour, both through
// the draw mode's ROP2, so that R2_WHITE or R2_NOP rule text as they rule
// lines. Escapement, orientation and the text transform are not applied.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/dibeng/fonts.h"
#include "platform/dibeng/objects.h"
#include "platform/dibeng/spanfill.h"

namespace win16::dibeng {
namespace {

// Advance of each character: the glyph's, the character extra, and the
// break extra spread over the break characters with GDI's error term.
template <typename F>
int Layout(FontFace* face, const uint8_t* str, int n, const DRAWMODE* dm, F&& each) {
  const int extra = dm ? dm->CharExtra : 0;
  const int break_extra = dm ? dm->BreakExtra : 0, rem = dm ? dm->BreakRem : 0, count = dm ? dm->BreakCount : 0;
  int err = dm ? dm->BreakErr : 0;
  int x = 0;
  for (int i = 0; i < n; ++i) {
    const Glyph& g = GlyphOf(face, str[i]);
    each(x, g);
    int adv = g.advance + extra;
    if (str[i] == ' ' && count > 0) {
      adv += break_extra;
      err -= rem;
      if (err <= 0) {
        adv += 1;
        err += count;
      }
    }
    x += adv;
  }
  return x;
}

// The visible part of a glyph placed with its top-left pixel at (gx, gy):
// glyph rows [r0, r1) and columns [c0, c1).
struct GlyphPart {
  int r0, r1, c0, c1;
  bool Empty() const { return r0 >= r1 || c0 >= c1; }
};
GlyphPart Visible(const Clip& c, const Glyph& g, int gx, int gy) {
  return {std::max(0, c.top - gy), std::min<int>(g.rows, c.bottom - gy), std::max(0, c.left - gx),
          std::min<int>(g.width, c.right - gx)};
}

// Each ink pixel goes once through the text colour's pair (d & a) ^ x, in
// glyph order, as a pixel-at-a-time walk would take it. One bit per pixel:
// eight glyph pixels at a time, as the masks of the one or two surface
// bytes they fall on.
void Ink1(const Surface& s, const Clip& c, const Glyph& g, int gx, int gy, const SpanOp& fg) {
  const GlyphPart v = Visible(c, g, gx, gy);
  if (v.Empty()) return;
  const BYTE a = fg.a[0], xo = fg.x[0];
  auto apply = [&](BYTE& d, BYTE m) { d = static_cast<BYTE>((d & (a | ~m)) ^ (xo & m)); };
  for (int r = v.r0; r < v.r1; ++r) {
    const BYTE* src = g.bits.data() + static_cast<size_t>(r) * g.pitch;
    BYTE* row = s.Row(gy + r);
    for (int j = v.c0 / 8; j <= (v.c1 - 1) / 8; ++j) {
      BYTE bits = src[j];
      if (8 * j < v.c0) bits = static_cast<BYTE>(bits & (0xFFu >> (v.c0 - 8 * j)));
      if (8 * j + 8 > v.c1) bits = static_cast<BYTE>(bits & (0xFFu << (8 * j + 8 - v.c1)));
      if (!bits) continue;
      // Only visible pixels are left, so both bytes touched lie in the row.
      const int x = gx + 8 * j, k = x >> 3, sh = x & 7;
      const BYTE m1 = static_cast<BYTE>(bits >> sh), m2 = static_cast<BYTE>(bits << (8 - sh));
      if (m1) apply(row[k], m1);
      if (sh && m2) apply(row[k + 1], m2);
    }
  }
}

// Deeper surfaces: each run of ink pixels in a glyph row as one span.
template <int Bpp>
void InkRuns(const Surface& s, const Clip& c, const Glyph& g, int gx, int gy, const SpanOp& fg) {
  const GlyphPart v = Visible(c, g, gx, gy);
  if (v.Empty()) return;
  const SpanWords op = WordsOf(fg);
  for (int r = v.r0; r < v.r1; ++r) {
    const BYTE* src = g.bits.data() + static_cast<size_t>(r) * g.pitch;
    BYTE* row = s.Row(gy + r);
    // The bits of col's byte from col on, at the top; zeros come in below.
    auto from = [&](int col) { return static_cast<uint8_t>(src[col >> 3] << (col & 7)); };
    for (int col = v.c0; col < v.c1;) {
      const int zeros = std::min(std::countl_zero(from(col)), 8 - (col & 7));
      if (zeros) {
        col += zeros;
        continue;
      }
      const int start = col;
      for (;;) {
        const int ones = std::countl_one(from(col)), rest = 8 - (col & 7);
        col += ones;
        if (ones < rest || col >= v.c1) break;
      }
      SpanFill<Bpp, true>::Fill(row, gx + start, gx + std::min(col, v.c1), op);
    }
  }
}

DWORD Extent(int width, int height) {
  return MAKELONG(static_cast<WORD>(std::clamp(width, 0, 0xFFFF)), static_cast<WORD>(std::clamp(height, 0, 0xFFFF)));
}

}  // namespace

WORD RealizeFont(const LOGFONT* in, PhysFont* out) {
  if (!in) return 0;
  if (!out) return kDibFontSize;
  FontFace* face = FindFace(*in);
  const FontMetrics& m = Metrics(face);
  PhysFont f{};
  f.magic = kFontMagic;
  f.lf = *in;
  f.height = m.height;
  f.ascent = m.ascent;
  f.descent = m.descent;
  f.avg_width = m.avg_width;
  f.max_width = m.max_width;
  f.internal_leading = m.internal_leading;
  std::memcpy(out, &f, sizeof f);
  return 1;
}

namespace {

// StrBlt; reference: the ink a pixel at a time.
DWORD Text(bool reference, void* lpDestDev, int16_t DestX, int16_t DestY, const RECT* lpClipRect, LPCSTR lpString,
           int16_t wCount, const void* lpFontInfo, const DRAWMODE* lpDrawMode) {
  const PhysFont* font = AsFont(lpFontInfo);
  if (!font || wCount == 0 || !lpString) return 0;
  const bool measure = wCount < 0;
  const int n = measure ? -static_cast<int>(wCount) : wCount;
  FontFace* face = FindFace(font->lf);
  const FontMetrics& fm = Metrics(face);
  const auto* str = reinterpret_cast<const uint8_t*>(lpString);
  if (measure) return Extent(Layout(face, str, n, lpDrawMode, [](int, const Glyph&) {}), fm.height);

  Surface s;
  if (!ResolveSurface(lpDestDev, &s)) return 0;
  const int width = Layout(face, str, n, lpDrawMode, [](int, const Glyph&) {});
  const Clip c = SurfaceClip(s, lpClipRect);
  if (c.Empty()) return Extent(width, fm.height);
  const Mode mode = ModeOf(lpDrawMode, s);
  const DepthOps& ops = Ops(s.bpp);

  const int cell_top = DestY, cell_bottom = DestY + fm.height;
  if (mode.bk_mode == OPAQUE) {
    const SpanOp bg = SolidOp(s.bpp, mode.bk, mode.rop2);
    const int x0 = std::max(c.left, static_cast<int>(DestX)), x1 = std::min(c.right, DestX + width);
    for (int y = std::max(c.top, cell_top); y < std::min(c.bottom, cell_bottom) && x0 < x1; ++y)
      ops.fill(s.Row(y), x0, x1, bg);
  }

  const SpanOp fg = SolidOp(s.bpp, mode.text, mode.rop2);
  const int baseline = DestY + fm.ascent;
  Layout(face, str, n, lpDrawMode, [&](int pen_x, const Glyph& g) {
    const int gx = DestX + pen_x + g.left, gy = baseline - g.top;
    if (gx >= c.right || gx + g.width <= c.left || gy >= c.bottom || gy + g.rows <= c.top) return;
    if (reference) {
      const uint32_t a = fg.a[0] & s.Mask(), xo = fg.x[0] & s.Mask();
      for (int r = 0; r < g.rows; ++r)
        for (int col = 0; col < g.width; ++col)
          if ((g.bits[static_cast<size_t>(r) * g.pitch + col / 8] & (0x80 >> (col % 8))) &&
              c.Contains(gx + col, gy + r)) {
            BYTE* row = s.Row(gy + r);
            ops.put(row, gx + col, (ops.get(row, gx + col) & a) ^ xo);
          }
      return;
    }
    switch (s.bpp) {
      case 1: Ink1(s, c, g, gx, gy, fg); break;
      case 4: InkRuns<4>(s, c, g, gx, gy, fg); break;
      default: InkRuns<8>(s, c, g, gx, gy, fg); break;
    }
  });

  auto rule = [&](int top) {
    const SpanOp& op = fg;
    for (int y = std::max(c.top, top); y < std::min(c.bottom, top + fm.line_thickness); ++y) {
      const int x0 = std::max(c.left, static_cast<int>(DestX)), x1 = std::min(c.right, DestX + width);
      if (x0 < x1) ops.fill(s.Row(y), x0, x1, op);
    }
  };
  if (font->lf.lfUnderline) rule(baseline + fm.underline_pos);
  if (font->lf.lfStrikeOut) rule(baseline - fm.ascent / 3);
  return Extent(width, fm.height);
}

}  // namespace

DWORD StrBlt(void* lpDestDev, int16_t DestX, int16_t DestY, RECT* lpClipRect, LPCSTR lpString, int16_t wCount,
             void* lpFontInfo, DRAWMODE* lpDrawMode, void*) {
  return Text(false, lpDestDev, DestX, DestY, lpClipRect, lpString, wCount, lpFontInfo, lpDrawMode);
}

DWORD StrBltReference(void* lpDestDev, int16_t DestX, int16_t DestY, const RECT* lpClipRect, LPCSTR lpString,
                      int16_t wCount, const void* lpFontInfo, const DRAWMODE* lpDrawMode) {
  return Text(true, lpDestDev, DestX, DestY, lpClipRect, lpString, wCount, lpFontInfo, lpDrawMode);
}

}  // namespace win16::dibeng
