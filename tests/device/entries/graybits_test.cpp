// True-colour DIBs set into 8-bit memory bitmaps become grays in the driver;
// every other transfer goes to the DIB engine.
#include "raster/graybits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fake_dibeng.h"
#include "platform/kernel/globalmem.h"
#include "support/device_fixture.h"

namespace lumeric {
namespace {

using fake::engine;

// An 8-bit memory bitmap as the engine lays one out: the 48-byte header, the
// rows right after it in the same block. Rows are padded with 0xEE.
class MemoryBitmap {
 public:
  MemoryBitmap(int16_t width, int16_t height, uint8_t bits = 8) {
    const uint16_t widthBytes = static_cast<uint16_t>((width * bits / 8 + 3) & ~3);
    h_ = win16::GlobalAlloc(win16::GMEM_MOVEABLE, sizeof(win16::DIBENGINE) + uint32_t{widthBytes} * height);
    de_ = static_cast<win16::DIBENGINE*>(win16::GlobalLock(h_));
    *de_ = win16::DIBENGINE{};
    de_->deType = win16::kDibEngineType;
    de_->deWidth = width;
    de_->deHeight = height;
    de_->deWidthBytes = widthBytes;
    de_->dePlanes = 1;
    de_->deBitsPixel = bits;
    de_->deBitsSelector = h_;
    de_->deBitsOffset = sizeof(win16::DIBENGINE);
    std::memset(Row(0), 0xEE, size_t{widthBytes} * height);
  }
  ~MemoryBitmap() {
    win16::GlobalUnlock(h_);
    win16::GlobalFree(h_);
  }
  win16::DIBENGINE* de() { return de_; }
  uint8_t* Row(int r) { return reinterpret_cast<uint8_t*>(de_) + 48 + r * de_->deWidthBytes; }

