// The settings a `lumeric print` job is made with: --setup as `setup-file load`
// takes it, --set keys read together, and what validation changed said.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/program.h"
#include "support/temp_home.h"

namespace {

using lumeric::test::FileExists;
using lumeric::test::ProgramResult;
using lumeric::test::ReadFile;
using lumeric::test::RunProgramIn;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;

const char kRect[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4in\" height=\"4in\" viewBox=\"0 0 1000 1000\">"
    "<rect x=\"400\" y=\"100\" width=\"200\" height=\"4\"/></svg>";

// A home with Lumeric.ini, and a work directory of its own to run in.
struct Workshop {
  TempHome home;
  std::string dir = home.file("work");
  Workshop() {
    ::mkdir(dir.c_str(), 0777);
    WriteFile(dir + "/rect.svg", kRect);
  }
  std::string file(const std::string& name) const { return dir + "/" + name; }
  ProgramResult Run(const std::vector<std::string>& args) const { return RunProgramIn(dir, home, args); }
};

TEST(PrintSettings, SetupFileIsTakenFromTheCurrentDirectory) {
  Workshop w;
  // The stored settings say 250 dpi; a setup file of the same name in the
  // home must not be the one read.
  ASSERT_EQ(w.Run({"settings", "set", "Resolution=4"}).status, 0);
  WriteFile(w.home.file("fine.las"), "[Lumeric]\nResolution=5\n");
  WriteFile(w.file("fine.las"), "[Lumeric]\nResolution=2\n");
  ProgramResult r = w.Run({"print", "-q", "rect.svg", "--setup", "fine.las", "-o", "direct.prn"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The same job as from loading the setup first.
  ASSERT_EQ(w.Run({"setup-file", "load", "fine.las"}).status, 0);
  r = w.Run({"print", "-q", "rect.svg", "-o", "loaded.prn"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string direct = ReadFile(w.file("direct.prn")), loaded = ReadFile(w.file("loaded.prn"));
  ASSERT_FALSE(direct.empty());
  EXPECT_TRUE(direct == loaded);
  EXPECT_NE(direct.find("\x1br\x02"), std::string::npos);  // 500 dpi: 2 steps a line
}

TEST(PrintSettings, WhatIsNoSetupFileIsRefusedAsSetupFileLoadRefusesIt) {
  Workshop w;
  struct Case {
    const char* name;
    std::string content;  // empty: a directory
  } cases[] = {
      {"random.las", std::string("\x8f\x01\xfe\x00\x7f[Lumer\x13\x88", 12)},
      {"other.las", "[Other]\nResolution=2\n"},
      {"folder.las", ""},
      {"drawing.las", kRect},
  };
  for (const Case& c : cases) {
    if (c.content.empty())
      ::mkdir(w.file(c.name).c_str(), 0777);
    else
      WriteFile(w.file(c.name), c.content);
    ProgramResult load = w.Run({"setup-file", "load", c.name});
    ASSERT_NE(load.status, 0) << c.name;
    const std::string reason = load.err.substr(load.err.rfind(": ") + 2);
    ProgramResult r = w.Run({"print", "rect.svg", "--setup", c.name});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(std::string("lumeric: ") + c.name + ": cannot read the setup file: " + reason),
              std::string::npos)
        << c.name << ": " << r.err;
    EXPECT_FALSE(FileExists(w.file("rect.prn"))) << c.name;
  }
  ProgramResult r = w.Run({"print", "rect.svg", "--setup", "random.las"});
  EXPECT_NE(r.err.find("Invalid setup file"), std::string::npos) << r.err;
}

TEST(PrintSettings, SetKeysAreReadTogetherWhateverTheirOrder) {
  Workshop w;
  // SlewScan may be cleared only with DebugOptions on.
  ProgramResult r = w.Run({"print", "-q", "rect.svg", "--set", "SlewScan=0", "--set", "DebugOptions=1", "-o", "a.prn"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = w.Run({"print", "-q", "rect.svg", "--set", "DebugOptions=1", "--set", "SlewScan=0", "-o", "b.prn"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = w.Run({"print", "-q", "rect.svg", "-o", "slew.prn"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string a = ReadFile(w.file("a.prn")), b = ReadFile(w.file("b.prn"));
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == ReadFile(w.file("slew.prn")));
  // A key given twice: the last one counts.
  r = w.Run({"print", "-q", "rect.svg", "--set", "SlewScan=1", "--set", "DebugOptions=1", "--set", "SlewScan=0", "-o",
             "c.prn"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile(w.file("c.prn")) == a);
}

TEST(PrintSettings, ValuesValidationChangesAreReported) {
  Workshop w;
  struct Case {
    std::vector<std::string> sets;
    std::string expect;  // on stderr; empty: no warning at all
  } cases[] = {
      {{"Resolution=500"}, "--set Resolution=500: Resolution 500 is not one of 1..5: Draft (12) is used\n"},
      {{"Resolution=abc"}, "--set Resolution=abc: Resolution 0 is not one of 1..5: Draft (12) is used\n"},
      {{"PenRates=5 100", "Override=1"}, "--set PenRates=5 100: PenRates entry 0 (Black) 5 is neither 0 nor in 10..1000: 0 (automatic) is used\n"},
      {{"PenPowers=10 20"}, "--set PenPowers: ignored, as Override is off"},
      {{"PenPowers=10 20", "Override=1"}, ""},
      {{"Resolution=2"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"print", "rect.svg"};
    for (const std::string& s : c.sets) args.insert(args.end(), {"--set", s});
    ProgramResult r = w.Run(args);
    EXPECT_EQ(r.status, 0) << c.sets[0] << ": " << r.err;
    if (c.expect.empty())
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << c.sets[0] << ": " << r.err;
    else
      EXPECT_NE(r.err.find("lumeric: warning: " + c.expect), std::string::npos)
          << c.sets[0] << ": " << r.err;
    // Quiet: not a word.
    args.push_back("-q");
    EXPECT_EQ(w.Run(args).err, "") << c.sets[0];
  }
}

TEST(PrintSettings, EachSetTakesOneKeyValue) {
  Workshop w;
  // The drawing after --set is an input of the job, not another key.
  ProgramResult r = w.Run({"print", "-q", "--set", "Exhaust=1", "rect.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(FileExists(w.file("rect.prn")));
  // An empty value would change nothing without a word.
  r = w.Run({"print", "rect.svg", "--set", "Resolution=", "-o", "empty.prn"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--set Resolution=: the value is empty"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(w.file("empty.prn")));
  r = w.Run({"print", "-q", "--set", "Exhaust=1", "Resolution=2", "rect.svg"});
  EXPECT_NE(r.status, 0);  // "Resolution=2" is an input that does not exist
  EXPECT_NE(r.err.find("Resolution=2"), std::string::npos) << r.err;
}

}  // namespace
