#include "jobstream/checker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "job_bytes.h"
#include "recorder.h"

namespace lumeric::jobstream {
namespace {

using test::B;
using test::Esc;
using test::GoldenJob;
using test::Move;
using test::Span;

// The tests below rely on the default MachineConfig: a travel of 17000 by 11000 steps and a top
// speed of 2500.
JobSummary Check(const std::string& job, MachineConfig m = {}) { return CheckJob(Span(job), m); }

// One line per problem, offset first. It serves as failure text and also lets a test search all
// messages at once.
std::string Problems(const JobSummary& s) {
  std::string out;
  for (const Problem& p : s.problems) out += std::to_string(p.offset) + ": " + p.message + "\n";
  return out;
}

TEST(Checker, GoldenJobIsSoundAndAddsUp) {
  const JobSummary s = Check(GoldenJob());
  ASSERT_TRUE(s.Sound()) << Problems(s);
  EXPECT_EQ(s.pages, 1);
  EXPECT_EQ(s.job_name, "demo");
  EXPECT_EQ(s.scan_pitch, 4);
  EXPECT_TRUE(s.landscape);
  EXPECT_FALSE(s.portrait);
  EXPECT_TRUE(s.software_controls);
  EXPECT_FALSE(s.exhaust);

  const PenStats& red = s.pens[1];
  EXPECT_TRUE(red.override_settings);
  EXPECT_EQ(red.settings, (PenSettings{125, 5000, 60, 100, 1, 0}));
  EXPECT_EQ(red.raster_lines, 2u);
  EXPECT_EQ(red.raster_bytes, 8u);
  EXPECT_EQ(red.packed_bytes, 8u);
  EXPECT_DOUBLE_EQ(red.raster_steps, 6 * 8 * 4 + 4 * 8 * 4);  // (count + 1) bytes of 8 dots of 4 steps
  EXPECT_EQ(red.cuts, 0u);

  const PenStats& green = s.pens[2];
  EXPECT_EQ(green.settings, (PenSettings{250, 10000, 100, 100, 0, 1}));
  EXPECT_EQ(green.cuts, 2u);
  EXPECT_DOUBLE_EQ(green.cut_steps, 3000 + 4000);
  EXPECT_EQ(green.raster_lines, 0u);
  for (int p : {0, 3, 4, 5, 6, 7}) EXPECT_FALSE(s.pens[p].selected) << p;

  // From (0, 0): the lead-in's two moves, to the first line's start, from its
  // end (98 + 192) to the second's start, from its end (290 - 128) to the cut.
  const double travel = std::hypot(96, 10996) + std::hypot(2, 2) + 2 + 4 + std::hypot(1000 - 162, 10992 - 5000);
  EXPECT_NEAR(s.travel_steps, travel, 1e-6);
  // Without acceleration: top speed 2500 = 25 in/s = 25000 steps/s; Red at
  // half of it, Green at all.
  MachineConfig instant;
  instant.acceleration = 0;
  const JobSummary t = Check(GoldenJob(), instant);
  ASSERT_TRUE(t.has_time) << t.time_unavailable;
  EXPECT_NEAR(t.seconds, travel / 25000 + 320 / 12500.0 + 7000 / 25000.0, 1e-9);
  EXPECT_GT(s.seconds, t.seconds);
}

// Every move from rest to rest at 100 in/s^2: a move of d inches at top
// speed v takes d / v + v / a once d reaches v^2 / a, else 2 sqrt(d / a).
TEST(Checker, EstimateAgainstHandComputedCases) {
  {
    // A 1 in square of Green with Override off: its speed, 5 in/s, from the
    // machine's pen table. From (0, 0) to the corner: sqrt 2 in, under
    // 6.25 in, so 2 sqrt(0.0141421) = 0.237841 s; each side 1 in, past
    // 0.25 in: 1/5 + 5/100 = 0.25 s, the corners at rest.
    const std::string job = test::Preamble(1, "square", false) + "SP3;" + Move(1000, 1000) + "PD" + Move(2000, 1000) +
                            Move(2000, 2000) + Move(1000, 2000) + Move(1000, 1000) + test::Postamble("SP3;", false);
    MachineConfig m;
    m.pen_speeds[2] = 500;
    m.pen_speeds_from = "the pen table";
    const JobSummary s = Check(job, m);
    ASSERT_TRUE(s.has_time) << s.time_unavailable;
    EXPECT_NEAR(s.seconds, 0.237841 + 4 * 0.25, 1e-6);
    EXPECT_TRUE(s.speed_from_machine[2]);
    EXPECT_NE(FormatSummary(s, m).find("from the pen table, as the engraver's panel is expected to hold them: Green 500"),
              std::string::npos)
        << FormatSummary(s, m);
    EXPECT_EQ(FormatEstimate(s, m), "estimated time: 1.2 s (Override off: at the pen speeds of the pen table)");
  }
  {
    // One raster line of 6 bytes of 8 dots of 4 steps, 0.192 in, by Red at
    // half of 25 in/s: under 12.5^2 / 100 = 1.5625 in, so 2 sqrt(0.00192)
    // = 0.087636 s. Before it the lead-in, at top speed: 10.996 in (past
    // 6.25 in: 10.99642 / 25 + 0.25 = 0.689857 s), then 0.002828 in
    // (0.010637 s) and 0.002 in to the line's start (0.008944 s).
    std::string job = test::GoldenJob();
    job = job.substr(0, 2170) + job.substr(2186, 14) + test::Postamble(Esc('s') + B({100}), true);
    const JobSummary s = Check(job);
    ASSERT_TRUE(s.Sound()) << Problems(s);
    ASSERT_TRUE(s.has_time) << s.time_unavailable;
    EXPECT_EQ(s.raster_lines, 1u);
    EXPECT_NEAR(s.seconds, 0.689857 + 0.010637 + 0.008944 + 0.087636, 1e-6);
  }
  // Short and long moves, and no acceleration.
  EXPECT_NEAR(MoveSeconds(1, 5, 100), 0.25, 1e-12);
  EXPECT_NEAR(MoveSeconds(0.25, 5, 100), 0.1, 1e-12);  // reaches 5 in/s just as it must slow down
  EXPECT_NEAR(MoveSeconds(0.01, 5, 100), 0.02, 1e-12);
  EXPECT_NEAR(MoveSeconds(2, 5, 0), 0.4, 1e-12);
  EXPECT_EQ(MoveSeconds(0, 5, 100), 0);
}

TEST(Checker, SummaryNamesEveryScanPitch) {
  for (int pitch : {1, 4}) {
    const JobSummary s = Check(test::Preamble(1, "x", false, pitch) + test::Postamble("", false, pitch));
    EXPECT_NE(FormatSummary(s, {}).find("scan pitch: " + std::to_string(pitch) + " steps (" +
                                        std::to_string(1000 / pitch) + " dpi)"),
              std::string::npos)
        << pitch << ": " << Problems(s);
  }
}

TEST(Checker, APenChangeTakesNoSettingOfTheOneBefore) {
  // Green's pen change without its power: the power is not given, not Red's.
  const std::string g = GoldenJob();
  const std::string job = g.substr(0, 2211) + g.substr(2214);
  ASSERT_EQ(g.substr(2211, 2), Esc('p'));
  const JobSummary s = Check(job);
  EXPECT_EQ(s.pens[2].settings.power, -1) << Problems(s);
  EXPECT_EQ(s.pens[1].settings.power, 60);
}

TEST(Checker, EstimatesReadInSecondsUnderAMinute) {
  const struct {
    double seconds;
    const char* shown;
  } cases[] = {{59.94, "59.9 s"}, {60, "1 min 00 s"}};
  for (const auto& c : cases) {
    JobSummary s = Check(GoldenJob());
    ASSERT_TRUE(s.has_time);
    s.seconds = c.seconds;
    EXPECT_NE(FormatSummary(s, {}).find(std::string("estimated time: ") + c.shown + "\n"), std::string::npos)
        << c.seconds;
  }
}

TEST(Checker, OverrideOffWithoutAPenTableGivesNoTimeEstimate) {
  const std::string job = test::Preamble(1, "plain", false) + "SP3;" + Move(10, 10) + "PD" + Move(20, 10) +
                          test::Postamble("SP3;", false);
  const JobSummary s = Check(job);
  ASSERT_TRUE(s.Sound()) << Problems(s);
  EXPECT_TRUE(s.pens[2].selected);
  EXPECT_FALSE(s.pens[2].override_settings);
  EXPECT_EQ(s.pens[2].cuts, 1u);
  EXPECT_FALSE(s.has_time);
  EXPECT_NE(s.time_unavailable.find("Override off"), std::string::npos);
  EXPECT_NE(s.time_unavailable.find("--speeds"), std::string::npos);
}

TEST(Checker, TraceCommentsMayStandAnywhereInAPage) {
  const std::string trace = Esc('c') + "Control() func:3~";
  // The trace text goes before, between and after the pen selections, and just before the
  // postamble. SP2 must still select index 1.
  const std::string job = test::Preamble(1, "trace", false) + trace + "SP0;" + trace + "SP2;" + trace +
                          Move(10, 10) + trace + test::Postamble("SP2;", false);
  const JobSummary s = Check(job);
  EXPECT_TRUE(s.Sound()) << Problems(s);
  EXPECT_TRUE(s.pens[1].selected);
  // Inside a pen change with laser parameters, a text that is no pen's name
  // is a fault.
  const JobSummary bad = Check(test::Preamble(1, "trace", false) + "SP0;" + Esc('v') + B({10}) + trace +
                               test::Postamble("", false));
  // Exactly one fault is wanted: the odd name must not set off further complaints about the
  // postamble that follows.
  EXPECT_EQ(bad.problem_count, 1u) << Problems(bad);
  EXPECT_NE(Problems(bad).find("which is no pen"), std::string::npos) << Problems(bad);
}

TEST(Checker, PagesCountFromOne) {
  const std::string page2 = test::Preamble(2, "demo", false) + test::Postamble("", false);
  const std::string page3 = test::Preamble(3, "demo", false) + test::Postamble("", false);
  EXPECT_TRUE(Check(GoldenJob() + page2 + page3).Sound());
  // Leaving out page 2 makes the second page carry number 3. The fault lies at that page's ESC b,
  // after its 2048 zeros and the 7 bytes of the job name, hence 2055 past the golden job.
  const JobSummary s = Check(GoldenJob() + page3);
  ASSERT_EQ(s.problem_count, 1u) << Problems(s);
  EXPECT_EQ(s.problems[0].offset, test::kGoldenJobSize + 2055);
  EXPECT_NE(s.problems[0].message.find("page 2 carries the page number 3"), std::string::npos);
}

TEST(Checker, StructuralFaultsAreNamedWithTheirOffset) {
  const std::string g = GoldenJob();
  const std::string lead_in = Move(96, 10996) + Move(98, 10998) + Esc('r') + B({4}) + Esc('s') + B({100});
  // A raster line of Green (pen 3) before the golden job's Red lines.
  const std::string green_first = g.substr(0, 2107) + "SP3;" + lead_in.substr(0, 15) + "SP3;" +
                                  test::RasterLine(98, 10990, 'e', 1, B({0x81, 1})) + Esc('U') + "PUPU\r\n" +
                                  Esc('r') + B({4}) + "SP3;";
  struct Case {
    const char* name;
    std::string job;
    uint64_t offset;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no postamble", g.substr(0, 2251), 2251, "job ends inside page 1: no page postamble"},
      {"short zero fill", g.substr(1), 0, "begins with 2047 zero bytes"},
      {"first page numbered 2", g.substr(0, 2058) + B({2}) + g.substr(2059), 2055, "carries the page number 2"},
      {"job name missing", g.substr(0, 2048) + g.substr(2055), 2048, "expected ESC t job name"},
      {"cut beyond the long axis", g.substr(0, 2233) + test::Word(17001) + g.substr(2235), 2231,
       "outside the machine's travel"},
      {"raster line without lead-in", g.substr(0, 2148) + g.substr(2154), 2148, "without its lead-in"},
      {"pen repeat missing", g.substr(0, 2197) + g.substr(2200), 2197, "not followed by the selected pen's rate"},
      {"raster after the cut", g.substr(0, 2251) + lead_in + test::RasterLine(98, 10996, 'e', 1, B({0x82, 1, 2})) +
                                   g.substr(2251),
       2251 + lead_in.size(), "raster line after vector cuts"},
      {"postamble switch", g.substr(0, 2286) + B({0x03}) + g.substr(2287), 2284, "expected ESC a 0x02"},
      {"junk after the page", g + "IN;", 2295, "outside a page"},
      {"speed beyond full", g.substr(0, 2116) + test::Word(10001) + g.substr(2118), 2114,
       "pen speed of 10001 hundredths of a percent"},
      {"raster after a deselection", g.substr(0, 2136) + "SP0;" + g.substr(2136), 2158,
       "raster line with no pen selected"},
      {"stray switch", g.substr(0, 2237) + Esc('a') + B({0x03}) + g.substr(2237), 2237,
       "switch 0x03 outside a pen change"},
      {"empty", "", 0, "holds no page"},
      {"raster pens out of order", green_first + g.substr(2107), green_first.size() + 29 + 18, "raster of pen Red after pen Green"},
      {"line without data", g.substr(0, 2156) + test::Word(8) + g.substr(2158, 6) + test::Word(0) + g.substr(2170),
       2154, "holds no data"},
      {"set-up out of order", g.substr(0, 2060) + "DF;IN;" + g.substr(2066), 2060, "preamble: expected IN, found DF"},
      {"no exhaust switch, yet switches off", g.substr(0, 2075) + g.substr(2078), 2275, "expected DF, found switch"},
  };
  for (const Case& c : cases) {
    const JobSummary s = Check(c.job);
    bool found = false;
    for (const Problem& p : s.problems) found |= p.offset == c.offset && p.message.find(c.message) != std::string::npos;
    EXPECT_TRUE(found) << c.name << ", got:\n" << Problems(s);
  }
}

TEST(Checker, RasterLeadInMayStepJustPastTheEdge) {
  // Row 0 of a landscape page lies at Y = the minor travel; its lead-in
  // comes from 2 steps beyond. A move 3 steps beyond is a fault.
  auto job = [](int overshoot) {
    // Only the second move carries the overshoot; the first move and the line itself stay on the
    // edge at Y 11000.
    return test::Preamble(1, "edge", false) + "SP1;" + Move(96, 11000) + Move(98, 11000 + overshoot) + Esc('r') +
           B({4}) + "SP1;" + test::RasterLine(98, 11000, 'e', 2, B({0x82, 0xFF, 0xFF})) +
           test::Postamble("SP1;", false);
  };
  EXPECT_TRUE(Check(job(2)).Sound()) << Problems(Check(job(2)));
  const JobSummary s = Check(job(3));
  ASSERT_EQ(s.problem_count, 1u) << Problems(s);
  // The faulty move follows SP1; (4 bytes) and the first move (6 bytes).
  EXPECT_EQ(s.problems[0].offset, test::Preamble(1, "edge", false).size() + 4 + 6);
  // A rotary job has the longer short-axis travel.
  MachineConfig rotary;
  rotary.rotary = true;
  EXPECT_TRUE(Check(job(3), rotary).Sound());
}

TEST(Checker, TheLinePitchIsWhatTheRowsStepBy) {
  // A draft job: dots 4 steps apart along a line, rows 12 apart, with rows
  // that burn nothing left out (Y 976 follows 1000).
  auto line = [](int y, char dir) { return test::RasterLine(dir == 'e' ? 98 : 162, y, dir, 1, B({0x81, 0xF0})); };
  const std::string job = test::Preamble(1, "draft", false) + "SP1;" + Move(96, 1000) + Move(98, 1002) + Esc('r') +
                          B({4}) + "SP1;" + line(1000, 'e') + line(976, 'w') + line(964, 'e') +
                          test::Postamble("SP1;", false);
  const JobSummary s = Check(job);
  ASSERT_TRUE(s.Sound()) << Problems(s);
  EXPECT_EQ(s.scan_pitch, 4);
  EXPECT_EQ(s.line_pitch, 12);
  EXPECT_NE(FormatSummary(s, {}).find("scan pitch: 4 steps (250 dpi) along a line, lines 12 steps apart (83 dpi)\n"),
            std::string::npos)
      << FormatSummary(s, {});
}

TEST(Checker, RasterLinesMustStayInsideTheTravel) {
  // 4-bit data: 2 dots a byte; 10 bytes sweep (10 + 1) * 2 * 4 = 88 steps.
  auto job = [](int x, char dir) {
    // In 0x14 the low digit is the 4-step pitch and the high digit marks 4-bit data.
    return test::Preamble(1, "gray", false) + "SP1;" + Move(x - 2, 100) + Move(x, 102) + Esc('r') + B({0x14}) +
           "SP1;" + test::RasterLine(x, 100, dir, 10, B({0x8A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) +
           test::Postamble("SP1;", false);
  };
  // Starting at 16912, the sweep ends exactly on 17000, which is still inside; one step further
  // right is a fault.
  EXPECT_TRUE(Check(job(17000 - 88, 'e')).Sound());
  EXPECT_FALSE(Check(job(17000 - 87, 'e')).Sound());
  // Westward the sweep runs down from x: 88 ends at 0, while 87 would end at -1.
  EXPECT_TRUE(Check(job(88, 'w')).Sound());
  const JobSummary s = Check(job(87, 'w'));
  ASSERT_EQ(s.problem_count, 1u) << Problems(s);
  EXPECT_NE(s.problems[0].message.find("leaves the machine's travel"), std::string::npos);
}

}  // namespace
}  // namespace lumeric::jobstream
