// Surfaces and colours of the DIB engine.
#include "platform/dibeng/surface.h"

#include <algorithm>
#include <cstring>

namespace win16::dibeng {
namespace {

// Must keep the layout of a BITMAPINFO, header then colours with nothing between, because GreyInfo
// casts a pointer to this into one.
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
    // 255 divides evenly by 1, 15 and 255, so the levels are exact multiples of 255, 17 or 1.
    const BYTE v = static_cast<BYTE>(i * 255 / (n - 1));
    t.colours[i] = RGBQUAD{v, v, v, 0};
  }
  return t;
}

GreyTable g_grey1 = MakeGrey(1);
GreyTable g_grey4 = MakeGrey(4);
GreyTable g_grey8 = MakeGrey(8);

bool IsGreyRamp(const RGBQUAD* c, int n) {
  // A single entry would divide by zero below.
  if (n < 2) return false;
  for (int i = 0; i < n; ++i) {
    const int v = i * 255 / (n - 1);
    if (c[i].rgbRed != v || c[i].rgbGreen != v || c[i].rgbBlue != v) return false;
  }
  return true;
}

}  // namespace

bool Palette::GreyRamp() const {
  // The answer is cached in this Palette: -1 is not yet asked, 0 no, 1 yes. Only full tables
  // qualify, since NearestIndex relies on 255 / (count - 1) being exact.
  if (grey_ramp < 0) grey_ramp = (count == 2 || count == 16 || count == 256) && IsGreyRamp(colours, count);
  return grey_ramp > 0;
}

BITMAPINFO* GreyInfo(int bpp) {
  GreyTable* t = bpp == 1 ? &g_grey1 : bpp == 4 ? &g_grey4 : &g_grey8;
  return reinterpret_cast<BITMAPINFO*>(t);
}
const RGBQUAD* GreyRamp(int bpp) { return GreyInfo(bpp)->bmiColors; }

// Fills *out and *bpp even when it returns false, so a caller can go on with the two-colour table.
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
        // A BITMAP has no colour table of its own, hence the grey ramp.
        return true;
      }
    }
  }
  *bpp = 1;
  *out = PaletteOf(nullptr, 1);
  return false;
}

uint32_t NearestIndex(const Palette& p, COLORREF rgb) {
  const int r = GetRValue(rgb), g = GetGValue(rgb), b = GetBValue(rgb);
  if (p.GreyRamp()) {
    // The nearest grey to (r, g, b) is the nearest level to their mean; a
    // tie between two levels goes to the lower one.
    const int s = r + g + b, step = 255 / (p.count - 1);
    // Rounds s / (3 * step) in integers. With 16 greys step is 17: (8, 8, 8) gives 98 / 102 = 0,
    // (9, 9, 9) gives 104 / 102 = 1, and white gives 1580 / 102 = 15, the last entry.
    return static_cast<uint32_t>((2 * s + 3 * step - 1) / (6 * step));
  }
  uint32_t best = 0;
  int best_d = INT32_MAX;
  for (int i = 0; i < p.count; ++i) {
    const int dr = r - p.colours[i].rgbRed, dg = g - p.colours[i].rgbGreen, db = b - p.colours[i].rgbBlue;
    const int d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index among equal distances; an exact match ends the
    // search, as nothing can beat it.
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
  // An index past a short table takes the last entry instead of reading beyond it.
  const RGBQUAD& q = p.colours[std::min<uint32_t>(index, static_cast<uint32_t>(p.count - 1))];
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

uint32_t LogicalToIndex(const Palette& p, int bpp, COLORREF colour) {
  // The low 16 bits are the index, held to the table: 0x01000014 asks for 20 and gets 15 in a
  // table of 16.
  if ((colour >> 24) == 0x01) return std::min<uint32_t>(colour & 0xFFFF, static_cast<uint32_t>(p.count - 1));
  return NearestIndex(p, colour & 0x00FFFFFF);
}


}  // namespace win16::dibeng
