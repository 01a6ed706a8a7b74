// Surfaces and colours of the DIB engine.
#include "platform/dibeng/surface.h"

#include <algorithm>
#include <cstring>

namespace win16::dibeng {
namespace {

struct GreyTable {
  BITMAPINFOHEADER header;
  RGBQUAD colours[256];
};

GreyTable MakeGrey(int bpp) {
  GreyTable t{};
  const int n = 1 << bpp;
  t.header.biSize = sizeof(BITMAPINFOHEADER);
  t.header.biPlanes = 1;
  t.header.biBitCount = static_cast<WORD>(bpp);
  t.header.biClrUsed = static_cast<DWORD>(n);
  for (int i = 0; i < n; ++i) {
    const BYTE v = static_cast<BYTE>(i * 255 / (n - 1));
    t.colours[i] = RGBQUAD{v, v, v, 0};
  }
  return t;
}

GreyTable g_grey1 = MakeGrey(1);
GreyTable g_grey4 = MakeGrey(4);
GreyTable g_grey8 = MakeGrey(8);

bool IsGreyRamp(const RGBQUAD* c, int n) {
  if (n < 2) return false;
  for (int i = 0; i < n; ++i) {
    const int v = i * 255 / (n - 1);
    if (c[i].rgbRed != v || c[i].rgbGreen != v || c[i].rgbBlue != v) return false;
  }
  return true;
}

Palette PaletteOf(const BITMAPINFO* info, int bpp) {
  const int full = 1 << bpp;
  if (!info) return Palette{GreyRamp(bpp), full, 1};
  const int n = info->bmiHeader.biClrUsed ? static_cast<int>(std::min<DWORD>(info->bmiHeader.biClrUsed, full)) : full;
  return Palette{info->bmiColors, n, -1};
}

bool DepthOk(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8; }

}  // namespace

bool Palette::GreyRamp() const {
  if (grey_ramp < 0) grey_ramp = (count == 2 || count == 16 || count == 256) && IsGreyRamp(colours, count);
  return grey_ramp > 0;
}

BITMAPINFO* GreyInfo(int bpp) {
  GreyTable* t = bpp == 1 ? &g_grey1 : bpp == 4 ? &g_grey4 : &g_grey8;
  return reinterpret_cast<BITMAPINFO*>(t);
}
const RGBQUAD* GreyRamp(int bpp) { return GreyInfo(bpp)->bmiColors; }

bool ResolvePalette(const void* object, Palette* out, int* bpp) {
  if (object) {
    WORD type;
    std::memcpy(&type, object, sizeof type);
    if (type == kDibEngineType) {
      const auto* de = static_cast<const DIBENGINE*>(object);
      if (DepthOk(de->deBitsPixel)) {
        *bpp = de->deBitsPixel;
        *out = PaletteOf(de->deBitmapInfo, *bpp);
        return true;
      }
    } else if (type == 0) {
      const auto* bm = static_cast<const BITMAP*>(object);
      if (DepthOk(bm->bmBitsPixel)) {
        *bpp = bm->bmBitsPixel;
        *out = PaletteOf(nullptr, *bpp);
        return true;
      }
    }
  }
  *bpp = 1;
  *out = PaletteOf(nullptr, 1);
  return false;
}

bool ResolveSurface(const void* object, Surface* out) {
  if (!object) return false;
  WORD type;
  std::memcpy(&type, object, sizeof type);
  Surface& s = *out;
  if (type == kDibEngineType) {
    const auto* de = static_cast<const DIBENGINE*>(object);
    if (!de->deBits || !(de->deBitsSelector != 0 || (de->deFlags & kDeNativeBits))) return false;
    if (!DepthOk(de->deBitsPixel) || de->deWidth <= 0 || de->deHeight <= 0) return false;
    if (static_cast<int>(de->deWidthBytes) * 8 < de->deWidth * de->deBitsPixel) return false;
    s.bpp = de->deBitsPixel;
    s.width = de->deWidth;
    s.height = de->deHeight;
    if (de->deFlags & kDeBottomUp) {
      s.delta = -static_cast<ptrdiff_t>(de->deWidthBytes);
      s.row0 = de->deBits + static_cast<ptrdiff_t>(de->deHeight - 1) * de->deWidthBytes;
    } else {
      s.delta = de->deWidthBytes;
      s.row0 = de->deBits;
    }
    s.palette = PaletteOf(de->deBitmapInfo, s.bpp);
  } else if (type == 0) {
    const auto* bm = static_cast<const BITMAP*>(object);
    if (!bm->bmBits || bm->bmPlanes != 1 || !DepthOk(bm->bmBitsPixel)) return false;
    if (bm->bmWidth <= 0 || bm->bmHeight <= 0) return false;
    if (static_cast<int>(bm->bmWidthBytes) * 8 < bm->bmWidth * bm->bmBitsPixel) return false;
    s.bpp = bm->bmBitsPixel;
    s.width = bm->bmWidth;
    s.height = bm->bmHeight;
    s.delta = bm->bmWidthBytes;
    s.row0 = static_cast<BYTE*>(bm->bmBits);
    s.palette = PaletteOf(nullptr, s.bpp);
  } else {
    return false;
  }
  s.object = object;
  return true;
}

uint32_t NearestIndex(const Palette& p, COLORREF rgb) {
  const int r = GetRValue(rgb), g = GetGValue(rgb), b = GetBValue(rgb);
  if (p.GreyRamp()) {
    // The nearest grey to (r, g, b) is the nearest level to their mean; a
    // tie between two levels goes to the lower one.
    const int s = r + g + b, step = 255 / (p.count - 1);
    return static_cast<uint32_t>((2 * s + 3 * step - 1) / (6 * step));
  }
  uint32_t best = 0;
  int best_d = INT32_MAX;
  for (int i = 0; i < p.count; ++i) {
    const int dr = r - p.colours[i].rgbRed, dg = g - p.colours[i].rgbGreen, db = b - p.colours[i].rgbBlue;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = static_cast<uint32_t>(i);
      if (d == 0) break;
    }
  }
  return best;
}

COLORREF IndexColour(const Palette& p, uint32_t index) {
  if (p.count <= 0) return 0;
  const RGBQUAD& q = p.colours[std::min<uint32_t>(index, static_cast<uint32_t>(p.count - 1))];
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

uint32_t LogicalToIndex(const Palette& p, int bpp, COLORREF colour) {
  if ((colour >> 24) == 0x01) return std::min<uint32_t>(colour & 0xFFFF, static_cast<uint32_t>(p.count - 1));
  return NearestIndex(p, colour & 0x00FFFFFF);
}


}  // namespace win16::dibeng