 private:
  win16::HGLOBAL h_;
  win16::DIBENGINE* de_;
};

struct Dib24 {
  win16::BITMAPINFO info{};
  std::vector<uint8_t> bits;
  int stride;
  Dib24(int32_t width, int32_t height) {
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    stride = (width * 3 + 3) & ~3;
    bits.assign(static_cast<size_t>(stride) * (height < 0 ? -height : height), 0);
  }
  void Set(int row, int x, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = bits.data() + row * stride + x * 3;
    p[0] = b, p[1] = g, p[2] = r;
  }
};

class GrayBits : public ::testing::Test {
 protected:
  void SetUp() override { engine().Reset(); }
};

TEST_F(GrayBits, ReferenceColours) {
  // White, black, red, green, blue: (2b + 9g + 5r) >> 4.
  MemoryBitmap bm(5, 2);
  Dib24 dib(5, 2);
  for (int row = 0; row < 2; ++row) {
    dib.Set(row, 0, 255, 255, 255);
    dib.Set(row, 1, 0, 0, 0);
    dib.Set(row, 2, 255, 0, 0);
    dib.Set(row, 3, 0, 255, 0);
    dib.Set(row, 4, 0, 0, 255);
  }
  EXPECT_EQ(DEVICEBITMAPBITS(bm.de(), 0, 0, 2, dib.bits.data(), &dib.info, nullptr, nullptr), 2);
  EXPECT_TRUE(engine().calls.empty());
  const uint8_t expected[8] = {255, 0, 79, 143, 31, 0xEE, 0xEE, 0xEE};
  for (int row = 0; row < 2; ++row) EXPECT_EQ(0, std::memcmp(bm.Row(row), expected, 8)) << row;
}

TEST_F(GrayBits, RowsFollowTheDibStride) {
  // Width 5: (5 + 1) * 3 = 18 with the two low bits cleared, 16 bytes a row.
  EXPECT_EQ(Dib24(5, 1).stride, 16);
  MemoryBitmap bm(5, 3);
  Dib24 dib(5, 3);
  for (int row = 0; row < 3; ++row) dib.Set(row, 0, 0, static_cast<uint8_t>(16 * (row + 1)), 0);
  ASSERT_EQ(TrueToGray(bm.de(), 0, 3, dib.bits.data(), &dib.info), 3);
  // Green 16, 32, 48 weigh 9/16: 9, 18, 27. Memory row r holds scan r.
  EXPECT_EQ(bm.Row(0)[0], 9);
  EXPECT_EQ(bm.Row(1)[0], 18);
  EXPECT_EQ(bm.Row(2)[0], 27);
}

TEST_F(GrayBits, PartialTransferLandsOnItsScans) {
  // Scans 1 and 2 of a 4-row picture into a 4-row bitmap: the bits start
  // with scan 1.
  MemoryBitmap bm(4, 4);
  Dib24 dib(4, 4);
  dib.Set(0, 0, 255, 255, 255);
  dib.Set(1, 0, 0, 0, 0);
  EXPECT_EQ(TrueToGray(bm.de(), 1, 2, dib.bits.data(), &dib.info), 2);
  EXPECT_EQ(bm.Row(0)[0], 0xEE);
  EXPECT_EQ(bm.Row(1)[0], 255);
  EXPECT_EQ(bm.Row(2)[0], 0);
  EXPECT_EQ(bm.Row(3)[0], 0xEE);
}

TEST_F(GrayBits, PictureTopMeetsTheBitmapTop) {
  // A 2-row picture in a 4-row bitmap fills its top two rows: bottom-up
  // memory rows 2 and 3. Of a 6-row picture, scans 2 and up reach the bitmap.
  MemoryBitmap bm(4, 4);
  Dib24 low(4, 2), tall(4, 6);
  low.Set(0, 0, 255, 255, 255);
  low.Set(1, 0, 0, 0, 0);
  EXPECT_EQ(TrueToGray(bm.de(), 0, 2, low.bits.data(), &low.info), 2);
  EXPECT_EQ(bm.Row(0)[0], 0xEE);
  EXPECT_EQ(bm.Row(1)[0], 0xEE);
  EXPECT_EQ(bm.Row(2)[0], 255);
  EXPECT_EQ(bm.Row(3)[0], 0);
  MemoryBitmap bm2(4, 4);
  for (int row = 0; row < 6; ++row) tall.Set(row, 0, 0, static_cast<uint8_t>(16 * row), 0);
  // Scans 0 and 1 fall below the bitmap: two rows converted, two counted.
  EXPECT_EQ(TrueToGray(bm2.de(), 0, 4, tall.bits.data(), &tall.info), 2);
  EXPECT_EQ(bm2.Row(0)[0], 9 * 32 >> 4);  // scan 2
  EXPECT_EQ(bm2.Row(1)[0], 9 * 48 >> 4);  // scan 3
  EXPECT_EQ(bm2.Row(2)[0], 0xEE);         // scans 4 and 5 were not asked for
  EXPECT_EQ(bm2.Row(3)[0], 0xEE);
}

TEST_F(GrayBits, ClippedToTheSurface) {
  // A DIB wider than the bitmap converts deWidth pixels a row; scans past
  // the bitmap's height are not converted.
  MemoryBitmap bm(3, 3);
  Dib24 dib(7, 3);
  for (int row = 0; row < 3; ++row)
    for (int x = 0; x < 7; ++x) dib.Set(row, x, 255, 255, 255);
  EXPECT_EQ(TrueToGray(bm.de(), 1, 5, dib.bits.data(), &dib.info), 2);
  const uint8_t first[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  const uint8_t converted[4] = {255, 255, 255, 0xEE};
  EXPECT_EQ(0, std::memcmp(bm.Row(0), first, 4));
  EXPECT_EQ(0, std::memcmp(bm.Row(1), converted, 4));
  EXPECT_EQ(0, std::memcmp(bm.Row(2), converted, 4));
}

TEST_F(GrayBits, PiecesGiveTheSurfaceOfOneTransfer) {
  // Pictures shorter than, as tall as and taller than the bitmap, sent whole
  // and in pieces: the same rows end up converted, and each result counts
  // the rows that piece converted.
  constexpr int16_t kHeight = 5;
  std::mt19937 rng(20);
  for (int16_t tall : {2, 5, 9}) {
    Dib24 dib(3, tall);
    // Gray row r + 1 (r = g = b weigh 16/16), never the fill.
    for (int row = 0; row < tall; ++row)
      for (int x = 0; x < 3; ++x) dib.Set(row, x, row + 1, row + 1, row + 1);
    // Row by row, whole, all but the last row, then seeded random splits.
    std::vector<std::vector<int16_t>> splits{std::vector<int16_t>(tall, 1), {tall}, {static_cast<int16_t>(tall - 1), 1}};
    for (int n = 0; n < 6; ++n) {
      std::vector<int16_t> split;
      for (int left = tall; left > 0;) {
        const int16_t piece = static_cast<int16_t>(std::uniform_int_distribution<int>(1, left)(rng));
        split.push_back(piece);
        left -= piece;
      }
      splits.push_back(split);
    }
    MemoryBitmap whole(3, kHeight);
    const int16_t wholeRows = TrueToGray(whole.de(), 0, tall, dib.bits.data(), &dib.info);
    auto converted = [](MemoryBitmap& bm) {
      int rows = 0;
      for (int r = 0; r < kHeight; ++r) rows += bm.Row(r)[0] != 0xEE;
      return rows;
    };
    EXPECT_EQ(wholeRows, std::min(tall, kHeight)) << tall;
    EXPECT_EQ(converted(whole), wholeRows) << tall;
    for (const auto& split : splits) {
      MemoryBitmap pieces(3, kHeight);
      std::string label = "picture " + std::to_string(tall) + ", pieces";
      int16_t s = 0;
      for (int16_t piece : split) {
        label += " " + std::to_string(piece);
        const int before = converted(pieces);
        const int16_t n = TrueToGray(pieces.de(), s, piece, dib.bits.data() + s * dib.stride, &dib.info);
        EXPECT_EQ(n, converted(pieces) - before) << label;
        s = static_cast<int16_t>(s + piece);
      }
      EXPECT_EQ(0, std::memcmp(pieces.Row(0), whole.Row(0), size_t{whole.de()->deWidthBytes} * kHeight)) << label;
    }
  }
}

TEST_F(GrayBits, RefusedArguments) {
  MemoryBitmap bm(4, 3);
  Dib24 dib(4, 3);
  // The first scan at or past the height, no scans, negative values, and a
  // range whose end wraps past 32767.
  const int16_t cases[][2] = {{3, 1}, {4, 1}, {0, 0}, {-1, 1}, {0, -2}, {2, 32767}};
  for (const auto& c : cases)
    EXPECT_EQ(TrueToGray(bm.de(), c[0], c[1], dib.bits.data(), &dib.info), 0) << c[0] << "," << c[1];
  EXPECT_EQ(TrueToGray(nullptr, 0, 1, dib.bits.data(), &dib.info), 0);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(bm.Row(r)[0], 0xEE);
}

TEST_F(GrayBits, OtherTransfersGoToTheEngine) {
  MemoryBitmap bm(4, 4), bm4(4, 4, 4);
  Dib24 dib(4, 4), topDown(4, -4), eight(4, 4);
  eight.info.bmiHeader.biBitCount = 8;
  // Bits kept apart from the header, as the band surface's are.
  MemoryBitmap apart(4, 4);
  apart.de()->deBitsSelector = static_cast<win16::HGLOBAL>(apart.de()->deBitsSelector + 4);
  test::DeviceFixture fx({.allocateSurface = true});
  struct Case {
    void* bitmap;
    int16_t get;
    Dib24* dib;
    const char* why;
  };
  const Case cases[] = {
      {bm.de(), 0, &topDown, "top-down DIB"}, {bm.de(), 0, &eight, "8-bit DIB"},
      {bm.de(), 1, &dib, "a get"},            {bm4.de(), 0, &dib, "4-bit bitmap"},
      {apart.de(), 0, &dib, "bits elsewhere"}, {fx.dev(), 0, &dib, "the band surface"},
  };
  for (const Case& c : cases) {
    engine().Reset();
    EXPECT_EQ(DEVICEBITMAPBITS(c.bitmap, c.get, 1, 2, c.dib->bits.data(), &c.dib->info, nullptr, nullptr), 33)
        << c.why;
    const auto calls = engine().Of(win16::kDibDibBlt);
    ASSERT_EQ(calls.size(), 1u) << c.why;
    EXPECT_EQ(calls[0].dst, c.bitmap == fx.dev() ? fx->lpDibEngine : c.bitmap) << c.why;
    EXPECT_EQ(calls[0].x, c.get);
    EXPECT_EQ(calls[0].y, 1);
    EXPECT_EQ(calls[0].count, 2);
    EXPECT_EQ(calls[0].extra, 0u);
  }
  for (int r = 0; r < 4; ++r) EXPECT_EQ(bm.Row(r)[0], 0xEE);
  engine().Reset();
  EXPECT_EQ(DEVICEBITMAPBITS(bm.de(), 0, 0, 1, nullptr, &dib.info, nullptr, nullptr), 33);
  EXPECT_EQ(DEVICEBITMAPBITS(nullptr, 0, 0, 1, dib.bits.data(), &dib.info, nullptr, nullptr), 33);
  EXPECT_EQ(engine().Of(win16::kDibDibBlt).size(), 2u);
}

TEST_F(GrayBits, RowAddressRoundsTheStride) {
  MemoryBitmap bm(5, 3);
  bm.de()->deWidthBytes = 5;  // rows step by 8
  auto* base = reinterpret_cast<uint8_t*>(bm.de());
  EXPECT_EQ(RowAddress(bm.de(), 0), base + 48);
  EXPECT_EQ(RowAddress(bm.de(), 2), base + 48 + 16);
}

}  // namespace
}  // namespace lumeric
