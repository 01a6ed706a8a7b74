// Pen changes: by number, or with Override by the driver's own laser
// parameters; speed classes, rate bytes and the scan tweaks they select.
#include <gtest/gtest.h>

#include <string>

#include "command/pen.h"
#include "driver/dctable.h"
#include "driver/debuglog.h"
#include "driver/pageframe.h"
#include "driver/pdevice.h"
#include "support/device_fixture.h"
#include "support/job_capture.h"
#include "support/temp_home.h"

namespace lumeric {
namespace {

using test::B;
using test::DeviceFixture;
using test::DeviceOptions;
using test::JobCapture;

const std::string ESC = "\x1b";

// Override makes a pen change send laser parameters in place of a pen number; software controls
// add the two switch commands at the end.
DeviceOptions WithOverride(bool software = false) {
  DeviceOptions o;
  o.override = true;
  o.softwareControls = software;
  return o;
}

// A device block in vector mode, as after a page preamble.
void InVectorMode(DeviceFixture& f) {
  f->bMotionMode = 1;
  f->fHeadKnown = 1;
}

// The order of the bytes matters: lift the pen, deselect with "SP0;", then speed, power, rate,
// color name and switches. B takes an explicit length so that zero bytes in a command are kept.
TEST(SelectPen, GreenWithOverrideByteForByte) {
  DeviceFixture f(WithOverride(true));
  InVectorMode(f);
  f->rgPenFlags[kPenGreen] = 1;  // gas on, aux off
  f->bPenState = 0;              // pen down: the change lifts it first
  JobCapture job(f.dev());
  EXPECT_EQ(SelectPen(f.dev(), kPenGreen), 1);
  EXPECT_EQ(f->iCurPen, kPenGreen);
  EXPECT_EQ(f->bPenState, 1);
  // speed 2500 of 2500: 250/250 = 0xFA, 10000 = 0x2710; power 50; rate 1000 -> 100
  EXPECT_EQ(job.Finish(), "PUSP0;" + ESC + "v\xfa" + ESC + "Q\x27\x10" + ESC + "p\x32" + ESC + "s\x64" + ESC +
                              "cGreen~" + ESC + B("a\x01", 2) + ESC + B("a\x02", 2));
}

TEST(SelectPen, OverrideParameters) {
  const struct {
    const char* what;
    int16_t speed, power, rate;
    uint16_t flags;
    std::string params;  // ESC v, Q, p, s
    std::string switches;
    uint16_t speedMax = 2500;
  } cases[] = {
      {"half speed", 1250, 100, 1000, 2, ESC + "v\x7d" + ESC + "Q\x13\x88" + ESC + "p\x64" + ESC + "s\x64",
       ESC + B("a\x00", 2) + ESC + B("a\x03", 2)},
      {"slowest", 1, 0, 14, 3, ESC + B("v\x00", 2) + ESC + B("Q\x00\x04", 3) + ESC + B("p\x00", 2) + ESC + "s\x01",
       ESC + B("a\x01", 2) + ESC + B("a\x03", 2)},
      {"rate 995", 2500, 50, 995, 0, ESC + "v\xfa" + ESC + "Q\x27\x10" + ESC + "p\x32" + ESC + "s\x64",
       ESC + B("a\x00", 2) + ESC + B("a\x02", 2)},
      {"rate not set", 2500, 50, 0, 0, ESC + "v\xfa" + ESC + "Q\x27\x10" + ESC + "p\x32" + ESC + "s\x64",
       ESC + B("a\x00", 2) + ESC + B("a\x02", 2)},
      {"rate 15", 2500, 50, 15, 0, ESC + "v\xfa" + ESC + "Q\x27\x10" + ESC + "p\x32" + ESC + "s\x02",
       ESC + B("a\x00", 2) + ESC + B("a\x02", 2)},
      // SpeedMax 300 in the file (3000) does not divide 10000: PenSpeedsCips
      // 1003, made even (1004), is 251000 + 1500 over 3000 = 84 in 250ths
      // (83.67 unrounded) and 10040000 + 1500 over 3000 = 3347 = 0x0D13 in
      // hundredths of a percent (3346.67).
      {"SpeedMax 3000", 1004, 50, 1000, 0, ESC + "v\x54" + ESC + "Q\x0d\x13" + ESC + "p\x32" + ESC + "s\x64",
       ESC + B("a\x00", 2) + ESC + B("a\x02", 2), 3000},
  };
  for (bool software : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (software ? " with switches" : ""));
      DeviceFixture f(WithOverride(software));
      InVectorMode(f);
      f->wSpeedMax = c.speedMax;
      f->rgPenSpeed[kPenBlue] = c.speed;
      f->rgPenPower[kPenBlue] = c.power;
      f->rgPenRate[kPenBlue] = c.rate;
      f->rgPenFlags[kPenBlue] = c.flags;
      JobCapture job(f.dev());
      EXPECT_EQ(SelectPen(f.dev(), kPenBlue), 1);
      EXPECT_EQ(job.Finish(), "SP0;" + c.params + ESC + "cBlue~" + (software ? c.switches : ""));
    }
  }
}

