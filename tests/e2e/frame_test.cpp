// `lumeric frame`: a job that traces where a drawing will land at zero
// power, decoded and checked as any job.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "jobstream/checker.h"
#include "jobstream/preview.h"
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

// Where a job's first page burns or cuts, in frame steps, from its preview.
struct Marks {
  bool any = false, burns = false;
  double u0 = 1e18, v0 = 1e18, u1 = -1e18, v1 = -1e18, cell = 0;
};

Marks MarksOf(const std::string& job) {
  jobstream::PreviewOptions po;
  jobstream::PreviewImage im;
  Marks m;
  EXPECT_TRUE(jobstream::RenderPreviewFile(job, po, im).ok) << job;
  m.cell = std::max(im.cell_u, im.cell_v);
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) {
      const bool burnt = im.power(x, y) > 0;
      if (!burnt && im.cut_pen(x, y) < 0) continue;
      m.any = true;
      m.burns |= burnt;
      const double u = im.origin_u + x * im.cell_u, v = im.origin_v + y * im.cell_v;
      m.u0 = std::min(m.u0, u), m.v0 = std::min(m.v0, v);
      m.u1 = std::max(m.u1, u + im.cell_u), m.v1 = std::max(m.v1, v + im.cell_v);
    }
  return m;
}

// The frame's cuts against the print's work, both read back from their
// jobs: for every way print places a drawing, the frame traces the box of
// what the print burns (within the stroke's rendering, a fraction of a mm).
TEST(Frame, LandsWhereThePrintWill) {
  TempHome home;
  // A filled blob, a thick arch (its top, at y 10 mm, well inside its
  // control points at y 0) and a hairline cut, on a 100 x 50 mm page.
  test::WriteFile(home.file("d.svg"),
                  "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='50mm' viewBox='0 0 100 50'>"
                  "<rect x='10' y='12' width='30' height='20' fill='blue'/>"
                  "<path d='M60,40 C60,0 90,0 90,40' fill='none' stroke='black' stroke-width='2'/>"
                  "<path d='M20,45 L95,45' fill='none' stroke='red' stroke-width='0.05'/></svg>");
  const std::vector<std::vector<std::string>> placements = {
      {},
      {"--fit"},
      {"--scale", "0.5"},
      {"--width", "60"},
      {"--height", "30", "--offset", "20,5"},
      {"--fit", "--offset", "-30,10"},  // off the page's left edge: the page clips both
  };
  for (const auto& place : placements) {
    std::string name;
    for (const std::string& a : place) name += a + " ";
    SCOPED_TRACE(name);
    std::vector<std::string> print = {"print", "d.svg", "-o", "p.prn", "-q"}, frame = {"frame", "d.svg", "-o", "f.prn", "-q"};
    print.insert(print.end(), place.begin(), place.end());
    frame.insert(frame.end(), place.begin(), place.end());
    test::ProgramResult r = test::RunProgramIn(home.path(), home, print);
    ASSERT_EQ(r.status, 0) << r.err;
    r = test::RunProgramIn(home.path(), home, frame);
    ASSERT_EQ(r.status, 0) << r.err;
    const Marks job = MarksOf(home.file("p.prn")), traced = MarksOf(home.file("f.prn"));
    ASSERT_TRUE(job.any && traced.any);
    EXPECT_FALSE(traced.burns);
    const double tol = 0.3 / 25.4 * 1000 + job.cell;  // steps
    EXPECT_NEAR(traced.u0, job.u0, tol);
    EXPECT_NEAR(traced.v0, job.v0, tol);
    EXPECT_NEAR(traced.u1, job.u1, tol);
    EXPECT_NEAR(traced.v1, job.v1, tol);
  }
}

TEST(Frame, PlacementErrorsAreUsageErrors) {
  TempHome home;
  test::WriteFile(home.file("d.svg"), kDrawing);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"frame", "d.svg", "--offset", "5"}, 2, "give X,Y"},
      {{"frame", "d.svg", "--fit", "--scale", "2"}, 2, "excludes"},
      {{"frame", "d.svg", "--width", "10", "--height", "10"}, 2, "excludes"},
      {{"frame", "d.svg", "--pages", "x"}, 2, "--pages"},
      {{"frame", "d.svg", "--offset", "2000,0"}, 1, "off the page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    test::ProgramResult r = test::RunProgramIn(home.path(), home, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(home.file("d-frame.prn")));
  }
}

}  // namespace
}  // namespace lumeric
