// Output: polylines cut in the vector pass, knocked out of raster bands,
// scan lines marking bands; styles refused; the clipping log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "driver/dctable.h"
#include "driver/drawentries.h"
#include "driver/debuglog.h"
#include "driver/dibimport.h"
#include "platform/kernel/task.h"
#include "platform/win16/ddi.h"
#include "raster/bandink.h"
#include "raster/bandwalk.h"
#include "support/device_fixture.h"
#include "support/job_capture.h"
#include "support/job_tokens.h"
#include "vector/clip.h"
#include "vector/output.h"
#include "vector/physobj.h"

namespace lumeric {
namespace {

using test::DeviceFixture;
using test::DeviceOptions;
using test::JobCapture;
using win16::POINT;
using win16::RECT;
using Trace = std::vector<std::string>;

// A realized pen as the driver's RealizeObject leaves it; the DIB engine's
// part is realized over the device's surface when there is one.
struct Pen {
  // One zeroed buffer for both parts: the LASERPEN header first, the engine's realized pen from
  // kLaserPenHeader on. Without a surface the second part stays zero, and the engine cannot draw
  // with such a pen.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(256, 0);
  Pen(win16::COLORREF colour, int16_t pen, void* surface = nullptr) {
    auto* p = reinterpret_cast<LASERPEN*>(bytes.data());
    p->wSignature = kLaserPenSignature;
    // The header keeps the true colour, which is how a white pen is told from one that cuts.
    p->lp = win16::LOGPEN{win16::PS_SOLID, POINT{1, 1}, colour};
    p->iPen = pen;
    if (surface) {
      win16::LOGPEN drawn = p->lp;
      // The engine gets black for any colour but white: red 0x0000FF is realized as 0, while lp
      // above still says red.
      if (colour != 0x00FFFFFF) drawn.lopnColor = 0;
      dib::RealizeObject(surface, win16::OBJ_PEN, &drawn, bytes.data() + kLaserPenHeader, 0, surface);
    }
  }
  void* get() { return bytes.data(); }
};

// A brush with its signature and pen number filled in and no engine part; enough for the marking
// pass, where nothing is drawn on a surface.
struct Brush {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(256, 0);
  explicit Brush(int16_t pen) {
    auto* b = reinterpret_cast<LASERBRUSH*>(bytes.data());
    b->wSignature = kLaserBrushSignature;
    b->iPen = pen;
  }
  void* get() { return bytes.data(); }
};

// Calls OUTPUT with the count taken from pts, so an empty vector passes a count of 0, as the begin
// and end scan calls here do. The points are not const because OUTPUT takes them through a plain
// pointer. Without clip a null rectangle is passed.
int32_t Out(PDEVICE* dev, int16_t style, std::vector<POINT>& pts, void* pen, void* brush = nullptr,
            RECT* clip = nullptr) {
  win16::DRAWMODE dm{};
  dm.Rop2 = win16::R2_COPYPEN;
  dm.bkMode = win16::TRANSPARENT;
  return OUTPUT(dev, style, static_cast<int16_t>(pts.size()), pts.data(), pen, brush, &dm, clip);
}

// The vector pass of a landscape page, head known at (0, 0), pen up.
void VectorPass(DeviceFixture& f) {
  // The flags and nBand go together: pass 1 is the marking pass, and the tests that need it set
  // fVectorPass back to 0 with nBand 1. The pen last selected (iCurPen) is left for the test to
  // set.
  f->fVectorPass = 1;
  f->fRasterBand = 0;
  f->nBand = 2;
  f->rcBand = RECT{0, 0, f->cxPage, f->cyPage};
  f->yBandTop = 0;
  f->bMotionMode = 1;
  f->fHeadKnown = 1;
}

// Reduces the job's bytes to its moves and pen ups and downs, in order, so that a test can compare
// the path without the encoding.
Trace Motion(const std::string& job) { return test::MotionTrace(test::ReadJob(job)); }

TEST(OutputPolyline, TwoPointsInTheVectorPass) {
  DeviceFixture f;
  VectorPass(f);
  JobCapture job(f.dev());
  Pen pen(0x00000000, 0);
  std::vector<POINT> pts = {{10, 20}, {30, 20}};
  // The length is given because the bytes hold zeros: 4 for the selection, 6 for each move and 2
  // each for PD and PU make 20. Within a move x comes first, high byte first: 4 * 10 = 40 is 00
  // 28, and 10920 is 2A A8.
  EXPECT_EQ(Out(f.dev(), win16::OS_POLYLINE, pts, pen.get()), 1);
  // Pen 1 selected, a move, pen down and a move, pen up: 10920 = 11000 - 4 * 20.
  EXPECT_EQ(job.Finish(), test::B("SP1;\x1bm\x00\x28\x2a\xa8" "PD\x1bm\x00\x78\x2a\xa8" "PU", 20));
}

TEST(OutputPolyline, SegmentsAndDirection) {
  struct Case {
    const char* name;
    std::vector<POINT> pts;
    // The head's place is in the same pixels as pts, not in the units of the job.
    int16_t headX, headY;
    uint16_t headKnown;
    Trace trace;
  };
  // Job units are four to a pixel with y turned over: (10, 10) becomes 40, 11000 - 40 = 10960. A
  // polyline starts from whichever end is nearer the head; in the tie the head at x 20 is 10
  // pixels from both 10 and 30.
  const Case cases[] = {
      {"points going on along the line merge", {{0, 0}, {5, 0}, {10, 0}, {10, 0}, {20, 0}}, 0, 0, 1,
       {"m 0,11000", "PD", "m 80,11000", "PU"}},
      {"a first step of no length merges", {{0, 0}, {0, 0}, {10, 0}}, 0, 0, 1,
       {"m 0,11000", "PD", "m 40,11000", "PU"}},
      {"a turn back along the line is a vertex", {{0, 0}, {10, 0}, {5, 0}}, 0, 0, 1,
       {"m 0,11000", "PD", "m 40,11000", "m 20,11000", "PU"}},
      {"out and back cuts both ways, not a dot", {{0, 0}, {10, 10}, {0, 0}}, 0, 0, 1,
       {"m 0,11000", "PD", "m 40,10960", "m 0,11000", "PU"}},
      {"out, back and on past the start", {{10, 0}, {20, 0}, {0, 0}, {0, 10}}, 10, 0, 1,
       {"m 40,11000", "PD", "m 80,11000", "m 0,11000", "m 0,10960", "PU"}},
      {"a corner cuts on without lifting", {{0, 0}, {10, 0}, {10, 10}}, 0, 0, 1,
       {"m 0,11000", "PD", "m 40,11000", "m 40,10960", "PU"}},
      {"head at the far end", {{10, 20}, {30, 20}}, 30, 20, 1, {"m 120,10920", "PD", "m 40,10920", "PU"}},
      {"tie keeps the drawn order", {{10, 20}, {30, 20}}, 20, 20, 1, {"m 40,10920", "PD", "m 120,10920", "PU"}},
      {"head unknown keeps the drawn order", {{10, 20}, {30, 20}}, 30, 20, 0, {"m 40,10920", "PD", "m 120,10920", "PU"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new device for each case, since cutting moves the head and would change the direction
    // chosen in the next one.
    DeviceFixture f;
    VectorPass(f);
    f->xLastPixel = c.headX;
    f->yLastPixel = c.headY;
    f->fHeadKnown = c.headKnown;
    // The pen of the polyline is already the current one.
    f->iCurPen = 0;
    JobCapture job(f.dev());
    Pen pen(0x000000FF, 0);
    std::vector<POINT> pts = c.pts;
    EXPECT_EQ(Out(f.dev(), win16::OS_POLYLINE, pts, pen.get()), 1);
    EXPECT_EQ(Motion(job.Finish()), c.trace);
  }
}

TEST(OutputPolyline, ClippedToTheRectangle) {
  DeviceFixture f;
  VectorPass(f);
  f->iCurPen = 0;
  JobCapture job(f.dev());
  Pen pen(0x00000000, 0);
  // The right edge is exclusive, so the line towards x 150 stops at column 99, which is 396 in the
  // job. The way back enters at the same column on row 60: 11000 - 240 = 10760.
  RECT clip{0, 0, 100, 100};
  // In and out: the part outside is skipped, the way back in lifts the pen.
  std::vector<POINT> pts = {{50, 50}, {150, 50}, {150, 60}, {50, 60}};
  EXPECT_EQ(Out(f.dev(), win16::OS_POLYLINE, pts, pen.get(), nullptr, &clip), 1);
  EXPECT_EQ(Motion(job.Finish()), (Trace{"m 200,10800", "PD", "m 396,10800", "PU", "m 396,10760", "PD", "m 200,10760", "PU"}));
  // Wholly outside: nothing but the pen up.
  JobCapture job2(f.dev());
  // Both ends lie right of the clip and below it.
  std::vector<POINT> away = {{200, 200}, {300, 300}};
  EXPECT_EQ(Out(f.dev(), win16::OS_POLYLINE, away, pen.get(), nullptr, &clip), 1);
  EXPECT_EQ(Motion(job2.Finish()), Trace{});
}

// One capture spans all the calls, so the empty job at the end shows that none of them wrote a
// byte, not even a pen up. All of them still answer 1, as a polyline that was handled does.
TEST(OutputPolyline, NothingCutForWhitePensOrOutsideTheVectorPass) {
  DeviceFixture f;
  VectorPass(f);
  JobCapture job(f.dev());
  Pen white(0x00FFFFFF, 0);
  std::vector<POINT> pts = {{10, 20}, {30, 20}};
  EXPECT_EQ(Out(f.dev(), win16::OS_POLYLINE, pts, white.get()), 1);
  // The marking pass: a polyline marks nothing.
  f->fVectorPass = 0;
  // The marking pass: the red pen would cut in the vector pass, yet it must leave the band map at
  // zero.
  f->nBand = 1;
  Pen red(0x000000FF, 1);
  EXPECT_EQ(Out(f.dev(), win16::OS_POLYLINE, pts, red.get()), 1);
  for (uint8_t b : f->abBandPenMap) ASSERT_EQ(b, 0);
  // Fewer than two points or no pen: nothing either.
  VectorPass(f);
  // The vector pass is set up again first, so that the point count and the missing pen are the
  // reasons for cutting nothing, not the pass.
  std::vector<POINT> one = {{10, 20}};
  EXPECT_EQ(Out(f.dev(), win16::OS_POLYLINE, one, red.get()), 1);
  EXPECT_EQ(Out(f.dev(), win16::OS_POLYLINE, pts, nullptr), 1);
  EXPECT_EQ(job.Finish(), "");
}

TEST(Output, OtherStylesAreRefused) {
  DeviceFixture f;
  VectorPass(f);
  Pen pen(0, 0);
  std::vector<POINT> pts = {{0, 0}, {10, 10}};
  for (int16_t style : {win16::OS_ARC, win16::OS_RECTANGLE, win16::OS_ELLIPSE, win16::OS_ALTPOLYGON, int16_t(0)})
    EXPECT_EQ(Out(f.dev(), style, pts, pen.get()), -1) << style;
  // On a memory bitmap the engine answers, and its 16-bit answer comes back
  // zero-extended; nothing reaches the job.
  JobCapture job(f.dev());
  // 16 rows of 4 bytes: 32 pixels a row at 1 bit each.
  std::vector<uint8_t> bits(16 * 4, 0xFF);
  win16::BITMAP bm{};
  bm.bmWidth = 32;
  bm.bmHeight = 16;
  bm.bmWidthBytes = 4;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = 1;
  bm.bmBits = bits.data();
  win16::DRAWMODE dm{};
  dm.Rop2 = win16::R2_COPYPEN;
  // The engine's -1 in 16 bits arrives as 65535, so a caller sees another value here than the -1
  // the device gives for a refused style.
  EXPECT_EQ(OUTPUT(&bm, win16::OS_ARC, 2, pts.data(), nullptr, nullptr, &dm, nullptr), 0xFFFF);
  EXPECT_EQ(job.Finish(), "");
}

TEST(OutputPolyline, EmptyClipCutsNothing) {
  DeviceFixture f;
  VectorPass(f);
  f->iCurPen = 0;
  JobCapture job(f.dev());
  Pen pen(0, 0);
  std::vector<POINT> pts = {{10, 10}, {60, 60}, {10, 90}};
  // No width, no height, and both pairs of edges the wrong way round; a clip is empty in each of
  // these cases.
  for (RECT clip : {RECT{50, 0, 50, 100}, RECT{0, 40, 100, 40}, RECT{80, 80, 20, 20}})
    EXPECT_EQ(Out(f.dev(), win16::OS_POLYLINE, pts, pen.get(), nullptr, &clip), 1);
  // Moves alone are looked for, so the job may still hold a pen up.
  EXPECT_TRUE(test::OfKind(test::ReadJob(job.Finish()), test::JobToken::kMove).empty());
}

// The series runs from begin to end: the begin call picks the pen, which the scan lines in between
// then mark with.
TEST(OutputScanLines, MarkingPassMarksTheRowsBandsForTheSeriesPen) {
  DeviceFixture f;
  f->nBand = 1;
  f->rcBand = RECT{0, 0, f->cxPage, f->cyPage};
  f->cyBandStep = 256;
  Brush brush(3);
  Pen pen(0x000000FF, 1);
  std::vector<POINT> none;
  Out(f.dev(), win16::OS_BEGINNSCAN, none, pen.get(), brush.get());
  EXPECT_EQ(f->iScanPen, 3);  // the brush's pen wins
  // The first point carries the row in y; the points after it are spans, x as start and y as end.
  // Row 600 with bands of 256 rows falls in band 2 (512 to 767), and pen 3 sets bit 3, 0x08.
  std::vector<POINT> scan = {{0, 600}, {10, 20}, {40, 50}};
  EXPECT_EQ(Out(f.dev(), win16::OS_SCANLINES, scan, pen.get(), brush.get()), 1);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(f->abBandPenMap[b], b == 2 ? 0x08 : 0) << "band " << b;
  std::vector<POINT> empty;
  // A record without even its row point is taken and marks nothing.
  EXPECT_EQ(Out(f.dev(), win16::OS_SCANLINES, empty, pen.get(), brush.get()), 1);
  Out(f.dev(), win16::OS_ENDNSCAN, none, nullptr);
}

// A raster band over a surface of our own with a live DIB engine device.
struct RasterBand : ::testing::Test {
  DeviceFixture f;
  // The device and the engine both hold the address of these bytes, so the vector must not be
  // resized while a test runs.
  std::vector<uint8_t> bits = std::vector<uint8_t>(256 * 32, 0x00);  // all black
  void SetUp() override {
    f->bmBand.bmBits = bits.data();
    f->bmBand.bmHeight = 256;
    f->bmBand.bmWidthBytes = 32;
    f->bmBand.bmSegmentIndex = 0;
    f->bmBand.bmScanSegment = 0;
    f->cyBandSurface = 256;
    f->cyBandStep = 256;
    f->biBand.biWidth = 32 * 8 + 1;
    // A negative height makes the rows run from the top down, so band row 0 is the first in bits.
    f->biBand.biHeight = -256;
    // The engine's device must exist before a test realizes a pen over it.
    ASSERT_NE(dib::CreateSurface(reinterpret_cast<win16::BITMAPINFO*>(&f->biBand), f->lpDibEngine, bits.data(), 4), 0u);
    f->fRasterBand = 1;
    // Pen 1 is the one this band is for; figures of other pens knock out of it.
    f->iBandPen = 1;
    // Page row 600 is therefore band row 600 - 512 = 88.
    f->yBandTop = 512;
    f->rcBand = RECT{0, 512, f->cxPage, 768};
  }
  // Counts set bits, since 1 is white. The leftmost pixel is the top bit of its byte: x 10 is bit
  // 5 of byte 1.
  int White(int row) {
    int n = 0;
    for (int x = 0; x < 256; ++x) n += (bits[static_cast<size_t>(row) * 32 + x / 8] >> (7 - x % 8)) & 1;
    return n;
  }
};

TEST_F(RasterBand, PolylinesAreKnockedOutInWhite) {
  Pen red(0x000000FF, 1, f->lpDibEngine);
  std::vector<POINT> pts = {{10, 600}, {100, 600}};
  EXPECT_NE(Out(f.dev(), win16::OS_POLYLINE, pts, red.get()), 0);
  EXPECT_EQ(pts[0].y, 600);  // the caller's points are left as they were
  // The line covers 10 to 99 at the least, 90 pixels; whether the last point is drawn too is left
  // open. The row above must stay black.
  EXPECT_GE(White(600 - 512), 90);
  EXPECT_EQ(White(599 - 512), 0);
}

TEST_F(RasterBand, TaperLeavesCutsOutButWhitePensStillDraw) {
  f->fTaper = 1;
  Pen red(0x000000FF, 1, f->lpDibEngine);
  std::vector<POINT> pts = {{10, 600}, {100, 600}};
  // Answered as done with the row still black: with fTaper set, the cut line is not knocked out.
  EXPECT_EQ(Out(f.dev(), win16::OS_POLYLINE, pts, red.get()), 1);
  EXPECT_EQ(White(88), 0);
  Pen white(0x00FFFFFF, 0, f->lpDibEngine);
  EXPECT_NE(Out(f.dev(), win16::OS_POLYLINE, pts, white.get()), 0);
  EXPECT_GE(White(88), 90);
}

TEST_F(RasterBand, OtherPensFiguresKnockOutOnlyWhatLiesUnderThem) {
  std::fill(bits.begin(), bits.end(), 0xFF);  // a fresh band: white
  Pen own(0x000000FF, 1, f->lpDibEngine), other(0x00FF0000, 2, f->lpDibEngine);
  // Draws one whole series. Rows are counted within the band and turned into page rows by adding
  // 512; spans include their start and not their end.
  auto figure = [&](Pen& pen, int top, int bottom, std::vector<std::pair<int16_t, int16_t>> spans) {
    std::vector<POINT> none;
    EXPECT_EQ(Out(f.dev(), win16::OS_BEGINNSCAN, none, pen.get()), 1);
    for (int y = top; y < bottom; ++y) {
      std::vector<POINT> rec = {{0, static_cast<int16_t>(512 + y)}};
      for (auto [a, b] : spans) rec.push_back({a, b});
      EXPECT_EQ(Out(f.dev(), win16::OS_SCANLINES, rec, pen.get()), 1) << y;
    }
    EXPECT_EQ(Out(f.dev(), win16::OS_ENDNSCAN, none, pen.get()), 1);
  };
  // The band's own ink: columns 20 to 99 and the single pixel 150 on ten rows.
  figure(own, 10, 20, {{20, 100}, {150, 151}});
  // Over the band's own figure, on its byte edges, and on white only.
  figure(other, 15, 25, {{5, 12}, {90, 140}, {151, 160}});
  figure(other, 12, 13, {{150, 151}});
  // 24 and 120 are multiples of 8, so this span fills whole bytes and has no partial ones at its
  // ends.
  figure(other, 16, 18, {{24, 120}});
  figure(own, 26, 28, {{40, 41}, {250, 251}});  // one pixel in a long white run
  figure(other, 26, 28, {{24, 120}});
  figure(other, 26, 28, {{200, 256}});
  figure(own, 30, 32, {{100, 101}});
  figure(other, 30, 40, {{0, 256}});
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 256; ++x) {
      // The expected picture is worked out pixel by pixel from the spans above and compared with
      // the surface, so a knockout that reaches too far fails as well as one that falls short.
      bool black = y >= 10 && y < 20 && ((x >= 20 && x < 100) || x == 150);
      if (y >= 15 && y < 25 && ((x >= 5 && x < 12) || (x >= 90 && x < 140) || (x >= 151 && x < 160))) black = false;
      if (y == 12 && x == 150) black = false;
      if (y >= 16 && y < 18 && x >= 24 && x < 120) black = false;
      if (y >= 26 && y < 28 && (x == 40 || x == 250)) black = false;  // knocked out again
      if (y >= 30 && y < 32 && x == 100) black = false;
      const bool white = (bits[static_cast<size_t>(y) * 32 + x / 8] >> (7 - x % 8)) & 1;
      ASSERT_EQ(white, !black) << "pixel " << x << ", band row " << y;
    }
  }
  // Objects the engine cannot draw with answer as the engine does, on white
  // rows as on black ones.
  Pen unrealized(0x00FF0000, 2);
  std::vector<POINT> none;
  Out(f.dev(), win16::OS_BEGINNSCAN, none, unrealized.get());
  // Nothing was drawn on band row 40, while row 11 still has its ink at 20 to 29. The engine's
  // failure, 0, must come back from both, though a white row has nothing to knock out.
  std::vector<POINT> onWhite = {{0, 512 + 40}, {0, 50}}, onBlack = {{0, 512 + 11}, {20, 30}};
  EXPECT_EQ(Out(f.dev(), win16::OS_SCANLINES, onWhite, unrealized.get()), 0);
  EXPECT_EQ(Out(f.dev(), win16::OS_SCANLINES, onBlack, unrealized.get()), 0);
  Out(f.dev(), win16::OS_ENDNSCAN, none, unrealized.get());
}

// A wide band (1024 bytes a row, so that the ink record's chunks are 16
// bytes each) at 1 or 8 bits per pixel, cleared by the band walk as a real
// band is, so that the record of where the band holds ink is in use.
struct InkBand : ::testing::TestWithParam<int> {
  static constexpr int kRows = 96, kRowBytes = 1024;
  DeviceFixture f{DeviceOptions{.bitsPixel = static_cast<uint8_t>(GetParam())}};
  std::vector<uint8_t> bits = std::vector<uint8_t>(kRows * kRowBytes, 0x00);
  // 8192 pixels at 1 bit and 1024 at 8 bits, so x fits 16 bits at either depth.
  int pixels = kRowBytes * 8 / GetParam();
  void SetUp() override {
    f->bmBand.bmBits = bits.data();
    f->bmBand.bmHeight = kRows;
    f->bmBand.bmWidthBytes = kRowBytes;
    f->bmBand.bmSegmentIndex = 0;
    f->bmBand.bmScanSegment = 0;
    f->cyBandSurface = kRows;
    f->cyBandStep = kRows;
    f->biBand.biWidth = pixels + 1;
    f->biBand.biHeight = -kRows;
    ASSERT_NE(dib::CreateSurface(reinterpret_cast<win16::BITMAPINFO*>(&f->biBand), f->lpDibEngine, bits.data(), 4), 0u);
    f->fRasterBand = 1;
    // The band is for pen 0 here; pens 1 and 2 in the tests below are the others.
    f->iBandPen = 0;
    f->yBandTop = 300;
    f->rcBand = RECT{0, 300, f->cxPage, 300 + kRows};
  }
  // Runs before the members are destroyed, so the device is still there when its record is
  // dropped.
  void TearDown() override { DropBandInk(f.dev()); }
  // Random drawing of the band's own pen (scan lines, pixels, blocks) and
  // knockouts by another pen's figures, from a seed.
  void Draw(uint32_t seed) {
    // The same seed has to give the same calls in both runs, so nothing in the loop may depend on
    // the surface or on what a call answers.
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    win16::DRAWMODE dm{};
    dm.Rop2 = win16::R2_COPYPEN;
    Pen own(0, 0, f->lpDibEngine), other(0x00FF0000, 2, f->lpDibEngine);
    for (int i = 0; i < 400; ++i) {
      // Of ten values, 0 is a pixel, 1 a block, 2 to 4 the band's own scan lines and 5 to 9 the
      // other pen's, so ink is knocked out while more is still being added.
      const int kind = pick(10);
      // Both reach past the surface: x from -20 to pixels + 19, y from 296 to 399 where the band
      // holds 300 to 395.
      const int16_t x = static_cast<int16_t>(pick(pixels + 40) - 20), y = static_cast<int16_t>(300 + pick(kRows + 8) - 4);
      if (kind == 0) {
        PIXEL(f.dev(), x, y, 0, &dm);
      } else if (kind == 1) {
        BITBLT(f.dev(), x, y, nullptr, 0, 0, static_cast<int16_t>(1 + pick(600)), static_cast<int16_t>(1 + pick(6)),
               win16::BLACKNESS, nullptr, &dm);
      } else {
        Pen& pen = kind < 5 ? own : other;
        std::vector<POINT> none;
        Out(f.dev(), win16::OS_BEGINNSCAN, none, pen.get());
        const int rows = 1 + pick(12);
        for (int r = 0; r < rows; ++r) {
          std::vector<POINT> rec = {{0, static_cast<int16_t>(y + r)}};
          int at = pick(pixels);
          // Spans go from left to right with at least one pixel between them, and the loop stops
          // when the next would start beyond the row.
          for (int k = 0, n = 1 + pick(3); k < n && at < pixels; ++k) {
            // Own spans are short, up to 40 pixels; knockouts go up to 2000 and so cross many
            // chunks of the record.
            const int w = 1 + pick(kind < 5 ? 40 : 2000);
            // The end may pass the right edge by up to 5 pixels, so clipping there is tried too.
            rec.push_back({static_cast<int16_t>(at), static_cast<int16_t>(std::min(at + w, pixels + 5))});
            at += w + 1 + pick(900);
          }
          // The number of spans, which is the record's length without its row point.
          rec[0].x = static_cast<int16_t>(rec.size() - 1);
          Out(f.dev(), win16::OS_SCANLINES, rec, pen.get());
        }
        Out(f.dev(), win16::OS_ENDNSCAN, none, pen.get());
      }
    }
  }
};

TEST_P(InkBand, KnockoutsComeOutAsWhenEveryRowIsRead) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    // Whitens the band and starts a new record, which each round needs because the round before
    // dropped it.
    ClearBandSurface(f.dev(), 300);
    ASSERT_NE(FindBandInk(f.dev()), nullptr);
    Draw(seed);
    // A copy, as the second run draws over the same bytes.
    const std::vector<uint8_t> recorded = bits;
    // The same drawing with the record gone: every knockout row is read.
    std::fill(bits.begin(), bits.end(), 0xFF);
    DropBandInk(f.dev());
    Draw(seed);
    EXPECT_EQ(recorded, bits) << "seed " << seed;
    // Without enough ink left, two blank bands would compare equal and show nothing.
    const auto black = std::count_if(bits.begin(), bits.end(), [](uint8_t b) { return b != 0xFF; });
    EXPECT_GT(black, 100) << "seed " << seed;  // the drawing left something to knock out
  }
}

