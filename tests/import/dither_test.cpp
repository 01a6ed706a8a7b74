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

}  // namespace
}  // namespace lumeric::import
