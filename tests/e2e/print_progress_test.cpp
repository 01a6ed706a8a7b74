// Progress of `lumeric print`: band by band, with the page's total known
// once the marking pass is done.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/temp_home.h"

namespace {

using lumeric::test::ProgramResult;
using lumeric::test::ReadFile;
using lumeric::test::RunProgram;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;

std::vector<std::string> Lines(const std::string& text, char separator) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find(separator, at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

struct Step {
  int page = 0, pages = 0, band = 0, bands = 0, percent = 0;
};

TEST(PrintProgress, PlainGivesEveryBandWithThePagesTotal) {
  // Bands of 64 rows at 1000 dpi: the drawing's three pens cross many.
  TempHome home;
  WriteFile(home.file("Lumeric.ini"), "[Lumeric]\nBandKBytes=256\n");
  WriteFile(home.file("bands.svg"), ReadFile(std::string(LUMERIC_TEST_DATA) + "/e2e/bands.svg"));
  ProgramResult r = RunProgram(home, {"print", "--progress=plain", home.file("bands.svg"), home.file("bands.svg"),
                                      "--set", "Resolution=1", "-o", home.file("b.prn")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Step> steps;
  for (const std::string& line : Lines(r.err, '\n')) {
    Step s;
    if (std::sscanf(line.c_str(), "page %d/%d, band %d of %d (raster), %d%%", &s.page, &s.pages, &s.band, &s.bands,
                    &s.percent) == 5 ||
        std::sscanf(line.c_str(), "page %d/%d, band %d of %d (vector cuts), %d%%", &s.page, &s.pages, &s.band,
                    &s.bands, &s.percent) == 5)
      steps.push_back(s);
    else if (std::sscanf(line.c_str(), "page %d/%d, band %d (marking pass), %d%%", &s.page, &s.pages, &s.band,
                         &s.percent) == 4)
      steps.push_back(s);
  }
  ASSERT_GT(steps.size(), 40u) << r.err;
  int last = -1;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    EXPECT_EQ(s.pages, 2);
    EXPECT_GE(s.percent, last) << "progress goes back at step " << i;
    last = s.percent;
    if (s.band == 1) {
      EXPECT_EQ(s.bands, 0) << "the total is known only after the marking pass";
      continue;
    }
    // The total stays what it was worked out to be, and comes true: the
    // page's last band (the vector pass) is band `bands`.
    const bool lastOfPage = i + 1 == steps.size() || steps[i + 1].page != s.page;
    EXPECT_EQ(s.bands, steps[i - s.band + 2].bands) << "step " << i;
    if (lastOfPage) EXPECT_EQ(s.band, s.bands) << "page " << s.page;
  }
  EXPECT_EQ(steps.back().percent, 100);
  // Half-way through the first page is a quarter of the job.
  const Step& mid = steps[steps.size() / 4];
  EXPECT_NEAR(mid.percent, 25, 6);
}

TEST(PrintProgress, TheBarMovesWithinAPage) {
  TempHome home;
  WriteFile(home.file("Lumeric.ini"), "[Lumeric]\nBandKBytes=256\n");
  WriteFile(home.file("bands.svg"), ReadFile(std::string(LUMERIC_TEST_DATA) + "/e2e/bands.svg"));
  ProgramResult r = RunProgram(home, {"print", "--progress=bar", home.file("bands.svg"), "--set", "Resolution=1", "-o",
                                      home.file("b.prn")});
  ASSERT_EQ(r.status, 0) << r.err;
  // One page: frames before its end already show part of the bar.
  int partial = 0;
  for (const std::string& frame : Lines(r.err, '\r')) {
    if (frame.rfind("[", 0) != 0) continue;
    const size_t filled = frame.find_first_not_of('#', 1) - 1;
    if (filled > 0 && filled < 30) ++partial;
  }
  EXPECT_GT(partial, 10) << r.err;
  // Cleared at the end: the summary starts on a clean line.
  const size_t cleared = r.err.rfind('\r');
  ASSERT_NE(cleared, std::string::npos);
  EXPECT_EQ(r.err.substr(cleared + 1, r.err.find('\n', cleared) - cleared - 1), home.file("b.prn") + ": 1 page");
  r = RunProgram(home, {"print", "-q", "--progress=bar", home.file("bands.svg"), "-o", home.file("b.prn")});
  EXPECT_EQ(r.err, "");
}

}  // namespace
