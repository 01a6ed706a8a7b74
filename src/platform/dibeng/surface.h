// Inside the DIB engine: surfaces, colours and the per-depth primitives.
//
// Conventions of the whole engine:
//  - Pixel (x, y) is the unit square [x, x + 1) x [y, y + 1); its centre is
//    (x + 1/2, y + 1/2). y grows downwards, row 0 is the top image row.
//  - Rectangles and spans include their left/top edge and exclude their
//    right/bottom edge. A rectangle with right <= left or bottom <= top is
//    empty, never turned round: an inverted clip rectangle clips everything.
//  - Within a byte the leftmost pixel is in the highest bits (1 and 4 bits
//    per pixel).
//  - Every entry clips once, at the top, to the surface and the caller's clip
//    rectangle; the primitives below draw only what they are given and assert
//    that it lies inside the surface.
//  - A binary raster operation (ROP2) on a pen value p is reduced once per
//    call to an and/xor pair: each pixel becomes (d & a) ^ x. Brushes with a
//    pattern carry eight such pairs, one per byte position of the 8-pixel
//    period.
//  - Lines: see output.cpp.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/dibeng/dibeng.h"

namespace win16::dibeng {

// Colour table of a surface: count entries (2, 16 or 256, or fewer).
struct Palette {
  const RGBQUAD* colours = nullptr;
  int count = 0;
  // Entry i is the grey i * 255 / (count - 1); worked out when first asked,
  // as most calls never map a colour.
  bool GreyRamp() const;
  mutable int32_t grey_ramp = -1;  // full width: the struct copies as two words
};

// A resolved view of a drawable object.
struct Surface {
  BYTE* row0 = nullptr;       // image row 0
  ptrdiff_t delta = 0;        // bytes from image row y to y + 1 (negative bottom-up)
  int width = 0;
  int height = 0;
  int bpp = 0;                // 1, 4 or 8
  Palette palette;
  const void* object = nullptr;  // what it was resolved from

