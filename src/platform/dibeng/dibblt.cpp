// DIB transfer: scan lines of a device-independent bitmap into or out of a
// surface.
//
// Scan numbers are the DIB's: for a bottom-up DIB (biHeight > 0) scan 0 is
// its bottom row, image row |biHeight| - 1 of the surface; for a top-down DIB
// scan 0 is the top row. The bits hold cScans rows from scan iStart, each
// padded to 4 bytes. Rows and columns beyond the surface are left out.
// Colours go through RGB: DIB colours to the nearest entry of the surface's
// table when setting; the surface's table (same depth) or the nearest grey of
// the DIB's depth when getting. The translation table is not used.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dibeng/objects.h"

namespace win16::dibeng {
DWORD DibBlt(void* lpBitmap, WORD fGet, WORD iStart, WORD cScans, void* lpDIBits, BITMAPINFO* lpBitmapInfo,
             DRAWMODE* lpDrawMode, void* lpTranslate, WORD wExtra) {
  Surface s;
  if (!ResolveSurface(lpBitmap, &s) || !lpDIBits || !lpBitmapInfo) return 0;
  const BITMAPINFOHEADER& h = lpBitmapInfo->bmiHeader;
  const int bpp = h.biBitCount;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != 0 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24))
    return 0;
  if (h.biWidth <= 0 || h.biWidth > 0x7FFF || h.biHeight == 0 || h.biHeight < -0x7FFF || h.biHeight > 0x7FFF)
    return 0;
  const int dib_h = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const bool bottom_up = h.biHeight > 0;
  if (cScans == 0 || iStart >= dib_h) return 0;
  const int n = std::min<int>(cScans, dib_h - iStart);
  const size_t stride = ((static_cast<size_t>(h.biWidth) * bpp + 31) / 32) * 4;
  const int width = std::min<int>(h.biWidth, s.width);
  const DepthOps& ops = Ops(s.bpp);
  auto* bits = static_cast<BYTE*>(lpDIBits);

  // DIB colour table (1, 4, 8 bits).
  const int colours = bpp == 24 ? 0 : (h.biClrUsed ? std::min<int>(h.biClrUsed, 1 << bpp) : 1 << bpp);
  const Palette dib_pal{lpBitmapInfo->bmiColors, colours, false};

  if (!fGet) {
    // Every value a pixel of the DIB can hold; values past its colour table
    // take entry 0's colour.
    BYTE map[256] = {};
    for (int i = 0; i < colours; ++i) map[i] = static_cast<BYTE>(NearestIndex(s.palette, IndexColour(dib_pal, i)));
    if (bpp != 24)
      for (int i = colours; i < (1 << bpp); ++i) map[i] = map[0];
    // 1 bit into 1 bit: whole bytes, kept, inverted or made constant.
    const bool bytes = bpp == 1 && s.bpp == 1;
    const BYTE keep = map[0] != map[1] ? 0xFF : 0x00, flip = map[0] ? 0xFF : 0x00;
    std::vector<BYTE> line(bytes ? 0 : static_cast<size_t>(width));
    for (int k = 0; k < n; ++k) {
      const int scan = iStart + k;
      const int y = bottom_up ? dib_h - 1 - scan : scan;
      if (y < 0 || y >= s.height) continue;
      const BYTE* src = bits + stride * static_cast<size_t>(k);
      BYTE* row = s.Row(y);
      if (bytes) {
        const int whole = width / 8, rest = width % 8;
        int i = 0;
        if (keep == 0xFF && flip == 0) {
          std::memmove(row, src, static_cast<size_t>(whole));
          i = whole;
        } else {
          const uint64_t keep8 = keep * 0x0101010101010101ull, flip8 = flip * 0x0101010101010101ull;
          for (; i + 8 <= whole; i += 8) {
            uint64_t w;
            std::memcpy(&w, src + i, 8);
            w = (w & keep8) ^ flip8;
            std::memcpy(row + i, &w, 8);
          }
        }
        for (; i < whole; ++i) row[i] = static_cast<BYTE>((src[i] & keep) ^ flip);
        if (rest) {
          const BYTE m = static_cast<BYTE>(0xFF << (8 - rest));
          const BYTE v = static_cast<BYTE>((src[whole] & keep) ^ flip);
          row[whole] = static_cast<BYTE>((row[whole] & ~m) | (v & m));
        }
        continue;
      }
      if (bpp == 24) {
        for (int x = 0; x < width; ++x) {
          const BYTE* p = src + 3 * x;
          line[x] = static_cast<BYTE>(NearestIndex(s.palette, RGB(p[2], p[1], p[0])));
        }
      } else {
        // DIB rows keep their leftmost pixel in the high bits, as surfaces do.
        Ops(bpp).unpack(src, 0, width, line.data());
        for (int x = 0; x < width; ++x) line[x] = map[line[x]];
      }
      ops.pack(row, 0, width, line.data());
    }
    return static_cast<DWORD>(n);
  }

  // Get: the DIB's colour table first, then its rows.
  BYTE map[256] = {};
  if (bpp != 24) {
    const int want = 1 << bpp;
    const bool same = bpp == s.bpp;
    const Palette out_pal = same ? s.palette : Palette{GreyRamp(bpp), want, true};
    for (int i = 0; i < want; ++i) {
      const COLORREF c = IndexColour(out_pal, static_cast<uint32_t>(i));
      lpBitmapInfo->bmiColors[i] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
    }
    for (int i = 0; i < (1 << s.bpp); ++i)
      map[i] = static_cast<BYTE>(same ? i : NearestIndex(out_pal, IndexColour(s.palette, static_cast<uint32_t>(i))));
  }
  std::vector<BYTE> line(static_cast<size_t>(width));
  for (int k = 0; k < n; ++k) {
    const int scan = iStart + k;
    const int y = bottom_up ? dib_h - 1 - scan : scan;
    BYTE* dst = bits + stride * static_cast<size_t>(k);
    if (y < 0 || y >= s.height) continue;
    ops.unpack(s.Row(y), 0, width, line.data());
    if (bpp == 24) {
      for (int x = 0; x < width; ++x) {
        const COLORREF c = IndexColour(s.palette, line[x]);
        dst[3 * x] = GetBValue(c);
        dst[3 * x + 1] = GetGValue(c);
        dst[3 * x + 2] = GetRValue(c);
      }
    } else {
      for (int x = 0; x < width; ++x) line[x] = map[line[x]];
      Ops(bpp).pack(dst, 0, width, line.data());
    }
  }
  return static_cast<DWORD>(n);
}

}  // namespace win16::dibeng