// Whatever entry drew the band's own pen, another pen's figure over all of
// it knocks all of it out.
TEST_P(InkBand, EveryWayOfDrawingIsKnockedOut) {
  win16::DRAWMODE dm{};
  dm.Rop2 = win16::R2_COPYPEN;
  Pen own(0, 0, f->lpDibEngine), other(0x00FF0000, 2, f->lpDibEngine);
  std::vector<POINT> none;
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"scan lines", [&] {
         // Dividing by the depth puts the start in byte 375 at both: pixel 3000 at 1 bit, pixel
         // 375 at 8 bits.
         const int16_t x = static_cast<int16_t>(3000 / GetParam());
         std::vector<POINT> rec = {{1, 340}, {x, static_cast<int16_t>(x + 9)}};
         Out(f.dev(), win16::OS_BEGINNSCAN, none, own.get());
         Out(f.dev(), win16::OS_SCANLINES, rec, own.get());
         Out(f.dev(), win16::OS_ENDNSCAN, none, own.get());
       }},
      {"every eighth pixel", [&] {
         // At 1 bit a pixel, bytes of 0xFE: nearly white, but not white.
         std::vector<POINT> rec = {{64, 345}};
         // Pixels 7, 15 and so on up to 511 give the 64 spans announced in the row point.
         for (int16_t x = 7; x < 8 * 64; x += 8) rec.push_back({x, static_cast<int16_t>(x + 1)});
         Out(f.dev(), win16::OS_BEGINNSCAN, none, own.get());
         Out(f.dev(), win16::OS_SCANLINES, rec, own.get());
         Out(f.dev(), win16::OS_ENDNSCAN, none, own.get());
       }},
      {"pixel", [&] { PIXEL(f.dev(), static_cast<int16_t>(5000 / GetParam()), 350, 0, &dm); }},
      {"block", [&] { BITBLT(f.dev(), 700, 360, nullptr, 0, 0, 30, 2, win16::BLACKNESS, nullptr, &dm); }},
  };
  for (const auto& [name, draw] : ways) {
    ClearBandSurface(f.dev(), 300);
    draw();
    // Checks that the way drew something, or the all-white check at the end would pass with
    // nothing knocked out.
    ASSERT_TRUE(std::any_of(bits.begin(), bits.end(), [](uint8_t b) { return b != 0xFF; })) << name;
    Out(f.dev(), win16::OS_BEGINNSCAN, none, other.get());
    // The other pen covers all 96 rows at full width, whatever place the drawing chose.
    for (int y = 300; y < 300 + kRows; ++y) {
      std::vector<POINT> rec = {{1, static_cast<int16_t>(y)}, {0, static_cast<int16_t>(pixels)}};
      Out(f.dev(), win16::OS_SCANLINES, rec, other.get());
    }
    Out(f.dev(), win16::OS_ENDNSCAN, none, other.get());
    EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0xFF; })) << name;
  }
}

