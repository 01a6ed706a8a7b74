// `lumeric print` end to end: documents in, engraver jobs out, compared to the
// byte with jobs written down from the description of the job language and
// the driver's default settings.
//
// Defaults that shape these jobs: landscape 17 x 11 in, Resolution and
// ScanResolution 4 (250 dpi, 4 steps per dot), 1 bit per pixel, SlewScan on,
// Override and SoftwareControls off, MinorSteps 11000 (so page row y is
// engraver Y = 11000 - 4y and page column x is X = 4x), gray powers
// 0 10 25 75 150 180 220 and 255 nine times, tweaks 0, landscape raster
// margin of the top speed class 512 steps.
// The test drawings are 4 x 4 in with a viewBox of 1000 units: one unit is
// one device pixel at 250 dpi.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/job_tokens.h"
#include "support/temp_home.h"

namespace {

using lumeric::test::FileExists;
using lumeric::test::ReadFile;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;

struct Result {
  int status;
  std::string err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the program in the home directory of the test.
Result RunLumeric(const TempHome& home, const std::vector<std::string>& args) {
  std::string cmd = "cd " + Quote(home.path()) + " && " + Quote(LUMERIC_PROGRAM) + " --home " + Quote(home.path());
  for (const std::string& a : args) cmd += " " + Quote(a);
  const std::string err = home.path() + "/.err";
  cmd += " </dev/null >/dev/null 2>" + Quote(err);
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(err)};
}

std::string Data(const std::string& name) { return ReadFile(std::string(LUMERIC_TEST_DATA) + "/e2e/" + name); }

const std::string ESC = "\x1b";
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}
std::string Word(int v) { return Bytes({(v >> 8) & 0xFF, v & 0xFF}); }

// Page 1's preamble: 64 x 32 zero bytes; ESC "t", the job name (the title
// "Lumeric - NAME" cut to the file name), "~"; ESC "b", page 1 as two bytes,
// the set-up string, ESC "T" and the 16 gray powers; vector mode; ESC "r"
// with the scan pitch and no pen part (no pen selected yet).
std::string Preamble(const std::string& jobName) {
  return std::string(2048, '\0') + ESC + "t" + jobName + "~" + ESC + "b" + Word(1) + ";IN;DF;PS0;DT~\r\n" + ESC +
         "T" + Bytes({0, 10, 25, 75, 150, 180, 220, 255, 255, 255, 255, 255, 255, 255, 255, 255}) + ESC +
         "UPUPU\r\n" + ESC + "r" + Bytes({4});
}

// The postamble: vector mode again, the scan step with the selected pen
// repeated as "SP" n ";" (Override off), then the reset.
std::string Postamble(const std::string& penPart) {
  return ESC + "UPUPU\r\n" + ESC + "r" + Bytes({4}) + penPart + ";\r\nPU;PA;SP0;DF;IN;" + ESC + "e";
}

std::string Move(int x, int y) { return ESC + "m" + Word(x) + Word(y); }

// Prints a test drawing copied into the home directory (so that the title,
// and with it the job name, is "Lumeric - NAME").
std::string Print(TempHome& home, const std::string& name) {
  WriteFile(home.file(name), Data(name));
  Result r = RunLumeric(home, {"print", "-q", name});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string out = home.file(name.substr(0, name.rfind('.')) + ".prn");
  EXPECT_TRUE(FileExists(out));
  return ReadFile(out);
}

TEST(PrintJob, EmptyPageIsPreambleAndPostamble) {
  TempHome home;
  std::string job = Print(home, "empty.svg");
  EXPECT_EQ(job, Preamble("empty.svg") + Postamble(""));
}

TEST(PrintJob, HairlineSquareInRedIsOneVectorCut) {
  // The square (100,100)-(200,200) with a stroke of 0.5 units (0.05 mm, under
  // the hairline) reaches the driver as one closed polyline with a cosmetic
  // red pen. It has no raster, so the walk is marking pass, vector pass, end.
  // Red is pen 1: "SP2;". The head starts at (0,0) with the pen up; the first
  // corner is a pen-up move, the others are cut: "PD" goes with the second
  // move, the later moves need no state change; "PU" lifts at the end.
  TempHome home;
  std::string job = Print(home, "red-square.svg");
  std::string cut = "SP2;" + Move(400, 10600) + "PD" + Move(800, 10600) + Move(800, 10200) + Move(400, 10200) +
                    Move(400, 10600) + "PU";
  EXPECT_EQ(job, Preamble("red-square.svg") + cut + Postamble("SP2;"));
}

