// BitBlt: any ternary raster operation of pattern, source and destination.
//
// The operation works on colour-table indices: the source is first brought
// into the destination's colours (see SourceMap), the brush gives the
// destination's indices, and the code's boolean function is applied to the
// index bits. Operations that need neither source nor pattern, or only the
// pattern, become span fills; a plain copy between surfaces of one format is
// a row move.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dibeng/objects.h"

namespace win16::dibeng {
namespace {

// Source index -> destination index. Monochrome to colour: clear bits take
// the text colour, set bits the background colour; colour to monochrome: the
// pixels of the background colour become 1 (white), all others 0; mono to
// mono is copied as it is; otherwise through the nearest colour.
bool SourceMap(const Surface& src, const Surface& dst, const Mode& m, BYTE map[256]) {
  const int n = 1 << src.bpp;
  bool identity = false;
  if (src.bpp == 1 && dst.bpp == 1) {
    identity = true;
    for (int i = 0; i < n; ++i) map[i] = static_cast<BYTE>(i);
  } else if (src.bpp == 1) {
    map[0] = static_cast<BYTE>(m.text);
    map[1] = static_cast<BYTE>(m.bk);
  } else if (dst.bpp == 1) {
    const uint32_t bk = NearestIndex(src.palette, m.lbk & 0x00FFFFFF);
    for (int i = 0; i < n; ++i) map[i] = i == static_cast<int>(bk) ? 1 : 0;
  } else {
    identity = src.bpp == dst.bpp;
    for (int i = 0; i < n; ++i) {
      map[i] = static_cast<BYTE>(NearestIndex(dst.palette, IndexColour(src.palette, static_cast<uint32_t>(i))));
      identity = identity && map[i] == i;
    }
  }
  return identity;
}

// Copies nbits bits from bit sb of src to bit db of dst (the first bit of a
// byte is its highest). The source bits are first gathered, byte-aligned,
// into tmp, reading no byte outside the range; then stored with the two
// edge bytes masked.
void CopyBits(BYTE* dst, int db, const BYTE* src, int sb, int nbits, BYTE* tmp) {
  const int first = sb >> 3, last = (sb + nbits - 1) >> 3, sh = sb & 7;
  const int n = (nbits + 7) / 8;
  if (sh == 0) {
    std::memcpy(tmp, src + first, static_cast<size_t>(n));
  } else {
    // Every byte but the last has its successor inside the range.
    for (int i = 0; i + 1 < n; ++i)
      tmp[i] = static_cast<BYTE>((src[first + i] << sh) | (src[first + i + 1] >> (8 - sh)));
    const int k = first + n - 1;
    tmp[n - 1] = static_cast<BYTE>((src[k] << sh) | (k + 1 <= last ? src[k + 1] >> (8 - sh) : 0));
  }
  tmp[n] = 0;
  // tmp holds the bits from its bit 0; dest byte i takes tmp bits from
  // i * 8 - dsh.
  const int dfirst = db >> 3, dlast = (db + nbits - 1) >> 3, dsh = db & 7;
  const int bytes = dlast - dfirst + 1;
  auto shifted = [&](int i) {
    unsigned v = static_cast<unsigned>(tmp[i]) >> dsh;
    if (dsh && i > 0) v |= static_cast<unsigned>(tmp[i - 1]) << (8 - dsh);
    return static_cast<BYTE>(v);
  };
  const BYTE lead = static_cast<BYTE>(0xFFu >> dsh);
  const BYTE tail = static_cast<BYTE>(0xFFu << ((8 - ((db + nbits) & 7)) & 7));
  if (bytes == 1) {
    const BYTE m = lead & tail;
    dst[dfirst] = static_cast<BYTE>((dst[dfirst] & ~m) | (shifted(0) & m));
    return;
  }
  dst[dfirst] = static_cast<BYTE>((dst[dfirst] & ~lead) | (shifted(0) & lead));
  if (dsh == 0) {
    std::memcpy(dst + dfirst + 1, tmp + 1, static_cast<size_t>(bytes - 2));
  } else {
    for (int i = 1; i + 1 < bytes; ++i)
      dst[dfirst + i] = static_cast<BYTE>((tmp[i] >> dsh) | (tmp[i - 1] << (8 - dsh)));
  }
  dst[dlast] = static_cast<BYTE>((dst[dlast] & ~tail) | (shifted(bytes - 1) & tail));
}

}  // namespace

int16_t BitBlt(void* lpDestDev, int16_t DestX, int16_t DestY, void* lpSrcDev, int16_t SrcX, int16_t SrcY,
               int16_t xExt, int16_t yExt, DWORD Rop3, void* lpPBrush, DRAWMODE* lpDrawMode) {
  Surface d;
  if (!ResolveSurface(lpDestDev, &d)) return 0;
  const uint8_t code = static_cast<uint8_t>(Rop3 >> 16);
  const bool uses_s = Rop3UsesS(code), uses_p = Rop3UsesP(code);
  Surface s;
  if (uses_s && !ResolveSurface(lpSrcDev, &s)) return 0;
  const PhysBrush* brush = uses_p ? AsBrush(lpPBrush) : nullptr;
  if (uses_p && !brush) return 0;
  if (xExt <= 0 || yExt <= 0) return 1;
  if (brush && BrushHollow(*brush)) return 1;

  // Clip once: the destination rectangle to the destination, and to where
  // the source has pixels.
  int x0 = std::max<int>(DestX, 0), y0 = std::max<int>(DestY, 0);
  int x1 = std::min<int>(DestX + xExt, d.width), y1 = std::min<int>(DestY + yExt, d.height);
  const int ox = SrcX - DestX, oy = SrcY - DestY;
  if (uses_s) {
    x0 = std::max(x0, -ox);
    y0 = std::max(y0, -oy);
    x1 = std::min(x1, s.width - ox);
    y1 = std::min(y1, s.height - oy);
  }
  if (x0 >= x1 || y0 >= y1) return 1;
  const int w = x1 - x0;
  const Mode mode = ModeOf(lpDrawMode, d);
  const DepthOps& dops = Ops(d.bpp);

  if (!uses_s) {
    // f(P, D) as a binary operation: table bit (p << 1 | d) = code bit (p << 2 | d).
    const unsigned t = (code & 1) | (code & 2) | ((code >> 2) & 4) | ((code >> 2) & 8);
    const int16_t rop2 = static_cast<int16_t>(t + 1);
    for (int y = y0; y < y1; ++y) {
      const SpanOp op = brush ? BrushRowOp(*brush, mode, d.bpp, y, rop2) : SolidOp(d.bpp, 0, rop2);
      dops.fill(d.Row(y), x0, x1, op);
    }
    return 1;
  }

  BYTE map[256];
  const bool identity = SourceMap(s, d, mode, map);
  const DepthOps& sops = Ops(s.bpp);
  // Rows in an order that reads every source row before it is overwritten.
  const bool same = s.row0 == d.row0 && s.delta == d.delta;
  const bool upward = same && oy < 0;
  auto for_rows = [&](auto&& f) {
    if (upward) for (int y = y1 - 1; y >= y0; --y) f(y);
    else for (int y = y0; y < y1; ++y) f(y);
  };

  if (code == 0xCC && identity) {
    if (d.bpp == 8) {
      for_rows([&](int y) { std::memmove(d.Row(y) + x0, s.Row(y + oy) + x0 + ox, static_cast<size_t>(w)); });
    } else {
      std::vector<BYTE> row((static_cast<size_t>(w) * d.bpp + 7) / 8 + 1);
      for_rows([&](int y) { CopyBits(d.Row(y), x0 * d.bpp, s.Row(y + oy), (x0 + ox) * d.bpp, w * d.bpp, row.data()); });
    }
    return 1;
  }

  std::vector<BYTE> buf(static_cast<size_t>(w) * 3 + 16);
  BYTE* sb = buf.data();
  BYTE* db = sb + w;
  BYTE* pb = db + w;
  const BYTE mask = static_cast<BYTE>(d.Mask());
  for_rows([&](int y) {
    sops.unpack(s.Row(y + oy), x0 + ox, w, sb);
    if (!identity)
      for (int i = 0; i < w; ++i) sb[i] = map[sb[i]];
    if (code == 0xCC) {
      dops.pack(d.Row(y), x0, w, sb);
      return;
    }
    dops.unpack(d.Row(y), x0, w, db);
    if (brush)
      for (int i = 0; i < w; ++i) pb[i] = static_cast<BYTE>(BrushIndex(*brush, mode, d.bpp, x0 + i, y));
    else
      std::memset(pb, 0, static_cast<size_t>(w));
    for (int i = 0; i < w; ++i)
      db[i] = static_cast<BYTE>(Rop3Eval(code, pb[i], sb[i], db[i]) & mask);
    dops.pack(d.Row(y), x0, w, db);
  });
  return 1;
}

}  // namespace win16::dibeng
