// Reading rows out of the band surface: raster lines trimmed and widened by
// the margin, and 1-bit rows as strokes over their black runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raster/bandrow.h"
#include "raster_helpers.h"
#include "support/device_fixture.h"
#include "support/job_capture.h"

namespace lumeric {
namespace {

using test::DeviceFixture;
using test::JobCapture;
using test::JobToken;
using test::SmallSurface;
using Bytes = std::vector<uint8_t>;

std::vector<JobToken> Lines(const std::string& job) { return test::OfKind(test::ReadJob(job), JobToken::kRasterLine); }

// A device with the band's pen already selected, so that the job holds only
// what the row itself sends.
void Ready(DeviceFixture& f, bool raster) {
  f->iBandPen = 0;
  f->iCurPen = 0;
  f->bMotionMode = raster ? 2 : 1;
  f->fHeadKnown = 1;
  f->fSlewScan = raster ? 1 : 0;
  f->yRasterPending = 50;
}

TEST(SendRasterRow, TrimsTheRowAndWidensItByTheMargin) {
  struct Case {
    int first, last;  // black bytes
    int margin;
    int start, count;
  };
  const Case cases[] = {
      {10, 12, 4, 6, 11},
      {1, 1, 4, 0, 6},
      {28, 31, 4, 24, 8},  // cut at the row's end
      {10, 12, 0, 10, 3},
  };
  for (const auto& c : cases) {
    DeviceFixture f;
    Ready(f, true);
    f->wRasterMargin = static_cast<int16_t>(c.margin);
    f->xRasterStart = 0;
    SmallSurface s(f.dev(), 4, 32);
    for (int b = c.first; b <= c.last; ++b) s.row(1)[b] = 0x00;
    JobCapture job(f.dev());
    ASSERT_EQ(SendRasterRow(f.dev(), 1), 1);
    const auto lines = Lines(job.Finish());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].count, c.count);
    EXPECT_EQ(lines[0].x, 4 * 8 * c.start);
    EXPECT_EQ(lines[0].y, 11000 - 4 * 51);
    // Inverted for the engraver: the black bytes burn, the margin does not.
    Bytes want(static_cast<size_t>(c.count), 0x00);
    for (int b = c.first; b <= c.last; ++b) want[static_cast<size_t>(b - c.start)] = 0xFF;
    EXPECT_EQ(*lines[0].data, want);
    EXPECT_EQ(Bytes(s.row(1), s.row(1) + 32), Bytes(32, 0xFF)) << "the row is left white";
  }
}

TEST(SendRasterRow, BlankRowsAndInvertColor) {
  struct Case {
    bool invert;
    uint8_t fill;
    int count;  // 0: nothing written, not even a pen change
  };
  const Case cases[] = {
      {false, 0xFF, 0},
      {true, 0xFF, 32},  // the white row is what burns
      {true, 0x00, 0},
  };
  for (const auto& c : cases) {
    DeviceFixture f;
    Ready(f, true);
    f->iCurPen = -2;  // a sent row would select the pen first
    f->fInvertColor = c.invert;
    f->xRasterStart = 0;
    SmallSurface s(f.dev(), 2, 32);
    std::fill(s.bits().begin(), s.bits().end(), c.fill);
    JobCapture job(f.dev());
    ASSERT_EQ(SendRasterRow(f.dev(), 0), 1);
    const std::string bytes = job.Finish();
    const auto lines = Lines(bytes);
    if (c.count == 0) {
      EXPECT_EQ(bytes, "");
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].count, c.count);
    EXPECT_EQ(*lines[0].data, Bytes(32, 0xFF));
  }
}

TEST(ChooseDirection, MidwayHeadPicksRightEndForLinesLeftEndForStrokes) {
  DeviceFixture f;
  Ready(f, true);
  f->xRasterStart = 0;
  f->wRasterMargin = 0;
  SmallSurface s(f.dev(), 2, 32);
  s.row(0)[6] = 0x00;  // pixels 48..55: the line's ends are 48 and 56
  f->xLastPixel = 52;
  JobCapture job(f.dev());
  ASSERT_EQ(SendRasterRow(f.dev(), 0), 1);
  const auto lines = Lines(job.Finish());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].direction, 'w');

  DeviceFixture g;
  Ready(g, false);
  SmallSurface t(g.dev(), 2, 32);
  t.Black(0, 4, 13);  // run 4..12, midway 8
  g->xLastPixel = 8;
  JobCapture job2(g.dev());
  ASSERT_EQ(SendRunRow(g.dev(), 0), 1);
  EXPECT_EQ(test::MotionTrace(test::ReadJob(job2.Finish())),
            (std::vector<std::string>{"m 16,10800", "PD", "m 48,10800", "PU"}));
}