TEST_P(InkBand, CutLinesKnockOutInkAndAnswerAsTheEngineElsewhere) {
  ClearBandSurface(f.dev(), 300);
  Pen own(0, 0, f->lpDibEngine), red(0x000000FF, 1, f->lpDibEngine), unrealized(0x000000FF, 1);
  // Page row 320 is band row 20; the ink is columns 100 to 199.
  std::vector<POINT> none, rec = {{1, 320}, {100, 200}};
  Out(f.dev(), win16::OS_BEGINNSCAN, none, own.get());
  Out(f.dev(), win16::OS_SCANLINES, rec, own.get());
  Out(f.dev(), win16::OS_ENDNSCAN, none, own.get());
  // One pixel at either depth: a whole byte of 0xFF at 8 bits, a single set bit at 1 bit.
  auto white = [&](int row, int x) {
    const uint8_t* r = bits.data() + row * kRowBytes;
    return GetParam() == 8 ? r[x] == 0xFF : ((r[x / 8] >> (7 - x % 8)) & 1) != 0;
  };
  ASSERT_FALSE(white(20, 150));
  // The first line runs over the ink and beyond it on both sides; the second lies on a row with no
  // ink.
  std::vector<POINT> across = {{50, 320}, {300, 320}}, elsewhere = {{50, 350}, {300, 350}};
  EXPECT_EQ(Out(f.dev(), win16::OS_POLYLINE, across, red.get()), 1);
  for (int x = 100; x < 200; ++x) EXPECT_TRUE(white(20, x)) << x;
  EXPECT_EQ(Out(f.dev(), win16::OS_POLYLINE, elsewhere, red.get()), 1);
  // The line on the white row must not have left a mark of its own either.
  EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0xFF; }));
  // Objects the engine cannot draw with: its answer on white as on ink.
  Out(f.dev(), win16::OS_BEGINNSCAN, none, own.get());
  Out(f.dev(), win16::OS_SCANLINES, rec, own.get());
  Out(f.dev(), win16::OS_ENDNSCAN, none, own.get());
  // The ink is drawn again first, so the pen without an engine part meets ink on one row and white
  // on the other, and must fail with 0 on both.
  EXPECT_EQ(Out(f.dev(), win16::OS_POLYLINE, across, unrealized.get()), 0);
  EXPECT_EQ(Out(f.dev(), win16::OS_POLYLINE, elsewhere, unrealized.get()), 0);
}

