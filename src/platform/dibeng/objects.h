// The DIB engine's physical pens, brushes and fonts: the bytes it leaves in
// the memory GDI (or a driver, behind its own header) keeps for it.
#pragma once

#include "platform/dibeng/surface.h"
#include "platform/win16/logfont.h"

namespace win16::dibeng {

inline constexpr WORD kPenMagic = 0x6E50;    // "Pn"
inline constexpr WORD kBrushMagic = 0x7242;  // "Br"
inline constexpr DWORD kFontMagic = kDibFontTag;

#pragma pack(push, 1)
struct PhysPen {
  WORD magic;
  WORD style;     // PS_*
  DWORD index;    // colour-table index
  COLORREF rgb;   // logical colour
  WORD width;
  WORD reserved;
};

// Brush flags
inline constexpr WORD kBrushHollow = 0x0001;
inline constexpr WORD kBrushMono = 0x0002;    // mono[]: a 1-bit pattern (BS_PATTERN from 1 bit)
inline constexpr WORD kBrushHatch = 0x0004;   // mono[]: hatch lines (1) in index over the background
inline constexpr WORD kBrushColour = 0x0008;  // cells[]: indices of a deeper pattern
inline constexpr WORD kBrushSolid = 0x0010;

struct PhysBrush {
  WORD magic;
  WORD style;     // BS_*
  WORD flags;
  WORD bpp;       // depth the indices were taken for
  DWORD index;    // solid or hatch colour
  COLORREF rgb;
  BYTE mono[8];   // rows, already aligned to the brush origin; leftmost pixel in bit 7
  BYTE cells[64]; // row-major indices, aligned likewise
};

struct PhysFont {
  DWORD magic;
  LOGFONT lf;
  int16_t height;   // cell height: ascent + descent
  int16_t ascent;
  int16_t descent;
  int16_t avg_width;
  int16_t max_width;
  int16_t internal_leading;
  BYTE reserved[kDibFontSize - 4 - sizeof(LOGFONT) - 12];
};
#pragma pack(pop)

static_assert(sizeof(PhysPen) == kDibPenSize);
static_assert(sizeof(PhysBrush) == kDibBrushSize);
static_assert(sizeof(PhysFont) == kDibFontSize);
static_assert(offsetof(PhysFont, lf) == offsetof(DIBFONTHEAD, dfLogFont));
static_assert(offsetof(PhysFont, ascent) == offsetof(DIBFONTHEAD, dfAscent));
static_assert(offsetof(PhysFont, internal_leading) == offsetof(DIBFONTHEAD, dfInternalLeading));

inline const PhysPen* AsPen(const void* p) {
  const auto* pen = static_cast<const PhysPen*>(p);
  return pen && pen->magic == kPenMagic ? pen : nullptr;
}
inline const PhysBrush* AsBrush(const void* p) {
  const auto* b = static_cast<const PhysBrush*>(p);
  return b && b->magic == kBrushMagic ? b : nullptr;
}
const PhysFont* AsFont(const void* p);

// Colours of a draw mode, or GDI's defaults (black text on white, copy pen,
// opaque) when there is none.
struct Mode {
  int16_t rop2 = R2_COPYPEN;
  int16_t bk_mode = OPAQUE;
  uint32_t bk = 0;      // physical
  uint32_t text = 0;    // physical
  COLORREF lbk = 0x00FFFFFF;
  COLORREF ltext = 0;
};
Mode DefaultMode(const Surface& s);
inline Mode ModeOf(const DRAWMODE* dm, const Surface& s) {
  if (!dm) return DefaultMode(s);
  Mode m;
  m.rop2 = dm->Rop2;
  m.bk_mode = dm->bkMode;
  m.bk = dm->bkColor & s.Mask();
  m.text = dm->TextColor & s.Mask();
  m.lbk = dm->LbkColor;
  m.ltext = dm->LTextColor;
  return m;
}

// Pattern index at (x, y) on a surface of depth bpp.
uint32_t BrushIndex(const PhysBrush& b, const Mode& m, int bpp, int x, int y);
// The span op of row y of a brush through a ROP2 on depth bpp.
SpanOp BrushRowOp(const PhysBrush& b, const Mode& m, int bpp, int y, int16_t rop2);
// The same from the pattern's cells one by one, at every depth: the
// reference the fast 1-bit form is tested against.
SpanOp BrushRowOpReference(const PhysBrush& b, const Mode& m, int bpp, int y, int16_t rop2);
// True when row y of the brush leaves every pixel alone (hollow).
inline bool BrushHollow(const PhysBrush& b) { return (b.flags & kBrushHollow) != 0; }

// OS_SCANLINES a pixel at a time: each pixel's pen index from the brush (or
// the pen), through the ROP2's truth table bit by bit. The reference the
// span fills of Output are tested against.
int16_t ScanLinesReference(void* lpDestDev, int16_t wCount, const POINT* lpPoints, const void* lpPPen,
                           const void* lpPBrush, const DRAWMODE* lpDrawMode, const RECT* lpClipRect);

// StrBlt with the glyphs' ink a pixel at a time: the reference of the
// glyph blits.
DWORD StrBltReference(void* lpDestDev, int16_t DestX, int16_t DestY, const RECT* lpClipRect, LPCSTR lpString,
                      int16_t wCount, const void* lpFontInfo, const DRAWMODE* lpDrawMode);

WORD RealizePen(const LOGPEN* in, PhysPen* out, const Palette& pal, int bpp);
WORD RealizeBrush(const LOGBRUSH* in, PhysBrush* out, const Palette& pal, int bpp, DWORD origin);
WORD RealizeFont(const LOGFONT* in, PhysFont* out);

}  // namespace win16::dibeng
