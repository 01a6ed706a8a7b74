// Raster lines: the ESC "l" record, direction and travel, clipping at both
// edges, the lead-in, and the line buffer's bound.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "driver/pdevice.h"
#include "platform/gdi/spooler.h"
#include "raster/rasterline.h"
#include "support/device_fixture.h"
#include "support/job_capture.h"
#include "support/job_tokens.h"

namespace lumeric {
namespace {

using test::DeviceFixture;
using test::DeviceOptions;
using test::JobCapture;
using test::JobToken;
using Bytes = std::vector<uint8_t>;

Bytes Counting(size_t n, uint8_t from = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
  return b;
}

// The job's raster lines (the device is already in raster mode unless a
// test says otherwise, so nothing else is written).
std::vector<JobToken> Lines(const std::string& job) { return test::OfKind(test::ReadJob(job), JobToken::kRasterLine); }

TEST(SendRasterLine, TenByteLineRecord) {
  DeviceFixture f;  // landscape, 1 bit, pitch 4, wMinorOrigin 11000
  f->bMotionMode = 2;
  JobCapture job(f.dev());
  Bytes data = Counting(10);
  ASSERT_EQ(SendRasterLine(f.dev(), 64, 100, data.data(), 10, 0, false), 1);
  // Travel 11 bytes' worth: 88 pixels, 352 steps.
  EXPECT_EQ(f->xLastPixel, 64 + 88);
  EXPECT_EQ(f->yLastPixel, 100);
  EXPECT_EQ(f->xHead, 256 + 352);
  EXPECT_EQ(f->yHead, 10600);
  EXPECT_EQ(f->fHeadKnown, 0);
  const std::string want = test::B("\x1bl\x00\x13\x01\x00\x29\x68\x01" "e" "\x00\x0a\x8a", 13) +
                           std::string(data.begin(), data.end());
  EXPECT_EQ(job.Finish(), want);
}

TEST(SendRasterLine, DirectionLetterStartAndTweak) {
  struct Case {
    bool landscape, mirror;
    int dir;
    char letter;
    int16_t x;      // engraver start
    int16_t xLast;  // page pixel where the head stops
  };
  // 10 bytes from page pixel 64, forward tweak +2, reverse tweak -3.
  // Landscape page 4250 wide: mirrored, pixel 64 is 4185.
  // Portrait page 2750 wide: mirrored, pixel 64 is 2685; X runs along page y there.
  const Case cases[] = {
      {true, false, 0, 'e', 4 * 64 + 2, 64 + 88},
      {true, false, 1, 'w', 4 * (64 + 80 - 1) - 3, 64 + 80 - 1 - 88},
      {true, true, 0, 'w', 4 * 4185 - 3, 4250 - 4185 + 88 - 1},
      {true, true, 1, 'e', 4 * (4185 + 1 - 80) + 2, 4250 - (4185 + 1 - 80) - 88 - 1},
      {false, false, 0, 'n', 4 * 64 + 2, 64 + 88},
      {false, false, 1, 's', 4 * (64 + 80 - 1) - 3, 64 + 80 - 1 - 88},
      {false, true, 0, 's', 4 * 2685 - 3, 2750 - 2685 + 88 - 1},
      {false, true, 1, 'n', 4 * (2685 + 1 - 80) + 2, 2750 - (2685 + 1 - 80) - 88 - 1},
  };
  for (const auto& c : cases) {
    DeviceOptions o;
    o.landscape = c.landscape;
    o.mirror = c.mirror;
    DeviceFixture f(o);
    f->bMotionMode = 2;
    f->iFwdTweak = 2;
    f->iRevTweak = -3;
    JobCapture job(f.dev());
    Bytes data = {0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    ASSERT_EQ(SendRasterLine(f.dev(), 64, 100, data.data(), 10, c.dir, false), 1);
    const auto lines = Lines(job.Finish());
    ASSERT_EQ(lines.size(), 1u);
    const JobToken& l = lines[0];
    SCOPED_TRACE(std::string("letter ") + c.letter);
    EXPECT_EQ(l.direction, c.letter);
    EXPECT_EQ(f->xLastPixel, c.xLast);
    if (c.landscape) {
      EXPECT_EQ(static_cast<int16_t>(l.x), c.x);
      EXPECT_EQ(l.y, 11000 - 400);
    } else {
      EXPECT_EQ(l.x, 400);
      EXPECT_EQ(static_cast<int16_t>(l.y), f->wMinorOrigin + c.x);
    }
    // Swept from the right end: the pixels go reversed.
    const Bytes sent = *l.data;
    EXPECT_EQ(sent, c.dir ? (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x03}) : (Bytes{0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}));
  }
}

TEST(SendRasterLine, RowAboveRasterStartWritesNothing) {
  DeviceFixture f;
  f->bMotionMode = 2;
  f->yRasterStart = 5;
  f->xLastPixel = 1234;
  JobCapture job(f.dev());
  Bytes data = Counting(4);
  EXPECT_EQ(SendRasterLine(f.dev(), 64, 4, data.data(), 4, 0, false), 1);
  EXPECT_EQ(f->xLastPixel, 1234);
  EXPECT_EQ(job.Finish(), "");
  // The row of yRasterStart itself is engraved.
  JobCapture next(f.dev());
  EXPECT_EQ(SendRasterLine(f.dev(), 64, 5, data.data(), 4, 0, false), 1);
  EXPECT_EQ(test::OfKind(test::ReadJob(next.Finish()), test::JobToken::kRasterLine).size(), 1u);
}

TEST(SendRasterLine, Clipping) {
  struct Case {
    const char* name;
    bool mirror;
    int bits;
    int16_t x;
    int n;
    int count;       // bytes sent, 0 for none
    int firstByte;   // index of the first byte sent
    int16_t startX;  // engraver X of the start
  };
  // Limit: 16968 / 4 = 4242 pixels; xRasterStart 16.
  const Case cases[] = {
      {"inside", false, 1, 64, 10, 10, 0, 256},
      {"right edge", false, 1, 4200, 10, 4, 0, 4 * 4200},  // (4242 - 4200) / 8 - 1 bytes
      {"right edge, nothing left", false, 1, 4240, 10, 0, 0, 0},
      // Only the byte left of xRasterStart goes: pixels 16 to 23 stay.
      {"left edge", false, 1, 8, 4, 3, 1, 4 * 16},
      {"left edge, two bytes", false, 1, 0, 4, 2, 2, 4 * 16},
      {"left edge, all of it", false, 1, 8, 1, 0, 0, 0},
      {"left edge, 4 bits", false, 4, 10, 8, 5, 3, 4 * 16},
      // Mirrored: pixel 0 is 4249, past the limit; one byte goes.
      {"mirrored right edge", true, 1, 0, 10, 9, 1, 4 * 4241},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceOptions o;
    o.mirror = c.mirror;
    o.bitsPixel = static_cast<uint8_t>(c.bits);
    DeviceFixture f(o);
    f->xRasterStart = 16;
    f->bMotionMode = 2;
    JobCapture job(f.dev());
    Bytes data = Counting(static_cast<size_t>(c.n));
    const Bytes original = data;
    EXPECT_EQ(SendRasterLine(f.dev(), c.x, 10, data.data(), c.n, 0, false), 1);
    const auto lines = Lines(job.Finish());
    if (c.count == 0) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].count, c.count);
    EXPECT_EQ(static_cast<int16_t>(lines[0].x), c.startX);
    EXPECT_EQ(*lines[0].data, Bytes(original.begin() + c.firstByte, original.begin() + c.firstByte + c.count));
  }
}

