#include <gtest/gtest.h>

#include "import/render.h"

namespace lumeric::import {
namespace {

Picture Flat(int w, int h, uint8_t v) {
  Picture p;
  p.width = w;
  p.height = h;
  p.rgb.assign(static_cast<size_t>(w) * h * 3, v);
  return p;
}

double WhiteShare(const win16::Dib& d) {
  long white = 0;
  for (int y = 0; y < d.height(); ++y)
    for (int x = 0; x < d.width(); ++x) white += (d.row(y)[x / 8] >> (7 - x % 8)) & 1;
  return double(white) / (double(d.width()) * d.height());
}

TEST(Dither, GrayLevelsBecomeTheirShareOfWhiteDots) {
  // A flat gray keeps its lightness as the share of white dots; the
  // threshold method makes it all one or the other.
  struct Case {
    uint8_t gray;
    Dither method;
    double share, tolerance;
  } cases[] = {
      {64, Dither::FloydSteinberg, 64 / 255.0, 0.01}, {191, Dither::FloydSteinberg, 191 / 255.0, 0.01},
      {0, Dither::FloydSteinberg, 0, 0},             {255, Dither::FloydSteinberg, 1, 0},
      {64, Dither::Ordered, 0.25, 0.02},             {128, Dither::Ordered, 0.5, 0.02},
      {127, Dither::Threshold, 0, 0},                {128, Dither::Threshold, 1, 0},
  };
  for (const Case& c : cases) {
    win16::Dib d = DitherPicture(Flat(50, 40, c.gray), 200, 160, c.method);
    ASSERT_EQ(d.width(), 200);
    ASSERT_EQ(d.height(), 160);
    EXPECT_NEAR(WhiteShare(d), c.share, c.tolerance) << int(c.gray) << " method " << int(c.method);
  }
}

TEST(Dither, PictureIsScaledToTheDeviceSize) {
  // Left half black, right half white, scaled 3x: the dots follow.
  Picture p = Flat(4, 2, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 4; ++x)
      for (int c = 0; c < 3; ++c) p.rgb[(y * 4 + x) * 3 + c] = 255;
  win16::Dib d = DitherPicture(p, 12, 6, Dither::FloydSteinberg);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ((d.row(y)[x / 8] >> (7 - x % 8)) & 1, x >= 6 ? 1 : 0) << x << "," << y;
}


// Floyd-Steinberg as it is usually written down: serpentine rows, the error
// in sixteenths spread 7 ahead, 3 behind below, 5 below and 1 ahead below
// (each share rounded towards minus infinity), gray levels sampled at the
// nearest source pixel.
std::vector<int> PlainDiffusion(const std::vector<int>& gray, int w, int h) {
  std::vector<int> err(static_cast<size_t>(w) * h, 0), white(static_cast<size_t>(w) * h, 0);
  auto add = [&](int x, int y, int v) {
    if (x >= 0 && x < w && y < h) err[static_cast<size_t>(y) * w + x] += v;
  };
  for (int y = 0; y < h; ++y) {
    int dir = y % 2 == 0 ? 1 : -1;
    for (int i = 0; i < w; ++i) {
      int x = dir > 0 ? i : w - 1 - i;
      size_t k = static_cast<size_t>(y) * w + x;
      int e = gray[k] * 16 + err[k];
      white[k] = e >= 128 * 16;
      int q = e - (white[k] ? 255 * 16 : 0);
      add(x + dir, y, (q * 7) >> 4);
      add(x - dir, y + 1, (q * 3) >> 4);
      add(x, y + 1, (q * 5) >> 4);
      add(x + dir, y + 1, q >> 4);
    }
  }
  return white;
}

TEST(Dither, ErrorDiffusionMatchesTheTextbookForAnyWidth) {
  // Widths around the byte boundaries, so that rows ending inside a byte are
  // packed right in both directions of the serpentine.
  for (int w : {1, 2, 7, 8, 9, 15, 16, 17, 31, 45}) {
    const int h = 9;
    Picture p = Flat(w, h, 0);
    std::vector<int> gray(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* px = &p.rgb[(static_cast<size_t>(y) * w + x) * 3];
        px[0] = static_cast<uint8_t>((x * 37 + y * 11) % 256);
        px[1] = static_cast<uint8_t>((x * 13 + y * 59 + 40) % 256);
        px[2] = static_cast<uint8_t>((x * 5 + y * 3) % 256);
        gray[static_cast<size_t>(y) * w + x] = (5 * px[0] + 9 * px[1] + 2 * px[2]) >> 4;
      }
    std::vector<int> want = PlainDiffusion(gray, w, h);
    win16::Dib d = DitherPicture(p, w, h, Dither::FloydSteinberg);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        ASSERT_EQ((d.row(y)[x / 8] >> (7 - x % 8)) & 1, want[static_cast<size_t>(y) * w + x])
            << "width " << w << " at " << x << "," << y;
      // Padding bits past the row's end stay clear.
      if (w % 8) {
        EXPECT_EQ(d.row(y)[w / 8] & (0xFF >> (w % 8)), 0) << "width " << w << " row " << y;
      }
    }
  }
}

}  // namespace
}  // namespace lumeric::import
