/*
 * Runs the program's dump, check and preview commands on small jobs in a temporary home and pins
 * their exit status, output and error text. Each test starts from the golden job on disk and may
 * overwrite it, cut it at fixed byte offsets or put a settings file beside it before running a
 * command. The offsets are those listed in the expected dump, so a change to the golden job's
 * bytes shifts both expected texts and the cuts made in the tests. Status 0 stands for success, 1
 * for a job that is faulty, unreadable or lacks the page asked for, and 2 for a wrong command
 * line.
 */
#include <gtest/gtest.h>

#include <string>

#include "job_bytes.h"
#include "support/program.h"
#include "support/temp_home.h"

namespace lumeric {
namespace {

using test::RunProgram;
using Outcome = test::ProgramResult;

// Reviewed line by line against the bytes of GoldenJob().
const char kGoldenDump[] = R"(         0  zero fill      2048 bytes
      2048  job name       "demo"
      2055  page number    1
      2059  separator      ";"
      2060  IN             initialise
      2063  DF             defaults
      2066  PS0            page size 0
      2070  DT~            label terminator "~"
      2073  separator      "\r\n"
      2075  switch         0x10 exhaust off
      2078  gray powers    0 10 25 75 150 180 220 255 255 255 255 255 255 255 255 255
      2096  vector mode
      2098  PU             pen up
      2100  PU             pen up
      2102  separator      "\r\n"
      2104  scan step      0x04 pitch 4 steps, 1-bit data
      2107  SP0            no pen
      2111  speed          125/250 (50.0% of top speed)
      2114  speed fine     5000 (50.00% of top speed)
      2118  power          60%
      2121  rate           100 (1000 PPI)
      2124  pen name       "Red"
      2130  switch         0x01 gas on
      2133  switch         0x02 aux off
      2136  move           X 96 Y 10996 (0.096 in, 10.996 in)
      2142  move           X 98 Y 10998 (0.098 in, 10.998 in)
      2148  scan step      0x04 pitch 4 steps, 1-bit data
      2151  rate           100 (1000 PPI)
      2154  raster line    e X 98 Y 10996, 5 bytes (4 packed), 48 dots, 192 steps (0.192 in)
      2170  raster line    w X 290 Y 10992, 3 bytes (4 packed), 32 dots, 128 steps (0.128 in)
      2186  vector mode
      2188  PU             pen up
      2190  PU             pen up
      2192  separator      "\r\n"
      2194  scan step      0x04 pitch 4 steps, 1-bit data
      2197  rate           100 (1000 PPI)
      2200  SP0            no pen
      2204  speed          250/250 (100.0% of top speed)
      2207  speed fine     10000 (100.00% of top speed)
      2211  power          100%
      2214  rate           100 (1000 PPI)
      2217  pen name       "Green"
      2225  switch         0x00 gas off
      2228  switch         0x03 aux on
      2231  move           X 1000 Y 5000 (1.000 in, 5.000 in)
      2237  PD             pen down
      2239  move           X 4000 Y 5000 (4.000 in, 5.000 in)
      2245  move           X 4000 Y 9000 (4.000 in, 9.000 in)
      2251  vector mode
      2253  PU             pen up
      2255  PU             pen up
      2257  separator      "\r\n"
      2259  scan step      0x04 pitch 4 steps, 1-bit data
      2262  rate           100 (1000 PPI)
      2265  separator      ";\r\n"
      2268  PU             pen up
      2271  PA             plot absolute
      2274  SP0            no pen
      2278  switch         0x10 exhaust off
      2281  switch         0x00 gas off
      2284  switch         0x02 aux off
      2287  DF             defaults
      2290  IN             initialise
      2293  end            reset
)";

// JOB stands for the path, known only at run time. At 1000 steps an inch the sweeps are 192 + 128
// = 320 steps and the cuts 3000 + 4000 = 7000. The two travel figures differ by 0.006 in: the 2
// steps from the lead-in to the first raster line and the 4 steps from its end down to the second,
// which do not count as travel to cuts.
const char kGoldenCheck[] = R"(JOB: sound
pages: 1, job name "demo", 2295 bytes
scan pitch: 4 steps (250 dpi) along a line, lines 4 steps apart (250 dpi)
orientation: landscape
software controls: on, exhaust off
pen 1 Red: speed 50.00% (v 125, Q 5000), power 60%, rate 100 (1000 PPI), gas on, aux off
  raster: 2 lines, 8 bytes (8 packed), sweeps 0.320 in
  cuts: 0, 0.000 in
pen 2 Green: speed 100.00% (v 250, Q 10000), power 100%, rate 100 (1000 PPI), gas off, aux on
  raster: 0 lines, 0 bytes (0 packed), sweeps 0.000 in
  cuts: 2, 7.000 in
raster lines: 2
head travel: 17.056 in
  to and between cuts: 17.050 in
estimated time: 2.1 s
  assumes: top speed 2500 = 25.00 in/s (speeds in 1/100 in/s), acceleration 100 in/s^2: every head move starts and ends at rest (raster turnarounds, corners of cuts); raster lines swept whole, their run-up margins too; other moves at top speed
)";

