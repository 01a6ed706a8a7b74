// StrBlt: a line of text in a realized font, and font realization.
//
// (DestX, DestY) is the top-left corner of the text's cell; the baseline is
// ascent rows below it. Ink pixels are drawn in the text colour and the cell
// (when the background mode is opaque) in the background colour, both through
// the draw mode's ROP2, so that R2_WHITE or R2_NOP rule text as they rule
// lines. Escapement, orientation and the text transform are not applied.
#include <algorithm>
#include <cstring>

#include "platform/dibeng/fonts.h"
#include "platform/dibeng/objects.h"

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

DWORD StrBlt(void* lpDestDev, int16_t DestX, int16_t DestY, RECT* lpClipRect, LPCSTR lpString, int16_t wCount,
             void* lpFontInfo, DRAWMODE* lpDrawMode, void* lpTextXForm) {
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
  const uint32_t a = fg.a[0] & s.Mask(), xo = fg.x[0] & s.Mask();
  const int baseline = DestY + fm.ascent;
  auto ink = [&](int x, int y) {
    if (c.Contains(x, y)) {
      BYTE* row = s.Row(y);
      ops.put(row, x, (ops.get(row, x) & a) ^ xo);
    }
  };
  Layout(face, str, n, lpDrawMode, [&](int pen_x, const Glyph& g) {
    const int gx = DestX + pen_x + g.left, gy = baseline - g.top;
    if (gx >= c.right || gx + g.width <= c.left || gy >= c.bottom || gy + g.rows <= c.top) return;
    for (int r = 0; r < g.rows; ++r)
      for (int col = 0; col < g.width; ++col)
        if (g.bits[static_cast<size_t>(r) * g.pitch + col / 8] & (0x80 >> (col % 8))) ink(gx + col, gy + r);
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

}  // namespace win16::dibeng