  BYTE* Row(int y) const {
    assert(y >= 0 && y < height);
    return row0 + static_cast<ptrdiff_t>(y) * delta;
  }
  uint32_t Mask() const { return (1u << bpp) - 1; }
  // Bytes of image memory from the lowest to the highest address.
  BYTE* Lowest() const { return delta >= 0 ? row0 : row0 + static_cast<ptrdiff_t>(height - 1) * delta; }
  size_t StrideBytes() const { return static_cast<size_t>(delta >= 0 ? delta : -delta); }
};

inline bool DepthOk(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8; }

const RGBQUAD* GreyRamp(int bpp);

// The colour table of a surface of depth bpp: the BITMAPINFO's, or the grey
// ramp when there is none.
inline Palette PaletteOf(const BITMAPINFO* info, int bpp) {
  const int full = 1 << bpp;
  if (!info) return Palette{GreyRamp(bpp), full, 1};
  const int n = info->bmiHeader.biClrUsed && info->bmiHeader.biClrUsed < static_cast<DWORD>(full)
                    ? static_cast<int>(info->bmiHeader.biClrUsed)
                    : full;
  return Palette{info->bmiColors, n, -1};
}

// The rows of a DIBENGINE header or a GDI BITMAP with live bits, without the
// colour table (scan-line fills never map a colour); false for anything else
// (null, unknown first word, no bits, nonsense geometry). Inline: every
// drawing call resolves its target.
inline bool ResolveRows(const void* object, Surface* out) {
  if (!object) return false;
  WORD type;
  std::memcpy(&type, object, sizeof type);
  Surface& s = *out;
  int width, height, bpp, stride;
  BYTE* bits;
  if (type == kDibEngineType) {
    const auto* de = static_cast<const DIBENGINE*>(object);
    if (!de->deBits || !(de->deBitsSelector != 0 || (de->deFlags & kDeNativeBits))) return false;
    width = de->deWidth, height = de->deHeight, bpp = de->deBitsPixel, stride = de->deWidthBytes;
    bits = de->deBits;
    s.delta = stride;
    s.row0 = bits;
    if (de->deFlags & kDeBottomUp) {
      s.delta = -static_cast<ptrdiff_t>(stride);
      s.row0 = bits + static_cast<ptrdiff_t>(height - 1) * stride;
    }
  } else if (type == 0) {
    const auto* bm = static_cast<const BITMAP*>(object);
    if (!bm->bmBits || bm->bmPlanes != 1) return false;
    width = bm->bmWidth, height = bm->bmHeight, bpp = bm->bmBitsPixel, stride = bm->bmWidthBytes;
    s.delta = stride;
    s.row0 = static_cast<BYTE*>(bm->bmBits);
  } else {
    return false;
  }
  if (!DepthOk(bpp) || width <= 0 || height <= 0 || stride * 8 < width * bpp) return false;
  s.bpp = bpp;
  s.width = width;
  s.height = height;
  s.object = object;
  return true;
}

// The rows and the colour table.
inline bool ResolveSurface(const void* object, Surface* out) {
  if (!ResolveRows(object, out)) return false;
  WORD type;
  std::memcpy(&type, object, sizeof type);
  const BITMAPINFO* info = type == kDibEngineType ? static_cast<const DIBENGINE*>(object)->deBitmapInfo : nullptr;
  out->palette = PaletteOf(info, out->bpp);
  return true;
}
// Only the colour format: also for a surface whose bits are gone. Falls back
// to the black-and-white table when the object is not a surface.
bool ResolvePalette(const void* object, Palette* out, int* bpp);

// The static grey ramps for 1, 4 and 8 bits, as whole BITMAPINFOs.
BITMAPINFO* GreyInfo(int bpp);

// Nearest palette entry by squared RGB distance; ties to the lower index.
uint32_t NearestIndex(const Palette& p, COLORREF rgb);
COLORREF IndexColour(const Palette& p, uint32_t index);
// A logical colour (with GDI's top-byte forms: 0x01 palette index) to an index.
uint32_t LogicalToIndex(const Palette& p, int bpp, COLORREF colour);

// Clip rectangle of a call: the surface, narrowed by the caller's rectangle.
struct Clip {
  int left, top, right, bottom;
  bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
inline Clip SurfaceClip(const Surface& s, const RECT* rect) {
  Clip c{0, 0, s.width, s.height};
  if (rect) {
    c.left = rect->left > c.left ? rect->left : c.left;
    c.top = rect->top > c.top ? rect->top : c.top;
    c.right = rect->right < c.right ? rect->right : c.right;
    c.bottom = rect->bottom < c.bottom ? rect->bottom : c.bottom;
  }
  return c;
}

// --- raster operations -----------------------------------------------------

// ROP2 truth table over (pen, destination): bit (p << 1 | d).
inline unsigned Rop2Table(int16_t rop2) { return static_cast<unsigned>(rop2 - 1) & 15u; }

// The and/xor pair of a ROP2 for pen bits p, bitwise over a byte.
inline void Rop2Pair(unsigned table, uint8_t p, uint8_t* a, uint8_t* x) {
  const uint8_t f00 = (table & 1) ? 0xFF : 0, f01 = (table & 2) ? 0xFF : 0;
  const uint8_t f10 = (table & 4) ? 0xFF : 0, f11 = (table & 8) ? 0xFF : 0;
  const uint8_t d0 = static_cast<uint8_t>((p & f10) | (~p & f00));  // result where d = 0
  const uint8_t d1 = static_cast<uint8_t>((p & f11) | (~p & f01));  // result where d = 1
  *x = d0;
  *a = static_cast<uint8_t>(d0 ^ d1);
}

// A ROP3's boolean function of pattern, source and destination, bitwise.
inline uint64_t Rop3Eval(uint8_t code, uint64_t p, uint64_t s, uint64_t d) {
  uint64_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!(code >> i & 1)) continue;
    const uint64_t tp = (i & 4) ? p : ~p, ts = (i & 2) ? s : ~s, td = (i & 1) ? d : ~d;
    r |= tp & ts & td;
  }
  return r;
}
inline bool Rop3UsesP(uint8_t c) { return ((c >> 4) & 0x0F) != (c & 0x0F); }
inline bool Rop3UsesS(uint8_t c) { return ((c >> 2) & 0x33) != (c & 0x33); }

