#include <gtest/gtest.h>

#include <random>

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


// The whole of DitherPicture written plainly, one device pixel at a time:
// the nearest source pixel to its centre, its gray, then the method.
std::vector<int> PlainDither(const Picture& p, int w, int h, Dither method) {
  std::vector<int> gray(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sx = std::min(p.width - 1, static_cast<int>((2 * int64_t{x} + 1) * p.width / (2 * int64_t{w})));
      int sy = std::min(p.height - 1, static_cast<int>((2 * int64_t{y} + 1) * p.height / (2 * int64_t{h})));
      const uint8_t* px = &p.rgb[(static_cast<size_t>(sy) * p.width + sx) * 3];
      gray[static_cast<size_t>(y) * w + x] = (5 * px[0] + 9 * px[1] + 2 * px[2]) >> 4;
    }
  if (method == Dither::FloydSteinberg) return PlainDiffusion(gray, w, h);
  // The 8x8 Bayer matrix by doubling [[0, 2], [3, 1]]: each doubling puts
  // the smaller matrix times 4 into the four quarters, plus the 2x2 matrix.
  std::vector<int> bayer{0};
  for (int n = 1; n < 8; n *= 2) {
    std::vector<int> next(static_cast<size_t>(4 * n * n));
    const int two[2][2] = {{0, 2}, {3, 1}};
    for (int y = 0; y < 2 * n; ++y)
      for (int x = 0; x < 2 * n; ++x) next[static_cast<size_t>(y) * 2 * n + x] = 4 * bayer[static_cast<size_t>(y % n) * n + x % n] + two[y / n][x / n];
    bayer = std::move(next);
  }
  std::vector<int> white(gray.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int g = gray[static_cast<size_t>(y) * w + x];
      white[static_cast<size_t>(y) * w + x] =
          method == Dither::Threshold ? g >= 128 : (g == 255 || g * 64 / 256 > bayer[static_cast<size_t>(y % 8) * 8 + x % 8]);
    }
  return white;
}