TEST(PrintJob, FilledBlackRectangleIsFourRasterLines) {
  // Columns 400..599 (surface bytes 50..74, 0 bits) on rows 100..103, all
  // in band 0 (the band surface holds 2048 rows of this 2750-row page), pen 0
  // (Black, "SP1;"). Each row trims to bytes 50..74 and widens by the
  // margin of 512 / (8 pixels x 4 steps) = 16 bytes to bytes 34..90: 57
  // bytes from pixel 272, inverted for the engraver (16 x 0x00, 25 x 0xFF,
  // 16 x 0x00), packed as three repeat packets 10 00, 19 FF, 10 00.
  // A line travels (57 + 1) x 8 pixels x 4 steps = 1856 steps. The tweaks are
  // (0 - 4) / 2 = -2 forwards and +2 backwards. Rows alternate: the first
  // runs forwards ("e") from 4 x 272 - 2 = 1086; the head ends at pixel 736,
  // nearer the right end, so the next runs backwards ("w") from the last
  // pixel 727: 4 x 727 + 2 = 2910; and so on.
  // The first line is led in: "PU" is not needed (pen up), moves to X - 2,
  // then Y + 2, then the scan step with the pen part.
  TempHome home;
  std::string job = Print(home, "black-rect.svg");
  const std::string packed = Bytes({0x10, 0x00, 0x19, 0xFF, 0x10, 0x00});
  auto line = [&](int row, bool back) {
    int x = back ? 2910 : 1086, y = 11000 - 4 * row;
    return ESC + "l" + Word(8 + 6) + Word(x) + Word(y) + Bytes({1}) + (back ? "w" : "e") + Word(57) + packed;
  };
  std::string raster = "SP1;" + Move(1084, 10600) + Move(1086, 10602) + ESC + "r" + Bytes({4}) + "SP1;" +
                       line(100, false) + line(101, true) + line(102, false) + line(103, true);
  EXPECT_EQ(job, Preamble("black-rect.svg") + raster + Postamble("SP1;"));
}

