// DIB transfer: 24-bit and palette DIBs into and out of bitmaps of 1, 4 and 8 bits.
#include <cstdlib>
#include <random>

#include "dibeng_fixture.h"

namespace dibtest {
namespace {

// A realized memory bitmap: header, bits and colour table in one global block.
struct MemBitmap {
  HGLOBAL h = 0;
  DIBENGINE* de = nullptr;
  MemBitmap(int w, int hgt, int bpp) {
    BITMAP bm{};
    bm.bmWidth = static_cast<int16_t>(w);
    bm.bmHeight = static_cast<int16_t>(hgt);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<BYTE>(bpp);
    const WORD size = dibeng::RealizeObject(nullptr, OBJ_PBITMAP, &bm, nullptr, 0, nullptr);
    h = GlobalAlloc(GHND, size);
    de = static_cast<DIBENGINE*>(GlobalLock(h));
    EXPECT_EQ(dibeng::RealizeObject(nullptr, OBJ_PBITMAP, &bm, de, 0, nullptr), 1);
  }
  ~MemBitmap() {
    dibeng::RealizeObject(nullptr, -OBJ_PBITMAP, nullptr, de, 0, nullptr);
    GlobalUnlock(h);
    GlobalFree(h);
  }
  int Get(int x, int y) { return static_cast<int>(dibeng::Pixel(de, static_cast<int16_t>(x), static_cast<int16_t>(y), 0, nullptr)); }
};

struct Dib24 {
  BITMAPINFOHEADER h{};
  std::vector<BYTE> bits;
  // From the image (top row first), bottom-up unless top_down.
  Dib24(const Image& img, bool top_down) {
    h.biSize = sizeof h;
    h.biWidth = img.width;
    h.biHeight = top_down ? -img.height : img.height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    const size_t stride = (img.width * 3 + 3) / 4 * 4;
    bits.assign(stride * img.height, 0xEE);
    for (int r = 0; r < img.height; ++r) {
      const int y = top_down ? r : img.height - 1 - r;
      for (int x = 0; x < img.width; ++x) {
        const int c = img.at(x, y);
        BYTE* p = &bits[r * stride + 3 * x];
        p[0] = static_cast<BYTE>(c), p[1] = static_cast<BYTE>(c >> 8), p[2] = static_cast<BYTE>(c >> 16);
      }
    }
  }
  BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(&h); }
};

TEST(DibTransfer, TrueColourIntoEachDepthBothRowOrders) {
  const Image in = ReadPnm("dib_input.ppm");
  const struct {
    int bpp;
    const char* expect;
  } cases[] = {{1, "dib_grey1.pbm"}, {4, "dib_grey4.pgm"}, {8, "dib_grey8.pgm"}};
  for (const auto& c : cases) {
    const Image want = ReadPnm(c.expect);
    for (bool top_down : {false, true}) {
      MemBitmap bm(in.width, in.height, c.bpp);
      Dib24 dib(in, top_down);
      EXPECT_EQ(dibeng::DibBlt(bm.de, 0, 0, 2, dib.bits.data(), dib.info(), nullptr, nullptr, 0), 2u);
      for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
          EXPECT_EQ(bm.Get(x, y), want.at(x, y)) << c.expect << (top_down ? " top-down" : " bottom-up") << " (" << x
                                                  << ", " << y << ")";
    }
  }
}

TEST(DibTransfer, ScansAreCountedFromTheDibsBottomAndGetReturnsTheGreys) {
  const Image in = ReadPnm("dib_input.ppm");
  const Image want = ReadPnm("dib_grey8.pgm");
  MemBitmap bm(4, 2, 8);
  Dib24 dib(in, false);
  // Scan 1 of a bottom-up DIB is its top row; the bits hold that row only.
  const size_t stride = 12;
  EXPECT_EQ(dibeng::DibBlt(bm.de, 0, 1, 5, dib.bits.data() + stride, dib.info(), nullptr, nullptr, 0), 1u);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(bm.Get(x, 0), want.at(x, 0));
    EXPECT_EQ(bm.Get(x, 1), 0);  // not set yet
  }
  // Read back as 24 bits and as a 4-bit DIB with its colour table.
  std::vector<BYTE> out(2 * stride, 0x55);
  EXPECT_EQ(dibeng::DibBlt(bm.de, 1, 0, 2, out.data(), dib.info(), nullptr, nullptr, 0), 2u);
  for (int x = 0; x < 4; ++x) {
    const int g = want.at(x, 0);
    EXPECT_EQ(out[stride + 3 * x], g);
    EXPECT_EQ(out[stride + 3 * x + 2], g);
    EXPECT_EQ(out[3 * x + 1], 0);
  }
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[16];
  } info4{};
  info4.h = dib.h;
  info4.h.biBitCount = 4;
  std::vector<BYTE> out4(8, 0);
  EXPECT_EQ(dibeng::DibBlt(bm.de, 1, 0, 2, out4.data(), reinterpret_cast<BITMAPINFO*>(&info4), nullptr, nullptr, 0), 2u);
  EXPECT_EQ(info4.c[1].rgbGreen, 17);
  EXPECT_EQ(info4.c[15].rgbRed, 255);
  EXPECT_EQ(out4[4], 0xF0);  // top row, stored last: white (15), black (0)
}