// Pens 0 to 7 are sent one higher, as "SP1;" to "SP8;". A number outside that range is stored as
// -1 and sent as "SP0;", which deselects.
TEST(SelectPen, ByNumberWithoutOverride) {
  const struct {
    int16_t pen;
    const char* bytes;
    int16_t selected;
  } cases[] = {
      {0, "SP1;", 0}, {1, "SP2;", 1}, {7, "SP8;", 7}, {-1, "SP0;", -1}, {8, "SP0;", -1}, {-5, "SP0;", -1},
      {32767, "SP0;", -1},
  };
  for (const auto& c : cases) {
    DeviceFixture f;
    InVectorMode(f);
    JobCapture job(f.dev());
    EXPECT_EQ(SelectPen(f.dev(), c.pen), 1);
    EXPECT_EQ(f->iCurPen, c.selected);
    EXPECT_EQ(job.Finish(), c.bytes) << c.pen;
  }
}

// Pen 9 is out of range and has no parameters to look up, so neither laser settings nor switches
// may follow the deselection, even with both options on.
TEST(SelectPen, DeselectWithOverrideIsOnlySP0) {
  DeviceFixture f(WithOverride(true));
  InVectorMode(f);
  JobCapture job(f.dev());
  EXPECT_EQ(SelectPen(f.dev(), 9), 1);
  EXPECT_EQ(job.Finish(), "SP0;");
}

TEST(SelectPen, RepeatsAreSuppressedBeforeTheRangeFold) {
  const struct {
    int16_t first, second;
    const char* bytes;
  } cases[] = {
      {3, 3, "SP4;"},
      {-1, -1, "SP0;"},
      {8, 8, "SP0;SP0;"},  // 8 is compared with -1 before it becomes -1
      {3, 4, "SP4;SP5;"},
  };
  for (const auto& c : cases) {
    DeviceFixture f;
    InVectorMode(f);
    // The starting value -2 differs from the deselected value -1. That is why a first change to -1
    // still sends "SP0;" and only the second one is suppressed.
    ASSERT_EQ(f->iCurPen, -2);
    JobCapture job(f.dev());
    SelectPen(f.dev(), c.first);
    SelectPen(f.dev(), c.second);
    EXPECT_EQ(job.Finish(), c.bytes) << c.first << " " << c.second;
  }
}

// Leaving raster mode repeats the pen that is still current, number 1 as "SP2;", before the new
// pen 2 goes out as "SP3;". The new number must therefore be stored only after the mode change.
TEST(SelectPen, FromRasterModeReentersVectorModeWithTheOldPen) {
  DeviceFixture f;
  f->bMotionMode = 2;
  f->iCurPen = 1;
  f->bPenState = 0;
  JobCapture job(f.dev());
  EXPECT_EQ(SelectPen(f.dev(), 2), 1);
  // Vector mode leaves the pen up, so the change itself needs no "PU".
  EXPECT_EQ(job.Finish(), ESC + "UPUPU\r\n" + ESC + "r\x04SP2;" + "SP3;");
  EXPECT_EQ(f->bMotionMode, 1);
}

// The classes are tenths of the maximum speed, with the upper bound included: of 2500, 250 is
// still class 0 and 251 is class 1. Speeds above the maximum stay in class 9, since the class
// serves as an index into tables of ten entries.
TEST(SelectPen, SpeedClasses) {
  const struct {
    int16_t speed;
    uint16_t max;
    int16_t klass;
  } cases[] = {
      {0, 2500, 0}, {1, 2500, 0}, {250, 2500, 0}, {251, 2500, 1}, {500, 2500, 1}, {501, 2500, 2},
      {2250, 2500, 8}, {2251, 2500, 9}, {2500, 2500, 9}, {3000, 2500, 9}, {-5, 2500, 0},
      {-30000, 2500, 9}, {20000, 20000, 9}, {2000, 20000, 0}, {2001, 20000, 1}, {100, 100, 9},
  };
  for (const auto& c : cases) EXPECT_EQ(SpeedClass(c.speed, c.max), c.klass) << c.speed << "/" << c.max;
}

// The rate is divided by ten and rounded to the nearest whole number, halves upward: 14 gives 1,
// 15 gives 2, 994 gives 99 and 995 gives 100. A rate of 0 counts as not set and gives 100.
TEST(SelectPen, RateBytes) {
  const struct {
    int16_t rate;
    uint8_t byte;
  } cases[] = {{0, 100}, {10, 1}, {14, 1}, {15, 2}, {994, 99}, {995, 100}, {1000, 100}};
  for (const auto& c : cases) EXPECT_EQ(PenRateByte(c.rate), c.byte) << c.rate;
}

