// Jobs written through Control, the pen changes and the head moves, read back
// by the independent job decoder: it must find the job sound and see the
// pages, pens, settings and cuts that were sent.
#include <gtest/gtest.h>

#include <string>

#include "command/motion.h"
#include "command/pen.h"
#include "driver/control.h"
#include "driver/pdevice.h"
#include "jobstream/checker.h"
#include "jobstream/reader.h"
#include "platform/win16/ddi.h"
#include "support/device_fixture.h"
#include "support/temp_home.h"

namespace lumeric {
namespace {

using test::DeviceFixture;
using test::DeviceOptions;

// Sends a two-page job through CONTROL, the pen changes and the head moves, then reads the file
// back with the separate job decoder and compares what it found, not the bytes. The reader passes
// the stream to the checker, which must be told the number of bytes read through Finish before its
// summary is taken. The test runs for both orientations, with pen settings sent in the job and
// with pens chosen by number.
jobstream::JobSummary Check(const std::string& bytes) {
  jobstream::MemorySource source({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  jobstream::JobReader reader(source);
  jobstream::JobChecker checker;
  const jobstream::ReadResult r = reader.Run(checker);
  checker.Finish(r.bytes);
  return checker.summary();
}

// Gives one line for each problem, offset first, as the text shown when a job is not sound.
std::string Problems(const jobstream::JobSummary& s) {
  std::string text;
  for (const auto& p : s.problems) text += std::to_string(p.offset) + ": " + p.message + "\n";
  return text;
}

TEST(RoundTrip, PensAndCutsOfTwoPages) {
  for (bool override : {false, true}) {
    for (bool landscape : {true, false}) {
      SCOPED_TRACE(std::string(override ? "override " : "by number ") + (landscape ? "landscape" : "portrait"));
      test::TempHome home;
      const std::string out = home.file("round.job");
      DeviceOptions o;
      o.override = override;
      o.softwareControls = true;
      // The exhaust command is sent only along with software controls, so both are switched on.
      o.exhaust = true;
      o.landscape = landscape;
      DeviceFixture f(o);
      // The two flags differ so that each pen shows a 1 in another of the last two settings.
      f->rgPenFlags[kPenGreen] = 1;
      f->rgPenFlags[kPenRed] = 2;
      // A speed of 1250 reads back as 125, half of the 250 that green keeps from the defaults.
      f->rgPenSpeed[kPenRed] = 1250;
      f->rgPenPower[kPenRed] = 80;
      win16::DOCINFO info{sizeof(win16::DOCINFO), "d", out.c_str()};
      ASSERT_GT(CONTROL(f.dev(), win16::STARTDOC, const_cast<char*>("Plan - C:\\A\\PLAN.DWG"), &info), 0);

      EXPECT_EQ(SelectPen(f.dev(), kPenGreen), 1);
      EXPECT_EQ(MoveTo(f.dev(), 10, 10), 1);
      EXPECT_EQ(LineTo(f.dev(), 100, 10), 1);
      EXPECT_EQ(LineTo(f.dev(), 100, 100), 1);
      EXPECT_EQ(SelectPen(f.dev(), kPenRed), 1);
      EXPECT_EQ(MoveTo(f.dev(), 200, 200), 1);
      EXPECT_EQ(LineTo(f.dev(), 300, 300), 1);
      EXPECT_EQ(LiftPen(f.dev()), 1);
      EXPECT_EQ(BeginPage(f.dev()), 1);
      // The preamble of the new page forgets the current pen, so red has to be chosen again.
      EXPECT_EQ(SelectPen(f.dev(), kPenRed), 1);
      EXPECT_EQ(MoveTo(f.dev(), 5, 5), 1);
      EXPECT_EQ(LineTo(f.dev(), 6, 6), 1);
      EXPECT_EQ(CONTROL(f.dev(), win16::ENDDOC, nullptr, nullptr), 1);

      const jobstream::JobSummary s = Check(test::ReadFile(out));
      EXPECT_TRUE(s.Sound()) << Problems(s);
      EXPECT_EQ(s.pages, 2);
      EXPECT_EQ(s.job_name, "PLAN.DWG");
      EXPECT_EQ(s.scan_pitch, 4);
      EXPECT_TRUE(s.software_controls);
      EXPECT_TRUE(s.exhaust);
      EXPECT_TRUE(s.pens[kPenGreen].selected);
      EXPECT_TRUE(s.pens[kPenRed].selected);
      EXPECT_FALSE(s.pens[kPenBlack].selected);
      EXPECT_EQ(s.pens[kPenGreen].cuts, 2u);
      // One cut on each page: the counts run over the whole job.
      EXPECT_EQ(s.pens[kPenRed].cuts, 2u);
      EXPECT_EQ(s.pens[kPenRed].override_settings, override);
      // Without override the pens go by number, so there are no settings to compare.
      if (override) {
        EXPECT_EQ(s.pens[kPenGreen].settings, (jobstream::PenSettings{250, 10000, 50, 100, 1, 0}));
        EXPECT_EQ(s.pens[kPenRed].settings, (jobstream::PenSettings{125, 5000, 80, 100, 0, 1}));
      }
    }
  }
}

}  // namespace
}  // namespace lumeric
