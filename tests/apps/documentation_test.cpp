// The manual page and the bash completion against the program itself: every
// long option a command's --help lists is described in lumeric.1 and offered
// by the completion for that command.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/temp_home.h"

namespace {

using lumeric::test::RunProgram;
using lumeric::test::TempHome;

// Takes the program's own help output as the reference, picks the names out of it, and looks each
// one up in the manual source and in what a shell prints after sourcing the completion script. The
// comparison runs one way, so an option or command that is in the manual or the completion but not
// in the help goes unnoticed. A source that cannot be opened reads as an empty string and shows up
// as failed lookups.
std::string ReadSource(const std::string& rel) {
  std::ifstream in(std::string(LUMERIC_SOURCE_DIR) + "/" + rel);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The long options of a --help text's option lines, --help itself aside.
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> out;
  std::istringstream lines(help);
  const std::regex option("--[a-z][a-z0-9-]*");
  for (std::string line; std::getline(lines, line);) {
    // An option line starts with two spaces and a dash; wrapped descriptions, indented further,
    // are skipped.
    if (line.rfind("  -", 0) != 0) continue;
    // Cutting at the first space after the indent keeps options named in a description out: from "
    // -o,--out FILE, see --in" just "  -o,--out" is searched, giving --out.
    const std::string names = line.substr(0, line.find_first_of(" ", 2));
    for (std::sregex_iterator m(names.begin(), names.end(), option), end; m != end; ++m)
      if (m->str() != "--help") out.insert(m->str());
  }
  return out;
}

// What the completion offers after the words given, with the helpers of
// bash-completion stood in for.
std::set<std::string> Completions(const std::vector<std::string>& words) {
  std::string script =
      "_init_completion() { words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; cur=${COMP_WORDS[COMP_CWORD]}; "
      "prev=${COMP_WORDS[COMP_CWORD-1]}; }; _filedir() { :; }; complete() { :; }; . '" +
      std::string(LUMERIC_SOURCE_DIR) + "/completion/lumeric'; COMP_WORDS=(lumeric";
  for (const std::string& w : words) script += " '" + w + "'";
  // Word 0 is the program name, so the count of the other words is the index of the last one:
  // {"print", "--"} gives COMP_CWORD=2 and cur="--".
  script += "); COMP_CWORD=" + std::to_string(words.size()) + "; _lumeric; printf '%s\\n' \"${COMPREPLY[@]}\"";
  // popen hands the line to sh first; the quoted EOF keeps that shell from expanding the script's
  // own $ and quotes before bash gets it.
  FILE* p = ::popen(("bash -c \"$(cat <<'EOF'\n" + script + "\nEOF\n)\"").c_str(), "r");
  std::set<std::string> out;
  if (!p) return out;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    out.insert(s);
  }
  ::pclose(p);
  return out;
}

TEST(Documentation, EveryOptionIsInTheManualAndTheCompletion) {
  TempHome home;
  // The manual with its escapes undone.
  std::string man = std::regex_replace(ReadSource("man/lumeric.1"), std::regex(R"(\\f[BIRP])"), "");
  // Hyphens are escaped in the source: "\-\-port" has to become "--port" before a search can
  // match.
  man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
  const std::vector<std::vector<std::string>> commands = {
      {"print"}, {"frame"},   {"card", "power-speed"}, {"card", "scan-offset"}, {"check"}, {"dump"},
      {"preview"}, {"setup"},
  };
  for (const auto& command : commands) {
    std::vector<std::string> args = command;
    args.push_back("--help");
    const lumeric::test::ProgramResult r = RunProgram(home, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::set<std::string> options = HelpOptions(r.out);
    ASSERT_FALSE(options.empty()) << args[0];
    std::vector<std::string> words = command;
    words.push_back("--");
    const std::set<std::string> offered = Completions(words);
    for (const std::string& o : options) {
      SCOPED_TRACE(command.back() + " " + o);
      // The character after the name must end it, or --pen would count as described by
      // --pen-width.
      EXPECT_TRUE(std::regex_search(man, std::regex(o + "([^a-z0-9-]|$)"))) << "not in lumeric.1";
      EXPECT_EQ(offered.count(o), 1u) << "not completed";
    }
  }
}

TEST(Documentation, EveryCommandIsInTheManualAndTheCompletion) {
  TempHome home;
  const lumeric::test::ProgramResult r = RunProgram(home, {"--help"});
  ASSERT_EQ(r.status, 0);
  const std::string man = std::regex_replace(ReadSource("man/lumeric.1"), std::regex(R"(\\-)"), "-");
  const std::set<std::string> offered = Completions({""});
  std::istringstream lines(r.out.substr(r.out.find("Subcommands:")));
  std::string line;
  std::getline(lines, line);
  int commands = 0;
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    // For "  print  Prints" the space is found at 7, and 7 - 2 gives the five letters of "print".
    const std::string name = line.substr(2, line.find(' ', 2) - 2);
    ++commands;
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::regex_search(man, std::regex("\n\\.B " + name + "[ \n]"))) << "no entry in lumeric.1";
    EXPECT_EQ(offered.count(name), 1u) << "not completed";
  }
  // Guards against a changed help layout ending the loop early and passing with hardly a name
  // checked.
  EXPECT_GE(commands, 10);
}

}  // namespace