TEST(SendRasterLine, FirstLineAfterVectorWorkHasTheLeadIn) {
  DeviceOptions o;
  o.bitsPixel = 4;
  DeviceFixture f(o);
  f->bMotionMode = 1;
  JobCapture job(f.dev());
  Bytes data = Counting(10);
  ASSERT_EQ(SendRasterLine(f.dev(), 64, 100, data.data(), 10, 0, false), 1);
  EXPECT_EQ(f->xHead, 256);  // the lead-in's last point
  EXPECT_EQ(f->yHead, 10602);
  Bytes again = Counting(10);
  ASSERT_EQ(SendRasterLine(f.dev(), 64, 101, again.data(), 10, 0, false), 1);
  const auto tokens = test::ReadJob(job.Finish());
  std::vector<std::string> trace;
  for (const auto& t : tokens) {
    if (t.kind == JobToken::kEscape && t.letter == 'r') trace.push_back("r " + std::to_string(uint8_t(t.bytes[0])));
  }
  // Two moves beside the start, the step byte with the 4-bit flag, two lines.
  const std::vector<std::string> moves = test::MotionTrace(tokens);
  EXPECT_EQ(moves, (std::vector<std::string>{"m 254,10600", "m 256,10602", "l 256,10600 e 10", "l 256,10596 e 10"}));
  EXPECT_EQ(trace, (std::vector<std::string>{"r 20"}));
}