TEST_P(InkBand, RowsTheRecordHoldsWhiteAreNotRead) {
  ClearBandSurface(f.dev(), 300);
  // Ink put on the surface behind the driver's back: the record does not know
  // it, so another pen's figure over it is left out and the ink stays.
  bits[10 * kRowBytes + 100] = 0x00;
  Pen own(0, 0, f->lpDibEngine), other(0x00FF0000, 2, f->lpDibEngine);
  std::vector<POINT> none, rec = {{1, 310}, {0, static_cast<int16_t>(pixels)}};
  Out(f.dev(), win16::OS_BEGINNSCAN, none, other.get());
  // The answer is 1 although the row was left out: a caller cannot tell a skipped knockout from a
  // drawn one.
  EXPECT_EQ(Out(f.dev(), win16::OS_SCANLINES, rec, other.get()), 1);
  Out(f.dev(), win16::OS_ENDNSCAN, none, other.get());
  EXPECT_EQ(bits[10 * kRowBytes + 100], 0x00);
  // Once the band's own pen draws in that row's chunk, the row is read there.
  std::vector<POINT> dot = {{1, 310}, {static_cast<int16_t>(100 * 8 / GetParam() + 1),
                                       static_cast<int16_t>(100 * 8 / GetParam() + 2)}};
  Out(f.dev(), win16::OS_BEGINNSCAN, none, own.get());
  Out(f.dev(), win16::OS_SCANLINES, dot, own.get());
  Out(f.dev(), win16::OS_ENDNSCAN, none, own.get());
  Out(f.dev(), win16::OS_BEGINNSCAN, none, other.get());
  Out(f.dev(), win16::OS_SCANLINES, rec, other.get());
  Out(f.dev(), win16::OS_ENDNSCAN, none, other.get());
  // The record works by chunks: one dot makes the whole chunk count as inked, so the byte it never
  // knew of is knocked out too.
  EXPECT_EQ(bits[10 * kRowBytes + 100], 0xFF);
  EXPECT_TRUE(std::all_of(bits.begin() + 10 * kRowBytes, bits.begin() + 11 * kRowBytes,
                          [](uint8_t b) { return b == 0xFF; }));
}

