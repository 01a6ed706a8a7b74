// Byte-level row operations: pixel reversal, trimming, run finding,
// inversion, and the taper's erosion and counting.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "raster/graybits.h"
#include "raster/rasterline.h"
#include "raster/rowbytes.h"
#include "raster_helpers.h"
#include "raster/taper.h"

namespace lumeric {
namespace {

using test::ForEachKernel;

using Bytes = std::vector<uint8_t>;

// ppb is pixels per byte: 8 for 1-bit rows, 2 for 4-bit, 1 for whole bytes. Reversal swaps the
// bytes end for end and also turns the pixels inside each byte, so at 2 per byte {0x12, 0x34}
// becomes {0x43, 0x21}, while at 1 per byte only the byte order changes.
TEST(ReverseLine, PixelOrderAtEachDepth) {
  struct Case {
    int ppb;
    Bytes in, out;
  };
  const Case cases[] = {
      {8, {0xC0, 0x00, 0x00}, {0x00, 0x00, 0x03}},
      {2, {0x12, 0x34}, {0x43, 0x21}},
      {1, {0x10, 0x20, 0x30}, {0x30, 0x20, 0x10}},
      {8, {0x01}, {0x80}},              // odd n: the middle byte turns in itself
      {8, {0x80, 0x16, 0x01}, {0x80, 0x68, 0x01}},
      {2, {0xAB, 0xCD, 0xEF}, {0xFE, 0xDC, 0xBA}},
      {8, {}, {}},
  };
  for (const auto& c : cases) {
    Bytes b = c.in;
    ReverseLine(b.data(), b.size(), c.ppb);
    EXPECT_EQ(b, c.out) << "ppb " << c.ppb;
  }
}

TEST(ReverseLine, EightPixelsReadBackwards) {
  // Pixel k of the reversed row is pixel n*8-1-k of the original.
  std::mt19937 rng(7);
  // An odd length, so byte 18 has no partner to swap with and must turn in place.
  Bytes row(37);
  for (auto& b : row) b = static_cast<uint8_t>(rng());
  Bytes rev = row;
  ReverseLine(rev.data(), rev.size(), 8);
  // The leftmost pixel is the byte's top bit: pixel 0 is bit 7 of byte 0, pixel 9 is bit 6 of byte
  // 1.
  auto pixel = [](const Bytes& r, size_t k) { return (r[k / 8] >> (7 - k % 8)) & 1; };
  for (size_t k = 0; k < row.size() * 8; ++k) ASSERT_EQ(pixel(rev, k), pixel(row, row.size() * 8 - 1 - k)) << k;
}


TEST(ReverseLine, BlocksFromBothEndsMatchPixelByPixelReversal) {
  // Every length up to a few vector blocks from each end, at every depth,
  // plain and with the bytes complemented on the way.
  std::mt19937 rng(11);
  ForEachKernel([&](const char* kernel) {
    for (int ppb : {1, 2, 8}) {
      const int bits = 8 / ppb;
      // Lengths start at 0 and take in odd and even values, so the empty row and the unpaired
      // middle byte are checked at every depth.
      for (size_t n = 0; n <= 300; ++n) {
        Bytes row(n);
        for (auto& b : row) b = static_cast<uint8_t>(rng());
        Bytes want(n, 0);
        for (size_t k = 0; k < n * ppb; ++k) {
          // Pixel k of the result is pixel n*ppb-1-k of the row.
          const size_t from = n * ppb - 1 - k;
          // Pixels are numbered from the high end of the byte. With ppb 2 and n 2, k = 0 gives
          // from = 3: row[1] shifted by 8 - 4 * 2 = 0 and masked with 15, the last byte's low
          // nibble. The next line puts it in the high nibble of want[0].
          const int v = (row[from / ppb] >> (8 - bits * (from % ppb + 1))) & ((1 << bits) - 1);
          want[k / ppb] |= static_cast<uint8_t>(v << (8 - bits * (k % ppb + 1)));
        }
        // The flip is XORed into every byte. Complementing does not depend on pixel order, so one
        // reversed row serves both flips, with the XOR applied afterwards.
        for (uint8_t flip : {0x00, 0xFF}) {
          Bytes got = row;
          ReverseLine(got.data(), n, ppb, flip);
          Bytes expect = want;
          for (auto& b : expect) b = static_cast<uint8_t>(b ^ flip);
          ASSERT_EQ(got, expect) << kernel << " ppb " << ppb << " n " << n << " flip " << int(flip);
        }
      }
    }
  });
}

TEST(TrimRow, FindsContentBetweenBlanks) {
  struct Case {
    Bytes row;
    uint8_t blank;
    size_t first, count;
  };
  // TrimRow returns a pointer to the first non-blank byte and cuts n, passed by reference, to the
  // span up to the last one. Blanks inside the span stay: 0x12, 0xFF, 0x34 counts 3. A row of
  // nothing but blanks gives count 0 with the pointer still at its start.
  const Case cases[] = {
      {{0xFF, 0x12, 0xFF, 0x34, 0xFF}, 0xFF, 1, 3},
      {Bytes(64, 0xFF), 0xFF, 0, 0},
      {Bytes(64, 0xFF), 0x00, 0, 64},
      {Bytes(64, 0x00), 0x00, 0, 0},
      {{}, 0xFF, 0, 0},
      {{0x00}, 0xFF, 0, 1},
  };
  for (const auto& c : cases) {
    Bytes r = c.row;
    size_t n = r.size();
    uint8_t* q = TrimRow(r.data(), n, c.blank);
    EXPECT_EQ(static_cast<size_t>(q - r.data()), c.first);
    EXPECT_EQ(n, c.count);
  }
  // Content at every position of rows of whole and partial words, vectors
  // and blocks, from both ends, with either blank, in both kernels.
  ForEachKernel([](const char* kernel) {
    for (size_t width : {100, 128, 129, 300, 4096}) {
      for (uint8_t blank : {0x00, 0xFF}) {
        // Only the 4096-byte rows step by 37, which keeps the run short; the narrower ones try
        // each start position.
        for (size_t a = 0; a < width; a += (width > 300 ? 37 : 1)) {
          // With b equal to a the second write below replaces the first, leaving a single content
          // byte and an expected count of 1. Offsets 63 and 64 fall either side of a 64-byte
          // distance, and width - 1 puts content on the row's last byte.
          for (size_t b : {a, a + 1, a + 63, a + 64, a + 130, width - 1}) {
            if (b >= width || b < a) continue;
            Bytes r(width, blank);
            // Content differs from the blank in a single bit, so a scan that tested only part of
            // the byte would miss it.
            r[a] = static_cast<uint8_t>(blank ^ 0x01);
            r[b] = static_cast<uint8_t>(blank ^ 0x80);
            size_t n = r.size();
            uint8_t* q = TrimRow(r.data(), n, blank);
            ASSERT_EQ(static_cast<size_t>(q - r.data()), a) << kernel << " width " << width << " b " << b;
            ASSERT_EQ(n, b - a + 1) << kernel << " width " << width << " a " << a;
          }
        }
        Bytes r(width, blank);
        size_t n = r.size();
        TrimRow(r.data(), n, blank);
        ASSERT_EQ(n, 0u) << kernel << " blank row of " << width;
      }
    }
  });
  for (size_t width : {40, 77}) {
    for (size_t a = 0; a < width; ++a) {
      for (size_t b = a; b < width; b += 3) {
        Bytes r(width, 0xFF);
        // One black pixel at the outer edge of each end byte: 0x7F is black in its leftmost pixel,
        // 0xFE in its rightmost.
        r[a] = 0x7F;
        r[b] = 0xFE;
        size_t n = r.size();
        uint8_t* q = TrimRow(r.data(), n, 0xFF);
        ASSERT_EQ(static_cast<size_t>(q - r.data()), a) << "width " << width;
        ASSERT_EQ(n, b - a + 1) << "width " << width;
      }
    }
  }
}

// The row is taken by value because FindRuns whitens the runs it reports; callers can go on using
// theirs. max must exceed the number of runs, or the list is cut short: the longest random row
// here, 40 bytes, can hold at most 160.
std::vector<PixelRun> AllRuns(Bytes row, int max = 1000) {
  std::vector<PixelRun> runs(static_cast<size_t>(max));
  const int m = FindRuns(row.data(), row.size(), runs.data(), max);
  runs.resize(static_cast<size_t>(m));
  return runs;
}

TEST(FindRuns, RunsAreMaximalStretchesOfBlack) {
  struct Case {
    Bytes row;
    std::vector<std::pair<int, int>> runs;
  };
  // A clear bit is black, and start and end are both inclusive. {0xF0, 0x0F} has its low four and
  // high four pixels black, which join over the byte boundary into one run from 4 to 11.
  const Case cases[] = {
      {{0xF0, 0x0F}, {{4, 11}}},
      {{0xF0, 0xFF, 0xFF, 0x0F}, {{4, 7}, {24, 27}}},
      {{0x00, 0x00, 0x00}, {{0, 23}}},
      {{0xFF, 0xFF}, {}},
      {{0x7E}, {{0, 0}, {7, 7}}},
      {{0xAA}, {{1, 1}, {3, 3}, {5, 5}, {7, 7}}},
      {{0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F}, {{7, 80}}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    const auto runs = AllRuns(c.row);
    ASSERT_EQ(runs.size(), c.runs.size());
    for (size_t k = 0; k < runs.size(); ++k) {
      EXPECT_EQ(runs[k].start, c.runs[k].first);
      EXPECT_EQ(runs[k].end, c.runs[k].second);
    }
  }
}

TEST(FindRuns, BatchesContinueWhereTheLastStopped) {
  // 120 single black pixels, every other pixel of 30 bytes.
  Bytes row(30, 0x55);
  // Nothing carries the position from call to call except the row: reported runs have turned
  // white, so the next call finds the ones after them. The 120 runs come as 50, 50 and 20, and the
  // short batch ends the loop.
  PixelRun runs[50];
  std::vector<int> starts;
  int m;
  do {
    m = FindRuns(row.data(), row.size(), runs, 50);
    for (int k = 0; k < m; ++k) {
      EXPECT_EQ(runs[k].start, runs[k].end);
      starts.push_back(runs[k].start);
    }
  } while (m == 50);
  ASSERT_EQ(starts.size(), 120u);
  for (size_t k = 0; k < starts.size(); ++k) EXPECT_EQ(starts[k], static_cast<int>(2 * k));
  EXPECT_EQ(row, Bytes(30, 0xFF));  // every run whitened
  PixelRun none[1];
  // Room for no runs must give 0 and leave the array alone.
  EXPECT_EQ(FindRuns(row.data(), row.size(), none, 0), 0);
}

TEST(FindRuns, MatchesPixelByPixelScan) {
  std::mt19937 rng(11);
  for (int k = 0; k < 200; ++k) {
    Bytes row(1 + rng() % 40);
    for (auto& b : row) {
      // About a quarter of the bytes are forced to solid black and a quarter to solid white, so
      // runs spanning several bytes turn up as well as short ones.
      const unsigned r = rng() % 4;
      b = r == 0 ? 0x00 : r == 1 ? 0xFF : static_cast<uint8_t>(rng());
    }
    std::vector<std::pair<int, int>> want;
    const int px = static_cast<int>(row.size() * 8);
    for (int x = 0; x < px;) {
      auto black = [&](int i) { return !((row[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1); };
      if (!black(x)) {
        ++x;
        continue;
      }
      // e is the run's last black pixel, matching the inclusive end of PixelRun; the scan resumes
      // just after it.
      int e = x;
      while (e + 1 < px && black(e + 1)) ++e;
      want.push_back({x, e});
      x = e + 1;
    }
    const auto got = AllRuns(row);
    ASSERT_EQ(got.size(), want.size()) << "row " << k;
    for (size_t j = 0; j < got.size(); ++j) {
      ASSERT_EQ(got[j].start, want[j].first);
      ASSERT_EQ(got[j].end, want[j].second);
    }
  }
}

TEST(InvertBytes, ComplementsEveryByte) {
  // Eleven bytes, so some are left over after any whole 4- or 8-byte words.
  Bytes b = {0x00, 0xFF, 0x0F, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  InvertBytes(b.data(), b.size());
  EXPECT_EQ(b, (Bytes{0xFF, 0x00, 0xF0, 0xED, 0xCB, 0xA9, 0x87, 0x65, 0x43, 0x21, 0x0F}));
}

// Pixel k of a 1-bit row, as set (1) or clear (0).
int Bit(const Bytes& r, size_t k) { return (r[k / 8] >> (7 - k % 8)) & 1; }

TEST(ErodeRowBits, KeepsPixelsWithBothNeighboursSet) {
  std::mt19937 rng(3);
  // Five bytes is the width that does not divide into 4-byte words; neighbours must still be found
  // across each byte boundary.
  for (size_t wb : {4u, 8u, 16u, 5u}) {
    for (int k = 0; k < 50; ++k) {
      Bytes row(wb);
      // ORing two random values sets each bit three times in four, so enough pixels have both
      // neighbours set to survive.
      for (auto& b : row) b = static_cast<uint8_t>(rng() | rng());  // mostly set
      // The erosion works in place, so the expected pixels are read from the untouched row;
      // reading eroded neighbours would wear away more than one pixel.
      Bytes eroded = row;
      ErodeRowBits(eroded.data(), wb);
      const size_t px = wb * 8;
      for (size_t x = 0; x < px; ++x) {
        const int left = x > 0 ? Bit(row, x - 1) : 0;
        const int right = x + 1 < px ? Bit(row, x + 1) : 0;
        ASSERT_EQ(Bit(eroded, x), Bit(row, x) & left & right) << "wb " << wb << " pixel " << x;
      }
    }
  }
  Bytes full(8, 0xFF);
  ErodeRowBits(full.data(), full.size());
  EXPECT_EQ(full.front(), 0x7F);  // the row's ends count as clear
  EXPECT_EQ(full.back(), 0xFE);
}

TEST(AddRowCounts, AddsOneToTheNibbleOfEverySetPixel) {
  Bytes row = {0x80, 0x01, 0xFF, 0x00};
  // Each row bit has a 4-bit count, so counts needs four bytes per row byte, with the even pixel
  // in the high nibble. Two rounds of 0x80 leave 0x20 in byte 0; pixel 15, from 0x01, leaves 0x02
  // in byte 7. The caller clears the counts, as calls only add.
  Bytes counts(16, 0);
  AddRowCounts(counts.data(), row.data(), row.size());
  AddRowCounts(counts.data(), row.data(), row.size());
  const Bytes want = {0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
                      0x22, 0x22, 0x22, 0x22, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(counts, want);
  // Seven rounds fill a nibble to 7 and never carry into its neighbour.
  Bytes c(4, 0);
  const Bytes all = {0xFF};
  for (int i = 0; i < 7; ++i) AddRowCounts(c.data(), all.data(), 1);
  EXPECT_EQ(c, (Bytes{0x77, 0x77, 0x77, 0x77}));
}

TEST(AddRowCounts, VectorsCountLikeThePixelRule) {
  // Random rows of odd lengths and offsets, seven rounds, both kernels.
  std::mt19937 rng(3);
  ForEachKernel([&](const char* kernel) {
    // Widths lie just below, at and above 16 bytes, so whole blocks and leftovers are both
    // counted.
    for (size_t wb : {1, 15, 16, 17, 33, 100}) {
      Bytes counts(4 * wb, 0), want(4 * wb, 0);
      for (int round = 0; round < 7; ++round) {
        Bytes row(wb);
        for (auto& b : row) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
        AddRowCounts(counts.data(), row.data(), wb);
        for (size_t px = 0; px < 8 * wb; ++px) {
          // Pixel 3, for example, is tested with 0x10 in row byte 0 and adds 0x01 to count byte 1.
          if (row[px / 8] & (0x80 >> (px % 8))) want[px / 2] = static_cast<uint8_t>(want[px / 2] + (px % 2 ? 0x01 : 0x10));
        }
      }
      ASSERT_EQ(counts, want) << kernel << " wb " << wb;
    }
  });
}

TEST(ConvertRow, VectorsWeighLikeThePixelRule) {
  // Every width up to a few vector steps, random colours and the extremes.
  std::mt19937 rng(24);
  ForEachKernel([&](const char* kernel) {
    for (int16_t px = 0; px <= 70; ++px) {
      Bytes src(3 * static_cast<size_t>(px));
      for (auto& b : src) b = static_cast<uint8_t>(rng() % 5 == 0 ? 255 : rng());
      // Eight guard bytes follow the output, to show any write beyond px pixels.
      Bytes want(static_cast<size_t>(px)), got(static_cast<size_t>(px) + 8, 0xEE);
      // The weights 2, 9 and 5 sum to 16, so a triple of 255s stays 255. The division truncates:
      // 255 in the middle byte alone gives 2295 / 16 = 143, and a vector version must round the
      // same way.
      for (int16_t i = 0; i < px; ++i)
        want[i] = static_cast<uint8_t>((2 * src[3 * i] + 9 * src[3 * i + 1] + 5 * src[3 * i + 2]) / 16);
      ConvertRow(got.data(), src.data(), px);
      for (size_t j = static_cast<size_t>(px); j < got.size(); ++j) ASSERT_EQ(got[j], 0xEE) << kernel << " written past " << px;
      got.resize(static_cast<size_t>(px));
      ASSERT_EQ(got, want) << kernel << " " << px << " pixels";
    }
  });
}

TEST(AndBytes, MasksByteByByte) {
  // Nine bytes, one more than an 8-byte word; the last pair, 0x12 and 0xFF, shows that the odd
  // byte is masked with its own partner.
  Bytes d = {0xFF, 0xF0, 0x0F, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0x12};
  const Bytes s = {0x0F, 0xFF, 0xF0, 0x55, 0x01, 0x02, 0x04, 0x08, 0xFF};
  AndBytes(d.data(), s.data(), d.size());
  EXPECT_EQ(d, (Bytes{0x0F, 0xF0, 0x00, 0x00, 0x01, 0x02, 0x04, 0x08, 0x12}));
}

}  // namespace
}  // namespace lumeric
