// Head moves: page pixels to engraver steps, suppressed and bridged moves,
// the pen switch, and the lead-in of the first raster line.
#include <gtest/gtest.h>

#include <string>

#include "command/motion.h"
#include "command/rasterleadin.h"
#include "driver/pdevice.h"
#include "support/device_fixture.h"
#include "support/job_capture.h"

namespace lumeric {
namespace {

using test::DeviceFixture;
using test::DeviceOptions;
using test::JobCapture;

const std::string ESC = "\x1b";

// Builds the bytes of a move: ESC, "m", then X and Y as two bytes each, high byte first. X = 400
// is 0x0190 and goes out as 01 90. The string is made from a character list, so a zero byte inside
// a coordinate does not cut it short.
std::string Move(uint16_t X, uint16_t Y) {
  return ESC + "m" + std::string{char(X >> 8), char(X & 0xFF), char(Y >> 8), char(Y & 0xFF)};
}

// Motion mode 1 is vector mode, 2 is raster mode. Setting the mode and the known head directly
// keeps the bytes that entering vector mode would send out of the captured job.
void InVectorMode(DeviceFixture& f) {
  f->bMotionMode = 1;
  f->fHeadKnown = 1;
}

// Landscape gives X = x * scan and Y = origin - y * line. Portrait swaps the axes: X = y * line
// and Y = origin + x * scan, so "portrait y" is 7 * 5 = 35 and 500 + 10 * 3 = 530. Mirroring first
// replaces x by cxPage - 1 - x, which makes "mirror portrait" (1000 - 1 - 0) * 2 = 1998.
TEST(Motion, PageToEngraver) {
  const struct {
    const char* what;
    bool landscape, mirror;
    int16_t cxPage, minorOrigin;
    uint16_t scan, line;
    int16_t x, y;
    int16_t X, Y;
  } cases[] = {
      {"landscape", true, false, 4250, 11000, 2, 2, 0, 100, 0, 10800},
      {"landscape x", true, false, 4250, 11000, 4, 4, 10, 100, 40, 10600},
      {"portrait", false, false, 2750, 0, 2, 2, 10, 0, 0, 20},
      {"portrait y", false, false, 2750, 500, 3, 5, 10, 7, 35, 530},
      {"mirror", true, true, 1000, 11000, 1, 1, 0, 0, 999, 11000},
      {"mirror right edge", true, true, 1000, 11000, 4, 4, 999, 0, 0, 11000},
      {"mirror portrait", false, true, 1000, 0, 2, 2, 0, 1, 2, 1998},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceOptions o;
    o.landscape = c.landscape;
    o.mirror = c.mirror;
    DeviceFixture f(o);
    f->cxPage = c.cxPage;
    f->wMinorOrigin = c.minorOrigin;
    f->wScanPitch = c.scan;
    f->wLinePitch = c.line;
    const win16::POINT p = PageToEngraver(f.dev(), c.x, c.y);
    EXPECT_EQ(p.x, c.X);
    EXPECT_EQ(p.y, c.Y);
  }
}

// The second call finds the head already at the target: it sends nothing but still answers 1. The
// fixture stands in landscape with a pitch of 4 and an origin of 11000, hence 10 * 4 and 11000 -
// 20 * 4.
TEST(Motion, RepeatedMoveIsSentOnce) {
  DeviceFixture f;
  InVectorMode(f);
  JobCapture job(f.dev());
  EXPECT_EQ(MoveTo(f.dev(), 10, 20), 1);
  EXPECT_EQ(MoveTo(f.dev(), 10, 20), 1);
  EXPECT_EQ(job.Finish(), Move(40, 11000 - 80));
  EXPECT_EQ(f->xLastPixel, 10);
  EXPECT_EQ(f->yLastPixel, 20);
}

// Pen state 0 is down and 1 is up. A draw to the head's own position may be dropped only if the
// pen is down already; with the pen up, "PD" and a move of no length must go out, or a single dot
// would be lost.
TEST(Motion, DrawAtTheHeadBurnsADot) {
  DeviceFixture f;
  InVectorMode(f);
  f->xHead = 40;
  f->yHead = 10920;
  JobCapture job(f.dev());
  EXPECT_EQ(LineTo(f.dev(), 10, 20), 1);
  EXPECT_EQ(f->bPenState, 0);
  EXPECT_EQ(LineTo(f.dev(), 10, 20), 1) << "the pen is down there already";
  EXPECT_EQ(job.Finish(), "PD" + Move(40, 10920));
}

TEST(Motion, UnknownHeadIsAlwaysMoved) {
  DeviceFixture f;
  InVectorMode(f);
  // A cleared flag means the stored position cannot be relied on, so a match with the target
  // (11000 - 2750 * 4 = 0) must not suppress the move. Sending the move makes the position known
  // again.
  f->fHeadKnown = 0;
  JobCapture job(f.dev());
  EXPECT_EQ(MoveTo(f.dev(), 0, 2750), 1);  // landscape row 2750 lands on Y 0, where the head is
  EXPECT_EQ(f->fHeadKnown, 1);
  EXPECT_EQ(job.Finish(), Move(0, 0));
}

TEST(Motion, StrokeOfThreePoints) {
  DeviceFixture f;
  InVectorMode(f);
  JobCapture job(f.dev());
  const win16::POINT a{1, 2}, b{3, 4}, c{5, 6};
  EXPECT_EQ(MoveTo(f.dev(), a), 1);
  EXPECT_EQ(LineTo(f.dev(), b), 1);
  EXPECT_EQ(LineTo(f.dev(), c), 1);
  EXPECT_EQ(MoveTo(f.dev(), 100, 100), 1);
  // "PD" is sent once for the whole stroke, because the second draw finds the pen down. The first
  // move needs no "PU" as the pen starts up; the last one does, being far more than one dot away.
  EXPECT_EQ(job.Finish(), Move(4, 10992) + "PD" + Move(12, 10984) + Move(20, 10976) + "PU" + Move(400, 10600));
}

TEST(Motion, GapsOfOneDotAreBridged) {
  // Pen down at the head; a pen-up move to a target dX, dY steps away.
  const struct {
    int dX, dY;
    bool lifts;
  } cases[] = {
      {4, 0, false}, {0, 4, false}, {4, 4, false}, {-4, -4, false}, {0, 0, false},
      {5, 0, true}, {0, 5, true}, {-5, 0, true}, {0, -5, true}, {8, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dX) + "," + std::to_string(c.dY));
    DeviceFixture f;
    InVectorMode(f);
    f->bPenState = 0;
    const win16::POINT to = PageToEngraver(f.dev(), 100, 100);  // (400, 10600)
    // The head is set back from the target by dX and dY, so the move covers exactly that distance.
    // Up to one pitch (4) on both axes the pen stays down; 5 on either axis lifts it.
    f->xHead = static_cast<int16_t>(to.x - c.dX);
    f->yHead = static_cast<int16_t>(to.y - c.dY);
    JobCapture job(f.dev());
    EXPECT_EQ(MoveTo(f.dev(), 100, 100), 1);
    if (c.dX == 0 && c.dY == 0) {
      EXPECT_EQ(job.Finish(), "") << "a jump to where the head stands changes nothing";
      continue;
    }
    EXPECT_EQ(job.Finish(), (c.lifts ? "PU" : "") + Move(400, 10600));
    EXPECT_EQ(f->bPenState, c.lifts ? 1 : 0);
  }
}

// The major pitch limits X and the minor pitch limits Y. A gap of 10 in Y equals the minor pitch
// and is bridged, while 3 in X exceeds the major pitch of 2 and lifts the pen. The target stays
// (400, 10600), since the page conversion uses the scan and line pitches instead.
TEST(Motion, BridgingUsesThePitchOfEachAxis) {
  DeviceFixture f;
  InVectorMode(f);
  f->wMajorPitch = 2;
  f->wMinorPitch = 10;
  f->bPenState = 0;
  const win16::POINT to = PageToEngraver(f.dev(), 100, 100);
  f->xHead = to.x;
  f->yHead = static_cast<int16_t>(to.y + 10);
  JobCapture job(f.dev());
  MoveTo(f.dev(), 100, 100);
  f->xHead = static_cast<int16_t>(to.x - 3);
  f->yHead = to.y;
  MoveTo(f.dev(), 100, 100);
  EXPECT_EQ(job.Finish(), Move(400, 10600) + "PU" + Move(400, 10600));
}

TEST(Motion, MoveFromRasterModeReentersVectorMode) {
  DeviceFixture f;
  f->bMotionMode = 2;
  f->fHeadKnown = 0;
  f->bPenState = 0;
  JobCapture job(f.dev());
  EXPECT_EQ(LineTo(f.dev(), 0, 0), 1);
  EXPECT_EQ(f->bMotionMode, 1);
  // Vector mode takes the stored head (0, 0) as current; the pen is up after it.
  EXPECT_EQ(job.Finish(), ESC + "UPUPU\r\n" + ESC + "r\x04" + "PD" + Move(0, 11000));
}

// With no job capture open the sends fail and the calls return 0, but pen and head are recorded as
// if the bytes had gone out: (1, 1) becomes (4, 10996).
TEST(Motion, MovesWithoutJobFailButKeepTheState) {
  DeviceFixture f;
  InVectorMode(f);
  EXPECT_EQ(LineTo(f.dev(), 1, 1), 0);
  EXPECT_EQ(f->bPenState, 0);
  EXPECT_EQ(f->xHead, 4);
  EXPECT_EQ(f->yHead, 10996);
  EXPECT_EQ(SendMove(f.dev(), 7, 8), 0);
  EXPECT_EQ(f->xHead, 7);
  EXPECT_EQ(f->yHead, 8);
}

TEST(Motion, LiftPen) {
  DeviceFixture f;
  InVectorMode(f);
  JobCapture job(f.dev());
  EXPECT_EQ(LiftPen(f.dev()), 1) << "an empty write when the pen is up";
  f->bPenState = 0;
  EXPECT_EQ(LiftPen(f.dev()), 1);
  EXPECT_EQ(f->bPenState, 1);
  EXPECT_EQ(job.Finish(), "PU");
}

TEST(Motion, SendMoveGoesStraightToTheJob) {
  DeviceFixture f;
  JobCapture job(f.dev());
  EXPECT_EQ(SendMove(f.dev(), 0x1234, 0xFEDC), 1);
  EXPECT_EQ(job.Finish(), Move(0x1234, 0xFEDC));
  // The head is kept in a signed 16-bit field, where 0xFEDC reads as -292. The cast brings back
  // the unsigned value that was sent.
  EXPECT_EQ(static_cast<uint16_t>(f->yHead), 0xFEDC);
}

// The lead-in goes to X - 2 on row Y, then to X on row Y + 2. If X is below 2 it starts at X + 2
// instead, so the coordinate cannot drop under 0: X = 1 starts at 3, X = 2 at 0. The final step
// byte is 4, plus 16 for 4 bits or taper, plus 32 for 8 bits.
TEST(RasterLeadIn, MovesBesideTheStartThenStepCommand) {
  const struct {
    const char* what;
    uint8_t bits;
    bool taper;
    uint16_t X, Y;
    uint16_t firstX;
    char step;
  } cases[] = {
      {"1 bit", 1, false, 100, 50, 98, 4},
      {"X 1 goes right", 1, false, 1, 50, 3, 4},
      {"X 2 goes left", 1, false, 2, 50, 0, 4},
      {"X 0", 1, false, 0, 50, 2, 4},
      {"4 bits", 4, false, 100, 50, 98, 4 + 16},
      {"8 bits", 8, false, 100, 50, 98, 4 + 32},
      {"taper", 1, true, 100, 50, 98, 4 + 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceOptions o;
    o.bitsPixel = c.bits;
    o.taper = c.taper;
    DeviceFixture f(o);
    InVectorMode(f);
    JobCapture job(f.dev());
    EXPECT_EQ(StartRasterLine(f.dev(), c.X, c.Y), 1);
    EXPECT_EQ(f->bMotionMode, 2);
    EXPECT_EQ(f->xHead, c.X);
    EXPECT_EQ(f->yHead, c.Y + 2);
    EXPECT_EQ(job.Finish(), Move(c.firstX, c.Y) + Move(c.X, c.Y + 2) + ESC + "r" + std::string(1, c.step));
  }
}

TEST(RasterLeadIn, LiftsThePenAndRepeatsThePen) {
  DeviceFixture f;
  f->bMotionMode = 2;  // from raster mode the lift first re-enters vector mode
  f->bPenState = 0;
  f->iCurPen = 0;
  JobCapture job(f.dev());
  EXPECT_EQ(StartRasterLine(f.dev(), 10, 10), 1);
  // The empty string marks where a "PU" might be looked for: entering vector mode already leaves
  // the pen up. "SP1;" appears twice because both that entry and the closing step command repeat
  // the current pen.
  EXPECT_EQ(job.Finish(), ESC + "UPUPU\r\n" + ESC + "r\x04SP1;" + "" + Move(8, 10) + Move(10, 12) + ESC +
                              "r\x04SP1;");
}

// A failed send does not end the sequence early. The raised pen, the final head position and
// raster mode are all recorded although the result is 0.
TEST(RasterLeadIn, AllFourStepsAreAttemptedWithoutJob) {
  DeviceFixture f;
  InVectorMode(f);
  f->bPenState = 0;
  EXPECT_EQ(StartRasterLine(f.dev(), 10, 10), 0);
  EXPECT_EQ(f->bMotionMode, 2);
  EXPECT_EQ(f->bPenState, 1);
  EXPECT_EQ(f->xHead, 10);
  EXPECT_EQ(f->yHead, 12);
}

}  // namespace
}  // namespace lumeric