TEST(DibTransfer, PaletteDibsAndRefusals) {
  MemBitmap bm(8, 1, 4);
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[2];
  } mono{};
  mono.h.biSize = sizeof mono.h;
  mono.h.biWidth = 8;
  mono.h.biHeight = 1;
  mono.h.biPlanes = 1;
  mono.h.biBitCount = 1;
  mono.c[0] = RGBQUAD{0, 0, 255, 0};      // red: mean 85, grey index 5
  mono.c[1] = RGBQUAD{255, 255, 255, 0};  // white
  BYTE bits[4] = {0x0F, 0, 0, 0};
  auto* info = reinterpret_cast<BITMAPINFO*>(&mono);
  EXPECT_EQ(dibeng::DibBlt(bm.de, 0, 0, 1, bits, info, nullptr, nullptr, 0), 1u);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(bm.Get(x, 0), x < 4 ? 5 : 15) << x;

  EXPECT_EQ(dibeng::DibBlt(nullptr, 0, 0, 1, bits, info, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(dibeng::DibBlt(bm.de, 0, 0, 0, bits, info, nullptr, nullptr, 0), 0u);  // no scans
  EXPECT_EQ(dibeng::DibBlt(bm.de, 0, 1, 1, bits, info, nullptr, nullptr, 0), 0u);  // start past the DIB
  EXPECT_EQ(dibeng::DibBlt(bm.de, 0, 0, 1, nullptr, info, nullptr, nullptr, 0), 0u);
  mono.h.biBitCount = 16;
  EXPECT_EQ(dibeng::DibBlt(bm.de, 0, 0, 1, bits, info, nullptr, nullptr, 0), 0u);
  mono.h.biBitCount = 1;
  mono.h.biCompression = 1;
  EXPECT_EQ(dibeng::DibBlt(bm.de, 0, 0, 1, bits, info, nullptr, nullptr, 0), 0u);
}

// The grey level nearest to g on a ramp of n levels, ties to the darker.
int NearestLevel(int g, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (std::abs(g - i * 255 / (n - 1)) < std::abs(g - best * 255 / (n - 1))) best = i;
  return best;
}

// A palette DIB of 1, 4 or 8 bits, one row, pixels given as table indices.
struct PaletteDib {
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[256];
  } info{};
  std::vector<BYTE> bits;
  PaletteDib(int bpp, const std::vector<int>& px, const std::vector<int>& greys) {
    info.h.biSize = sizeof info.h;
    info.h.biWidth = static_cast<LONG>(px.size());
    info.h.biHeight = -1;
    info.h.biPlanes = 1;
    info.h.biBitCount = static_cast<WORD>(bpp);
    info.h.biClrUsed = static_cast<DWORD>(greys.size());
    for (size_t i = 0; i < greys.size(); ++i) {
      const BYTE g = static_cast<BYTE>(greys[i]);
      info.c[i] = RGBQUAD{g, g, g, 0};
    }
    bits.assign((px.size() * bpp + 31) / 32 * 4, 0);
    for (size_t x = 0; x < px.size(); ++x) {
      const size_t bit = x * bpp;
      bits[bit / 8] |= static_cast<BYTE>(px[x] << (8 - bpp - bit % 8));
    }
  }
  BITMAPINFO* ptr() { return reinterpret_cast<BITMAPINFO*>(&info); }
};