INSTANTIATE_TEST_SUITE_P(Depths, InkBand, ::testing::Values(1, 8));

TEST_F(RasterBand, WildCoordinatesStayInTheSurface) {
  // Thousands of points at the ends of the 16-bit range: drawn clipped to the
  // band (the asan build watches the surface's bounds).
  std::mt19937 rng(17);
  std::vector<POINT> pts(5000);
  for (auto& p : pts) {
    // About half of the x values are one of the two extremes; the others, like y, are spread over
    // the range.
    const int pick = static_cast<int>(rng() % 4);
    p.x = pick == 0 ? 32767 : pick == 1 ? -32768 : static_cast<int16_t>(rng());
    p.y = static_cast<int16_t>(rng());
  }
  Pen red(0x000000FF, 1, f->lpDibEngine);
  // The clip ends at the surface's 256 columns but reaches far above and below the band, so the
  // rows have to be cut to the band as well.
  RECT clip{0, 0, 256, 2750};
  Out(f.dev(), win16::OS_POLYLINE, pts, red.get(), nullptr, &clip);
  // A row far outside the band must be left out before any address is made from it; the record
  // after it has its row in the band and a span from end to end of the range.
  std::vector<POINT> scan = {{0, 32767}, {-32768, 32767}, {0, 10}};
  Out(f.dev(), win16::OS_SCANLINES, scan, red.get());
  std::vector<POINT> inBand = {{0, 600}, {-32768, 32767}, {250, 20000}};
  Out(f.dev(), win16::OS_SCANLINES, inBand, red.get());
  SUCCEED();
}

