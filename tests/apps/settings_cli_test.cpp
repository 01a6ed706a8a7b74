// The settings commands of the lumeric program, run as a user runs them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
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

// Runs the program in a fresh temporary home per test and judges it by its exit status, its output
// and the bytes left in Lumeric.ini. Successive runs share nothing but the files in that home, so
// a value a later run shows has been through the disk. Messages and file contents are matched
// literally, CRLF line ends included, so a reworded message has to be changed here too. Tests with
// many similar inputs walk a table of cases.
TEST(SettingsCommand, RoundTripThroughASetupFile) {
  TempHome home;
  // The pen lists are uneven on purpose: commas, a comma with a space, and a plain space separate
  // the values, and fewer than eight are given.
  Result r = RunProgram(home, {"settings", "set", "PenPowers=10,20, 30", "Resolution=2", "Orientation=1", "PageHeight=4000",
                        "Exhaust=1", "PenSpeedsCips=1000 7"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunProgram(home, {"settings", "--raw"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string shown = r.out;
  EXPECT_NE(shown.find("\nPenPowers=10 20 30 0 0 0 0 0\n"), std::string::npos) << shown;
  // Lists are adjusted and filled up, not echoed: 7 comes back as 8 and the six speeds not given
  // as 2, while missing powers above become 0.
  EXPECT_NE(shown.find("\nPenSpeedsCips=1000 8 2 2 2 2 2 2\n"), std::string::npos);
  // PageHeight counts tenths of a millimetre: 4000 / 254 = 15.748 in. The 11 in width is the short
  // side of the default 17 x 11 page.
  EXPECT_NE(shown.find("page 11.000 x 15.748 in, portrait, 500 dpi\n"), std::string::npos);
  // rfind with position 0 is a prefix test. This key opens the output, so it has no newline before
  // it, unlike the keys searched for above.
  EXPECT_EQ(shown.rfind("MotionSystem=2\n", 0), 0u);

  const std::string setup = home.file("shop");
  ASSERT_EQ(RunProgram(home, {"setup-file", "save", setup}).status, 0);
  // The name was given without an extension; the command adds .las.
  ASSERT_TRUE(FileExists(setup + ".las"));

  r = RunProgram(home, {"settings", "reset", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(home.file("Lumeric.ini")).find("[Lumeric]"), std::string::npos);
  r = RunProgram(home, {"settings", "--raw"});
  EXPECT_NE(r.out.find("page 17.000 x 11.000 in, landscape, 250 dpi\n"), std::string::npos);

  r = RunProgram(home, {"setup-file", "load", setup + ".las"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Comparing the whole output catches a setting lost anywhere between save, reset and load, not
  // just the ones set above.
  EXPECT_EQ(RunProgram(home, {"settings", "--raw"}).out, shown);
}

TEST(SettingsCommand, SetReportsWhatValidationChanged) {
  TempHome home;
  // Each pair exercises a different rule: a value outside a set, a list entry outside its range, a
  // key that conflicts with another key, and a number read as a switch.
  const Result r = RunProgram(home, {"settings", "set", "Resolution=7", "PenRates=5 100", "Taper=1", "PixelBits=8", "Advanced=2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Resolution 7 is not one of 1..5: Draft (12) is used\n"), std::string::npos) << r.out;
  // Entry 0 is 5, below 10 and not 0, so it is replaced; entry 1 is 100, in range, and must not be
  // mentioned.
  EXPECT_NE(r.out.find("PenRates entry 0 (Black) 5 is neither 0 nor in 10..1000: 0 (automatic) is used\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("Taper needs PixelBits 1"), std::string::npos);
  EXPECT_EQ(r.out.find("Advanced"), std::string::npos);  // 2 reads as on: nothing to report
  EXPECT_EQ(r.out.find("PenRates entry 1"), std::string::npos);
  // The file says what the driver uses, not what was asked.
  const std::string ini = ReadFile(home.file("Lumeric.ini"));
  EXPECT_NE(ini.find("Resolution=12\r\n"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("Resolution=7"), std::string::npos) << ini;
  EXPECT_NE(ini.find("PenRates=0 100 0 0 0 0 0 0"), std::string::npos) << ini;
  // 12 lies outside 1..5 and is still a stored value the program reads back unchanged.
  EXPECT_NE(RunProgram(home, {"settings", "--raw"}).out.find("\nResolution=12\n"), std::string::npos);
  // The file holds 12 before and after this run, yet the replacement must be reported: the message
  // compares the result with what was asked, not with the earlier contents.
  const Result again = RunProgram(home, {"settings", "set", "Resolution=500"});
  EXPECT_NE(again.out.find("Draft (12) is used"), std::string::npos) << again.out;
  EXPECT_NE(ReadFile(home.file("Lumeric.ini")).find("Resolution=12\r\n"), std::string::npos);
}

// A setup file made for a larger machine: what is stored is cut to this one,
// and that is what the command shows.
TEST(SettingsCommand, SetupLoadShowsWhatWasStored) {
  TempHome home;
  WriteFile(home.file("big.las"), "[Lumeric]\r\nMajorSteps=30000\r\nPageWidth=7000\r\n");
  const Result r = RunProgram(home, {"setup-file", "load", home.file("big.las")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Result shown = RunProgram(home, {"settings"});
  // Everything from the last "page " on is taken from the settings command and must appear word
  // for word in the output of the load.
  const std::string page = shown.out.substr(shown.out.rfind("page "));
  EXPECT_NE(r.out.find(page), std::string::npos) << r.out << "\nstored: " << page;
  // 27.559 in is the width asked for, 7000 / 254; seeing it would mean the load echoed the file
  // instead of the stored values.
  EXPECT_EQ(r.out.find("27.559"), std::string::npos) << r.out;
}

// A Lumeric.ini that cannot be written or read says so, with its path and
// the reason; one read as empty is never shown as the defaults in silence.
TEST(SettingsCommand, TheSettingsFileSaysWhyItCannotBeUsed) {
  struct Case {
    const char* what;
    std::function<void(const TempHome&)> make;
    const char* reason;
    // False for the read-only home: it has no Lumeric.ini, and an absent file is no reason to
    // warn.
    bool warnsOnRead;
  };
  // The oversized file is one section header and a run of semicolons, 8388608 + 10 of them, so its
  // size alone is what gets it refused.
  const Case cases[] = {
      {"a FIFO", [](const TempHome& h) { ::mkfifo(h.file("Lumeric.ini").c_str(), 0644); }, "not a regular file", true},
      {"over the size limit",
       [](const TempHome& h) { WriteFile(h.file("Lumeric.ini"), "[Lumeric]\r\n" + std::string((8u << 20) + 10, ';')); },
       "larger than the limit of 8388608 bytes", true},
      {"a read-only home",
       [](const TempHome& h) { ::chmod(h.path().c_str(), 0555); }, "Permission denied", false},
  };
  for (const Case& c : cases) {
    TempHome home;
    if (std::string(c.what) == "a read-only home" && ::geteuid() == 0) continue;  // root writes anyway
    c.make(home);
    const Result set = RunProgram(home, {"settings", "set", "Resolution=2"});
    EXPECT_EQ(set.status, 1) << c.what;
    EXPECT_NE(set.err.find("lumeric: " + home.file("Lumeric.ini") + ": cannot write: " + c.reason), std::string::npos)
        << c.what << "\n" << set.err;
    if (c.warnsOnRead) {
      // Saving a setup file reads the current settings as well, so it has to give the same warning
      // as showing them.
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{"settings"}, {"setup-file", "save", home.file("x.las")}}) {
        const Result read = RunProgram(home, args);
        EXPECT_NE(read.err.find("lumeric: warning: " + home.file("Lumeric.ini") + ": " + c.reason), std::string::npos)
            << c.what << " " << args[0] << "\n" << read.err;
        EXPECT_NE(read.err.find("the default settings are used"), std::string::npos) << c.what;
      }
    }
    ::chmod(home.path().c_str(), 0755);
  }
  // A home that is a file.
  TempHome home;
  const std::string file = home.file("plain");
  WriteFile(file, "x");
  ::setenv("LUMERIC_HOME", file.c_str(), 1);
  // The program takes its home from the environment, so the variable points at the plain file for
  // this one run and is put back before anything is checked.
  const Result set = RunProgram(home, {"settings", "set", "Resolution=2"});
  ::setenv("LUMERIC_HOME", home.path().c_str(), 1);
  EXPECT_EQ(set.status, 1);
  EXPECT_NE(set.err.find("cannot write: the Lumeric home " + file + " is not a directory"), std::string::npos) << set.err;
}

TEST(SettingsCommand, BadInputWritesNothing) {
  TempHome home;
  const std::string ini = home.file("Lumeric.ini");
  // The comment line and the CRLF ends are there to be compared byte for byte: a rewrite that kept
  // the values but changed the layout would show.
  WriteFile(ini, "; mine\r\n[Lumeric]\r\nResolution=3\r\n");
  // A known key under a foreign section, and below it the right section without a key: both must
  // be refused as setup files.
  WriteFile(home.file("other.las"), "[Other]\r\nResolution=2\r\n");
  WriteFile(home.file("empty.las"), "[Lumeric]\r\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Status 2 stands for a command line that is incomplete or has an unknown option, status 1 for
  // an argument that was understood and rejected. The row with Resolution=2 before Bogus=1 shows
  // that one bad pair keeps the good one from being stored.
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
    // The cases share one home, so a case that wrote would make the later ones fail too; the first
    // failure is the one to look at.
    EXPECT_EQ(ReadFile(ini), "; mine\r\n[Lumeric]\r\nResolution=3\r\n") << joined;
  }
  // Saving to no/such/dir must not create the directories on the way.
  EXPECT_FALSE(FileExists(home.file("no")));
}

TEST(SettingsCommand, ResetAsksFirst) {
  TempHome home;
  const std::string ini = home.file("Lumeric.ini");
  // The second section belongs to something else and has to survive the reset.
  WriteFile(ini, "[Lumeric]\r\nResolution=3\r\n[OEM]\r\nLine1=x\r\n");
  Result r = RunProgram(home, {"settings", "reset"}, "n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(ReadFile(ini).find("Resolution=3"), std::string::npos);
  // Without input the question counts as declined, so a script that forgets --yes loses nothing.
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
  // 90 comes from TMirror=1 stored in the first home; the other home, without settings, answers
  // 270 below. The difference shows that --home decides which settings are read.
  EXPECT_EQ(r.out, "17 DC_ORIENTATION 90\n");
  r = RunProgram(other, {"--home", home.path(), "caps", "papersize"});
  // The name is accepted in lower case and without DC_. 8000 steps make 8 in, or 8 x 254 = 2032;
  // 4318 is the default 17 in.
  EXPECT_EQ(r.out, "3 DC_PAPERSIZE 1 (2032 x 4318 in 0.1 mm)\n");
  r = RunProgram(other, {"caps"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("1 DC_FIELDS 0x481D\n"), std::string::npos);
  EXPECT_NE(r.out.find("8 DC_SIZE 334\n"), std::string::npos);
  EXPECT_NE(r.out.find("17 DC_ORIENTATION 270\n18 DC_COPIES 1\n"), std::string::npos);
  // Index 0 is valid but has no name, so it is answered with ? and -1, whereas 70000 is refused as
  // no index.
  EXPECT_EQ(RunProgram(other, {"caps", "0"}).out, "0 ? -1\n");
}

}  // namespace