TEST(DibTransfer, PaletteRowsOfEveryDepthIntoEveryDepth) {
  // Widths off the byte grid, a DIB narrower than the bitmap (the pixels past
  // it keep their value), colour tables in ramp order, reversed, and shorter
  // than the depth (pixels past the table take entry 0).
  const struct {
    int bpp;
    std::vector<int> greys;
  } tables[] = {
      {1, {0, 255}}, {1, {255, 0}}, {1, {200}}, {1, {90, 90}},
      {4, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}}, {4, {255, 10, 128, 127, 40}},
      {8, {}},
  };
  std::mt19937 rng(99);
  for (const auto& t : tables) {
    std::vector<int> greys = t.greys;
    if (greys.empty())
      for (int i = 0; i < 256; ++i) greys.push_back(static_cast<int>(rng() % 256));
    for (int dst_bpp : {1, 4, 8}) {
      for (int width : {1, 7, 8, 9, 23, 64, 77}) {
        const int bm_width = width + 5;
        MemBitmap bm(bm_width, 1, dst_bpp);
        const int keep = (1 << dst_bpp) - 1;  // white, set before the transfer
        for (int x = 0; x < bm_width; ++x) {
          DRAWMODE dm{};
          dm.Rop2 = R2_COPYPEN;
          dibeng::Pixel(bm.de, static_cast<int16_t>(x), 0, static_cast<DWORD>(keep), &dm);
        }
        std::vector<int> px(width);
        for (int& v : px) v = static_cast<int>(rng() % (1u << t.bpp));
        PaletteDib dib(t.bpp, px, greys);
        ASSERT_EQ(dibeng::DibBlt(bm.de, 0, 0, 1, dib.bits.data(), dib.ptr(), nullptr, nullptr, 0), 1u);
        for (int x = 0; x < bm_width; ++x) {
          const int g = x < width ? greys[px[x] < static_cast<int>(greys.size()) ? px[x] : 0] : -1;
          const int want = x < width ? NearestLevel(g, 1 << dst_bpp) : keep;
          ASSERT_EQ(bm.Get(x, 0), want) << t.bpp << "-bit DIB of " << greys.size() << " colours into " << dst_bpp
                                        << " bits, width " << width << ", x " << x;
        }
        // Back out at the DIB's depth over a row of set bits: each pixel is
        // the nearest grey of the DIB's ramp, the bits past the width stay.
        const size_t stride = dib.bits.size();
        std::vector<BYTE> out(stride, 0xFF);
        ASSERT_EQ(dibeng::DibBlt(bm.de, 1, 0, 1, out.data(), dib.ptr(), nullptr, nullptr, 0), 1u);
        for (int x = 0; x < static_cast<int>(stride * 8 / t.bpp); ++x) {
          const size_t bit = static_cast<size_t>(x) * t.bpp;
          const int got = (out[bit / 8] >> (8 - t.bpp - bit % 8)) & ((1 << t.bpp) - 1);
          // Past the width the bitmap has no pixel to read back.
          const int want = x < width ? NearestLevel(bm.Get(x, 0) * 255 / keep, 1 << t.bpp) : (1 << t.bpp) - 1;
          ASSERT_EQ(got, want) << "get into " << t.bpp << " bits from " << dst_bpp << ", width " << width << ", x " << x;
        }
      }
    }
  }
}

}  // namespace
}  // namespace dibtest
