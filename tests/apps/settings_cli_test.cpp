// The settings commands of the lumeric program, run as a user runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program.h"
#include "support/temp_home.h"

namespace {

using lumeric::test::FileExists;
using lumeric::test::ReadFile;
using lumeric::test::RunProgram;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;

using Result = lumeric::test::ProgramResult;

TEST(SettingsCommand, RoundTripThroughASetupFile) {
  TempHome home;
  Result r = RunProgram(home, {"settings", "set", "PenPowers=10,20, 30", "Resolution=2", "Orientation=1", "PageHeight=4000",
                        "Exhaust=1", "PenSpeedsCips=1000 7"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunProgram(home, {"settings", "--raw"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string shown = r.out;
  EXPECT_NE(shown.find("\nPenPowers=10 20 30 0 0 0 0 0\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nPenSpeedsCips=1000 8 2 2 2 2 2 2\n"), std::string::npos);
  EXPECT_NE(shown.find("page 11.000 x 15.748 in, portrait, 500 dpi\n"), std::string::npos);
  EXPECT_EQ(shown.rfind("MotionSystem=2\n", 0), 0u);

  const std::string setup = home.file("shop");
  ASSERT_EQ(RunProgram(home, {"setup-file", "save", setup}).status, 0);
  ASSERT_TRUE(FileExists(setup + ".las"));

  r = RunProgram(home, {"settings", "reset", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(home.file("Lumeric.ini")).find("[Lumeric]"), std::string::npos);
  r = RunProgram(home, {"settings", "--raw"});
  EXPECT_NE(r.out.find("page 17.000 x 11.000 in, landscape, 250 dpi\n"), std::string::npos);

  r = RunProgram(home, {"setup-file", "load", setup + ".las"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RunProgram(home, {"settings", "--raw"}).out, shown);
}

TEST(SettingsCommand, SetReportsWhatValidationChanged) {
  TempHome home;
  const Result r = RunProgram(home, {"settings", "set", "Resolution=7", "PenRates=5 100", "Taper=1", "PixelBits=8", "Advanced=2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Resolution 7 is not one of 1..5: Draft (12) is used\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PenRates entry 0 (Black) 5 is neither 0 nor in 10..1000: 0 (automatic) is used\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("Taper needs PixelBits 1"), std::string::npos);
  EXPECT_EQ(r.out.find("Advanced"), std::string::npos);  // 2 reads as on: nothing to report
  EXPECT_EQ(r.out.find("PenRates entry 1"), std::string::npos);
  // The file keeps what was written; the record is what validation made of it.
  const std::string ini = ReadFile(home.file("Lumeric.ini"));
  EXPECT_NE(ini.find("Resolution=7"), std::string::npos);
  EXPECT_NE(RunProgram(home, {"settings", "--raw"}).out.find("\nResolution=12\n"), std::string::npos);
}

TEST(SettingsCommand, BadInputWritesNothing) {
  TempHome home;
  const std::string ini = home.file("Lumeric.ini");
  WriteFile(ini, "; mine\r\n[Lumeric]\r\nResolution=3\r\n");
  WriteFile(home.file("other.las"), "[Other]\r\nResolution=2\r\n");
  WriteFile(home.file("empty.las"), "[Lumeric]\r\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"settings", "set", "Bogus=1"}, 1, "lumeric: Bogus: not a settings key"},
      {{"settings", "set", "Resolution=2", "Bogus=1"}, 1, "Bogus"},
      {{"settings", "set", "Resolution"}, 1, "'Resolution': expected KEY=VALUE"},
      {{"settings", "set", "=4"}, 1, "the key is missing"},
      {{"settings", "set", "Resolution="}, 1, "Resolution: the value is empty"},
      {{"settings", "set", "Resolution=2\nExhaust=1"}, 1, "line break"},
      {{"settings", "set", "PenPowers=" + std::string(120, '5')}, 1, "longer than 99"},
      {{"settings", "set"}, 2, "KEY=VALUE is required"},
      {{"setup-file", "load", home.file("missing.las")}, 1, "missing.las: No such file or directory"},
      {{"setup-file", "load", home.file("other.las")}, 1, "other.las: Invalid setup file"},
      {{"setup-file", "load", home.file("empty.las")}, 1, "empty.las: Invalid setup file"},
      {{"setup-file", "load", home.path()}, 1, "is a directory"},
      {{"setup-file", "save", home.file("no/such/dir/x.las")}, 1, "no such directory"},
      {{"setup-file"}, 2, ""},
      {{"caps", "DC_NOPE"}, 1, "DC_NOPE: not a capability"},
      {{"caps", "70000"}, 1, "70000: not a capability index"},
      {{"settings", "--frobnicate"}, 2, ""},
  };
  for (const Case& c : cases) {
    const Result r = RunProgram(home, c.args);
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(r.status, c.status) << joined << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << joined << r.err;
    EXPECT_EQ(ReadFile(ini), "; mine\r\n[Lumeric]\r\nResolution=3\r\n") << joined;
  }
  EXPECT_FALSE(FileExists(home.file("no")));
}

TEST(SettingsCommand, ResetAsksFirst) {
  TempHome home;
  const std::string ini = home.file("Lumeric.ini");
  WriteFile(ini, "[Lumeric]\r\nResolution=3\r\n[OEM]\r\nLine1=x\r\n");
  Result r = RunProgram(home, {"settings", "reset"}, "n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(ReadFile(ini).find("Resolution=3"), std::string::npos);
  r = RunProgram(home, {"settings", "reset"});  // no answer at all
  EXPECT_NE(ReadFile(ini).find("Resolution=3"), std::string::npos);
  r = RunProgram(home, {"settings", "reset"}, "y\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(ini), "[OEM]\r\nLine1=x\r\n");
}

TEST(SettingsCommand, HomeOptionAndCaps) {
  TempHome home;
  TempHome other;  // now LUMERIC_HOME; --home points back at the first
  ASSERT_EQ(RunProgram(other, {"--home", home.path(), "settings", "set", "TMirror=1", "MinorSteps=8000"}).status, 0);
  EXPECT_TRUE(FileExists(home.file("Lumeric.ini")));
  EXPECT_FALSE(FileExists(other.file("Lumeric.ini")));
  Result r = RunProgram(other, {"--home", home.path(), "caps", "17"});
  EXPECT_EQ(r.out, "17 DC_ORIENTATION 90\n");
  r = RunProgram(other, {"--home", home.path(), "caps", "papersize"});
  EXPECT_EQ(r.out, "3 DC_PAPERSIZE 1 (2032 x 4318 in 0.1 mm)\n");
  r = RunProgram(other, {"caps"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("1 DC_FIELDS 0x481D\n"), std::string::npos);
  EXPECT_NE(r.out.find("8 DC_SIZE 334\n"), std::string::npos);
  EXPECT_NE(r.out.find("17 DC_ORIENTATION 270\n18 DC_COPIES 1\n"), std::string::npos);
  EXPECT_EQ(RunProgram(other, {"caps", "0"}).out, "0 ? -1\n");
}

}  // namespace