// GoogleTest builds a new fixture for each test and calls SetUp before its body, so a job or
// settings file written by one test does not reach the next.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteFile(job_, test::GoldenJob()); }
  test::TempHome home_;
  // Must stay declared after home_: members are initialised in declaration order, and this path is
  // asked of home_.
  const std::string job_ = home_.file("golden.job");
};

TEST_F(Commands, DumpListsTheGoldenJob) {
  Outcome r = RunProgram(home_, {"dump", job_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kGoldenDump);
  r = RunProgram(home_, {"dump", "--raw", "--page", "1", job_});
  EXPECT_EQ(r.status, 0);
  // With --raw the 16 bytes at 2154 to 2169 follow their line, high byte first: 00 0C is the
  // length of the 12 bytes after it, 00 62 is X 98, 2A F4 is Y 10996, 65 is the letter e and 00 05
  // the count of unpacked bytes. The last four bytes are the packed data.
  EXPECT_NE(r.out.find("      2154  raster line    e X 98 Y 10996, 5 bytes (4 packed), 48 dots, 192 steps (0.192 in)\n"
                       "            1B 6C 00 0C 00 62 2A F4 01 65 00 05 04 FF 81 0F\n"),
            std::string::npos)
      << r.out;
  // A page the job lacks is status 1, since the command line itself is well formed; compare --page
  // 0 below, which is a usage error.
  r = RunProgram(home_, {"dump", "--page", "2", job_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lumeric: " + job_ + ": the job has no page 2 (it holds 1 page)\n");
}

TEST_F(Commands, CheckSummarisesTheGoldenJob) {
  Outcome r = RunProgram(home_, {"check", job_});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string expected = kGoldenCheck;
  // Replaces the first JOB, the one that opens the report, with this run's path.
  expected.replace(expected.find("JOB"), 3, job_);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

TEST_F(Commands, BrokenJobsFailWithTheirOffsets) {
  std::string job = test::GoldenJob();
  // Offset 2154 is the boundary between the repeated rate and the first raster line, so no command
  // is split. The single fault expected below shows that reading picks up again at the raster line
  // behind the unknown letter.
  job.insert(2154, test::Esc('Z'));
  test::WriteFile(job_, job);
  Outcome r = RunProgram(home_, {"check", job_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lumeric: " + job_ + ": offset 2154: ESC followed by unknown letter 'Z'"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find(": 1 fault\n"), std::string::npos) << r.out;
  // dump reports the fault in its listing on standard output, at the place where it occurs; check
  // sends it to standard error and prints the count on standard output.
  r = RunProgram(home_, {"dump", job_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("      2154  ! ESC followed by unknown letter 'Z'"), std::string::npos);

  // A missing file is a failure of the run, status 1, not a usage error.
  r = RunProgram(home_, {"check", home_.file("none.job")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read the job"), std::string::npos) << r.err;
}

TEST_F(Commands, ARasterLineWithoutDataIsAFaultToBoth) {
  // The golden job's first line with its count and its packets taken away.
  const std::string g = test::GoldenJob();
  // The length word drops from 12 to 8 because the four packed bytes go; the six bytes from 2158
  // hold X, Y, the 01 byte and the direction and stay as they are. Leaving the length at 12 would
  // make the line claim bytes of the next command.
  test::WriteFile(job_, g.substr(0, 2156) + test::Word(8) + g.substr(2158, 6) + test::Word(0) + g.substr(2170));
  Outcome r = RunProgram(home_, {"dump", job_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("      2154  ! raster line holds no data\n"), std::string::npos) << r.out;
  // The sweep still counts one byte more than the data: (0 + 1) * 8 = 8 dots, times 4 steps = 32.
  EXPECT_NE(r.out.find("0 bytes (0 packed), 8 dots, 32 steps (0.032 in) unsound\n"), std::string::npos) << r.out;
  r = RunProgram(home_, {"check", job_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(": 1 fault\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("offset 2154: raster line holds no data"), std::string::npos) << r.err;
}

TEST_F(Commands, ARotaryJobChecksWithTheRotaryFixture) {
  // Rows above the flat bed's 11000 steps, inside the rotor's 11500.
  auto job = [](int x) {
    // One data byte sweeps (1 + 1) * 8 * 4 = 64 steps, so the line going back starts at x + 64,
    // one 4-step row lower.
    return test::Preamble(1, "mug", false) + "SP1;" + test::Move(x - 2, 11400) + test::Move(x, 11402) +
           test::Esc('r') + test::B({4}) + "SP1;" + test::RasterLine(x, 11400, 'e', 1, test::B({0x81, 0xFF})) +
           test::RasterLine(x + 64, 11396, 'w', 1, test::B({0x81, 0xFF})) + test::Postamble("SP1;", false);
  };
  test::WriteFile(job_, job(100));
  Outcome r = RunProgram(home_, {"check", job_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("hint: every fault is a Y beyond the short axis's 11000 steps; if the job is for the rotary "
                       "fixture (11500 steps), check it with --rotary\n"),
            std::string::npos)
      << r.err;
  // The highest Y, 11402 in the lead-in, is inside 11500.
  EXPECT_EQ(RunProgram(home_, {"check", "--rotary", job_}).status, 0);
  // A fault along X as well: the fixture would not help.
  test::WriteFile(job_, job(16990));
  // From 16990 the sweep ends at 17054, past the 17000 steps of the long axis. The Y faults
  // remain, but one fault along X is enough to withhold the hint.
  r = RunProgram(home_, {"check", job_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("hint:"), std::string::npos) << r.err;
  // Back to the job whose faults are in Y alone, so that Rotary=1 in the settings file is what
  // makes it pass, just as --rotary did.
  test::WriteFile(job_, job(100));
  test::WriteFile(home_.file("Lumeric.ini"), "[Lumeric]\r\nRotary=1\r\n");
  r = RunProgram(home_, {"check", job_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(Commands, MachineTravelAndSpeedComeFromTheSettingsFile) {
  // The golden cut reaches X 4000: outside a 3000-step machine, inside when
  // the option widens it again. SpeedMax holds tenths of the top speed.
  test::WriteFile(home_.file("Lumeric.ini"), "[Lumeric]\r\nMajorSteps=3000\r\nSpeedMax=500\r\n");
  Outcome r = RunProgram(home_, {"check", job_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("offset 2239: move to X 4000 Y 5000 lies outside the machine's travel (0..3000 x 0..11000 steps)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("top speed 5000 = 50.00 in/s"), std::string::npos) << r.out;
  // Options win over the settings file. --speed-max takes hundredths of an inch per second
  // directly, so 2500 here equals SpeedMax=250 in the file.
  r = RunProgram(home_, {"check", "--major-steps", "17000", "--speed-max", "2500", job_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("top speed 2500 = 25.00 in/s"), std::string::npos) << r.out;
}

TEST_F(Commands, TheSettingsFileMeansWhatItMeansToTheDriver) {
  // Of the two spellings of the rotary key the later one, Rotory, is read
  // last and wins: the rotary is off, so the 4000-step short axis holds and
  // Y 5000 is outside it. A SpeedMax below the range is raised to 100.
  test::WriteFile(home_.file("Lumeric.ini"),
                  "[Lumeric]\r\nMinorSteps=4000\r\nRotorSteps=6000\r\nRotary=1\r\nRotory=0\r\nSpeedMax=-5\r\n");
  Outcome r = RunProgram(home_, {"check", job_});
  EXPECT_EQ(r.status, 1);
  // The range in the message is what tells the two spellings apart. The lead-in at Y 10996 lies
  // beyond 4000 and 6000 alike, so status 1 would come either way, but Y 5000 is a fault only with
  // the short axis at 4000.
  EXPECT_NE(r.err.find("offset 2239: move to X 4000 Y 5000 lies outside the machine's travel (0..17000 x 0..4000 steps)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("top speed 100 = 1.00 in/s"), std::string::npos) << r.out;
}

TEST_F(Commands, PreviewRefusesWhatIsNoJobAndResolutionsThatAreNoNumber) {
  const std::string png = home_.file("p.png");
  // Makes a readable file that is no job, for the next run to refuse; ASSERT stops the test if it
  // was not written.
  ASSERT_EQ(RunProgram(home_, {"preview", job_, "-o", png}).status, 0);
  Outcome r = RunProgram(home_, {"preview", png, "-o", home_.file("q.png")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lumeric: " + png + ": not an engraver job"), std::string::npos) << r.err;
  EXPECT_FALSE(test::FileExists(home_.file("q.png")));
  // Common number parsers accept nan and inf, and NaN compares false with everything, so a plain
  // test for values below zero would let it through.
  for (const char* dpi : {"nan", "inf", "-5", "NaN"}) {
    r = RunProgram(home_, {"preview", job_, "-o", home_.file("q.png"), "--dpi", dpi});
    EXPECT_EQ(r.status, 2) << dpi;
    EXPECT_NE(r.err.find("--dpi"), std::string::npos) << dpi << ": " << r.err;
  }
  // Checked after the whole loop: none of the refused resolutions may leave an image behind.
  EXPECT_FALSE(test::FileExists(home_.file("q.png")));
}

TEST_F(Commands, PreviewWritesTheImageAndUsageErrorsExit2) {
  Outcome r = RunProgram(home_, {"preview", job_, "-o", home_.file("p.png"), "--svg", home_.file("p.svg"), "--dpi", "100"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Skips the first byte of the PNG signature, 0x89, which is not a letter.
  EXPECT_EQ(test::ReadFile(home_.file("p.png")).substr(1, 3), "PNG");
  EXPECT_NE(test::ReadFile(home_.file("p.svg")).find("<polyline"), std::string::npos);
  // No -o, then a page below 1, then no job file: all three are usage errors.
  EXPECT_EQ(RunProgram(home_, {"preview", job_}).status, 2);
  EXPECT_EQ(RunProgram(home_, {"preview", job_, "-o", home_.file("x.png"), "--page", "0"}).status, 2);
  EXPECT_EQ(RunProgram(home_, {"dump"}).status, 2);
  // Help that was asked for is a success and goes to standard output.
  r = RunProgram(home_, {"check", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--speed-max"), std::string::npos);
}

}  // namespace
}  // namespace lumeric
