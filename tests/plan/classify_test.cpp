// Which strokes are cuts: decided on the stroke as drawn, whatever the
// drawing is scaled to, and by colour where the user names one. Each case is
// printed through the driver and its job checked: a cut is a pen-down move,
// engraving a raster line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/printjob.h"
#include "jobstream/checker.h"
#include "plan/classify.h"
#include "support/job_tokens.h"
#include "support/temp_home.h"

namespace lumeric {
namespace {

using import::PrintRequest;
using test::TempHome;

// A square outline of 40 mm in a 100 mm drawing, its stroke as given.
std::string Square(const std::string& svgAttrs, const std::string& strokeAttrs, const std::string& colour = "red") {
  // The rect is in user units, so its size on the page follows svgAttrs: 40 mm when a 100-unit
  // viewBox spans 100 mm, but 40/96 in, about 10.6 mm, when there is no viewBox. With fill='none'
  // the stroke is the one thing that can mark the page.
  return "<svg xmlns='http://www.w3.org/2000/svg' " + svgAttrs + "><rect x='10' y='10' width='40' height='40' fill='none' stroke='" +
         colour + "' " + strokeAttrs + "/></svg>";
}

// What a whole job amounts to, not a single stroke; Print derives it from the job's counts.
enum class Class { Cut, Engraved };

// The result of one print. The counts start at zero because Print adds to them pen by pen, and cls
// is filled in last, from the finished counts.
struct Outcome {
  Class cls;
  uint64_t cuts = 0, rasterLines = 0;
  std::vector<std::string> warnings;
};

// Prints the SVG in this process and reads the class back from the job file, so the whole path
// from import to driver output is exercised. The caller's set runs after the defaults are in place
// and can override them.
Outcome Print(const std::string& svg, const std::function<void(PrintRequest&)>& set) {
  TempHome home;
  test::WriteFile(home.file("in.svg"), svg);
  PrintRequest req;
  req.inputs = {home.file("in.svg")};
  req.output = home.file("in.prn");
  req.title = "in";
  req.driverPath = LUMERIC_DRIVER_MODULE;
  Outcome o;
  // The callback holds a reference to o, so o must outlive the RunPrintJob call that may invoke
  // it.
  req.warn = [&o](const std::string& w) { o.warnings.push_back(w); };
  // Cases without options pass nullptr, which makes an empty std::function; calling that would
  // throw.
  if (set) set(req);
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns an Outcome.
  EXPECT_TRUE(import::RunPrintJob(req, error)) << error;
  const jobstream::JobSummary s = jobstream::CheckJobFile(req.output);
  EXPECT_TRUE(s.Sound());
  // Summed over the pens, so the class does not depend on which pen a stroke's colour was mapped
  // to.
  for (const auto& p : s.pens) {
    o.cuts += p.cuts;
    o.rasterLines += p.raster_lines;
  }
  // Cut means cuts and nothing else. A job with both kinds, or with neither, comes out as
  // Engraved, so a test that must tell those apart has to look at the counts too.
  o.cls = o.cuts > 0 && o.rasterLines == 0 ? Class::Cut : Class::Engraved;
  return o;
}

TEST(StrokeClass, DecidedOnTheStrokeAsDrawn) {
  // One user unit is 1 mm here, so a bare stroke-width reads directly as millimetres.
  const std::string mm = "width='100mm' height='100mm' viewBox='0 0 100 100'";
  const std::string px = "width='100mm' height='100mm'";  // user units of 1/96 in
  struct Case {
    const char* name;
    std::string svg;
    std::function<void(PrintRequest&)> set;
    Class want;
  };
  // The inner lambda takes h by copy, since the outer call has returned by the time Print runs it.
  auto hairline = [](double h) { return [h](PrintRequest& r) { r.placement.hairline = h; }; };
  // The scaling cases are chosen so that the width on the page falls on the other side of the 0.1
  // mm hairline from the width as drawn: 0.1 mm at scale 4 is 0.4 mm yet stays a cut, and 0.2 mm
  // at scale 0.2 is 0.04 mm yet stays engraved. A width equal to the hairline counts as a cut,
  // while 0.10001 does not. One point is 25.4/72 = 0.35277... mm, just under the 0.352778 given.
  const Case cases[] = {
      {"0.1 mm in a viewBox of mm: the default hairline itself", Square(mm, "stroke-width='0.1'"), nullptr, Class::Cut},
      {"0.2 mm is engraved by default", Square(mm, "stroke-width='0.2'"), nullptr, Class::Engraved},
      {"0.2 in viewBox units against --hairline 0.2", Square(mm, "stroke-width='0.2'"), hairline(0.2), Class::Cut},
      {"0.2mm given in mm against --hairline 0.2", Square(px, "stroke-width='0.2mm'"), hairline(0.2), Class::Cut},
      {"a point wide, in pt", Square(px, "stroke-width='1pt'"), hairline(0.352778), Class::Cut},
      {"a hair above the hairline", Square(mm, "stroke-width='0.10001'"), nullptr, Class::Engraved},
      {"a transform halves 0.2 to a cut",
       "<svg xmlns='http://www.w3.org/2000/svg' " + mm +
           "><g transform='scale(0.5)'><rect x='20' y='20' width='80' height='80' fill='none' stroke='red' "
           "stroke-width='0.2'/></g></svg>",
       nullptr, Class::Cut},
      {"--fit does not make a cut engraving", Square("width='20mm' height='20mm' viewBox='0 0 100 100'", "stroke-width='0.1'"),
       [](PrintRequest& r) { r.placement.fit = true; }, Class::Cut},
      {"--fit does not make engraving a cut", Square("width='2000mm' height='2000mm' viewBox='0 0 100 100'", "stroke-width='2'"),
       [](PrintRequest& r) { r.placement.fit = true; }, Class::Engraved},
      {"--scale 0.2 keeps 0.2 mm engraved", Square(mm, "stroke-width='0.2'"),
       [](PrintRequest& r) { r.placement.scale = 0.2; }, Class::Engraved},
      {"--scale 4 keeps a cut a cut", Square(mm, "stroke-width='0.1'"), [](PrintRequest& r) { r.placement.scale = 4; },
       Class::Cut},
      {"--width keeps a cut a cut", Square(mm, "stroke-width='0.05'"), [](PrintRequest& r) { r.placement.width = 300; },
       Class::Cut},
      {"--height 30 keeps 0.2 mm engraved", Square(mm, "stroke-width='0.2'"),
       [](PrintRequest& r) { r.placement.height = 30; }, Class::Engraved},
      {"--cut red cuts a wide red stroke", Square(mm, "stroke-width='2'"),
       [](PrintRequest& r) { r.cutColors = {{1, 0}}; }, Class::Cut},
      {"--cut red takes a tint of red too", Square(mm, "stroke-width='2'", "#ff8080"),
       [](PrintRequest& r) { r.cutColors = {{1, 0}}; }, Class::Cut},
      {"--cut #ff0000 leaves a tint of red engraved", Square(mm, "stroke-width='2'", "#ff8080"),
       [](PrintRequest& r) { r.cutColors = {{-1, 0x0000FF}}; }, Class::Engraved},
      {"--engrave red engraves a red hairline", Square(mm, "stroke-width='0.05'"),
       [](PrintRequest& r) { r.engraveColors = {{1, 0}}; }, Class::Engraved},
      {"an exact colour wins over its pen", Square(mm, "stroke-width='0.05'"),
       [](PrintRequest& r) {
         // Both choices match this red stroke, and its 0.05 mm width alone would make it a cut, so
         // only the exact colour can yield Engraved.
         r.cutColors = {{1, 0}};
         // Exact colours carry pen -1 and keep red in the low byte: #ff0000 is 0x0000FF.
         r.engraveColors = {{-1, 0x0000FF}};
       },
       Class::Engraved},
      {"--cut blue leaves red as its width says", Square(mm, "stroke-width='2'"),
       [](PrintRequest& r) { r.cutColors = {{4, 0}}; }, Class::Engraved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Print(c.svg, c.set);
    EXPECT_EQ(o.cls, c.want);
    // Exactly one kind must be present. This catches an empty job, which the class alone would
    // report as Engraved.
    EXPECT_TRUE((o.cuts > 0) != (o.rasterLines > 0)) << o.cuts << " cuts, " << o.rasterLines << " raster lines";
  }
}

// As drawn, 0.15 mm is above the 0.1 mm hairline; at half size it is 0.075 mm, below it. Judging
// by the scaled width would turn it into a cut.
TEST(StrokeClass, AnEngravedStrokeThinnerThanAPixelIsStillEngraved) {
  // 0.15 mm drawn at half its size is under a pixel at 250 dpi (0.1 mm).
  Outcome o = Print(Square("width='100mm' height='100mm' viewBox='0 0 100 100'", "stroke-width='0.15'"),
                    [](PrintRequest& r) { r.placement.scale = 0.5; });
  EXPECT_EQ(o.cls, Class::Engraved);
}

TEST(StrokeClass, ThinOutlinesWithNoCutSayWhy) {
  // Only the two red outlines belong in the warning's count; the black line, 1 mm wide, must be
  // left out of it.
  const std::string box = "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 100 100'>"
                          "<rect x='10' y='10' width='40' height='40' fill='none' stroke='red' stroke-width='0.2'/>"
                          "<rect x='60' y='10' width='30' height='40' fill='none' stroke='red' stroke-width='0.2'/>"
                          "<path d='M10 70h80' stroke='black' stroke-width='1'/></svg>";
  Outcome o = Print(box, nullptr);
  // ASSERT, because the lines below index warnings[0].
  ASSERT_EQ(o.warnings.size(), 1u);
  EXPECT_NE(o.warnings[0].find("2 strokes 0.2 mm wide are engraved"), std::string::npos) << o.warnings[0];
  EXPECT_NE(o.warnings[0].find("--hairline 0.2"), std::string::npos) << o.warnings[0];
  EXPECT_NE(o.warnings[0].find("--cut"), std::string::npos) << o.warnings[0];
  // Cut as the warning says: no warning.
  o = Print(box, [](PrintRequest& r) { r.placement.hairline = 0.2; });
  EXPECT_TRUE(o.warnings.empty());
  // Counts are checked instead of cls: the black line is still engraved, so this job holds both
  // kinds and cls would be Engraved.
  EXPECT_GT(o.cuts, 0u);
  // Strokes wider than half a mm are drawings, not outlines to cut.
  o = Print("<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 100 100'>"
            "<path d='M10 70h80' stroke='black' stroke-width='0.6'/></svg>",
            nullptr);
  EXPECT_TRUE(o.warnings.empty());
}

TEST(StrokeClass, NameplateKeepsItsCutsWhenFitted) {
  const std::string svg = test::ReadFile(std::string(LUMERIC_SOURCE_DIR) + "/examples/nameplate.svg");
  ASSERT_FALSE(svg.empty());
  TempHome home;
  // Both runs share one home and overwrite the same files, so the statistics are taken before the
  // next run starts.
  auto cutsOf = [&](bool fit) {
    test::WriteFile(home.file("n.svg"), svg);
    PrintRequest req;
    req.inputs = {home.file("n.svg")};
    req.output = home.file("n.prn");
    req.title = "n";
    req.driverPath = LUMERIC_DRIVER_MODULE;
    req.placement.fit = fit;
    std::string error;
    EXPECT_TRUE(import::RunPrintJob(req, error)) << error;
    // Returned by value: the auto return type copies the pen's entry out of the temporary summary
    // before that is destroyed.
    return jobstream::CheckJobFile(req.output).pens[1];  // Red
  };
  const jobstream::PenStats own = cutsOf(false), fitted = cutsOf(true);
  // The red outline and hole are cuts either way (more of them fitted: its
  // curves are flattened finer), never raster.
  EXPECT_GT(own.cuts, 0u);
  EXPECT_GE(fitted.cuts, own.cuts);
  EXPECT_EQ(own.raster_lines, 0u);
  EXPECT_EQ(fitted.raster_lines, 0u);
}

// Through the driver: an outline drawn before its hole is cut after it, and
// --order document keeps the drawing's order.
TEST(CutOrder, AHoleIsCutBeforeThePartAroundIt) {
  // The outer square comes first in the document, so document order and inner-first order must
  // start at different corners.
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 100 100' fill='none' "
      "stroke='red' stroke-width='0.05'><rect x='10' y='10' width='80' height='80'/>"
      "<rect x='40' y='40' width='20' height='20'/></svg>";
  TempHome home;
  test::WriteFile(home.file("in.svg"), svg);
  auto firstCut = [&](plan::Order order) {
    PrintRequest req;
    req.inputs = {home.file("in.svg")};
    req.output = home.file("in.prn");
    req.title = "in";
    req.driverPath = LUMERIC_DRIVER_MODULE;
    req.cutPlan.order = order;
    std::string error;
    EXPECT_TRUE(import::RunPrintJob(req, error)) << error;
    const std::vector<std::string> trace = test::MotionTrace(test::ReadJob(test::ReadFile(req.output)));
    // The move before the first pen down: where the first cut starts.
    for (size_t i = 1; i < trace.size(); ++i)
      if (trace[i] == "PD") return trace[i - 1];
    // With no pen-down the result is empty and matches none of the expected moves, so the test
    // fails instead of passing unnoticed.
    return std::string();
  };
  // 250 dpi, 4 steps a pixel: 10 mm is pixel 98, X 392 (Y counts down from 11000).
  EXPECT_EQ(firstCut(plan::Order::Document), "m 392,10608");
  // The hole's corner nearest the head, which starts at the page's corner.
  EXPECT_EQ(firstCut(plan::Order::Optimize), "m 1576,9424");
  EXPECT_EQ(firstCut(plan::Order::InnerFirst), "m 1576,9424");
}

// The parser returns a variant: the list of choices on success, a string on failure.
TEST(ColorList, PensAndExactColours) {
  auto r = plan::ParseColorList("red,Blue,#00FF80");
  ASSERT_TRUE(std::holds_alternative<std::vector<plan::ColorChoice>>(r));
  // Pen names are accepted in either case shown and give a pen index with colour 0; #00FF80 gives
  // pen -1 with its bytes reversed, 0x80FF00.
  EXPECT_EQ(std::get<0>(r), (std::vector<plan::ColorChoice>{{1, 0}, {4, 0}, {-1, 0x80FF00}}));
  // An empty list, a trailing comma, an unknown name, five digits, seven digits and a non-hex
  // digit must each fail the whole list.
  for (const char* bad : {"", "red,", "purple", "#12345", "#1234567", "#12345g"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(std::holds_alternative<std::string>(plan::ParseColorList(bad)));
  }
  // The same pen in both lists is a contradiction. A pen against an exact colour is not, even
  // though both cover red, because the exact colour wins.
  EXPECT_TRUE(plan::Contradiction({0.1, {{1, 0}}, {{1, 0}}}));
  EXPECT_FALSE(plan::Contradiction({0.1, {{1, 0}}, {{-1, 0x0000FF}}}));
}

}  // namespace
}  // namespace lumeric