TEST(PrintJob, BandsDoNotShowInTheJob) {
  // The same page rendered in bands of 64 rows (BandKBytes 256 at 1000 dpi:
  // 4096-byte rows) and in bands of 512 rows (the automatic size) gives the
  // same job to the byte: within a pen the rows go out top to bottom either
  // way, and each row is filled the same whichever band holds it.
  std::string jobs[2];
  for (int i = 0; i < 2; ++i) {
    TempHome home;
    if (i == 1) WriteFile(home.file("Lumeric.ini"), "[Lumeric]\nBandKBytes=256\n");
    WriteFile(home.file("bands.svg"), Data("bands.svg"));
    Result r = RunLumeric(home, {"print", "-q", "bands.svg", "--set", "Resolution=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    jobs[i] = ReadFile(home.file("bands.prn"));
  }
  ASSERT_GT(jobs[0].size(), 100000u);
  EXPECT_TRUE(jobs[0] == jobs[1]) << "sizes " << jobs[0].size() << " and " << jobs[1].size();
}

TEST(PrintJob, SetupFileGivesTheJobItsSettings) {
  TempHome home;
  WriteFile(home.file("e.svg"), Data("empty.svg"));
  ASSERT_EQ(RunLumeric(home, {"settings", "set", "SoftwareControls=1", "Exhaust=1"}).status, 0);
  ASSERT_EQ(RunLumeric(home, {"setup-file", "save", home.file("fan")}).status, 0);
  ASSERT_EQ(RunLumeric(home, {"settings", "reset", "--yes"}).status, 0);
  Result r = RunLumeric(home, {"print", "-q", "e.svg", "--setup", home.file("fan.las")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The exhaust on in the preamble (ESC "a" 0x11), all three off at the end.
  std::string job = ReadFile(home.file("e.prn"));
  EXPECT_NE(job.find(std::string("DT~\r\n") + ESC + "a" + Bytes({0x11}) + ESC + "T"), std::string::npos);
  EXPECT_NE(job.find(ESC + "a" + Bytes({0x10}) + ESC + "a" + Bytes({0x00}) + ESC + "a" + Bytes({0x02}) + "DF;IN;"),
            std::string::npos);
  r = RunLumeric(home, {"print", "-q", "e.svg", "--setup", home.file("missing.las")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.las: cannot read the setup file"), std::string::npos) << r.err;
}

TEST(PrintJob, PagesFollowTheInputsInOneJob) {
  TempHome home;
  WriteFile(home.file("a.svg"), Data("empty.svg"));
  WriteFile(home.file("b.svg"), Data("red-square.svg"));
  Result r = RunLumeric(home, {"print", "-q", "a.svg", "b.svg", "-o", "both.prn", "--title", "Two pages"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string job = ReadFile(home.file("both.prn"));
  // The title has no dot: the job name is cut at its first space.
  std::string page1 = Preamble("Two") + Postamble("");
  ASSERT_GT(job.size(), page1.size());
  EXPECT_EQ(job.substr(0, page1.size()), page1);
  // Page 2 begins with its own preamble, page number 2.
  std::string second = job.substr(page1.size());
  EXPECT_EQ(second.substr(0, 2048), std::string(2048, '\0'));
  EXPECT_EQ(second.substr(2048, 10), ESC + "t" + "Two~" + ESC + "b" + Word(2));
}

TEST(PrintJob, BadInputFailsWithTheReasonAndLeavesNoJob) {
  TempHome home;
  WriteFile(home.file("png.png"), "\x89PNG\r\n\x1a\n but not really");
  // Eight levels of ten references each: 300 MB of text from 900 bytes.
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
  for (int i = 1; i < 8; ++i) {
    bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) bomb += "&lol" + std::to_string(i - 1) + ";";
    bomb += "\">";
  }
  bomb += "]><svg xmlns=\"http://www.w3.org/2000/svg\"><text>&lol7;&lol7;&lol7;</text></svg>";
  struct Case {
    std::string name, content, expect;
  } cases[] = {
      {"truncated.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect x=",
       "truncated.svg: line 1: not well-formed XML"},
      {"bomb.svg", bomb, "bomb.svg: the entities expand to more than 1 MB of text (an entity bomb?); refused"},
      {"huge.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1e30\" height=\"10\"/>", "huge.svg: the drawing's size"},
      {"noimage.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><image href=\"gone.png\" width=\"5\" "
       "height=\"5\"/></svg>",
       "noimage.svg: <image>: cannot read the picture"},
      {"png.png", "", "png.png: the PNG data"},
      // A sound header (the picture is placed, its dots started) over pixels
      // that end early: the read still fails.
      {"cut.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60mm\" height=\"20mm\"><image width=\"40mm\" height=\"10mm\" "
       "href=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAD0lEQVR4nGNgYGA=\"/></svg>",
       "cut.svg: <image>: the PNG data ends early"},
      {"nothere.svg", "", "nothere.svg: cannot open the file"},
  };
  for (const Case& c : cases) {
    if (!c.content.empty()) WriteFile(home.file(c.name), c.content);
    Result r = RunLumeric(home, {"print", c.name, "-o", "out.prn"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find("lumeric: " + c.expect), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(home.file("out.prn"))) << c.name;
  }
}

TEST(PrintJob, PhotoIsEngravedAsItsOwnDots) {
  // A photo of two pixels, black then white, 40 x 10 mm: on the 1-bit surface
  // its left half is all dots and its right half none (its dots are made
  // while the page is recorded and played; the job must wait for them).
  TempHome home;
  WriteFile(home.file("photo.svg"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60mm\" height=\"20mm\"><image x=\"10mm\" y=\"5mm\" "
            "width=\"40mm\" height=\"10mm\" preserveAspectRatio=\"none\" href=\"data:image/png;base64,"
            "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAD0lEQVR4nGNgYGD4//8/AAYBAv4CsjmuAAAAAElFTkSuQmCC\"/></svg>");
  Result r = RunLumeric(home, {"print", "-q", "photo.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lumeric::test::OfKind(lumeric::test::ReadJob(ReadFile(home.file("photo.prn"))), lumeric::test::JobToken::kRasterLine);
  // 10 mm at 250 dpi: 98 or 99 rows; 40 mm: 393 or 394 columns, the black
  // half of them 196 to 198 (the picture clear of the unengraved margin).
  ASSERT_GE(lines.size(), 98u);
  ASSERT_LE(lines.size(), 99u);
  for (const auto& line : lines) {
    ASSERT_TRUE(line.data);
    int dots = 0;
    for (uint8_t b : *line.data) dots += __builtin_popcount(b);
    EXPECT_GE(dots, 196);
    EXPECT_LE(dots, 198);
  }
}

// Width and height from a PNG file's header.
std::pair<uint32_t, uint32_t> PngSize(const std::string& png) {
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
  };
  return png.size() < 24 ? std::pair<uint32_t, uint32_t>{0, 0} : std::pair{be32(16), be32(20)};
}

TEST(PrintJob, ThePreviewIsThePreviewCommandsImage) {
  // The bed framed at the default size, whatever the job's resolution.
  TempHome home;
  WriteFile(home.file("r.svg"), Data("red-square.svg"));
  for (const char* resolution : {"Resolution=4", "Resolution=1"}) {
    Result r = RunLumeric(home, {"print", "-q", "r.svg", "--set", resolution, "--preview", "p.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(RunLumeric(home, {"preview", "r.prn", "-o", "q.png"}).status, 0);
    const std::string png = ReadFile(home.file("p.png"));
    EXPECT_EQ(png, ReadFile(home.file("q.png"))) << resolution;
    const auto [w, h] = PngSize(png);
    EXPECT_GT(w, 3900u) << resolution;
    EXPECT_LE(w, 4000u) << resolution;
    EXPECT_LE(h, 4000u) << resolution;
  }
}

TEST(PrintJob, CoordinatesFarOffThePageAreHarmless) {
  // Figures, strokes, text and a picture at 1e20 and beyond, a transform of
  // 1e300, dashes of 1e-20: the job is made, with what lies on the page.
  TempHome home;
  std::string job = Print(home, "wild.svg");
  EXPECT_GT(job.size(), Preamble("wild.svg").size() + Postamble("").size());
  EXPECT_EQ(job.substr(0, 2048), std::string(2048, '\0'));
}

TEST(PrintJob, UsageErrorsAndSettingsForOneJob) {
  TempHome home;
  WriteFile(home.file("e.svg"), Data("empty.svg"));
  EXPECT_EQ(RunLumeric(home, {"print"}).status, 2);
  EXPECT_EQ(RunLumeric(home, {"print", "--help"}).status, 0);
  Result r = RunLumeric(home, {"print", "e.svg", "--set", "NoSuchKey=1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("there is no settings key \"NoSuchKey\""), std::string::npos) << r.err;
  // The job never replaces one of its inputs.
  r = RunLumeric(home, {"print", "e.svg", "-o", "e.svg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("e.svg: is an input of the job"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(home.file("e.svg")), Data("empty.svg"));
  // A value is one line: it cannot smuggle in further keys.
  r = RunLumeric(home, {"print", "e.svg", "--set", "Exhaust=1\nMajorSteps=100"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot hold a line break"), std::string::npos) << r.err;
  // Machine configuration is not part of a job's record.
  r = RunLumeric(home, {"print", "e.svg", "--set", "MajorSteps=9000"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("MajorSteps is machine configuration"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(home.file("e.prn")));
  // A user setting is: SoftwareControls adds the exhaust switch to the preamble.
  r = RunLumeric(home, {"print", "-q", "e.svg", "--set", "SoftwareControls=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string job = ReadFile(home.file("e.prn"));
  EXPECT_NE(job.find(std::string("DT~\r\n") + ESC + "a" + Bytes({0x10}) + ESC + "T"), std::string::npos);
  // At 1000 dpi a band surface row is 4096 bytes (32768 pixels and more):
  // the DIB engine must still take it.
  r = RunLumeric(home, {"print", "-q", "e.svg", "-o", "fine.prn", "--set", "Resolution=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(home.file("fine.prn")).find(ESC + "r" + Bytes({1})), std::string::npos);
  // ... for this job only.
  ASSERT_EQ(RunLumeric(home, {"print", "-q", "e.svg"}).status, 0);
  EXPECT_EQ(ReadFile(home.file("e.prn")), Preamble("e.svg") + Postamble(""));
}

// A drawing of the given body on a 100 x 50 mm page, one unit a millimetre.
std::string Drawing(const std::string& body) {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="50mm" viewBox="0 0 100 50">)" + body +
         "</svg>";
}

// Prints drawing as NAME.svg with the extra arguments; the job and stderr.
std::pair<std::string, std::string> PrintDrawing(TempHome& home, const std::string& name, const std::string& drawing,
                                                 std::vector<std::string> extra = {}) {
  WriteFile(home.file(name + ".svg"), drawing);
  std::vector<std::string> args = {"print", "--title", "T", name + ".svg"};
  args.insert(args.end(), extra.begin(), extra.end());
  Result r = RunLumeric(home, args);
  EXPECT_EQ(r.status, 0) << r.err;
  return {ReadFile(home.file(name + ".prn")), r.err};
}

TEST(PrintJob, StrokesWiderThanThePageNeedsAreNarrowedWithAWarning) {
  // A line across the page and a closed path with round joins, with strokes
  // wider than anything the page could show: each is drawn as wide as makes
  // a difference on the page, so the job is the job of a stroke of 2 m (its
  // butt ends cut the page; beyond them nothing is engraved), and the element
  // is named. Doubles overflow in the widening at 1e300; at 1e17 the outline
  // is off by some hundred pixels.
  TempHome home;
  auto body = [](const std::string& w) {
    return R"(<path id="wide" d="M 10 10 L 90 40" stroke="black" fill="none" stroke-width=")" + w + R"("/>)" +
           R"(<path d="M 60 5 L 95 20 L 70 45 Z" stroke="blue" stroke-linejoin="round" fill="none" stroke-width=")" +
           w + R"("/>)";
  };
  // The drawing as large as the page, so that its viewport, which clips
  // what it draws, is the page.
  auto pageSized = [](const std::string& b) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="432mm" height="280mm" viewBox="0 0 432 280">)" + b + "</svg>";
  };
  const auto [reference, quiet] = PrintDrawing(home, "ref", pageSized(body("2000")));
  EXPECT_EQ(quiet.find("stroke-width"), std::string::npos) << quiet;
  ASSERT_GT(reference.size(), 20000u);
  for (const char* w : {"1e17", "1e300"}) {
    SCOPED_TRACE(w);
    const auto [job, err] = PrintDrawing(home, "wide", pageSized(body(w)));
    EXPECT_TRUE(job == reference) << "the jobs differ (" << job.size() << " and " << reference.size() << " bytes)";
    EXPECT_NE(err.find("wide.svg: <path id=\"wide\">: stroke-width " + std::string(w == std::string("1e17") ? "1e+17" : "1e+300") +
                       " mm is wider than the page needs"),
              std::string::npos)
        << err;
  }
  // A transform that overflows leaves no number to draw: the element is
  // named and skipped.
  const auto [job, err] =
      PrintDrawing(home, "inf", Drawing(R"svg(<g transform="scale(1e300)"><rect id="r" width="1e10" height="1"/></g>)svg"));
  EXPECT_NE(err.find("inf.svg: <rect id=\"r\">: coordinates beyond what the engraver can hold; skipped"),
            std::string::npos)
      << err;
}

TEST(PrintJob, EngravingWhereTheHeadCannotReachIsReported) {
  // Raster lines start no nearer the page's left edge than the head's run-in:
  // 16 pixels, 1.6 mm at 250 dpi; and end a byte's worth of pixels short of
  // the travel limit, 17000 - 8 x 4 steps: columns from 4232 on of the 4250,
  // the last 1.8 mm. Ink there is left out of the job; cuts are kept.
  TempHome home;
  const std::string box = R"(<rect id="box" x="0" y="10" width="20" height="10"/>)";
  const auto [job, err] = PrintDrawing(home, "edge", Drawing(box));
  // 16 columns of 99 rows (the centres of rows 98 to 196 lie within 10 to
  // 20 mm at 250 dpi): 1584 pixels of (25.4 / 250 mm)^2.
  EXPECT_NE(err.find("edge.svg: 16.4 mm\u00b2 of engraving lies within 1.6 mm of the page's left edge, where the head "
                     "cannot engrave, and is left out (cuts there are kept); --offset 1.7,0 moves it within reach"),
            std::string::npos)
      << err;
  // The advice holds; the job is the same as without the report.
  const auto [moved, clear] = PrintDrawing(home, "edge", Drawing(box), {"--offset", "1.7,0"});
  EXPECT_EQ(clear.find("engraving lies"), std::string::npos) << clear;
  const auto [quiet, none] = PrintDrawing(home, "edge", Drawing(box), {"-q"});
  EXPECT_EQ(quiet, job);
  EXPECT_EQ(none, "");
  // What the report calls reached is what the driver engraves: a black page
  // burns columns 16 to 4231 of every row (forward lines start at X = 4x - 2,
  // backward ones end there; tweaks -2 and +2).
  const auto [whole, wholeErr] = PrintDrawing(
      home, "whole",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="431.8mm" height="2mm" viewBox="0 0 431.8 2">)"
      R"(<rect width="431.8" height="2"/></svg>)",
      {"-q"});
  int lo = 1 << 30, hi = -1;
  for (const auto& t : lumeric::test::OfKind(lumeric::test::ReadJob(whole), lumeric::test::JobToken::kRasterLine)) {
    ASSERT_TRUE(t.data);
    const bool forward = t.direction == 'e';
    const int x0 = forward ? (t.x + 2) / 4 : (t.x - 2) / 4;
    for (size_t k = 0; k < 8 * t.data->size(); ++k)
      if ((*t.data)[k / 8] & (0x80 >> (k % 8))) {
        const int x = forward ? x0 + static_cast<int>(k) : x0 - static_cast<int>(k);
        lo = std::min(lo, x), hi = std::max(hi, x);
      }
  }
  EXPECT_EQ(lo, 16);
  EXPECT_EQ(hi, 4231);
  // On the right edge of a page 431.8 mm wide: to the left.
  const auto [right, rightErr] = PrintDrawing(
      home, "right",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="431.8mm" height="50mm" viewBox="0 0 431.8 50">)"
      R"(<rect x="420" y="10" width="11.8" height="10"/></svg>)");
  EXPECT_NE(rightErr.find("within 1.8 mm of the page's right edge"), std::string::npos) << rightErr;
  EXPECT_NE(rightErr.find("--offset -1.9,0 moves it within reach"), std::string::npos) << rightErr;
  // Cuts, white and ink clear of the edges say nothing.
  const auto [cuts, cutsErr] = PrintDrawing(
      home, "cuts",
      Drawing(R"(<path d="M 0 30 L 50 30" stroke="red" stroke-width="0.05" fill="none"/>)"
              R"(<rect x="0" y="0" width="30" height="5" fill="white"/><rect x="2" y="40" width="10" height="5"/>)"));
  EXPECT_EQ(cutsErr.find("engraving lies"), std::string::npos) << cutsErr;
}

TEST(PrintJob, TextIsEngravedWithThePenOfItsColour) {
  TempHome home;
  for (const auto& [colour, pen] : {std::pair{"red", "SP2;"}, std::pair{"blue", "SP5;"}}) {
    const auto [job, err] = PrintDrawing(
        home, "text", Drawing(std::string(R"(<text x="10" y="20" font-size="10" fill=")") + colour + R"(">Hi</text>)"),
        {"-q"});
    const auto lines = lumeric::test::OfKind(lumeric::test::ReadJob(job), lumeric::test::JobToken::kRasterLine);
    EXPECT_GT(lines.size(), 10u) << colour;
    EXPECT_NE(job.find(pen), std::string::npos) << colour;
    EXPECT_EQ(job.find("SP1;"), std::string::npos) << colour;
  }
}

}  // namespace
