// lumeric oem set / show, run as a user runs them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_home.h"

namespace {

using lumeric::test::ReadFile;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;

// The status is the exit code, or -1 when the command did not exit normally.
struct Result {
  int status;
  std::string out, err;
};

// Makes one shell word of an argument, so that blanks and line breaks reach the program unchanged.
// A quote inside closes the word, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the program through the shell with no input. Both output files lie in the temporary home
// and are overwritten by the next run, so their text is read back before returning.
Result RunOem(const TempHome& home, const std::vector<std::string>& args) {
  std::string cmd = Quote(LUMERIC_PROGRAM);
  for (const std::string& a : args) cmd += " " + Quote(a);
  const std::string out = home.path() + "/.out", err = home.path() + "/.err";
  cmd += " </dev/null >" + Quote(out) + " 2>" + Quote(err);
  const int raw = std::system(cmd.c_str());
  // std::system returns a wait status, not the exit code, so it has to be taken apart first.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
}

TEST(OemCommand, SetWritesTaggedLinesUnderAPrivateKey) {
  TempHome home;
  Result r = RunOem(home, {"oem", "set", "Laser Works Ltd", "Leeds"});
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st{};
  ASSERT_EQ(stat(home.file("oem.key").c_str(), &st), 0);
  // The mask leaves the permission bits: the owner may read and write the key, group and others
  // nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string key = ReadFile(home.file("oem.key"));
  const std::string ini = ReadFile(home.file("Lumeric.ini"));
  EXPECT_NE(ini.find("Company=Laser Works Ltd"), std::string::npos) << ini;
  EXPECT_EQ(ini.find(key.substr(0, 64)), std::string::npos);  // the key itself stays out of the profile
  r = RunOem(home, {"oem", "show"});
  EXPECT_EQ(r.out, "company: Laser Works Ltd\ncity: Leeds\n");

  // A second set keeps the key; a hand-edited line stops passing.
  ASSERT_EQ(RunOem(home, {"oem", "set", "Laser Works", ""}).status, 0);
  EXPECT_EQ(ReadFile(home.file("oem.key")), key);
  std::string edited = ReadFile(home.file("Lumeric.ini"));
  // Both texts are 19 characters long, so a single letter of the line changes and the rest of the
  // profile stays as it was written.
  edited.replace(edited.find("Company=Laser Works"), 19, "Company=Laser Werks");
  WriteFile(home.file("Lumeric.ini"), edited);
  EXPECT_EQ(RunOem(home, {"oem", "show"}).out, "company: (the maker's)\ncity: (the maker's)\n");
}

TEST(OemCommand, BadInputIsRefused) {
  TempHome home;
  // Status 1 is a refused value, 2 a wrong number of arguments; a null message leaves the error
  // text unchecked. The 128 letters are one more than the limit.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"oem", "set", "two\nlines", "x"}, 1, "lumeric: company line: contains a control character\n"},
      {{"oem", "set", "x", " padded"}, 1, "lumeric: city line: begins or ends with a blank\n"},
      {{"oem", "set", std::string(128, 'a'), "x"}, 1, "lumeric: company line: longer than 127 characters\n"},
      {{"oem", "set", "only one"}, 2, nullptr},
  };
  for (const Case& c : cases) {
    const Result r = RunOem(home, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.message) {
      EXPECT_EQ(r.err, c.message);
    }
  }
  WriteFile(home.file("oem.key"), "not a key\n");
  const Result r = RunOem(home, {"oem", "set", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("oem.key: not a usable OEM key"), std::string::npos) << r.err;
  // An unusable key file is reported and left as it is, not replaced by a new key.
  EXPECT_EQ(ReadFile(home.file("oem.key")), "not a key\n");
}

}  // namespace
