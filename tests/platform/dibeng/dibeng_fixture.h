// Small surfaces and reference images for the DIB engine tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dibeng/dibeng.h"
#include "platform/kernel/globalmem.h"
#include "platform/win16/logfont.h"

namespace dibtest {

using namespace win16;

// An image of colour-table indices, row-major, top row first.
struct Image {
  int width = 0, height = 0, maxval = 1;
  std::vector<int> px;
  int at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
};

// Reads ASCII PBM (P1), PGM (P2) or PPM (P3) with # comments. PBM's 1 is
// black: it is returned as index 0, and 0 as index 1 (white), the grey ramp's
// order. PPM pixels are packed as 0xRRGGBB.
inline Image ReadPnm(const std::string& name) {
  std::ifstream f(std::string(LUMERIC_TEST_DATA) + "/dibeng/" + name);
  EXPECT_TRUE(f) << name;
  std::stringstream clean;
  std::string line;
  while (std::getline(f, line)) clean << line.substr(0, line.find('#')) << '\n';
  std::string magic;
  Image img;
  clean >> magic >> img.width >> img.height;
  if (magic != "P1") clean >> img.maxval;
  const int n = img.width * img.height;
  for (int i = 0; i < n; ++i) {
    if (magic == "P3") {
      int r, g, b;
      clean >> r >> g >> b;
      img.px.push_back(r << 16 | g << 8 | b);
    } else {
      int v;
      clean >> v;
      img.px.push_back(magic == "P1" ? 1 - v : v);
    }
  }
  EXPECT_EQ(static_cast<int>(img.px.size()), n) << name;
  return img;
}

// A BITMAPINFO with a grey ramp, as a driver builds for its band surface.
struct GreyInfo {
  BITMAPINFOHEADER h{};
  RGBQUAD c[256]{};
  GreyInfo(int width, int height, int bpp) {
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bpp);
    const int n = 1 << bpp;
    for (int i = 0; i < n; ++i) {
      const BYTE v = static_cast<BYTE>(i * (255 / (n - 1)));
      c[i] = RGBQUAD{v, v, v, 0};
    }
  }
  BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// A top-down surface over bits of our own (rows of whole 32-bit words).
struct TestSurface {
  GreyInfo gi;
  std::vector<BYTE> bits;
  DIBENGINE de{};
  TestSurface(int width, int height, int bpp, BYTE fill = 0) : gi(width, -height, bpp) {
    const size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
    bits.assign(stride * height, fill);
    EXPECT_EQ(dibeng::CreateSurface(gi.info(), &de, bits.data(), 0), stride * height);
  }
  TestSurface(const TestSurface&) = delete;  // the header points into this object
  TestSurface& operator=(const TestSurface&) = delete;
  int Get(int x, int y) { return static_cast<int>(dibeng::Pixel(&de, static_cast<int16_t>(x), static_cast<int16_t>(y), 0, nullptr)); }
  void Set(int x, int y, int v) {
    DRAWMODE dm{};
    dm.Rop2 = R2_COPYPEN;
    dibeng::Pixel(&de, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<DWORD>(v), &dm);
  }
  // Every pixel equal to the image, reported at the first difference.
  ::testing::AssertionResult Matches(const Image& img) {
    if (img.width != de.deWidth || img.height != de.deHeight)
      return ::testing::AssertionFailure() << "size " << de.deWidth << "x" << de.deHeight;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        if (Get(x, y) != img.at(x, y))
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << Get(x, y) << ", expected "
                                               << img.at(x, y);
    return ::testing::AssertionSuccess();
  }
};

inline DRAWMODE Mode(int16_t rop2 = R2_COPYPEN, DWORD text = 0, DWORD bk = 0xFF, int16_t bk_mode = OPAQUE) {
  DRAWMODE dm{};
  dm.Rop2 = rop2;
  dm.bkMode = bk_mode;
  dm.TextColor = text;
  dm.bkColor = bk;
  dm.LTextColor = 0;
  dm.LbkColor = 0x00FFFFFF;
  return dm;
}

struct Brush {
  BYTE b[kDibBrushSize]{};
};
struct Pen {
  BYTE b[kDibPenSize]{};
};

inline Brush SolidBrush(void* surface, COLORREF c) {
  Brush br;
  LOGBRUSH lb{BS_SOLID, c, 0, 0};
  EXPECT_EQ(dibeng::RealizeObject(surface, OBJ_BRUSH, &lb, br.b, 0, nullptr), 1);
  return br;
}

inline Pen SolidPen(void* surface, COLORREF c, WORD style = PS_SOLID) {
  Pen p;
  LOGPEN lp{style, POINT{1, 1}, c};
  EXPECT_EQ(dibeng::RealizeObject(surface, OBJ_PEN, &lp, p.b, 0, nullptr), 1);
  return p;
}

// A BS_PATTERN brush: the pattern lives in a global block that starts with
// its BITMAP header, as the block's handle is all lbColor can carry.
inline Brush PatternBrush(void* surface, const BYTE rows[8], DWORD origin) {
  const HGLOBAL h = GlobalAlloc(GHND, sizeof(BITMAP) + 16);
  auto* block = static_cast<BYTE*>(GlobalLock(h));
  BITMAP bm{};
  bm.bmWidth = 8;
  bm.bmHeight = 8;
  bm.bmWidthBytes = 2;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = 1;
  bm.bmBits = block + sizeof(BITMAP);
  bm.bmWidthPlanes = 16;
  std::memcpy(block, &bm, sizeof bm);
  for (int r = 0; r < 8; ++r) block[sizeof(BITMAP) + 2 * r] = rows[r];
  Brush br;
  LOGBRUSH lb{BS_PATTERN, h, static_cast<int16_t>(h), 0};
  EXPECT_EQ(dibeng::RealizeObject(surface, OBJ_BRUSH, &lb, br.b, origin, nullptr), 1);
  GlobalUnlock(h);
  GlobalFree(h);  // the engine keeps its own copy
  return br;
}

// Scan-line record of one row: the row, then one POINT per span (first, end).
inline std::vector<POINT> Scan(int16_t y, std::initializer_list<std::pair<int16_t, int16_t>> spans) {
  std::vector<POINT> p{POINT{0, y}};
  for (auto [a, b] : spans) p.push_back(POINT{a, b});
  return p;
}

}  // namespace dibtest