TEST(Dither, ScaledPicturesMatchThePlainVersion) {
  // Random pictures (noise, and smooth ramps with noise, which dither into
  // long runs of both kinds), enlarged, reduced, and kept, at widths
  // around the byte and 16-pixel steps, by every method.
  struct Size {
    int sw, sh, w, h;
  } sizes[] = {{1, 1, 1, 1},     {3, 2, 1, 1},    {5, 4, 13, 9},    {7, 3, 16, 5},   {20, 10, 17, 12},
               {40, 30, 31, 23}, {9, 9, 33, 40},  {100, 7, 47, 6},  {16, 16, 64, 3}, {33, 20, 65, 21},
               {64, 48, 129, 97}, {300, 2, 200, 3}, {2, 300, 3, 200}, {50, 50, 50, 50}};
  std::mt19937 rng(6);
  for (const Size& sz : sizes)
    for (bool smooth : {false, true}) {
      Picture p = Flat(sz.sw, sz.sh, 0);
      for (int y = 0; y < sz.sh; ++y)
        for (int x = 0; x < sz.sw; ++x)
          for (int c = 0; c < 3; ++c) {
            int v = smooth ? (x * 255 / std::max(1, sz.sw - 1) + static_cast<int>(rng() % 9) - 4) : static_cast<int>(rng() % 256);
            p.rgb[(static_cast<size_t>(y) * sz.sw + x) * 3 + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
          }
      for (Dither method : {Dither::FloydSteinberg, Dither::Ordered, Dither::Threshold}) {
        std::vector<int> want = PlainDither(p, sz.w, sz.h, method);
        win16::Dib d = DitherPicture(p, sz.w, sz.h, method);
        ASSERT_EQ(d.width(), sz.w);
        ASSERT_EQ(d.height(), sz.h);
        int wrong = 0;
        for (int y = 0; y < sz.h; ++y) {
          for (int x = 0; x < sz.w; ++x)
            wrong += ((d.row(y)[x / 8] >> (7 - x % 8)) & 1) != want[static_cast<size_t>(y) * sz.w + x];
          if (sz.w % 8) wrong += (d.row(y)[sz.w / 8] & (0xFF >> (sz.w % 8))) != 0;  // padding stays clear
        }
        EXPECT_EQ(wrong, 0) << sz.sw << "x" << sz.sh << " -> " << sz.w << "x" << sz.h << (smooth ? " smooth" : " noise")
                            << " method " << int(method);
      }
    }
}

// The error-diffusion kernels as they are published: the weights around the
// pixel (marked -1, the ones before it and above are 0) over a divisor.
struct PublishedKernel {
  const char* name;
  Dither method;
  int divisor;
  int weights[3][5];  // rows: this one and the two below; columns -2..2
};
const PublishedKernel kKernels[] = {
    {"Jarvis-Judice-Ninke", Dither::JarvisJudiceNinke, 48, {{0, 0, -1, 7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}}},
    {"Stucki", Dither::Stucki, 42, {{0, 0, -1, 8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}}},
    {"Atkinson", Dither::Atkinson, 8, {{0, 0, -1, 1, 1}, {0, 1, 1, 1, 0}, {0, 0, 1, 0, 0}}},
    {"Sierra", Dither::Sierra, 32, {{0, 0, -1, 5, 3}, {2, 4, 5, 4, 2}, {0, 2, 3, 2, 0}}},
};

// Diffusion by a published kernel written plainly: serpentine rows (the
// kernel mirrored on the rows that run right to left), values and errors in
// 1/divisor of a gray level, each share rounded towards minus infinity,
// white from 128 up.
std::vector<int> PlainKernelDiffusion(const PublishedKernel& k, const std::vector<int>& gray, int w, int h) {
  std::vector<long> err(static_cast<size_t>(w) * h, 0);
  std::vector<int> white(gray.size(), 0);
  auto floorDiv = [](long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  for (int y = 0; y < h; ++y) {
    int dir = y % 2 == 0 ? 1 : -1;
    for (int i = 0; i < w; ++i) {
      int x = dir > 0 ? i : w - 1 - i;
      size_t at = static_cast<size_t>(y) * w + x;
      long v = long{gray[at]} * k.divisor + err[at];
      white[at] = v >= 128L * k.divisor;
      long q = v - (white[at] ? 255L * k.divisor : 0);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) {
          int wt = k.weights[r][c];
          int tx = x + (c - 2) * dir, ty = y + r;
          if (wt <= 0 || tx < 0 || tx >= w || ty >= h) continue;
          err[static_cast<size_t>(ty) * w + tx] += floorDiv(q * wt, k.divisor);
        }
    }
  }
  return white;
}

TEST(Dither, EachKernelSpreadsItsPublishedWeights) {
  // Noise and ramps at widths around the byte steps: one weight or divisor
  // wrong, or the kernel not mirrored on the rows back, and dots differ.
  std::mt19937 rng(9);
  for (const PublishedKernel& k : kKernels)
    for (int w : {1, 2, 3, 8, 13, 31, 64}) {
      const int h = 11;
      Picture p = Flat(w, h, 0);
      std::vector<int> gray(static_cast<size_t>(w) * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          int v = (y % 3 == 0) ? static_cast<int>(rng() % 256) : (x * 255 / std::max(1, w - 1) + y * 7) % 256;
          for (int c = 0; c < 3; ++c) p.rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(v);
          gray[static_cast<size_t>(y) * w + x] = v;  // 5 + 9 + 2 of one level is that level
        }
      std::vector<int> want = PlainKernelDiffusion(k, gray, w, h);
      win16::Dib d = DitherPicture(p, w, h, k.method);
      int wrong = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) wrong += ((d.row(y)[x / 8] >> (7 - x % 8)) & 1) != want[static_cast<size_t>(y) * w + x];
        if (w % 8) wrong += (d.row(y)[w / 8] & (0xFF >> (w % 8))) != 0;
      }
      EXPECT_EQ(wrong, 0) << k.name << " width " << w;
    }
}