// iTwk is the table entry minus the scan pitch of 4. The forward tweak is half of it, cut toward
// zero, and the reverse tweak is forward minus iTwk, so the two always differ by the full amount.
// Entry 9 gives iTwk 5, forward 2, reverse -3; entry -1 gives -5, -2 and 3.
TEST(SelectPen, TweaksAndMarginFollowTheSpeedClass) {
  const struct {
    const char* what;
    bool override;
    int16_t speed;
    int8_t tweak;  // rgTweak of the selected class; wScanPitch is 4
    int16_t fwd, rev;
    int marginIndex;
  } cases[] = {
      {"off: class 0 tweak, margin 9", false, 100, 9, 2, -3, 9},
      {"iTwk -5", false, 100, -1, -2, 3, 9},
      {"iTwk 4", false, 100, 8, 2, -2, 9},
      {"iTwk 0", false, 100, 4, 0, 0, 9},
      {"on: class 9", true, 2500, 9, 2, -3, 9},
      {"on: class 4", true, 1250, -20, -12, 12, 4},
      {"on: class 0", true, 1, 20, 8, -8, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceOptions o;
    o.override = c.override;
    DeviceFixture f(o);
    InVectorMode(f);
    // Without override the tweak comes from class 0 but the margin from entry 9, whatever the
    // pen's speed. With override both follow the speed class.
    const int k = c.override ? SpeedClass(c.speed, 2500) : 0;
    for (int i = 0; i < 10; ++i) {
      // The other entries hold 100, so a tweak read from the wrong class shows up in the results.
      // Margins of 1000 + i tell which index was used.
      f->rgTweak[i] = static_cast<int8_t>(i == k ? c.tweak : 100);
      f->rgRasterMargin[i] = static_cast<int16_t>(1000 + i);
    }
    f->rgPenSpeed[kPenRed] = c.speed;
    JobCapture job(f.dev());
    SelectPen(f.dev(), kPenRed);
    EXPECT_EQ(f->iFwdTweak, c.fwd);
    EXPECT_EQ(f->iRevTweak, c.rev);
    EXPECT_EQ(f->wRasterMargin, 1000 + c.marginIndex);
  }
}

// The pen number, tweaks and margin are updated even though nothing could be sent. Entry 9 less
// the pitch of 4 leaves 5, hence a forward tweak of 2.
TEST(SelectPen, FailedSendStillRecordsThePen) {
  DeviceFixture f;
  InVectorMode(f);
  f->rgTweak[0] = 9;
  EXPECT_EQ(SelectPen(f.dev(), 5), 0);  // no job
  EXPECT_EQ(f->iCurPen, 5);
  EXPECT_EQ(f->iFwdTweak, 2);
  EXPECT_EQ(f->wRasterMargin, f->rgRasterMargin[9]);
}

TEST(SelectPen, LogsOnePenLinePerChange) {
  test::TempHome home;
  ResetDCTable();
  DeviceOptions o;
  o.debugDriver = true;
  DeviceFixture f(o);
  InVectorMode(f);
  f->rgTweak[0] = 3;
  LogOpen(f.dev());
  SelectPen(f.dev(), 6);
  // A repeated pen is dropped before anything is logged, so the file holds a single pen line.
  SelectPen(f.dev(), 6);
  LogClose(f.dev());
  // iTwk = 3 - 4 = -1: forward 0, reverse 1.
  EXPECT_EQ(test::ReadFile(home.file("lumeric0.log")),
            "Begin Lumeric Driver Log\r\n\r\nPen 6 iTwk= ffffffff twk[0]= 3 FwdHTwk= 0 RevHTwk= 1 ");
}

// After the step command the current pen is repeated: by number as "SPn;", or with override as its
// rate alone, 500 giving 50 (0x32). A negative pen, whether not chosen yet or deselected, adds
// nothing.
TEST(SetScanStep, RepeatsTheSelectedPen) {
  const struct {
    const char* what;
    bool override;
    int16_t pen;
    std::string bytes;
  } cases[] = {
      {"no pen yet", false, -2, ESC + "r\x09"},
      {"deselected", true, -1, ESC + "r\x09"},
      {"by number", false, 4, ESC + "r\x09SP5;"},
      {"override rate", true, 4, ESC + "r\x09" + ESC + "s\x32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceOptions o;
    o.override = c.override;
    DeviceFixture f(o);
    // Setting the field directly instead of calling SelectPen keeps the bytes of a pen change out
    // of the capture.
    f->iCurPen = c.pen;
    f->rgPenRate[4] = 500;
    JobCapture job(f.dev());
    EXPECT_EQ(SetScanStep(f.dev(), 0x109), 1);  // only the low byte is sent
    EXPECT_EQ(job.Finish(), c.bytes);
  }
}

}  // namespace
}  // namespace lumeric
