// `lumeric card`: calibration cards, decoded and checked as any job, with
// each cell's power and speed on its own pen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobstream/checker.h"
#include "support/program.h"
#include "support/temp_home.h"

namespace lumeric {
namespace {

using test::TempHome;

jobstream::JobSummary Checked(const TempHome& home, const std::string& file) {
  const jobstream::JobSummary s = jobstream::CheckJobFile(home.file(file));
  EXPECT_TRUE(s.Sound()) << file;
  EXPECT_EQ(s.pages, 1) << file;
  return s;
}

TEST(Card, PowerSpeedPutsEachCellOnAPenOfItsOwn) {
  TempHome home;
  // Three powers by three speeds: nine cells, seven to a job.
  test::ProgramResult r = test::RunProgramIn(
      home.path(), home, {"card", "power-speed", "--powers", "10,50,90", "--speeds", "25,50,100", "-o", "c.prn"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "c-1.prn\nc-2.prn\n");
  const double powers[] = {10, 50, 90}, speeds[] = {25, 50, 100};
  for (int cell = 0; cell < 9; ++cell) {
    SCOPED_TRACE(cell);
    const jobstream::JobSummary s = Checked(home, cell < 7 ? "c-1.prn" : "c-2.prn");
    const jobstream::PenStats& pen = s.pens[1 + cell % 7];
    EXPECT_TRUE(pen.override_settings);
    EXPECT_EQ(pen.settings.power, powers[cell / 3]);
    EXPECT_NEAR(pen.settings.SpeedFraction() * 100, speeds[cell % 3], 0.05);
    // A filled square and a cut circle.
    EXPECT_GT(pen.raster_lines, 0u);
    EXPECT_GT(pen.cuts, 0u);
  }
  // The labels on Black, on the first job only; the second job's spare pens idle.
  EXPECT_GT(Checked(home, "c-1.prn").pens[0].raster_lines, 0u);
  const jobstream::JobSummary second = Checked(home, "c-2.prn");
  EXPECT_EQ(second.pens[0].raster_lines, 0u);
  for (int p = 3; p < 8; ++p) EXPECT_EQ(second.pens[p].raster_lines + second.pens[p].cuts, 0u) << p;
}

TEST(Card, ScanOffsetVariesTheStoredTweakPerJob) {
  TempHome home;
  ASSERT_EQ(test::RunProgramIn(home.path(), home, {"settings", "set", "LandTweaks=3,3,3,3,3,3,3,3,3,3"}).status, 0);
  ASSERT_EQ(test::RunProgramIn(home.path(), home, {"settings", "set", "PortTweaks=3,3,3,3,3,3,3,3,3,3"}).status, 0);
  test::ProgramResult r = test::RunProgramIn(
      home.path(), home, {"card", "scan-offset", "--classes", "2,9", "--range", "1", "-o", "s.prn", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "s--1.prn\ns-+0.prn\ns-+1.prn\n");
  std::vector<std::string> raster;
  for (const char* f : {"s--1.prn", "s-+0.prn", "s-+1.prn"}) {
    SCOPED_TRACE(f);
    const jobstream::JobSummary s = Checked(home, f);
    // Each class at its fastest speed: three tenths and all of the top speed.
    EXPECT_NEAR(s.pens[1].settings.SpeedFraction(), 0.3, 1e-4);
    EXPECT_NEAR(s.pens[2].settings.SpeedFraction(), 1.0, 1e-4);
    EXPECT_EQ(s.pens[1].settings.power, 50);
    raster.push_back(test::ReadFile(home.file(f)));
  }
  // The tweak moves the scans: no two jobs alike.
  EXPECT_NE(raster[0], raster[1]);
  EXPECT_NE(raster[1], raster[2]);
  // The stored tweaks are left as they were.
  r = test::RunProgramIn(home.path(), home, {"settings", "--raw"});
  EXPECT_NE(r.out.find("LandTweaks=3 3 3 3 3 3 3 3 3 3"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace lumeric