TEST(SendRunRow, RunsBecomeStrokesFromTheNearerEnd) {
  struct Case {
    const char* name;
    Bytes row;
    int16_t head;
    std::vector<std::string> trace;
  };
  const Case cases[] = {
      {"one run", {0xF0, 0x0F}, 0, {"m 16,10800", "PD", "m 44,10800", "PU"}},
      {"one run, head at its right", {0xF0, 0x0F}, 100, {"m 44,10800", "PD", "m 16,10800", "PU"}},
      // Across blank bytes; the gap is more than a dot, so the pen lifts.
      {"two runs", {0xF0, 0xFF, 0xFF, 0x0F}, 0,
       {"m 16,10800", "PD", "m 28,10800", "PU", "m 96,10800", "PD", "m 108,10800", "PU"}},
      {"all white", {0xFF, 0xFF}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture f;
    Ready(f, false);
    SmallSurface s(f.dev(), 1, 32);
    std::copy(c.row.begin(), c.row.end(), s.row(0));
    f->xLastPixel = c.head;
    f->xHead = 0;
    f->yHead = 0;
    JobCapture job(f.dev());
    ASSERT_EQ(SendRunRow(f.dev(), 0), 1);
    EXPECT_EQ(test::MotionTrace(test::ReadJob(job.Finish())), c.trace);
  }
}

// x of the pen-up moves (run starts) in the order sent.
std::vector<int> StrokeStarts(const std::vector<JobToken>& tokens, int pitch) {
  std::vector<int> xs;
  bool down = false;
  for (const auto& t : tokens) {
    if (t.kind == JobToken::kText) {
      if (t.bytes.find("PD") != std::string::npos) down = true;
      if (t.bytes.find("PU") != std::string::npos) down = false;
    }
    if (t.kind == JobToken::kMove && !down) xs.push_back(t.x / pitch);
  }
  return xs;
}

TEST(SendRunRow, FullBatchesGoLeftToRight) {
  // 120 single black pixels (0x55: pixels 0, 2, 4, 6 of every byte); the head
  // far right. The two batches of 50 go left to right whatever the head; the
  // last 20 start from the end nearer the head, which then stands at their left.
  DeviceFixture f;
  Ready(f, false);
  SmallSurface s(f.dev(), 1, 32);
  std::fill(s.row(0), s.row(0) + 30, 0x55);
  f->xLastPixel = 4000;
  JobCapture job(f.dev());
  ASSERT_EQ(SendRunRow(f.dev(), 0), 1);
  const auto starts = StrokeStarts(test::ReadJob(job.Finish()), 4);
  ASSERT_EQ(starts.size(), 120u);
  for (size_t k = 0; k < starts.size(); ++k) EXPECT_EQ(starts[k], static_cast<int>(2 * k));

  // Fewer than a batch with the head at the right: sent from the right.
  DeviceFixture g;
  Ready(g, false);
  SmallSurface t(g.dev(), 1, 32);
  std::fill(t.row(0), t.row(0) + 5, 0x55);
  g->xLastPixel = 4000;
  JobCapture job2(g.dev());
  ASSERT_EQ(SendRunRow(g.dev(), 0), 1);
  const auto back = StrokeStarts(test::ReadJob(job2.Finish()), 4);
  ASSERT_EQ(back.size(), 20u);
  for (size_t k = 0; k < back.size(); ++k) EXPECT_EQ(back[k], static_cast<int>(38 - 2 * k));
}

TEST(SendRunRow, InvertedRunsStopAtThePageEdge) {
  // A white row with InvertColor is one run; it ends at the page's last
  // pixel, not at the end of the row's padding.
  DeviceFixture f;
  Ready(f, false);
  f->fInvertColor = 1;
  f->cxPage = 250;  // 31 bytes and 2 pixels; the row holds 256
  SmallSurface s(f.dev(), 1, 32);
  JobCapture job(f.dev());
  ASSERT_EQ(SendRunRow(f.dev(), 0), 1);
  EXPECT_EQ(test::MotionTrace(test::ReadJob(job.Finish())),
            (std::vector<std::string>{"m 0,10800", "PD", "m 996,10800", "PU"}));
}

TEST(BandRow, SegmentedSurfaceKeepsWholeRowsPerBlock) {
  DeviceFixture f;  // 1024-byte rows, 64 rows per 64 KB block
  ASSERT_NE(f->bmBand.bmSegmentIndex, 0);
  std::vector<uint8_t> bits(3 * 65536);
  f->bmBand.bmBits = bits.data();
  EXPECT_EQ(BandRow(f.dev(), 0), bits.data());
  EXPECT_EQ(BandRow(f.dev(), 63), bits.data() + 63 * 1024);
  EXPECT_EQ(BandRow(f.dev(), 64), bits.data() + 65536);
  EXPECT_EQ(BandRow(f.dev(), 130), bits.data() + 2 * 65536 + 2 * 1024);
}

}  // namespace
}  // namespace lumeric
