// What `lumeric print` says about the job it made: the summary at the end,
// whose colour-to-pen lines must agree with the pens the job itself selects.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "support/job_tokens.h"
#include "support/program.h"
#include "support/temp_home.h"

namespace {

using lumeric::test::ProgramResult;
using lumeric::test::ReadFile;
using lumeric::test::RunProgramIn;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;

// 4 x 4 in, one unit one pixel at 250 dpi: a black bar 200 x 4 pixels
// (rows 100..103), a red hairline square of 100 pixels (4 cuts, 4 x 10.16 mm),
// a pink bar 100 x 8 (rows 600..607) the driver must give a pen of its own
// choosing (the raster spans 200 x 508 pixels: 20.3 x 51.6 mm), a white patch
// and a figure wholly off the page.
const char kDrawing[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4in\" height=\"4in\" viewBox=\"0 0 1000 1000\">"
    "<rect x=\"400\" y=\"100\" width=\"200\" height=\"4\"/>"
    "<rect x=\"100\" y=\"300\" width=\"100\" height=\"100\" fill=\"none\" stroke=\"#ff0000\" stroke-width=\"0.5\"/>"
    "<rect x=\"400\" y=\"600\" width=\"100\" height=\"8\" fill=\"#ff8080\"/>"
    "<rect x=\"700\" y=\"700\" width=\"50\" height=\"50\" fill=\"#ffffff\"/>"
    "<rect x=\"-90000\" y=\"-90000\" width=\"50\" height=\"50\" fill=\"#00ff00\"/>"
    "</svg>";

struct Workshop {
  TempHome home;
  std::string dir = home.file("work");
  Workshop() {
    ::mkdir(dir.c_str(), 0777);
    WriteFile(dir + "/d.svg", kDrawing);
  }
  ProgramResult Run(const std::vector<std::string>& args) const { return RunProgramIn(dir, home, args); }
};

TEST(PrintReport, SummaryOfPagesPensCutsAndRaster) {
  Workshop w;
  ProgramResult r = w.Run({"print", "d.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");  // stdout is for results: the summary is a message
  EXPECT_EQ(r.err,
            "d.prn: 1 page\n"
            "  colour #000000 -> pen 0 Black (raster)\n"
            "  colour #FF0000 -> pen 1 Red (cuts)\n"
            "  colour #FF8080 -> pen 1 Red (raster)\n"
            "  colour #FFFFFF -> not burned (white)\n"
            "  cuts: 4, 40.6 mm\n"
            "  raster: 12 lines, burning within 20.3 x 51.6 mm\n"
            "  estimated time: 5.1 s (Override off: at the pen speeds of the pen table of Lumeric.ini)\n");
  // The pens named are those the job selects: Black (SP1) and Red (SP2).
  const auto tokens = lumeric::test::ReadJob(ReadFile(w.dir + "/d.prn"));
  std::string selections;
  for (const auto& t : tokens)
    if (t.kind == lumeric::test::JobToken::kText && t.bytes.find("SP") != std::string::npos) selections += t.bytes + " ";
  EXPECT_NE(selections.find("SP1;"), std::string::npos) << selections;
  EXPECT_NE(selections.find("SP2;"), std::string::npos) << selections;
  EXPECT_EQ(selections.find("SP3;"), std::string::npos) << selections;

  r = w.Run({"print", "-q", "d.svg"});
  EXPECT_EQ(r.err, "");
  r = w.Run({"print", "-v", "d.svg"});
  EXPECT_NE(r.err.find("  colour #FF8080 -> pen 1 Red (raster)\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  head travel: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  pen 1 Red: "), std::string::npos) << r.err;
  // A photo is raster, whatever its colours; an off-page one is not there.
  WriteFile(w.dir + "/photo.svg",
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60mm\" height=\"20mm\">"
            "<image x=\"10mm\" y=\"5mm\" width=\"40mm\" height=\"10mm\" href=\"data:image/png;base64,"
            "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAD0lEQVR4nGNgYGD4//8/AAYBAv4CsjmuAAAAAElFTkSuQmCC\"/>"
            "<image x=\"-900mm\" width=\"40mm\" height=\"10mm\" href=\"data:image/png;base64,"
            "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAD0lEQVR4nGNgYGD4//8/AAYBAv4CsjmuAAAAAElFTkSuQmCC\"/></svg>");
  r = w.Run({"print", "photo.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("photo.prn: 1 page\n  pictures: 1 (raster)\n  cuts: 0\n  raster: "), std::string::npos) << r.err;
  // Two pages of it.
  r = w.Run({"print", "d.svg", "d.svg", "-o", "two.prn"});
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "two.prn: 2 pages");
  EXPECT_NE(r.err.find("  cuts: 8, 81.3 mm\n"), std::string::npos) << r.err;
}

// The fuller summary says what planning saved: a part drawn before its
// hole, far from where the head starts and back, shares an edge with its
// neighbour.
TEST(PrintReport, VerboseSummaryGivesTheTravelPlanningSaved) {
  Workshop w;
  WriteFile(w.dir + "/parts.svg",
            "<svg xmlns='http://www.w3.org/2000/svg' width='200mm' height='100mm' viewBox='0 0 200 100'>"
            "<g fill='none' stroke='red' stroke-width='0.1'>"
            "<rect x='150' y='50' width='40' height='40'/><rect x='10' y='10' width='20' height='20'/>"
            "<rect x='160' y='60' width='10' height='10'/><rect x='110' y='50' width='40' height='40'/></g></svg>");
  struct Case {
    std::vector<std::string> options;
    bool saves;
    const char* dropped;
  };
  const Case cases[] = {
      {{"--order=optimize"}, true, "; 1 edge drawn twice cut once\n"},
      {{"--keep-duplicates"}, true, "\n"},
      {{"--order=document", "--keep-duplicates"}, false, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0]);
    std::vector<std::string> args = {"print", "-v", "parts.svg"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramResult r = w.Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.err, m, std::regex("  travel between cuts: ([0-9.]+) mm as planned, ([0-9.]+) mm in the drawing's order(.*\n)")))
        << r.err;
    const double planned = std::stod(m[1]), drawn = std::stod(m[2]);
    if (c.saves)
      EXPECT_LT(planned, drawn - 100);
    else
      EXPECT_DOUBLE_EQ(planned, drawn);
    EXPECT_EQ(m[3].str(), c.dropped);
  }
  // Not in the short summary.
  ProgramResult r = w.Run({"print", "parts.svg"});
  EXPECT_EQ(r.err.find("travel between cuts"), std::string::npos) << r.err;
}

}  // namespace