// --- primitives, one table per depth -----------------------------------------

// Byte-periodic fill of 8 (a, x) pairs: byte k of the row takes pair k & 7.
struct SpanOp {
  uint8_t a[8];
  uint8_t x[8];
  bool uniform;  // all eight pairs equal
};

struct DepthOps {
  int bpp;
  // Pixels [x0, x1) of a row through op; x0 < x1 inside the row.
  void (*fill)(BYTE* row, int x0, int x1, const SpanOp& op);
  // The same, a pixel at a time: the reference the fast fill is tested against.
  void (*fill_reference)(BYTE* row, int x0, int x1, const SpanOp& op);
  uint32_t (*get)(const BYTE* row, int x);
  void (*put)(BYTE* row, int x, uint32_t index);
  // n pixel indices from x0 into out, one byte each.
  void (*unpack)(const BYTE* row, int x0, int n, BYTE* out);
  // n pixel indices from in into the row from x0.
  void (*pack)(BYTE* row, int x0, int n, const BYTE* in);
  // unpack and pack a pixel at a time: the references of the two above.
  void (*unpack_reference)(const BYTE* row, int x0, int n, BYTE* out);
  void (*pack_reference)(BYTE* row, int x0, int n, const BYTE* in);
  // The spans of a scan-line record, (x = left, y = right) each, clipped to
  // [left, right) and filled through op.
  void (*fill_spans)(BYTE* row, const POINT* spans, int count, int left, int right, const SpanOp& op);
};

// The tables of 1, 4 and 8 bits; any other depth takes the 8-bit one.
extern const DepthOps* const kDepthOps[3];
inline const DepthOps& Ops(int bpp) { return *kDepthOps[bpp == 1 ? 0 : bpp == 4 ? 1 : 2]; }

// Replicates a pixel index over a byte of the given depth.
inline uint8_t ReplicateIndex(int bpp, uint32_t index) {
  switch (bpp) {
    case 1: return (index & 1) ? 0xFF : 0x00;
    case 4: return static_cast<uint8_t>((index & 15) * 0x11);
    default: return static_cast<uint8_t>(index);
  }
}

// Rop2Pair over whole words, as masks of the pen bits P: x = x0 ^ (P & dx),
// a = a0 ^ (P & da).
struct Rop2Masks {
  uint64_t x0, dx, a0, da;
};
struct Rop2MaskTable {
  Rop2Masks m[16];
  constexpr Rop2MaskTable() : m{} {
    for (unsigned t = 0; t < 16; ++t) {
      const uint64_t f00 = 0 - static_cast<uint64_t>(t & 1), f01 = 0 - static_cast<uint64_t>(t >> 1 & 1);
      const uint64_t f10 = 0 - static_cast<uint64_t>(t >> 2 & 1), f11 = 0 - static_cast<uint64_t>(t >> 3 & 1);
      m[t] = Rop2Masks{f00, f00 ^ f10, f00 ^ f01, f00 ^ f10 ^ f01 ^ f11};
    }
  }
};
inline constexpr Rop2MaskTable kRop2Masks;

// A pixel index replicated over a word of the given depth.
inline uint64_t ReplicateWord(int bpp, uint32_t index) {
  switch (bpp) {
    case 1: return 0 - static_cast<uint64_t>(index & 1);
    case 4: return (index & 15) * 0x1111111111111111ull;
    default: return (index & 0xFF) * 0x0101010101010101ull;
  }
}

// The span op of a solid colour through a ROP2.
inline SpanOp SolidOp(int bpp, uint32_t index, int16_t rop2) {
  const uint64_t p = ReplicateWord(bpp, index);
  const Rop2Masks& r = kRop2Masks.m[Rop2Table(rop2)];
  const uint64_t a8 = r.a0 ^ (p & r.da), x8 = r.x0 ^ (p & r.dx);
  SpanOp op;
  std::memcpy(op.a, &a8, 8);
  std::memcpy(op.x, &x8, 8);
  op.uniform = true;
  return op;
}

}  // namespace win16::dibeng
