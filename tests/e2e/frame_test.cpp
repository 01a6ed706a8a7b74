// `lumeric frame`: a job that traces where a drawing will land at zero
// power, decoded and checked as any job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobstream/checker.h"
#include "support/program.h"
#include "support/temp_home.h"

namespace lumeric {
namespace {

using test::TempHome;

// A 40 mm square outline at 10 mm, 1 mm wide, and a dot of fill at 70, 20 mm.
const char kDrawing[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 100 100'>"
    "<rect x='10' y='10' width='40' height='40' fill='none' stroke='black' stroke-width='1'/>"
    "<rect x='70' y='20' width='2' height='2' fill='blue'/></svg>";

TEST(Frame, TracesTheBoundingBoxAtZeroPower) {
  TempHome home;
  test::WriteFile(home.file("d.svg"), kDrawing);
  struct Case {
    std::vector<std::string> args;
    uint64_t cuts;
    double mm;  // length traced
  };
  // The box from 9.5 to 72 mm across and 9.5 to 50.5 mm down (half the
  // stroke outside the square); the hull cuts across to the dot: six sides.
  const double box = 2 * (72 - 9.5) + 2 * (50.5 - 9.5);
  const Case cases[] = {
      {{"frame", "d.svg", "-o", "f.prn"}, 4, box},
      {{"frame", "--hull", "d.svg", "-o", "f.prn"}, 6, 0},
      {{"frame", "--offset", "5,5", "--scale", "2", "d.svg", "-o", "f.prn"}, 4, 2 * box},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    test::ProgramResult r = test::RunProgramIn(home.path(), home, c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const jobstream::JobSummary s = jobstream::CheckJobFile(home.file("f.prn"));
    EXPECT_TRUE(s.Sound());
    EXPECT_EQ(s.raster_lines, 0u);
    uint64_t cuts = 0;
    for (int p = 0; p < jobstream::kPens; ++p) {
      if (!s.pens[p].cuts) continue;
      cuts += s.pens[p].cuts;
      // Zero power, sent with the pen: Override on for this job alone.
      EXPECT_TRUE(s.pens[p].override_settings);
      EXPECT_EQ(s.pens[p].settings.power, 0);
      if (c.mm > 0) EXPECT_NEAR(s.pens[p].cut_steps * 25.4 / 1000, c.mm, 0.5);
    }
    EXPECT_EQ(cuts, c.cuts);
  }
  // The settings stored are left as they were: a print is at full power again.
  test::ProgramResult r = test::RunProgramIn(home.path(), home, {"print", "d.svg", "-o", "p.prn", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(jobstream::CheckJobFile(home.file("p.prn")).pens[0].override_settings);
}

TEST(Frame, NothingToFrameIsAnError) {
  TempHome home;
  test::WriteFile(home.file("e.svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='10mm' height='10mm'/>");
  test::ProgramResult r = test::RunProgramIn(home.path(), home, {"frame", "e.svg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nothing to frame"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace lumeric
