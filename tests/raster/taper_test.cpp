// Edge taper: every black pixel carries 1 plus the erosion rounds it
// survives, read back from the 4-bit raster lines of the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/globalmem.h"
#include "platform/user/messagebox.h"
#include "raster/packline.h"
#include "raster/taper.h"
#include "raster_helpers.h"
#include "support/device_fixture.h"
#include "support/job_capture.h"

namespace lumeric {
namespace {

using test::DeviceFixture;
using test::DeviceOptions;
using test::JobCapture;
using test::SmallSurface;
using Image = std::map<int, std::map<int, int>>;

DeviceOptions TaperOptions(uint8_t resolution = 4) {
  DeviceOptions o;
  o.taper = true;
  o.resolution = resolution;
  return o;
}

struct Rect {
  int r0, r1, x0, x1;  // half-open, surface rows and pixels
};

// The counts a cross-shaped erosion gives a union of rectangles that do not
// touch: 1 on the edge, one more for every ring inside, at most 7; with two
// passes a round, one more every two rings.
Image Expected(const std::vector<Rect>& rects, int rowFrom, int rowTo, int pageRow0, int passes) {
  Image img;
  for (const auto& q : rects) {
    for (int r = std::max(q.r0, rowFrom); r < std::min(q.r1, rowTo); ++r) {
      for (int x = q.x0; x < q.x1; ++x) {
        const int d = std::min({r - q.r0, q.r1 - 1 - r, x - q.x0, q.x1 - 1 - x});
        img[pageRow0 + r][x] = 1 + std::min(d / passes, 6);
      }
    }
  }
  return img;
}

struct TaperRun {
  int result;
  Image image;
  std::string job;
};

// Sends the band at yBandTop (0 for band 0) with the rectangles drawn black.
TaperRun SendTapered(DeviceFixture& f, SmallSurface& s, const std::vector<Rect>& rects, int16_t yBandTop = 0) {
  f->iBandPen = 0;
  f->iCurPen = 0;
  f->bMotionMode = 2;
  f->xRasterStart = 0;  // so that pixels at the row's left end show in the job
  f->yBandTop = yBandTop;
  f->yRasterPending = yBandTop;
  for (const auto& q : rects) s.Rect(q.r0, q.r1, q.x0, q.x1);
  JobCapture job(f.dev());
  TaperRun run;
  run.result = TaperBand(f.dev());
  run.job = job.Finish();
  run.image = test::RasterImage(test::ReadJob(run.job), f.dev(), 2);
  return run;
}

TEST(TaperBand, SquareEdgesClimbToSeven) {
  DeviceFixture f(TaperOptions());
  ASSERT_EQ(f->cTaperPasses, 1);
  SmallSurface s(f.dev(), 64, 32, 8);  // own rows 0..47 in band 0
  const std::vector<Rect> square = {{10, 30, 100, 120}};
  const TaperRun run = SendTapered(f, s, square);
  ASSERT_EQ(run.result, 1);
  EXPECT_EQ(run.image, Expected(square, 0, 48, 0, 1));
  EXPECT_EQ(run.image.at(10).at(110), 1);  // edge
  EXPECT_EQ(run.image.at(11).at(110), 2);  // next ring
  EXPECT_EQ(run.image.at(19).at(109), 7);  // middle
}

TEST(TaperBand, TwoPassesClimbEveryTwoPixels) {
  DeviceFixture f(TaperOptions(1));  // Resolution and ScanResolution 1
  ASSERT_EQ(f->cTaperPasses, 2);
  ASSERT_EQ(f->cyBandOverlap, 16);
  SmallSurface s(f.dev(), 96, 32);
  const std::vector<Rect> square = {{10, 40, 100, 130}};
  const TaperRun run = SendTapered(f, s, square);
  ASSERT_EQ(run.result, 1);
  EXPECT_EQ(run.image, Expected(square, 0, 64, 0, 2));
  EXPECT_EQ(run.image.at(11).at(115), 1);
  EXPECT_EQ(run.image.at(12).at(115), 2);
}

TEST(TaperBand, ThinLinesAndTheRowEdge) {
  DeviceFixture f(TaperOptions());
  SmallSurface s(f.dev(), 64, 32, 8);
  // One-pixel lines either way, and a block against the left end of the row,
  // which is eroded from that end as well.
  const std::vector<Rect> shapes = {{5, 6, 30, 90}, {10, 40, 200, 201}, {20, 40, 0, 12}};
  const TaperRun run = SendTapered(f, s, shapes);
  ASSERT_EQ(run.result, 1);
  EXPECT_EQ(run.image, Expected(shapes, 0, 48, 0, 1));
  for (int x = 30; x < 90; ++x) EXPECT_EQ(run.image.at(5).at(x), 1);
  EXPECT_EQ(run.image.at(30).at(0), 1);
  EXPECT_EQ(run.image.at(30).at(5), 6);
}

TEST(TaperBand, TheFirstRowOfThePageIsCountedAndNotErodedFromAbove) {
  // Band 0 has no row above its first: a shape on the page's top row is
  // eroded from below and the sides only, as if it went on upwards; one that
  // starts a row lower, between two such, is eroded from above as anywhere
  // else. Rows of whole vectors (worked over their extents) and rows that
  // are not.
  for (int rowBytes : {32, 24}) {
    SCOPED_TRACE(rowBytes);
    DeviceFixture f(TaperOptions());
    SmallSurface s(f.dev(), 64, rowBytes, 8);
    const TaperRun run = SendTapered(f, s, {{0, 12, 50, 80}, {1, 12, 100, 130}, {0, 12, 150, 180}});
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(run.image, Expected({{-100, 12, 50, 80}, {1, 12, 100, 130}, {-100, 12, 150, 180}}, 0, 48, 0, 1));
    EXPECT_EQ(run.image.at(0).at(65), 7);
    EXPECT_EQ(run.image.at(1).at(115), 1);
  }
}

TEST(TaperBand, OverlapRowsGiveContextAndChunksJoin) {
  // Rows of 1024 bytes: two 64 KB blocks of counts hold 32 rows, so the 48
  // own rows of the band go as two chunks. Band 1 starts at page row 40; its
  // surface rows 0..7 are band 0's rows, its own rows 8..55.
  DeviceFixture f(TaperOptions());
  SmallSurface s(f.dev(), 64, 1024, 8);
  const std::vector<Rect> shapes = {{4, 21, 300, 340}, {28, 50, 500, 530}};
  const TaperRun run = SendTapered(f, s, shapes, 40);
  ASSERT_EQ(run.result, 1);
  EXPECT_EQ(run.image, Expected(shapes, 8, 56, 40, 1));
  EXPECT_EQ(run.image.at(48).at(320), 5);  // four rows below the shape's top, in the overlap
  EXPECT_EQ(run.image.count(47), 0u);      // overlap rows are not sent
}

TEST(TaperBand, TwoPassesReachAcrossChunkSeams) {
  // Two passes a round erode twelve rows deep, so a chunk needs twelve rows
  // of context either side: with fewer, a shape whose edge lies within reach
  // of a seam between chunks is counted as if it went on past the context.
  // Rows of 1024 bytes make chunks of 32 rows; band 0's own rows are 0..63.
  DeviceFixture f(TaperOptions(1));
  ASSERT_EQ(f->cTaperPasses, 2);
  SmallSurface s(f.dev(), 96, 1024, 16);
  const std::vector<Rect> shapes = {{24, 50, 300, 340}, {10, 40, 600, 640}};
  const TaperRun run = SendTapered(f, s, shapes);
  ASSERT_EQ(run.result, 1);
  EXPECT_EQ(run.image, Expected(shapes, 0, 64, 0, 2));
  EXPECT_EQ(run.image.at(32).at(320), 5);  // eight rows below the top edge, on the seam
  EXPECT_EQ(run.image.at(31).at(620), 5);  // eight rows above the bottom edge, on the seam
}

TEST(TaperBand, EachChunkStartsFromCleanCounts) {
  // Three chunks of 32 rows; shapes in each, at different places, sent with
  // a wide margin that the pen brings when it is selected, so that lines go
  // both ways and reach well beyond their shapes. Nothing of a chunk may show
  // in the next. Rows of whole vectors and rows that are not.
  for (int rowBytes : {1024, 1008, 1000})
  for (bool wide : {true, false}) {
    SCOPED_TRACE(rowBytes);
    SCOPED_TRACE(wide ? "wide vectors" : "baseline vectors");
    const bool had = SetWideVectors(wide);
    DeviceFixture f(TaperOptions());
    SmallSurface s(f.dev(), 112, rowBytes, 8);
    for (auto& m : f->rgRasterMargin) m = 30;
    for (auto& t : f->rgTweak) t = static_cast<int16_t>(f->wScanPitch);  // no tweak either way
    f->wRasterMargin = 0;
    // A page and travel as wide as the rows, so that lines reach their end.
    f->cxPage = static_cast<int16_t>(8 * rowBytes);
    f->xRasterLimit = static_cast<int16_t>(f->wScanPitch * (8 * rowBytes + 16));
    std::vector<uint8_t> lineBuffer(2 + rowBytes * 65 / 16 + 64);
    f->lpLineBuf = lineBuffer.data();
    // One shape reaches the row's right end beside one at the left end of
    // the rows below it.
    const std::vector<Rect> shapes = {{8, 30, 300, 340},   {12, 20, 2000, 2100}, {18, 28, 0, 40},
                                      {45, 60, 600, 660},  {70, 100, 100, 130},  {90, 98, 3000, 3900},
                                      {16, 26, 8 * rowBytes - 100, 8 * rowBytes}};
    f->iBandPen = 0;
    f->bMotionMode = 2;
    f->xRasterStart = 0;
    f->yBandTop = 0;
    f->yRasterPending = 0;
    for (const auto& q : shapes) s.Rect(q.r0, q.r1, q.x0, q.x1);
    f->iCurPen = -1;  // selected afresh, with its margin
    JobCapture job(f.dev());
    ASSERT_EQ(TaperBand(f.dev()), 1);
    const auto tokens = test::ReadJob(job.Finish());
    EXPECT_EQ(test::RasterImage(tokens, f.dev(), 2), Expected(shapes, 0, 96, 0, 1));
    bool backwards = false;
    for (const auto& t : tokens) backwards = backwards || (t.kind == test::JobToken::kRasterLine && t.direction == 'w');
    EXPECT_TRUE(backwards);
    SetWideVectors(had);
  }
}

TEST(TaperBand, ShapesAcrossTheBlockMapsWords) {
  // Rows of 4096 bytes: 128 blocks of 32 bytes, two words of block bits. A
  // shape over the words' boundary (byte 2048, pixel 16384) and shapes far
  // apart on the same rows, with a blank stretch between them.
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide vectors" : "baseline vectors");
    const bool had = SetWideVectors(wide);
    DeviceFixture f(TaperOptions(1));  // one step a pixel, so the machine reaches that far
    f->cTaperPasses = 1;
    SmallSurface s(f.dev(), 96, 4096);
    f->cxPage = 32000;
    f->xRasterLimit = 32000;
    std::vector<uint8_t> lineBuffer(2 + 4096 * 65 / 16 + 64);
    f->lpLineBuf = lineBuffer.data();
    const std::vector<Rect> shapes = {{5, 40, 16300, 16500}, {10, 30, 200, 260}, {12, 44, 30000, 30040}};
    const TaperRun run = SendTapered(f, s, shapes);
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(run.image, Expected(shapes, 0, 64, 0, 1));
    SetWideVectors(had);
  }
}

TEST(TaperBand, LinesRunUpOverTheMarginBeforeTheirFirstCount) {
  // The selected pen's margin (in bytes of counts) widens each line on both
  // sides of its counted pixels: it starts that many bytes before the first
  // and ends as many after the last, the widening all zero counts. Lines go
  // both ways; a line against the row's left end has no room before it.
  DeviceFixture f(TaperOptions());
  SmallSurface s(f.dev(), 64, 32, 8);
  for (auto& m : f->rgRasterMargin) m = 5;
  for (auto& t : f->rgTweak) t = static_cast<int16_t>(f->wScanPitch);  // no tweak either way
  const std::vector<Rect> shapes = {{10, 20, 100, 121}, {30, 34, 2, 12}};
  f->iBandPen = 0;
  f->iCurPen = -1;  // selected afresh, with its margin
  f->bMotionMode = 2;
  f->xRasterStart = 0;
  f->yBandTop = 0;
  f->yRasterPending = 0;
  for (const auto& q : shapes) s.Rect(q.r0, q.r1, q.x0, q.x1);
  JobCapture job(f.dev());
  ASSERT_EQ(TaperBand(f.dev()), 1);
  ASSERT_EQ(f->wRasterMargin, 5);
  const auto lines = test::OfKind(test::ReadJob(job.Finish()), test::JobToken::kRasterLine);
  ASSERT_EQ(lines.size(), 14u);
  std::set<char> ways;
  for (const auto& t : lines) {
    ASSERT_TRUE(t.data);
    const std::vector<uint8_t>& d = *t.data;
    const int row = (f->wMinorOrigin - t.y) / f->wLinePitch;
    const bool square = row < 25;
    ways.insert(t.direction);
    // Pixels 100..120 are count bytes 50..60; pixels 2..11 bytes 1..5.
    const int first = square ? 50 : 1, last = square ? 60 : 5, before = square ? 5 : 1;
    // The data in sweep order: from the left end forwards, the right backwards.
    const int lead = t.direction == 'e' ? before : 5, trail = t.direction == 'e' ? 5 : before;
    ASSERT_EQ(d.size(), static_cast<size_t>(before + (last - first + 1) + 5)) << "row " << row;
    for (int k = 0; k < lead; ++k) EXPECT_EQ(d[k], 0) << "row " << row << " byte " << k;
    EXPECT_NE(d[lead], 0) << "row " << row;
    EXPECT_NE(d[d.size() - 1 - trail], 0) << "row " << row;
    for (int k = 0; k < trail; ++k) EXPECT_EQ(d[d.size() - 1 - k], 0) << "row " << row << " byte " << k;
  }
  EXPECT_EQ(ways, (std::set<char>{'e', 'w'}));

  // A pen slower than 40 with Override on runs up over no margin: its lines
  // are the counted pixels alone. Black (pen 0) as any other.
  for (int16_t pen : {0, 3}) {
    DeviceFixture g(TaperOptions());
    g->fOverride = 1;
    SmallSurface t(g.dev(), 64, 32, 8);
    for (auto& m : g->rgRasterMargin) m = 5;
    g->rgPenSpeed[pen] = 30;
    g->iBandPen = pen;
    g->iCurPen = -1;
    g->bMotionMode = 2;
    g->xRasterStart = 0;
    g->yBandTop = 0;
    g->yRasterPending = 0;
    t.Rect(10, 20, 100, 121);
    JobCapture slow(g.dev());
    ASSERT_EQ(TaperBand(g.dev()), 1);
    for (const auto& l : test::OfKind(test::ReadJob(slow.Finish()), test::JobToken::kRasterLine)) {
      ASSERT_TRUE(l.data);
      EXPECT_EQ(l.data->size(), 11u) << "pen " << pen;  // count bytes 50..60
      EXPECT_NE(l.data->front(), 0) << "pen " << pen;
      EXPECT_NE(l.data->back(), 0) << "pen " << pen;
    }
  }
}

TEST(TaperBand, InvertColorTapersTheWhite) {
  DeviceFixture f(TaperOptions());
  f->fInvertColor = 1;
  SmallSurface s(f.dev(), 64, 32, 8);
  const TaperRun run = SendTapered(f, s, {{10, 30, 100, 120}});
  ASSERT_EQ(run.result, 1);
  EXPECT_EQ(run.image.at(20).count(110), 0u);  // the black square is not engraved
  EXPECT_EQ(run.image.at(20).at(99), 1);       // the white next to it is its edge
  EXPECT_EQ(run.image.at(20).at(97), 3);
  EXPECT_EQ(run.image.at(20).at(90), 7);
  EXPECT_EQ(run.image.at(20).at(0), 1);        // the row's ends count as its edges
}

TEST(TaperBand, BandWithoutBlackStillSelectsThePen) {
  DeviceFixture f(TaperOptions());
  SmallSurface s(f.dev(), 64, 32, 8);
  f->iBandPen = 0;
  f->iCurPen = -2;
  f->yRasterPending = 0;
  JobCapture job(f.dev());
  EXPECT_EQ(TaperBand(f.dev()), 1);
  const auto tokens = test::ReadJob(job.Finish());
  EXPECT_TRUE(test::OfKind(tokens, test::JobToken::kRasterLine).empty());
  EXPECT_EQ(f->iCurPen, 0);
}

TEST(TaperBand, OutOfMemorySendsNothingAndReleasesWhatItGot) {
  std::vector<std::string> messages;
  auto old = win16::SetMessageBoxSink([&](const std::string& text, const std::string& caption, win16::UINT type) {
    messages.push_back(caption + ": " + text);
    EXPECT_NE(type & win16::MB_SYSTEMMODAL, 0u);
    return win16::IDOK;
  });
  for (int k = 1; k <= 3; ++k) {
    DeviceFixture f(TaperOptions());
    SmallSurface s(f.dev(), 64, 32, 8);
    s.Rect(10, 30, 100, 120);
    const std::vector<uint8_t> before = s.bits();
    f->iBandPen = 0;
    f->yRasterPending = 0;
    JobCapture job(f.dev());
    const int live = win16::testing::LiveGlobalBlocks();
    win16::testing::FailGlobalAllocAt(k);
    EXPECT_EQ(TaperBand(f.dev()), 0) << "allocation " << k;
    win16::testing::FailGlobalAllocAt(0);
    EXPECT_EQ(win16::testing::LiveGlobalBlocks(), live) << "allocation " << k;
    EXPECT_EQ(job.Finish(), "");
    EXPECT_EQ(s.bits(), before);
  }
  win16::SetMessageBoxSink(old);
  EXPECT_EQ(messages, std::vector<std::string>(3, "Taper Printing: Out of memory"));
}

TEST(ErodeRows, MatchesTheRuleAppliedPixelByPixel) {
  // Rows of whole vectors, of a single word and of half a word (a page of
  // at most 32 pixels), against the rule.
  for (int wb : {64, 8, 4}) {
    SCOPED_TRACE(wb);
    DeviceFixture f(TaperOptions());
    SmallSurface s(f.dev(), 12, wb, 0);
    uint32_t seed = 99;
    for (auto& b : s.bits()) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>((seed >> 16) | (seed >> 8));  // mostly set
    }
    const int px = wb * 8;
    auto bit = [&](const std::vector<uint8_t>& img, int r, int x) { return (img[r * wb + x / 8] >> (7 - x % 8)) & 1; };
    std::vector<uint8_t> want = s.bits();
    const int first = 2, count = 8;
    for (int pass = 0; pass < 2; ++pass) {
      const std::vector<uint8_t> before = want;
      for (int r = first; r < first + count; ++r) {
        for (int x = 0; x < px; ++x) {
          auto v = [&](int rr, int xx) {
            if (xx < 0 || xx >= px) return 0;
            if (rr < first || rr >= first + count) return 1;  // the range's ends are not eroded across
            return bit(before, rr, xx);
          };
          auto m = [&](int xx) { return v(r, xx) & v(r - 1, xx) & v(r + 1, xx); };
          const int keep = m(x) & m(x - 1) & m(x + 1);
          uint8_t& byte = want[r * wb + x / 8];
          byte = static_cast<uint8_t>(keep ? byte | (0x80 >> (x % 8)) : byte & ~(0x80 >> (x % 8)));
        }
      }
    }
    f->cTaperPasses = 2;
    std::vector<uint8_t> scratch(2 * static_cast<size_t>(wb));
    ErodeRows(f.dev(), scratch.data(), first, count);
    EXPECT_EQ(s.bits(), want);
  }
}

}  // namespace
}  // namespace lumeric
