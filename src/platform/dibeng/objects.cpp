// Physical pens and brushes: realization and the span operations they give.
#include "platform/dibeng/objects.h"

#include <cstring>

#include "platform/kernel/globalmem.h"

namespace win16::dibeng {
namespace {

// Hatch rows (HS_HORIZONTAL .. HS_DIAGCROSS); a set bit is a line pixel.
constexpr BYTE kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // horizontal
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal "\"
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal "/"
    {0x10, 0x10, 0x10, 0xFF, 0x10, 0x10, 0x10, 0x10},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

// Pixels pushed out of bit 0 come back in at bit 7: 0x81 turned by 1 gives 0x40 | 0x80 = 0xC0. The
// cast drops what the left shift carries above eight bits.
BYTE RotateRight(BYTE b, int n) {
  n &= 7;
  return n ? static_cast<BYTE>((b >> n) | (b << (8 - n))) : b;
}

// Pattern cell (0, 0) goes to (ox, oy) modulo 8.
void AlignMono(const BYTE src[8], BYTE dst[8], int ox, int oy) {
  // Bit 7 is the leftmost pixel, so rotating right moves the pattern right. Rows wrap too: with oy
  // = 3, source row 6 lands in row 1.
  for (int r = 0; r < 8; ++r) dst[(r + oy) & 7] = RotateRight(src[r], ox);
}

}  // namespace

// Reads the tag before anything else, so a non-null p must have at least four readable bytes.
const PhysFont* AsFont(const void* p) {
  const auto* f = static_cast<const PhysFont*>(p);
  return f && f->magic == kFontMagic ? f : nullptr;
}

// Searches the colour table, so the surface's palette must be resolved first; PatternSpans calls
// ResolveSurface for this. The ROP2 and background mode keep Mode's initial values.
Mode DefaultMode(const Surface& s) {
  Mode m;
  m.bk = NearestIndex(s.palette, 0x00FFFFFF);
  m.text = NearestIndex(s.palette, 0);
  return m;
}

// Callers must turn hollow brushes away first: with no other flag set they would fall through to
// the mono case and yield a colour.
uint32_t BrushIndex(const PhysBrush& b, const Mode& m, int bpp, int x, int y) {
  const int r = y & 7, c = x & 7;
  if (b.flags & kBrushSolid) return b.index;
  if (b.flags & kBrushColour) return b.cells[r * 8 + c];
  const bool bit = (b.mono[r] >> (7 - c)) & 1;
  if (b.flags & kBrushHatch) return bit ? b.index : m.bk;
  if (bpp == 1) return bit ? 1u : 0u;
  // On deeper surfaces a set bit of a mono pattern takes the background colour and a clear bit the
  // text colour; at 1 bpp the bits are the indices themselves.
  return bit ? m.bk : m.text;
}

SpanOp BrushRowOpReference(const PhysBrush& b, const Mode& m, int bpp, int y, int16_t rop2) {
  const unsigned table = Rop2Table(rop2);
  if (b.flags & kBrushSolid) return SolidOp(bpp, b.index, rop2);
  SpanOp op{};
  const bool transparent = (b.flags & kBrushHatch) && m.bk_mode == TRANSPARENT;
  const BYTE row_bits = b.mono[y & 7];
  // The row's eight cells, then packed into the bytes of one 8-pixel period.
  uint32_t cell[8];
  // The mask keeps an index wider than the depth from spilling into the neighbouring pixel when it
  // is shifted into place.
  for (int c = 0; c < 8; ++c) cell[c] = BrushIndex(b, m, bpp, c, y) & ((1u << bpp) - 1);
  // At 4 bpp, two pixels fit a byte and the period is 4 bytes; at 1 bpp it is 1 byte, at 8 bpp 8.
  const int per_byte = 8 / bpp, period = 8 / per_byte;  // bytes in one 8-pixel period
  for (int k = 0; k < period; ++k) {
    BYTE pen = 0, draw = 0;
    for (int i = 0; i < per_byte; ++i) {
      const int col = (k * per_byte + i) & 7;
      const int sh = 8 - bpp * (i + 1);
      pen = static_cast<BYTE>(pen | cell[col] << sh);
      if (!transparent || ((row_bits >> (7 - col)) & 1)) draw = static_cast<BYTE>(draw | (((1u << bpp) - 1) << sh));
    }
    uint8_t a, x;
    Rop2Pair(table, pen, &a, &x);
    // A destination byte becomes (d & a) ^ x, so bits outside draw get a = 1 and x = 0 and stay as
    // they were. This is how the gaps of a transparent hatch survive any ROP2.
    op.a[k] = static_cast<uint8_t>(a | ~draw);
    op.x[k] = static_cast<uint8_t>(x & draw);
  }
  // Ascending order matters: at 1 bpp each byte is copied from the one just written.
  for (int k = period; k < 8; ++k) op.a[k] = op.a[k - period], op.x[k] = op.x[k - period];
  // Comparing the array with itself shifted by one byte proves all eight bytes equal.
  op.uniform = std::memcmp(op.a, op.a + 1, 7) == 0 && std::memcmp(op.x, op.x + 1, 7) == 0;
  return op;
}

// Must give the same result as BrushRowOpReference. Like it, this expects hollow brushes to have
// been filtered out by the caller.
SpanOp BrushRowOp(const PhysBrush& b, const Mode& m, int bpp, int y, int16_t rop2) {
  if (b.flags & kBrushSolid) return SolidOp(bpp, b.index, rop2);
  if (bpp != 1) return BrushRowOpReference(b, m, bpp, y, rop2);
  // Eight pixels to the byte: the period is one byte, its pen bits the row
  // of the pattern itself.
  const bool transparent = (b.flags & kBrushHatch) && m.bk_mode == TRANSPARENT;
  const BYTE row_bits = b.mono[y & 7];
  BYTE pen;
  if (b.flags & kBrushColour) {
    pen = 0;
    for (int c = 0; c < 8; ++c) pen = static_cast<BYTE>(pen | (b.cells[(y & 7) * 8 + c] & 1) << (7 - c));
  } else if (b.flags & kBrushHatch) {
    pen = static_cast<BYTE>((row_bits & ReplicateIndex(1, b.index)) | (~row_bits & ReplicateIndex(1, m.bk)));
  } else {
    pen = row_bits;
  }
  const BYTE draw = transparent ? row_bits : 0xFF;
  uint8_t a, x;
  Rop2Pair(Rop2Table(rop2), pen, &a, &x);
  SpanOp op;
  std::memset(op.a, static_cast<uint8_t>(a | ~draw), 8);
  std::memset(op.x, static_cast<uint8_t>(x & draw), 8);
  op.uniform = true;
  return op;
}

// A null out is a size query and returns the bytes needed; otherwise 1 means realized and 0 means
// there was no input.
WORD RealizePen(const LOGPEN* in, PhysPen* out, const Palette& pal, int bpp) {
  if (!in) return 0;
  if (!out) return kDibPenSize;
  PhysPen p{};
  p.magic = kPenMagic;
  p.style = in->lopnStyle;
  p.rgb = in->lopnColor;
  p.index = LogicalToIndex(pal, bpp, in->lopnColor);
  // Zero and negative widths become one pixel.
  p.width = static_cast<WORD>(in->lopnWidth.x < 1 ? 1 : in->lopnWidth.x);
  std::memcpy(out, &p, sizeof p);
  return 1;
}

// The size query is answered before the style is looked at, so it succeeds even for styles that
// cannot be realized. On failure out is left untouched, because the brush is built in a local and
// copied last.
WORD RealizeBrush(const LOGBRUSH* in, PhysBrush* out, const Palette& pal, int bpp, DWORD origin) {
  if (!in) return 0;
  if (!out) return kDibBrushSize;
  PhysBrush b{};
  b.magic = kBrushMagic;
  b.style = in->lbStyle;
  b.bpp = static_cast<WORD>(bpp);
  // Masking also handles negative origins: -3 is stored as 0xFFFD, and & 7 gives 5, the same place
  // modulo 8.
  const int ox = LOWORD(origin) & 7, oy = HIWORD(origin) & 7;
  switch (in->lbStyle) {
    case BS_SOLID:
      b.flags = kBrushSolid;
      b.rgb = in->lbColor;
      b.index = LogicalToIndex(pal, bpp, in->lbColor);
      break;
    case BS_NULL:
      b.flags = kBrushHollow;
      break;
    case BS_HATCHED: {
      if (in->lbHatch < 0 || in->lbHatch > 5) return 0;
      b.flags = kBrushHatch;
      b.rgb = in->lbColor;
      b.index = LogicalToIndex(pal, bpp, in->lbColor);
      AlignMono(kHatch[in->lbHatch], b.mono, ox, oy);
      break;
    }
    case BS_PATTERN: {
      // lbColor holds the handle of a block that starts with the pattern's
      // BITMAP header.
      const HGLOBAL h = static_cast<HGLOBAL>(in->lbColor & 0xFFFF);
      const void* block = GlobalLock(h);
      if (!block) return 0;
      BITMAP bm;
      std::memcpy(&bm, block, sizeof bm);
      const DWORD size = GlobalSize(h);
      // From here failures are recorded in result instead of returning at once, so that the block
      // is unlocked on every path.
      WORD result = 1;
      Surface src;
      if (bm.bmWidth < 8 || bm.bmHeight < 8 || !ResolveSurface(&bm, &src)) {
        result = 0;
      } else {
        const auto* base = static_cast<const BYTE*>(block);
        const auto* bits = static_cast<const BYTE*>(bm.bmBits);
        // Bits inside the handle's block must lie wholly inside it.
        if (bits >= base && bits < base + size &&
            static_cast<size_t>(bits - base) + static_cast<size_t>(bm.bmWidthBytes) * 8 > size) {
          result = 0;
        }
      }
      if (result) {
        const DepthOps& ops = Ops(src.bpp);
        if (src.bpp == 1) {
          BYTE rows[8];
          // Only the top left 8 by 8 pixels of a larger bitmap are used; at 1 bpp that is the
          // first byte of each row.
          for (int r = 0; r < 8; ++r) rows[r] = src.Row(r)[0];
          b.flags = kBrushMono;
          AlignMono(rows, b.mono, ox, oy);
        } else {
          b.flags = kBrushColour;
          for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
              const COLORREF rgb = IndexColour(src.palette, ops.get(src.Row(r), c));
              // Indices go through RGB because the pattern's colour table need not match the
              // target's. With ox = 2 and oy = 1, source pixel (7, 7) wraps to row 0, column 1.
              b.cells[((r + oy) & 7) * 8 + ((c + ox) & 7)] = static_cast<BYTE>(NearestIndex(pal, rgb));
            }
        }
      }
      GlobalUnlock(h);
      if (!result) return 0;
      break;
    }
    default:
      return 0;  // DIB patterns and unknown styles are not realized here
  }
  std::memcpy(out, &b, sizeof b);
  return 1;
}

}  // namespace win16::dibeng
