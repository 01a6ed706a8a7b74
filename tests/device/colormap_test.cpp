// Colours to pens, gray levels of brushes, the halftone patterns.
#include "vector/colormap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "driver/pdevice.h"
#include "vector/halftone.h"

namespace lumeric {
namespace {

using win16::RGB;

struct PenDevice {
  PDEVICE dev{};
  PenDevice() {
    dev.wMarker = kDeviceMarker;
    std::memcpy(dev.rgPenColor, kPenColors, sizeof dev.rgPenColor);
    dev.nPens = kNumPens;
    dev.rgbLastColor = 0xFFFFFFFF;
  }
};

TEST(ColorToPen, Examples) {
  struct Case {
    win16::COLORREF c;
    int16_t pen;
  };
  const Case cases[] = {
      {RGB(255, 255, 255), kPenBlack}, {RGB(0, 0, 0), kPenBlack},       {RGB(128, 128, 128), kPenBlack},
      {RGB(1, 1, 1), kPenBlack},       {RGB(254, 254, 254), kPenBlack}, {RGB(255, 0, 0), kPenRed},
      {RGB(255, 128, 128), kPenRed},   {RGB(255, 165, 0), kPenOrange},  {RGB(200, 100, 0), kPenOrange},
      {RGB(128, 0, 128), kPenMagenta}, {RGB(0, 0, 128), kPenBlue},      {RGB(100, 200, 50), kPenGreen},
      {RGB(255, 255, 0), kPenYellow},  {RGB(128, 255, 255), kPenCyan},  {RGB(255, 102, 0), kPenOrange},
      {RGB(5, 5, 130), kPenBlack},  // as near Blue: the lower pen wins the tie
  };
  ASSERT_EQ(TintDistance(RGB(5, 5, 130), kPenColors[kPenBlack]), TintDistance(RGB(5, 5, 130), kPenColors[kPenBlue]));
  for (const Case& c : cases) {
    PenDevice d;
    EXPECT_EQ(ColorToPen(&d.dev, c.c), c.pen) << std::hex << c.c;
    EXPECT_EQ(d.dev.rgbLastColor, c.c);
    EXPECT_EQ(d.dev.iLastPen, c.pen);
  }
}

TEST(ColorToPen, AnswersRepeatedColourFromTheCache) {
  PenDevice d;
  d.dev.rgbLastColor = RGB(255, 0, 0);
  d.dev.iLastPen = kPenCyan;  // a stale answer shows the search was skipped
  EXPECT_EQ(ColorToPen(&d.dev, RGB(255, 0, 0)), kPenCyan);
  EXPECT_EQ(ColorToPen(&d.dev, RGB(0, 0, 255)), kPenBlue);
  EXPECT_EQ(d.dev.rgbLastColor, RGB(0, 0, 255));
}

TEST(ColorToPen, OnlyTheDevicePensAreSearched) {
  PenDevice d;
  d.dev.nPens = 2;  // Black and Red
  EXPECT_EQ(ColorToPen(&d.dev, RGB(0, 0, 255)), kPenBlack);
}

TEST(TintDistance, ZeroForTintsOfThePen) {
  EXPECT_EQ(TintDistance(RGB(255, 128, 128), RGB(255, 0, 0)), 0);
  EXPECT_EQ(TintDistance(RGB(255, 255, 255), RGB(0, 0, 0)), 0);
  EXPECT_EQ(TintDistance(RGB(90, 90, 90), RGB(0, 0, 0)), 0);
  // Orange's green half-way to white: s = 127, 127 * 102 / 255 = 50, + 128.
  EXPECT_EQ(TintDistance(RGB(255, 178, 128), RGB(255, 102, 0)), 0);
  // (255, 165, 0) against Orange: green is 63 off, 63^2 >> 3 = 496.
  EXPECT_EQ(TintDistance(RGB(255, 165, 0), RGB(255, 102, 0)), 496);
  // Against Yellow: green 90 short, 8100 >> 3 = 1012.
  EXPECT_EQ(TintDistance(RGB(255, 165, 0), RGB(255, 255, 0)), 1012);
  // Far colours keep only the low 16 bits: pure blue against yellow is
  // 3 x 255^2 >> 3 = 24384.
  EXPECT_EQ(TintDistance(RGB(0, 0, 255), RGB(255, 255, 0)), 24384);
}

TEST(WhiteLevel, SmallestChannel) {
  EXPECT_EQ(WhiteLevel(RGB(255, 128, 129)), 128);
  EXPECT_EQ(WhiteLevel(RGB(3, 200, 100)), 3);
  EXPECT_EQ(WhiteLevel(0x12FFFFFF), 255);  // the top byte is no colour
}

TEST(GrayOfBrush, Levels) {
  PenDevice d;
  struct Case {
    win16::COLORREF c;
    int16_t pen;
    uint8_t gray;
  };
  const Case cases[] = {
      {RGB(255, 128, 128), kPenRed, 128},     // white beyond the pen: 128 of 255
      {RGB(255, 0, 0), kPenRed, 0},           // the pen's own colour
      {RGB(255, 255, 255), kPenRed, 255},
      {RGB(255, 178, 128), kPenOrange, 128},
      {RGB(100, 100, 100), kPenBlack, 100},   // black pen: (R + 2G + B) / 4
      {RGB(255, 0, 0), kPenBlack, 63},
      {RGB(0, 255, 0), kPenBlack, 127},
      {RGB(255, 255, 255), kPenBlack, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(GrayOfBrush(&d.dev, c.c, c.pen), c.gray) << std::hex << c.c;
}

TEST(GrayOfBrush, WhitePenColourGivesFullColour) {
  PenDevice d;
  d.dev.rgPenColor[3] = RGB(255, 255, 255);
  EXPECT_EQ(GrayOfBrush(&d.dev, RGB(255, 255, 255), 3), 0);
}

// The dither order as cell numbers, row by row: the oracle for the patterns.
constexpr int kCell[8][8] = {
    {7, 11, 41, 59, 57, 53, 23, 5},   {27, 31, 35, 39, 37, 33, 29, 25}, {50, 46, 20, 14, 12, 16, 42, 48},
    {60, 54, 18, 0, 2, 8, 44, 62},    {56, 52, 22, 4, 6, 10, 40, 58},   {36, 32, 28, 24, 26, 30, 34, 38},
    {13, 17, 43, 49, 51, 47, 21, 15}, {3, 9, 45, 63, 61, 55, 19, 1},
};

// Pixel (row, col) of a pattern with n white cells, unshifted: white when
// its cell is numbered above 63 - n.
bool WhiteCell(int n, int row, int col) { return kCell[row][col] > 63 - n; }

bool PatternBit(const uint8_t p[16], int row, int col) { return (p[2 * row] >> (7 - col)) & 1; }

TEST(Halftone, DitherTableBytes) {
  EXPECT_EQ(kDitherOrder[0], 3 * 16 + 3 * 2);   // cell 0: row 3, column 3
  EXPECT_EQ(kDitherOrder[1], 7 * 16 + 7 * 2);   // row 7, column 7
  EXPECT_EQ(kDitherOrder[7], 0);                // row 0, column 0
  EXPECT_EQ(kDitherOrder[63], 3 * 16 + 7 * 2);  // row 7, column 3
  bool seen[128] = {};
  for (uint8_t b : kDitherOrder) {
    EXPECT_FALSE(seen[b]) << int(b);
    seen[b] = true;
  }
}

TEST(Halftone, WhiteCellCountFollowsTheGray) {
  struct Case {
    int16_t gray;
    int whiteCells;
  };
  const Case cases[] = {
      {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 2}, {128, 32}, {250, 62}, {251, 64}, {252, 64}, {254, 64}, {255, 64},
  };
  for (const Case& c : cases) {
    uint8_t p[16];
    MakeHalftoneBrush(p, c.gray, 0, 0);
    int white = 0;
    for (int r = 0; r < 8; ++r)
      for (int col = 0; col < 8; ++col) {
        white += PatternBit(p, r, col);
        EXPECT_EQ(PatternBit(p, r, col), WhiteCell(c.whiteCells, r, col)) << c.gray << " " << r << "," << col;
      }
    EXPECT_EQ(white, c.whiteCells) << c.gray;
    const uint8_t pad = c.whiteCells < 32 ? 0x00 : 0xFF;
    for (int r = 0; r < 8; ++r) EXPECT_EQ(p[2 * r + 1], pad) << c.gray;
  }
}

TEST(Halftone, PinkAtThirtyTwoWhiteCells) {
  // Gray 128 (pink on the red pen): cells 0..31 black, 32..63 white. Row 0
  // holds cells 7 11 41 59 57 53 23 5: two black, four white, two black.
  uint8_t p[16];
  MakeHalftoneBrush(p, 128, 0, 0);
  const uint8_t rows[8] = {0x3C, 0x3C, 0xC3, 0xC3, 0xC3, 0xC3, 0x3C, 0x3C};
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(p[2 * r], rows[r]) << r;
    EXPECT_EQ(p[2 * r + 1], 0xFF) << r;
  }
}

TEST(Halftone, BrushOriginShifts) {
  struct Case {
    int16_t x, y;
  };
  const Case cases[] = {{0, 0}, {3, 0}, {0, 2}, {5, 7}, {8, 16}, {11, 10}, {-1, -2}};
  const int16_t gray = 100;  // n = 2 * (104 * 32 / 255) = 26
  for (const Case& c : cases) {
    uint8_t p[16];
    MakeHalftoneBrush(p, gray, c.x, c.y);
    const int sx = c.x & 7, sy = c.y & 7;
    for (int r = 0; r < 8; ++r)
      for (int col = 0; col < 8; ++col)
        EXPECT_EQ(PatternBit(p, r, col), WhiteCell(26, (r - sy + 8) % 8, (col - sx + 8) % 8))
            << "origin " << c.x << "," << c.y << " at " << r << "," << col;
  }
}

TEST(Halftone, RowsMoveDownCyclically) {
  uint8_t base[16], moved[16];
  MakeHalftoneBrush(base, 60, 0, 0);
  MakeHalftoneBrush(moved, 60, 0, 2);
  // The last two rows become the first two; none lost or repeated.
  for (int r = 0; r < 8; ++r) EXPECT_EQ(moved[2 * ((r + 2) % 8)], base[2 * r]) << r;
}

}  // namespace
}  // namespace lumeric
