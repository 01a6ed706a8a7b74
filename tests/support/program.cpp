/*
 * Runs the program under test through the shell, with its standard streams redirected to files in
 * the test's home, and returns exit code and output.
 */
#include "support/program.h"

#include <sys/wait.h>

#include <cstdlib>

namespace lumeric::test {
namespace {

// Ends the quoted part around each apostrophe: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

ProgramResult RunProgram(const TempHome& home, const std::vector<std::string>& args, const std::string& input) {
  return RunProgramIn("", home, args, input);
}

ProgramResult RunProgramIn(const std::string& dir, const TempHome& home, const std::vector<std::string>& args,
                           const std::string& input) {
  std::string cmd = (dir.empty() ? "" : "cd " + Quote(dir) + " && ") + Quote(LUMERIC_PROGRAM);
  for (const std::string& a : args) cmd += " " + Quote(a);
  const std::string in = home.file(".in"), out = home.file(".out"), err = home.file(".err");
  WriteFile(in, input);
  // The shell opens these after any cd, so a relative home path would resolve inside dir.
  cmd += " <" + Quote(in) + " >" + Quote(out) + " 2>" + Quote(err);
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
}

}  // namespace lumeric::test
