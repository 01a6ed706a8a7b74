// The lumeric program run as a user runs it, for tests of its commands.
#pragma once

#include <string>
#include <vector>

#include "support/temp_home.h"

namespace lumeric::test {

struct ProgramResult {
  int status;  // the exit status, -1 when the program did not exit
  std::string out, err;
};

// Runs the program with args, each passed as one word, input on its standard
// input; the home of the test is its Lumeric home (TempHome sets LUMERIC_HOME).
ProgramResult RunProgram(const TempHome& home, const std::vector<std::string>& args, const std::string& input = "");
// The same, run from the directory dir (relative paths in args are from there).
ProgramResult RunProgramIn(const std::string& dir, const TempHome& home, const std::vector<std::string>& args,
                           const std::string& input = "");

}  // namespace lumeric::test