TEST(OutputPolyline, WildCoordinatesCutOnlyInsideTheClip) {
  DeviceFixture f;
  VectorPass(f);
  f->iCurPen = 0;
  JobCapture job(f.dev());
  std::mt19937 rng(23);
  std::vector<POINT> pts(3000);
  for (auto& p : pts) p = POINT{static_cast<int16_t>(rng()), static_cast<int16_t>(rng())};
  // Consecutive points at opposite corners are 65535 apart in both directions, more than a 16-bit
  // difference can hold.
  pts[10] = POINT{32767, 32767};
  pts[11] = POINT{-32768, -32768};
  Pen pen(0, 0);
  RECT clip{100, 200, 1100, 1200};
  Out(f.dev(), win16::OS_POLYLINE, pts, pen.get(), nullptr, &clip);
  const auto moves = test::OfKind(test::ReadJob(job.Finish()), test::JobToken::kMove);
  // A job without moves would pass the loop below unchecked.
  ASSERT_FALSE(moves.empty());
  for (const auto& m : moves) {
    ASSERT_GE(m.x, 4 * 100);
    // The last column inside is 1099, as the right edge is exclusive. In y the order turns over:
    // the clip's top, 200, gives the largest value, 10200, and row 1199 the smallest, 6204.
    ASSERT_LE(m.x, 4 * 1099);
    ASSERT_LE(m.y, 11000 - 4 * 200);
    ASSERT_GE(m.y, 11000 - 4 * 1199);
  }
}

