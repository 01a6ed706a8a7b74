// The lumeric program's command line as a user meets it: mistyped commands,
// usage errors, and the settings listing in words and in the file's form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program.h"
#include "support/temp_home.h"

namespace {

using lumeric::test::ProgramResult;
using lumeric::test::RunProgram;
using lumeric::test::TempHome;

// A mistyped command must exit with status 2 and name the word it was given; a suggestion follows
// only when some command is close. For a two-word command such as "setup-file lod", both the
// message and the suggestion carry the whole pair.
TEST(CommandLine, AnUnknownCommandIsNamedWithTheNearestOne) {
  TempHome home;
  // expect is matched against the start of the error output, so a row may stop after its first
  // line and leave the rest unchecked.
  struct Case {
    std::vector<std::string> args;
    std::string expect;
  } cases[] = {
      {{"prnt", "x.svg"}, "lumeric: unknown command 'prnt'; did you mean 'print'?\nRun 'lumeric --help' for the commands.\n"},
      {{"chek"}, "lumeric: unknown command 'chek'; did you mean 'check'?\n"},
      {{"--home", home.path(), "preveiw"}, "lumeric: unknown command 'preveiw'; did you mean 'preview'?\n"},
      {{"setup-file", "lod", "a.las"},
       "lumeric: unknown command 'setup-file lod'; did you mean 'setup-file load'?\n"
       "Run 'lumeric setup-file --help' for the commands.\n"},
      // Nothing near: no guess.
      {{"xyzzy"}, "lumeric: unknown command 'xyzzy'\nRun 'lumeric --help' for the commands.\n"},
  };
  for (const Case& c : cases) {
    ProgramResult r = RunProgram(home, c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    // substr shortens its count to what is there, so output shorter than expect fails the
    // comparison instead of throwing.
    EXPECT_EQ(r.err.substr(0, c.expect.size()), c.expect);
  }
  // A word after a command's own arguments is the command's business.
  ProgramResult r = RunProgram(home, {"print", "-q", "prnt"});
  // Status 1, not 2: "prnt" was taken as a file to print, and the failure is in opening it.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("prnt: cannot open the file"), std::string::npos) << r.err;
}

TEST(CommandLine, UsageErrorsPointAtTheCommandsOwnHelp) {
  TempHome home;
  // hint is matched against the end of the error output, so whatever message precedes it is free
  // to change unless the row spells it out.
  struct Case {
    std::vector<std::string> args;
    std::string hint;
  } cases[] = {
      {{"print"}, "Run 'lumeric print --help' for usage.\n"},
      {{"print", "--bogus", "x.svg"}, "Run 'lumeric print --help' for usage.\n"},
      {{"settings", "set"}, "Run 'lumeric settings set --help' for usage.\n"},
      {{"settings", "--frobnicate"}, "Run 'lumeric settings --help' for usage.\n"},
      {{"check"}, "Run 'lumeric check --help' for usage.\n"},
      // Found by the command itself, once its options were read.
      {{"print", "x.svg", "--set", "Resolution"}, "--set Resolution: give KEY=VALUE\nRun 'lumeric print --help' for usage.\n"},
      {{"print", "--offset", "1;2", "x.svg"}, "Run 'lumeric print --help' for usage.\n"},
      {{}, "Run 'lumeric --help' for usage.\n"},
  };
  for (const Case& c : cases) {
    ProgramResult r = RunProgram(home, c.args);
    // Labelled by hint because the last row has no arguments, so args[0] would not exist.
    EXPECT_EQ(r.status, 2) << c.hint;
    // The sizes are unsigned: without this stop, a shorter output would wrap the subtraction below
    // and make substr throw.
    ASSERT_GE(r.err.size(), c.hint.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.hint.size()), c.hint) << r.err;
  }
}

TEST(CommandLine, SettingsAreListedInWordsAndRawOnRequest) {
  TempHome home;
  // Only two of the eight pens get values; the listings below show the others' powers as 0.
  ASSERT_EQ(RunProgram(home, {"settings", "set", "Resolution=2", "PenPowers=10 20", "PenRates=0 500", "PenFlags=1 3",
                              "PageWidth=3000", "Override=1"})
                .status,
            0);
  ProgramResult r = RunProgram(home, {"settings"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The leading newline ties each match to the start of a line; entries ending in a comma check
  // only the first pens. Resolution=2 at 1000 steps an inch gives 500 dpi, and PageWidth=3000 is
  // 300.0 mm, or 300 / 25.4 = 11.811 in.
  for (const char* line : {
           "\nResolution          500 dpi (2 steps a line)\n",
           "\nScanResolution      500 dpi (2 steps a dot)\n",
           "\nPenPowers           Black 10%, Red 20%, Green 0%, Yellow 0%, Blue 0%, Magenta 0%, Cyan 0%, Orange 0%\n",
           "\nPenRates            Black auto, Red 500 ppi, Green auto,",
           "\nPenFlags            Black gas, Red gas+aux, Green -,",
           "\nPenSpeedsCips       Black 25.00 in/s, Red 25.00 in/s,",
           "\nPageWidth           300.0 mm (11.811 in)\n",
           "\nOrientation         landscape\n",
           "\nOverride            on\n",
           "\nSpeedMax            25.00 in/s\n",
           "\nMajorSteps          17000 steps (17.000 in)\n",
           "\npage 11.811 x 11.000 in, landscape, 500 dpi\n",
       })
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  // An equals sign would mean the file's KEY=VALUE form had slipped into the worded listing.
  EXPECT_EQ(r.out.find('='), std::string::npos);
  r = RunProgram(home, {"settings", "--raw"});
  EXPECT_NE(r.out.find("\nResolution=2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nPenPowers=10 20 0 0 0 0 0 0\n"), std::string::npos);
  // Searching back from position 0 can match only there, so this line must open the listing, with
  // no newline before it.
  EXPECT_EQ(r.out.rfind("MotionSystem=2\n", 0), 0u);
}

}  // namespace
