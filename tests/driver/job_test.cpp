// Whole jobs through Control: the bytes of the page frame, page numbers, the
// trace comment, withdrawing a job, and every spooler call failing in turn.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "driver/control.h"
#include "driver/pageframe.h"
#include "driver/pdevice.h"
#include "driver/spool.h"
#include "platform/gdi/spooler.h"
#include "platform/kernel/task.h"
#include "platform/win16/ddi.h"
#include "support/device_fixture.h"
#include "support/job_capture.h"
#include "support/temp_home.h"

namespace lumeric {
namespace {

using test::B;
using test::DeviceFixture;
using test::DeviceOptions;
using test::TempHome;

// Runs jobs through CONTROL into files in a temporary home and compares them with a page frame put
// together here by hand. STARTDOC opens the job and writes the first preamble, BeginPage closes
// one page and opens the next, and ENDDOC writes the last postamble and closes the job. Tests of
// single pieces use JobCapture, which adds no frame of its own. The spooler's test hooks are
// shared by all tests: they tell how the last job ended and can make the nth call from now fail,
// so a test that arms one sets it back to 0.
const std::string ESC = "\x1b";
// Default gray powers: 0, 10, 25, 75, 150, 180, 220, then 255 nine times.
const std::string kGray = B("\x00\x0a\x19\x4b\x96\xb4\xdc\xff\xff\xff\xff\xff\xff\xff\xff\xff", 16);

// The page frame as the engraver expects it, piece by piece.
std::string Preamble(const std::string& name, uint16_t page, const std::string& exhaust = "") {
  // The page number is built from two separate characters because its high byte is zero up to page
  // 255, and a C string would end there. The exhaust command comes after the set-up and before the
  // gray table.
  return std::string(2048, '\0') + ESC + "t" + name + "~" + ESC + "b" +
         std::string{char(page >> 8), char(page & 0xFF)} + ";IN;DF;PS0;DT~\r\n" + exhaust + ESC + "T" + kGray +
         ESC + "UPUPU\r\n" + ESC + "r\x04";
}
// The switch commands belong between SP0 and DF, and are present when software controls are on.
std::string Postamble(const std::string& switches = "") {
  return ESC + "UPUPU\r\n" + ESC + "r\x04" + ";\r\nPU;PA;SP0;" + switches + "DF;IN;" + ESC + "e";
}
// B is given the length because the second command contains a zero byte, which would otherwise end
// the text.
const std::string kSwitchesOff = ESC + B("a\x10", 2) + ESC + B("a\x00", 2) + ESC + B("a\x02", 2);

// CONTROL takes plain pointers, so the const of the input is cast away here once instead of in
// each test.
int32_t Escape(PDEVICE* dev, int16_t esc, const void* in = nullptr, void* out = nullptr) {
  return CONTROL(dev, esc, const_cast<void*>(in), out);
}

// The order of the members matters: home is built first because out is a path inside it. info
// points into the characters of out, so neither changing out nor copying a Job is allowed once it
// is built.
struct Job {
  TempHome home;
  std::string out = home.file("job.out");
  win16::DOCINFO info{sizeof(win16::DOCINFO), "doc", nullptr};
  Job() { info.lpszOutput = out.c_str(); }
  int32_t Start(PDEVICE* dev, const char* title = "Program - C:\\DIR\\NAME.EXT") {
    return Escape(dev, win16::STARTDOC, title, &info);
  }
  std::string Bytes() const { return test::ReadFile(out); }
  bool Exists() const { return test::FileExists(out); }
};

TEST(Job, StartThenEndGivesOnePreambleAndOnePostamble) {
  const struct {
    const char* what;
    bool software;
    bool exhaust;
    std::string fan;
    std::string off;
  } cases[] = {
      {"defaults", false, false, "", ""},
      {"exhaust without software controls", false, true, "", ""},
      {"software controls", true, false, ESC + "a\x10", kSwitchesOff},
      {"software controls and exhaust", true, true, ESC + "a\x11", kSwitchesOff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceOptions o;
    o.softwareControls = c.software;
    o.exhaust = c.exhaust;
    DeviceFixture f(o);
    Job job;
    EXPECT_GT(job.Start(f.dev()), 0);
    // The program name and the directories of the title are dropped, which leaves the last part of
    // the path.
    EXPECT_STREQ(f->szJobName, "NAME.EXT");
    EXPECT_EQ(f->nPage, 1);
    EXPECT_EQ(Escape(f.dev(), win16::ENDDOC), 1);
    EXPECT_EQ(f->hJob, 0);
    const std::string expected = Preamble("NAME.EXT", 1, c.fan) + Postamble(c.off);
    EXPECT_EQ(job.Bytes(), expected);
    const auto trace = win16::testing::LastJob();
    EXPECT_EQ(trace.end, win16::testing::JobTrace::End::kClosed);
    ASSERT_EQ(trace.pages.size(), 1u) << "one spool page";
    // A spool page is recorded as its start and its length, so this one covers the whole file.
    EXPECT_EQ(trace.pages[0], std::make_pair(uint64_t{0}, uint64_t{expected.size()}));
    EXPECT_EQ(win16::testing::SegmentLockDepth(), 0);
  }
}

TEST(Job, PagesAreNumberedFromOneAndEachGetsItsFrame) {
  DeviceFixture f;
  Job job;
  ASSERT_GT(job.Start(f.dev(), "Untitled"), 0);
  // Page 1 is still open here, so BeginPage writes its postamble before the preamble of page 2.
  EXPECT_EQ(BeginPage(f.dev()), 1);
  EXPECT_EQ(f->nPage, 2);
  EXPECT_EQ(Escape(f.dev(), win16::ENDDOC), 1);
  const std::string page1 = Preamble("Untitled", 1) + Postamble();
  const std::string page2 = Preamble("Untitled", 2) + Postamble();
  EXPECT_EQ(job.Bytes(), page1 + page2);
  const auto trace = win16::testing::LastJob();
  ASSERT_EQ(trace.pages.size(), 2u);
  EXPECT_EQ(trace.pages[0], std::make_pair(uint64_t{0}, uint64_t{page1.size()}));
  EXPECT_EQ(trace.pages[1], std::make_pair(uint64_t{page1.size()}, uint64_t{page2.size()}));
}

TEST(Job, BeginPageResetsTheBandWalk) {
  DeviceFixture f;
  Job job;
  ASSERT_GT(job.Start(f.dev()), 0);
  // The fields are first given values that differ from the expected ones, since a fresh block
  // might pass without a reset.
  f->iBandPen = 3;
  f->fVectorPass = f->fRasterBand = f->fNewFrame = 1;
  f->nBand = 7;
  f->abBandPenMap[0] = f->abBandPenMap[255] = 0xFF;
  BeginPage(f.dev());
  EXPECT_EQ(f->iBandPen, -1);
  EXPECT_EQ(f->fVectorPass + f->fRasterBand + f->fNewFrame, 0);
  EXPECT_EQ(f->nBand, 0);
  EXPECT_EQ(f->abBandPenMap[0] | f->abBandPenMap[255], 0);
  Escape(f.dev(), win16::ENDDOC);
}

TEST(Job, PageNumberIsTwoBytesHighFirst) {
  DeviceFixture f;
  test::JobCapture job(f.dev());
  // PagePreamble writes the number it finds and does not count up, so it can be set directly.
  f->nPage = 300;
  f->szJobName[0] = 0;
  EXPECT_EQ(PagePreamble(f.dev()), 1);
  const std::string bytes = job.Finish();
  // An empty name is ESC "t" "~"; page 300 is 0x01 0x2C.
  ASSERT_GE(bytes.size(), 2048u + 7);
  EXPECT_EQ(bytes.substr(2048, 7), ESC + "t~" + ESC + "b\x01\x2c");
}

TEST(Job, PreambleLeavesVectorModePenUpNoPen) {
  DeviceFixture f;
  test::JobCapture job(f.dev());
  // All four differ from what the preamble must leave behind, so a reset that was skipped would
  // show.
  f->xHead = 5;
  f->yHead = 6;
  f->bPenState = 0;
  f->iCurPen = 3;
  EXPECT_EQ(PagePreamble(f.dev()), 1);
  EXPECT_EQ(f->bMotionMode, 1);
  EXPECT_EQ(f->bPenState, 1);
  EXPECT_EQ(f->iCurPen, -2);
  EXPECT_EQ(f->xHead, 0);
  EXPECT_EQ(f->yHead, 0);
  EXPECT_EQ(f->fHeadKnown, 1);
  EXPECT_EQ(PagePostamble(f.dev()), 1);
  // The postamble leaves -1 where the preamble leaves -2, and the head position no longer counts
  // as known. The next move cannot build on the old xHead and yHead.
  EXPECT_EQ(f->iCurPen, -1);
  EXPECT_EQ(f->fHeadKnown, 0);
  EXPECT_EQ(f->bMotionMode, 1);
}

TEST(Job, NewFrameTraceWithDebugDriver) {
  DeviceOptions o;
  o.debugDriver = true;
  DeviceFixture f(o);
  test::JobCapture job(f.dev());
  EXPECT_EQ(Escape(f.dev(), win16::NEWFRAME), 1);
  EXPECT_EQ(f->fNewFrame, 1);
  // NEWFRAME is escape number 1, and the comment text is closed by a tilde.
  EXPECT_EQ(job.Finish(), ESC + "cControl() func:1~");
}

TEST(Job, NoTraceWithoutDebugDriver) {
  DeviceFixture f;
  test::JobCapture job(f.dev());
  EXPECT_EQ(Escape(f.dev(), win16::NEWFRAME), 1);
  EXPECT_EQ(Escape(f.dev(), win16::DRAFTMODE), 1);
  EXPECT_EQ(job.Finish(), "");
}

TEST(Job, PassthroughAddsItsHeaderAndTheData) {
  DeviceFixture f;
  test::JobCapture job(f.dev());
  EXPECT_EQ(Escape(f.dev(), win16::PASSTHROUGH, "ABC"), 1);
  const std::string bytes = job.Finish();
  // The header has 14 characters and is sent with its closing zero; the data adds 3 without one:
  // 14 + 1 + 3 = 18.
  EXPECT_EQ(bytes.size(), 18u);
  EXPECT_EQ(bytes, B(" Passthrough: \0ABC", 18));
}

TEST(Job, PassthroughWithoutJobStillAnswers1) {
  DeviceFixture f;
  EXPECT_EQ(Escape(f.dev(), win16::PASSTHROUGH, "ABC"), 1);
  EXPECT_EQ(Escape(f.dev(), win16::PASSTHROUGH, nullptr), 1);
}

TEST(Job, SecondStartDocLeavesTheFirstJobAlone) {
  DeviceFixture f;
  Job job;
  const int32_t first = job.Start(f.dev(), "First");
  ASSERT_GT(first, 0);
  const int16_t handle = f->hJob;
  Job other;
  // A refused start answers 0 and not a negative error. It must leave handle, name and file of the
  // running job as they were.
  EXPECT_EQ(other.Start(f.dev(), "Second"), 0);
  EXPECT_EQ(f->hJob, handle);
  EXPECT_STREQ(f->szJobName, "First");
  EXPECT_EQ(Escape(f.dev(), win16::ENDDOC), 1);
  EXPECT_FALSE(other.Exists());
  EXPECT_EQ(job.Bytes(), Preamble("First", 1) + Postamble());
}

TEST(Job, OutputDefaultsToThePortName) {
  TempHome home;
  // The port field holds 31 characters: name the file relative to the home.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(home.path().c_str()), 0);
  DeviceOptions o;
  o.port = "port.out";
  DeviceFixture f(o);
  win16::DOCINFO noOutput{sizeof(win16::DOCINFO), "doc", nullptr};
  ASSERT_GT(Escape(f.dev(), win16::STARTDOC, "T", &noOutput), 0);
  EXPECT_EQ(Escape(f.dev(), win16::ENDDOC), 1);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(test::ReadFile(home.file("port.out")), Preamble("T", 1) + Postamble());
}

TEST(Job, AbortDocDeletesTheJobWhenSpooling) {
  // Spooling counts as on unless it is switched off: with no win.ini, with an empty value and with
  // the key absent. The empty string here means that no file is written.
  for (const char* ini : {"", "[windows]\nspooler=yes\n", "[windows]\nspooler=\n", "[windows]\nload=\n"}) {
    SCOPED_TRACE(ini);
    DeviceFixture f;
    Job job;
    if (*ini) test::WriteFile(job.home.file("win.ini"), ini);
    ASSERT_GT(job.Start(f.dev()), 0);
    EXPECT_EQ(Escape(f.dev(), win16::ABORTDOC), 1);
    EXPECT_EQ(f->hJob, 0);
    EXPECT_FALSE(job.Exists());
    EXPECT_EQ(win16::testing::OpenJobCount(), 0);
    EXPECT_EQ(win16::testing::LastJob().end, win16::testing::JobTrace::End::kDeleted);
    // The job is gone: the end of the document answers 0 and writes nothing.
    EXPECT_EQ(Escape(f.dev(), win16::ENDDOC), 0);
    EXPECT_FALSE(job.Exists());
  }
}

TEST(Job, AbortDocWithoutSpoolerClosesAfterAFreshPreamble) {
  // A single n is enough to switch spooling off, and upper or lower case makes no difference.
  for (const char* value : {"no", "No", "n", "NONE"}) {
    SCOPED_TRACE(value);
    DeviceFixture f;
    Job job;
    test::WriteFile(job.home.file("win.ini"), std::string("[windows]\nspooler=") + value + "\n");
    EXPECT_FALSE(IsSpoolerOn());
    ASSERT_GT(job.Start(f.dev(), "A B"), 0);
    EXPECT_EQ(Escape(f.dev(), win16::ABORTDOC), 1);
    EXPECT_EQ(f->hJob, 0);
    EXPECT_EQ(f->nPage, 1);
    // What went to the port stays; a second preamble of page 1 re-initialises the engraver.
    EXPECT_EQ(job.Bytes(), Preamble("A", 1) + Preamble("A", 1));
    EXPECT_EQ(win16::testing::LastJob().end, win16::testing::JobTrace::End::kClosed);
  }
}

TEST(Job, AbortDocWithoutJobDoesNothing) {
  DeviceFixture f;
  EXPECT_EQ(Escape(f.dev(), win16::ABORTDOC), 1);
  EXPECT_EQ(f->hJob, 0);
  // Still 0, so the fresh preamble for a job without spooler was not started.
  EXPECT_EQ(f->nPage, 0);
}

// Spooler calls of STARTDOC + ENDDOC: OpenJob, StartSpoolPage, 64 zero blocks,
// the job name, the set-up, ESC "UPUPU", ESC "r"; then ESC "UPUPU", ESC "r",
// the postamble, EndSpoolPage, CloseJob: 75 calls.
constexpr int kJobCalls = 75;

TEST(Job, EachSpoolerCallFailingInTurnDropsTheJobOnce) {
  // The last round arms call 76, which the job never reaches, so it shows that an undisturbed job
  // makes no more than 75 calls.
  for (int k = 1; k <= kJobCalls + 1; ++k) {
    SCOPED_TRACE("failing call " + std::to_string(k));
    DeviceFixture f;
    Job job;
    win16::testing::FailSpoolerCallAt(k);
    const int32_t started = job.Start(f.dev());
    // Only a failing OpenJob shows in the answer of STARTDOC. After a later failure the answer is
    // still positive, and the loss shows in hJob being 0 and in the 0 from ENDDOC.
    if (k == 1) EXPECT_LT(started, 0) << "the error of OpenJob is the answer";
    else EXPECT_GT(started, 0);
    // STARTDOC makes the first 70 calls: OpenJob, StartSpoolPage, 64 zero blocks and 4 further
    // writes.
    const bool failedInStart = k <= 70;
    EXPECT_EQ(f->hJob == 0, failedInStart);

    if (failedInStart) {
      // Nothing more reaches the spooler: the next call made is the one armed below.
      win16::testing::FailSpoolerCallAt(1);
      EXPECT_EQ(SpoolWrite(f.dev(), "x", 1), 0);
      EXPECT_EQ(Escape(f.dev(), win16::ENDDOC), 0);
      TempHome probe;
      // The armed failure must still be waiting for this OpenJob. Had SpoolWrite or ENDDOC called
      // the spooler, they would have used it up and the probe would succeed.
      EXPECT_LT(win16::OpenJob(probe.file("probe").c_str(), "probe", 0), 0)
          << "ENDDOC of a dropped job made a spooler call";
    } else {
      EXPECT_EQ(Escape(f.dev(), win16::ENDDOC), k <= kJobCalls ? 0 : 1);
    }
    // Needed above all after the last round, where the armed call was never reached and would hit
    // a later test.
    win16::testing::FailSpoolerCallAt(0);
    EXPECT_EQ(f->hJob, 0);
    EXPECT_EQ(win16::testing::OpenJobCount(), 0);
    if (k <= kJobCalls) {
      EXPECT_FALSE(job.Exists()) << "a withdrawn job leaves no file";
    }
    // Call 1 opens no job, so the last trace would be that of an earlier one. At call 75 it is
    // CloseJob itself that fails, so the way the job ended is not checked.
    if (k > 1 && k < kJobCalls) {
      EXPECT_EQ(win16::testing::LastJob().end, win16::testing::JobTrace::End::kDeleted);
    }
    if (k > kJobCalls) {
      EXPECT_EQ(job.Bytes(), Preamble("NAME.EXT", 1) + Postamble());
    }
    EXPECT_EQ(win16::testing::SegmentLockDepth(), 0);
  }
}

TEST(Job, FirstZeroBlockFailingStopsThePreamble) {
  DeviceFixture f;
  test::JobCapture job(f.dev());
  // Armed after JobCapture has opened its job, so the first call counted is the first zero block.
  win16::testing::FailSpoolerCallAt(1);
  EXPECT_EQ(PagePreamble(f.dev()), 0);
  win16::testing::FailSpoolerCallAt(0);
  EXPECT_EQ(f->hJob, 0);
  EXPECT_FALSE(test::FileExists(job.path()));
}

}  // namespace
}  // namespace lumeric