// The clipping and polyline log lines, through the current task's log.
struct OutputLog : ::testing::Test {
  // Declared before the device, so that the home exists first and is removed last; the log file
  // lies in it.
  test::TempHome home;
  DeviceFixture f{[] {
    DeviceOptions o;
    o.debugDriver = true;
    return o;
  }()};
  void SetUp() override {
    ResetDCTable();
    win16::SetCurrentTask(1);
    LogOpen(f.dev());
    // ClipEndPoint is given no device, so the log is found through the current task. The task is
    // therefore set and the log opened before the device is registered.
    ASSERT_EQ(RegisterDC(f.dev()), 1);
  }
  void TearDown() override {
    // The log is closed before the table that leads to it is emptied.
    LogClose(f.dev());
    ResetDCTable();
  }
  std::string Log() {
    const std::string all = test::ReadFile(home.file("lumeric0.log"));
    // Cuts off the opening line. A log shorter than that makes substr throw, which fails the test.
    return all.substr(std::string("Begin Lumeric Driver Log\r\n").size());
  }
};

TEST_F(OutputLog, ClipEndPointLabels) {
  struct Case {
    RECT r;
    POINT p, q;
    const char* log;
  };
  // Numbers are in hex: 64 is the right edge 100, and 63 is 99, the last column or row inside. A
  // point beyond the right edge logs that limit first, then where it was cut or why it was
  // dropped.
  const Case cases[] = {
      {{0, 0, 100, 100}, {-10, 50}, {10, 50}, "ClpX(0) 0 "},
      {{0, 0, 100, 100}, {150, 50}, {50, 50}, "xLim(0) 64 ClpX(0) 63 "},
      {{0, 0, 100, 100}, {50, -20}, {50, 20}, "ClpY(0) 0 "},
      {{0, 0, 100, 100}, {-10, -10}, {-5, 50}, "left(0) 1 "},
      {{0, 0, 100, 100}, {150, 50}, {200, 50}, "xLim(0) 64 right(0) 1 "},
      {{0, 0, 100, 100}, {50, -10}, {60, -1}, "above(0) 1 "},
      {{0, 0, 100, 100}, {50, 110}, {60, 100}, "below(0) 1 "},
      {{0, 0, 100, 100}, {5, -1}, {-100, 10}, "ClpY(0) 0 xp out(0) 1 "},
      {{50, 0, 50, 100}, {10, 10}, {60, 60}, "NullClip(0) 1 "},
      {{0, 0, 100, 100}, {50, 50}, {60, 60}, ""},
  };
  // The log goes on growing from case to case, so the expected text is gathered in the same order
  // and compared once.
  std::string want;
  for (const auto& c : cases) {
    POINT p = c.p;
    ClipEndPoint(c.r, p, c.q);
    want += c.log;
  }
  EXPECT_EQ(Log(), want);
}

TEST_F(OutputLog, PolylineLogsItsPointsAndSkips) {
  VectorPass(f);
  f->iCurPen = 0;
  JobCapture job(f.dev());
  Pen pen(0, 0);
  RECT clip{0, 0, 100, 100};
  // The way from (5, 0) to (200, 300) meets column 99 at about row 145, still below the clip, so
  // it is cut a second time at row 99 and logs both ClpX and ClpY.
  std::vector<POINT> pts = {{0, 0}, {10, 0}, {5, 0}, {200, 300}, {300, 450}};
  Out(f.dev(), win16::OS_POLYLINE, pts, pen.get(), nullptr, &clip);
  // Points as y in the high half and x in the low; the turn back at (10, 0) a
  // vertex; the segment leaving the clip cut at its edge, the one beyond it skipped.
  EXPECT_EQ(Log(),
            "\r\nOutput 12 pt 0 pt a st 0 pt 5 st a pt 12c00c8 xLim(0) 64 ClpX(0) 63 ClpY(0) 63 st 5 "
            "pt 1c2012c xLim(0) 64 right(0) 1 skip 1 rtn 1 ");
}

}  // namespace
}  // namespace lumeric