TEST(Dither, EachKernelKeepsAFlatGray) {
  // The share of white dots is the gray's lightness. Atkinson's, which
  // spreads three quarters of the error, gives up the darkest and lightest
  // tones for crisper ones: it is held to the middle ones.
  for (const PublishedKernel& k : kKernels)
    for (uint8_t g : {40, 100, 128, 160, 200}) {
      const bool atkinson = k.method == Dither::Atkinson;
      if (atkinson && (g < 100 || g > 160)) continue;
      win16::Dib d = DitherPicture(Flat(60, 60, g), 120, 120, k.method);
      EXPECT_NEAR(WhiteShare(d), g / 255.0, atkinson ? 0.05 : 0.015) << k.name << " gray " << int(g);
    }
}

TEST(Dither, ToneChangesTheGrayBeforeItIsDithered) {
  // Brightness adds to the lightness, contrast stretches it about the middle
  // by (1 + c) / (1 - c), gamma raises it to 1 / gamma; clipped to 0..1.
  const struct {
    Tone tone;
    int in, out;
  } cases[] = {
      {{1, 0, 0}, 77, 77},        {{2, 0, 0}, 64, 128},      {{0.5, 0, 0}, 128, 64},
      {{1, 0.2, 0}, 100, 151},    {{1, -0.5, 0}, 100, 0},    {{1, 0, 0.5}, 100, 45},
      {{1, 0, 0.5}, 200, 255},    {{1, 0, -0.5}, 0, 85},     {{2, 0.1, 0.2}, 100, 169},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.tone.Table()[c.in], c.out) << "gamma " << c.tone.gamma << " brightness " << c.tone.brightness
                                           << " contrast " << c.tone.contrast << " at " << c.in;
    // The dots follow: a flat gray dithered is its adjusted gray's share.
    for (Dither m : {Dither::FloydSteinberg, Dither::Stucki}) {
      win16::Dib d = DitherPicture(Flat(40, 40, static_cast<uint8_t>(c.in)), 100, 100, m, c.tone);
      EXPECT_NEAR(WhiteShare(d), c.out / 255.0, 0.015) << "method " << int(m) << " at " << c.in;
    }
  }
}

TEST(Dither, GrayLevelsKeepTheTonesTheirPowersBurn) {
  // On a gray surface each pixel is a gray level, 255 - 17 * level, and what
  // the levels' powers burn (255 burns black) averages to the picture's gray,
  // whatever the table; the ordered and threshold methods take the level
  // that burns nearest. Inverted, the surface's gray is 17 * level and the
  // power follows the picture's lightness.
  const GrayPowers linear = {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255};
  const GrayPowers tables[] = {kDefaultGrayPowers, linear};
  for (const GrayPowers& powers : tables)
    for (bool inverted : {false, true})
      for (Dither m : {Dither::FloydSteinberg, Dither::JarvisJudiceNinke, Dither::Atkinson, Dither::Threshold})
        for (uint8_t g : {30, 100, 180, 240}) {
          SCOPED_TRACE("method " + std::to_string(int(m)) + " gray " + std::to_string(g) + (inverted ? " inverted" : ""));
          Picture p = Flat(30, 30, g);
          win16::Dib d = win16::Dib::Make(90, 90, 8);
          ToneInto(DitherSource::Whole(p), m, {}, powers, inverted, d);
          double burnt = 0;
          int bad = 0;
          for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 90; ++x) {
              int v = d.row(y)[x], level = inverted ? v / 17 : (255 - v) / 17;
              bad += v % 17 != 0;
              burnt += inverted ? powers[level] : 255 - powers[level];
            }
          ASSERT_EQ(bad, 0) << "not a gray level";
          burnt /= 90 * 90;
          if (m == Dither::Threshold) {
            auto burn = [&](int l) { return inverted ? powers[l] : 255 - powers[l]; };
            int nearest = 0;
            for (int l = 1; l < 16; ++l)
              if (std::abs(burn(l) - g) < std::abs(burn(nearest) - g)) nearest = l;
            EXPECT_EQ(burnt, burn(nearest));
          } else {
            EXPECT_NEAR(burnt, g, m == Dither::Atkinson ? 12 : 2);
          }
        }
}

}  // namespace
}  // namespace lumeric::import