TEST(SendRasterLine, FailedLeadInWritesNoHeader) {
  DeviceFixture f;
  f->bMotionMode = 1;
  JobCapture job(f.dev());
  win16::testing::FailSpoolerCallAt(2);  // the first move of the lead-in
  Bytes data = Counting(10);
  EXPECT_EQ(SendRasterLine(f.dev(), 64, 100, data.data(), 10, 0, false), 0);
  win16::testing::FailSpoolerCallAt(0);
  EXPECT_EQ(f->hJob, 0);
  EXPECT_EQ(win16::testing::LastJob().end, win16::testing::JobTrace::End::kDeleted);
}

TEST(SendRasterLine, DataBeyondThePageNeverOutgrowsTheLineBuffer) {
  // A page narrower than the machine's travel, with detail drawn into the
  // row padding past its right edge; a page of whole bytes, and one whose
  // last byte holds four pixels of the page.
  for (int16_t cx : {1000, 1004}) {
    SCOPED_TRACE(cx);
    DeviceFixture f;
    f->bMotionMode = 2;
    f->cxPage = cx;
    const size_t rowBytes = (cx + 7) / 8;
    const size_t room = 2 + rowBytes * 65 / 64;
    std::vector<uint8_t> buffer(room + 64, 0xA5);
    f->lpLineBuf = buffer.data();
    std::mt19937 rng(5);
    Bytes noise(1024);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i ? noise[i - 1] + 1 + rng() % 200 : 1);

    JobCapture job(f.dev());
    Bytes data = noise;
    ASSERT_EQ(SendRasterLine(f.dev(), 0, 3, data.data(), 1024, 0, false), 1);
    for (size_t i = room; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << "line buffer overrun at " << i;
    // Cut at the page's edge: from byte 2 (xRasterStart) to the byte of the
    // page's last pixel.
    Bytes flat(1024, 0xFF);  // packs small: goes as the travel limit allows
    ASSERT_EQ(SendRasterLine(f.dev(), 0, 4, flat.data(), 1024, 0, false), 1);
    // Swept backwards and sent complemented: the reversal is undone and done
    // again after the cut, so the line still holds the same pixels.
    Bytes back = noise;
    ASSERT_EQ(SendRasterLine(f.dev(), 0, 5, back.data(), 1024, 1, false, 0xFF), 1);
    for (size_t i = room; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << "line buffer overrun at " << i;
    // Only a few bytes past the edge: 128 bytes pack into 130, just more
    // than the buffer holds, so this line is cut too.
    Bytes few(noise.begin(), noise.begin() + 130);
    ASSERT_EQ(SendRasterLine(f.dev(), 0, 6, few.data(), 130, 0, false), 1);
    for (size_t i = room; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << "line buffer overrun at " << i;
    const auto lines = Lines(job.Finish());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].count, rowBytes - 2);
    EXPECT_EQ(*lines[0].data, Bytes(noise.begin() + 2, noise.begin() + rowBytes));
    EXPECT_EQ(lines[1].count, (4242 - 16) / 8 - 1);
    Bytes reversed;
    for (size_t i = rowBytes - 1; i >= 2; --i) reversed.push_back(static_cast<uint8_t>(~ReverseBits(noise[i])));
    EXPECT_EQ(lines[2].count, rowBytes - 2);
    EXPECT_EQ(*lines[2].data, reversed);
    EXPECT_EQ(lines[3].count, rowBytes - 2);
    EXPECT_EQ(*lines[3].data, Bytes(noise.begin() + 2, noise.begin() + rowBytes));
  }
}

}  // namespace
}  // namespace lumeric
