/*
 * Drives the profile (INI file) calls against real files in a temporary home. Most tests lay down
 * a file byte for byte, call a read or a write, and compare the buffer and the returned length, or
 * the bytes then on disk. A bare file name is looked up in the home, so a TempHome must be alive
 * before the calls; a name with a directory part is a path of its own. Buffers are often filled
 * with '#' first, to show a write past the given size. Further tests set processes and threads to
 * write at once, and feed in refused, oversized and random input.
 */
#include "platform/kernel/profile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "support/temp_home.h"

namespace {

using namespace win16;
using lumeric::test::FileExists;
using lumeric::test::ReadFile;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;

// Has no directory part, so the profile calls find it in the home of the test's TempHome;
// home.file(kIni) names the same file for direct access.
constexpr const char* kIni = "test.ini";

// Joins the names in dir, each followed by a space. The order is whatever the directory gives, so
// callers compare against a single expected name; a temporary file left behind would show as extra
// text.
std::string Entries(const std::string& dir) {
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names += e.path().filename().string() + " ";
  return names;
}

// Reads key from the fixture with a generous buffer.
std::string Get(const char* section, const char* key, const char* def = "<def>") {
  // The default "<def>" is not a value in any fixture, so a missing key can be told from an empty
  // value, which gives "".
  char buf[256];
  int16_t n = GetPrivateProfileString(section, key, def, buf, sizeof buf, kIni);
  // The returned length leaves out the NUL, so it must agree with strlen.
  EXPECT_EQ(n, static_cast<int16_t>(std::strlen(buf)));
  return buf;
}

TEST(Profile, ReadsOddlyWrittenFiles) {
  struct Case {
    const char* name;
    // A std::string, unlike the other fields, so that a file can hold a NUL byte; that case passes
    // its length because a plain literal would end at the NUL.
    std::string file;
    const char* section;
    const char* key;
    const char* expected;
  };
  // The duplicate and split cases fix the order of the search. The first match in the file wins,
  // but the search goes on past a foreign section: c=3 is found in the second part, [lumeric],
  // although [Other] lies between.
  const Case cases[] = {
      {"crlf", "[Lumeric]\r\nExhaust=1\r\n", "Lumeric", "Exhaust", "1"},
      {"lf", "[Lumeric]\nExhaust=1\n", "Lumeric", "Exhaust", "1"},
      {"cr only", "[Lumeric]\rExhaust=1\rTaper=0\r", "Lumeric", "Taper", "0"},
      {"no final newline", "[Lumeric]\nExhaust=17", "Lumeric", "Exhaust", "17"},
      {"section case", "[LUMERIC]\nExhaust=1\n", "lumeric", "Exhaust", "1"},
      {"key case", "[Lumeric]\nEXHAUST=1\n", "Lumeric", "exhaust", "1"},
      {"blanks around everything", "  [ Lumeric ]  \n\t Exhaust \t=  on  \n", "Lumeric", "Exhaust", "on"},
      {"duplicate key: first wins", "[Lumeric]\nExhaust=1\nExhaust=2\n", "Lumeric", "Exhaust", "1"},
      {"section split in two", "[Lumeric]\na=1\n[Other]\nb=2\n[lumeric]\nc=3\n", "Lumeric", "c", "3"},
      {"same key in other section", "[Other]\nExhaust=9\n[Lumeric]\nTaper=1\n", "Lumeric", "Exhaust", "<def>"},
      {"key before any section", "Exhaust=1\n[Lumeric]\n", "Lumeric", "Exhaust", "<def>"},
      {"commented out", "[Lumeric]\n;Exhaust=1\n", "Lumeric", "Exhaust", "<def>"},
      {"missing section", "[Other]\nExhaust=1\n", "Lumeric", "Exhaust", "<def>"},
      {"empty value", "[Lumeric]\nExhaust=\n", "Lumeric", "Exhaust", ""},
      {"value keeps inner '='", "[Lumeric]\nPath=a=b\n", "Lumeric", "Path", "a=b"},
      {"quoted value", "[Lumeric]\nName=\" two words \"\n", "Lumeric", "Name", " two words "},
      {"unmatched quote kept", "[Lumeric]\nName=\"open\n", "Lumeric", "Name", "\"open"},
      {"header without ']'", "[Lumeric\nExhaust=1\n", "Lumeric", "Exhaust", "1"},
      {"header with trailing text", "[Lumeric] ; main\nExhaust=1\n", "Lumeric", "Exhaust", "1"},
      {"line without '=' ignored", "[Lumeric]\nExhaust\nExhaust=5\n", "Lumeric", "Exhaust", "5"},
      {"value ends at NUL", std::string("[Lumeric]\nName=ab\0cd\n", 22), "Lumeric", "Name", "ab"},
      {"high bytes", "[Lumeric]\nName=\xE9\xFF\x80\n", "Lumeric", "Name", "\xE9\xFF\x80"},
      {"empty file", "", "Lumeric", "Exhaust", "<def>"},
      {"byte order mark", "\xEF\xBB\xBF[Lumeric]\r\nExhaust=1\r\n", "Lumeric", "Exhaust", "1"},
  };
  for (const Case& c : cases) {
    // A fresh home for each case, so no file is carried over from the one before.
    TempHome home;
    WriteFile(home.file(kIni), c.file);
    EXPECT_EQ(Get(c.section, c.key), c.expected) << c.name;
  }
}

TEST(Profile, CopyIsTruncatedAtTheBufferEdge) {
  TempHome home;
  WriteFile(home.file(kIni), "[S]\nk=abcde\n");
  struct Case {
    int16_t size;
    const char* key;
    const char* expected;
    int16_t result;
  };
  // The size counts the NUL: 5 leaves room for "abcd" and returns 4, and 1 leaves room for the NUL
  // alone and returns 0. buf is larger than any of these sizes, so the byte at buf[size] can be
  // checked.
  const Case cases[] = {
      {6, "k", "abcde", 5}, {5, "k", "abcd", 4}, {2, "k", "a", 1}, {1, "k", "", 0},
      // The default text obeys the same rule.
      {4, "missing", "xyz", 3}, {3, "missing", "xy", 2},
  };
  for (const Case& c : cases) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    int16_t n = GetPrivateProfileString("S", c.key, "xyz", buf, c.size, kIni);
    EXPECT_EQ(n, c.result) << c.size;
    EXPECT_STREQ(buf, c.expected) << c.size;
    EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer, size " << c.size;
  }
  // With size 0 there is no room even for the NUL, so the byte must stay as it was; a null buffer
  // likewise gives 0, whatever size is claimed.
  char untouched = '#';
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", &untouched, 0, kIni), 0);
  EXPECT_EQ(untouched, '#');
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", nullptr, 10, kIni), 0);
}

TEST(Profile, NullKeyEnumeratesKeyNames) {
  TempHome home;
  WriteFile(home.file(kIni), "[S]\na=1\n; note\nbb=2\nnot a key\nccc=3\n[T]\nd=4\n[Empty]\n");
  struct Case {
    const char* section;
    int16_t size;
    std::string expected;  // the whole buffer up to size
    int16_t result;
  };
  // The names with their NULs take 2 + 3 + 4 = 9 bytes, and one more NUL ends the list: 10 in all,
  // of which the result leaves out the last. When the list does not fit, the names get size - 2
  // bytes and two NULs follow: size 9 gives "a\0bb\0cc" and 7. The comment line and the line
  // without '=' are not listed.
  const Case cases[] = {
      {"S", 11, std::string("a\0bb\0ccc\0\0#", 11), 9},  // exactly fits, one to spare
      {"S", 10, std::string("a\0bb\0ccc\0\0", 10), 9},
      {"S", 9, std::string("a\0bb\0cc\0\0", 9), 7},    // last name cut, still two NULs
      {"S", 6, std::string("a\0bb\0\0", 6), 4},
      {"S", 5, std::string("a\0b\0\0", 5), 3},
      {"S", 2, std::string("\0\0", 2), 0},
      {"S", 1, std::string("\0", 1), 0},
      {"s", 10, std::string("a\0bb\0ccc\0\0", 10), 9},
      {"Empty", 4, std::string("\0\0##", 4), 0},
      {"Missing", 4, std::string("\0\0##", 4), 0},
  };
  for (const Case& c : cases) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    int16_t n = GetPrivateProfileString(c.section, nullptr, "def", buf, c.size, kIni);
    EXPECT_EQ(n, c.result) << c.section << " " << c.size;
    // Compared by length, because the expected text holds NULs that would end an ordinary string
    // comparison.
    EXPECT_EQ(std::string(buf, c.expected.size()), c.expected) << c.section << " " << c.size;
    EXPECT_EQ(buf[std::max<size_t>(c.size, c.expected.size())], '#') << c.size;
  }
}

TEST(Profile, NullSectionEnumeratesSectionNamesOnce) {
  TempHome home;
  WriteFile(home.file(kIni), "[One]\na=1\n[Two]\n[one]\nb=2\n");
  char buf[32];
  int16_t n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, kIni);
  // The result leaves out the NUL that ends the list, so n + 1 = 9 takes it in. [one] repeats
  // [One] in another case and is not listed again; the first spelling stands.
  EXPECT_EQ(std::string(buf, n + 1), std::string("One\0Two\0\0", 9));
}

TEST(Profile, WritesANewFileInTheHome) {
  TempHome home;
  ASSERT_TRUE(WritePrivateProfileString("Lumeric", "Exhaust", "1", "Lumeric.ini"));
  ASSERT_TRUE(WritePrivateProfileString("Lumeric", "Version", "1.23  ", "Lumeric.ini"));
  // The first write made both the file and the section, the second added to them. New files get
  // CRLF endings, and blanks at the end of a value are written as given.
  EXPECT_EQ(ReadFile(home.file("Lumeric.ini")), "[Lumeric]\r\nExhaust=1\r\nVersion=1.23  \r\n");
}

TEST(Profile, EditsKeepEverythingElseByteForByte) {
  // Holds what an edit could easily disturb: blanks around '=' and after a value, a line without
  // '=', comments, blank lines and a last line without a newline.
  const std::string before =
      "; settings written by hand\r\n"
      "[Other]\r\n"
      "x = untouched  \r\n"
      "\r\n"
      "[Lumeric]\r\n"
      "Exhaust=0\r\n"
      "odd line\r\n"
      "; keep me\r\n"
      "Taper=1\r\n"
      "\r\n"
      "[Last]\r\n"
      "y=2";
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    // Null deletes the key; with a null key too, the whole section goes.
    const char* value;
    std::string after;
  };
  // Replacing keeps the key as the file spells it: asked for EXHAUST, the line stays Exhaust.
  // Deleting a section takes its lines up to the next header, the blank one included. A new
  // section first ends the open last line, then sets a blank line before its header.
  const Case cases[] = {
      {"replace in place", "lumeric", "EXHAUST", "1",
       "; settings written by hand\r\n[Other]\r\nx = untouched  \r\n\r\n[Lumeric]\r\nExhaust=1\r\nodd line\r\n"
       "; keep me\r\nTaper=1\r\n\r\n[Last]\r\ny=2"},
      {"new key goes after the section's last line, before the blank", "Lumeric", "Rotary", "0",
       "; settings written by hand\r\n[Other]\r\nx = untouched  \r\n\r\n[Lumeric]\r\nExhaust=0\r\nodd line\r\n"
       "; keep me\r\nTaper=1\r\nRotary=0\r\n\r\n[Last]\r\ny=2"},
      {"delete key", "Lumeric", "Taper", nullptr,
       "; settings written by hand\r\n[Other]\r\nx = untouched  \r\n\r\n[Lumeric]\r\nExhaust=0\r\nodd line\r\n"
       "; keep me\r\n\r\n[Last]\r\ny=2"},
      {"delete section", "LUMERIC", nullptr, nullptr,
       "; settings written by hand\r\n[Other]\r\nx = untouched  \r\n\r\n[Last]\r\ny=2"},
      {"append to a last line without newline", "Last", "z", "3",
       "; settings written by hand\r\n[Other]\r\nx = untouched  \r\n\r\n[Lumeric]\r\nExhaust=0\r\nodd line\r\n"
       "; keep me\r\nTaper=1\r\n\r\n[Last]\r\ny=2\r\nz=3\r\n"},
      {"new section at the end", "New", "k", "v",
       "; settings written by hand\r\n[Other]\r\nx = untouched  \r\n\r\n[Lumeric]\r\nExhaust=0\r\nodd line\r\n"
       "; keep me\r\nTaper=1\r\n\r\n[Last]\r\ny=2\r\n\r\n[New]\r\nk=v\r\n"},
  };
  for (const Case& c : cases) {
    TempHome home;
    WriteFile(home.file(kIni), before);
    EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, kIni)) << c.name;
    EXPECT_EQ(ReadFile(home.file(kIni)), c.after) << c.name;
  }
}

TEST(Profile, AByteOrderMarkSurvivesAnEdit) {
  TempHome home;
  WriteFile(home.file(kIni), "\xEF\xBB\xBF[Lumeric]\nExhaust=0\n");
  ASSERT_TRUE(WritePrivateProfileString("Lumeric", "Exhaust", "1", kIni));
  // The header behind the mark must still be recognised, or the write would add a second [Lumeric]
  // section. The line endings stay LF, as the file had them.
  EXPECT_EQ(ReadFile(home.file(kIni)), "\xEF\xBB\xBF[Lumeric]\nExhaust=1\n");
}

TEST(Profile, DeleteThenWriteMovesTheKeyToTheEndOfItsSection) {
  TempHome home;
  WriteFile(home.file(kIni), "[Lumeric]\nA=1\nB=2\nA=old copy\nC=3\n[Next]\nD=4\n");
  ASSERT_TRUE(WritePrivateProfileString("Lumeric", "A", nullptr, kIni));
  // With no A left, this is a new key and goes behind C=3, before [Next]. Had the second copy
  // survived the delete, the write would have found a line to replace instead.
  ASSERT_TRUE(WritePrivateProfileString("Lumeric", "A", "5", kIni));
  // Every copy went with the delete, and the file keeps its LF endings.
  EXPECT_EQ(ReadFile(home.file(kIni)), "[Lumeric]\nB=2\nC=3\nA=5\n[Next]\nD=4\n");
  EXPECT_EQ(Get("Lumeric", "A"), "5");
}

TEST(Profile, NoChangeMeansNoWrite) {
  TempHome home;
  // Deleting what is not there counts as success, for a key and for a whole section.
  ASSERT_TRUE(WritePrivateProfileString("S", "k", nullptr, kIni));
  ASSERT_TRUE(WritePrivateProfileString("S", nullptr, nullptr, kIni));
  EXPECT_FALSE(FileExists(home.file(kIni))) << "deleting from a missing file created it";
}

TEST(Profile, ReplacementIsAtomicAndLeavesNoTemporaryFile) {
  TempHome home;
  const std::string dir = home.path() + "/setups";
  std::filesystem::create_directory(dir);
  const std::string file = dir + "/plate.las";
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(WritePrivateProfileString("Lumeric", ("K" + std::to_string(i)).c_str(), "v", file.c_str()));
  }
  // Twenty writes have each had the chance to leave a temporary file; only the profile itself may
  // remain.
  EXPECT_EQ(Entries(dir), "plate.las ");
  // A mode set by hand, so that a replacement made with default permissions would show.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(WritePrivateProfileString("Lumeric", "K0", "w", file.c_str()));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "replacement lost the file's permissions";

  // Root is not held back by permission bits, so these refusals can be seen only as another user.
  if (geteuid() != 0) {
    // A directory we may not write into: the write fails and the old bytes stay.
    const std::string old = ReadFile(file);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    EXPECT_FALSE(WritePrivateProfileString("Lumeric", "K1", "changed", file.c_str()));
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(ReadFile(file), old);
    EXPECT_EQ(Entries(dir), "plate.las ");
    // A read-only file in a writable directory is not replaced behind its back.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // The directory allows a rename over the file whatever the file's own mode, so the refusal has
    // to come from a look at the file itself.
    EXPECT_FALSE(WritePrivateProfileString("Lumeric", "K1", "changed", file.c_str()));
    EXPECT_EQ(ReadFile(file), old);
    EXPECT_EQ(Entries(dir), "plate.las ");
  }
}

TEST(Profile, ProgramsSavingAtOnceKeepEachOthersKeys) {
  TempHome home;
  const std::string file = home.file("Lumeric.ini");
  constexpr int kWriters = 4;
  // 4 writers with 40 keys each make 160 keys in one section. If two writers read the same old
  // contents, the later replacement would drop the key of the earlier, and the count of missing
  // keys below would show it.
  constexpr int kKeys = 40;
  pid_t pids[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    // Separate processes rather than threads, so the writers share nothing but the file system and
    // a lock inside one process would not pass.
    pids[w] = fork();
    ASSERT_GE(pids[w], 0);
    if (pids[w] == 0) {
      bool ok = true;
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "W" + std::to_string(w) + "K" + std::to_string(k);
        // The call stands before "&& ok", so the remaining keys are still written after one has
        // failed.
        ok = WritePrivateProfileString("Lumeric", key.c_str(), "1", file.c_str()) && ok;
      }
      // Ends the child here, so that it does not run on into the rest of the test, whose checks
      // and clean-up belong to the parent.
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int missing = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "W" + std::to_string(w) + "K" + std::to_string(k);
      // The default 0 stands for a missing key, since each writer stored 1.
      missing += GetPrivateProfileInt("Lumeric", key.c_str(), 0, file.c_str()) != 1;
    }
  }
  EXPECT_EQ(missing, 0) << "keys lost between concurrent writers";
  EXPECT_EQ(Entries(home.path()), "Lumeric.ini ");
}

TEST(Profile, AWriterWaitsForTheTurnOfTheFilesOwnDirectory) {
  // Another program holds the turn of the profile's directory (not of the
  // current one): the write waits for it, then goes through.
  TempHome home;
  const std::string file = home.file("Lumeric.ini");
  // If the two directories were the same, the test could not tell which of them the writer waits
  // for.
  ASSERT_NE(std::filesystem::current_path(), std::filesystem::path(home.path()));
  const int dir = ::open(home.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  // An flock belongs to the opened file and not to the process, so it also holds back a thread of
  // this process that opens the directory for itself.
  ASSERT_EQ(::flock(dir, LOCK_EX), 0);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    EXPECT_TRUE(WritePrivateProfileString("Lumeric", "k", "1", file.c_str()));
    done = true;
  });
  // Gives the writer time to go wrong. If the thread is slow to start, the checks below still
  // pass, so a loaded machine causes no false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done) << "written while another held the directory's turn";
  EXPECT_FALSE(FileExists(file));
  ::close(dir);  // releases the turn
  writer.join();
  EXPECT_EQ(GetPrivateProfileInt("Lumeric", "k", 0, file.c_str()), 1);
}

TEST(Profile, WritingThroughASymlinkReplacesItsTarget) {
  TempHome home;
  WriteFile(home.file("real.ini"), "[S]\nk=1\n");
  ASSERT_EQ(::symlink(home.file("real.ini").c_str(), home.file("link.ini").c_str()), 0);
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "2", home.file("link.ini").c_str()));
  struct stat st {};
  // lstat looks at the link itself where stat would follow it. A replacement renamed onto the
  // link's own path would leave a regular file here and the old bytes in real.ini.
  ASSERT_EQ(::lstat(home.file("link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(home.file("real.ini")), "[S]\nk=2\n");
}

TEST(Profile, RefusesWhatWouldNotReadBack) {
  TempHome home;
  WriteFile(home.file(kIni), "[S]\nk=1\n");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // Each of these would come back as something else: a newline starts a new line, "a=b" would read
  // as key a, ';' starts a comment, '[' a header, and ']' ends a section name early. An empty key
  // and a key without a section have no line that could be found again.
  const Case cases[] = {
      {"S", "k", "1\r\n[Injected]"}, {"S", "k", "a\nb"},  {"S", "a=b", "1"}, {"S", ";k", "1"},
      {"S", "[k", "1"},              {"S]", "k", "1"},    {"S\n", "k", "1"}, {"S", "", "1"},
      {nullptr, "k", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, kIni)) << (c.key ? c.key : "(null)");
  }
  // One check after all the refusals is enough, since any write that went through would have
  // changed these bytes.
  EXPECT_EQ(ReadFile(home.file(kIni)), "[S]\nk=1\n");
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "1", nullptr));
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "1", ""));
}

TEST(Profile, FilesThatAreNotProfilesReadAsEmptyAndAreNeverReplaced) {
  TempHome home;
  char buf[8];
  // A device would never end; a directory cannot be read.
  for (const char* path : {"/dev/zero", "/dev/null"}) {
    // The 4 is the length of the default "dflt", which is what a profile without the key gives.
    EXPECT_EQ(GetPrivateProfileString("S", "k", "dflt", buf, sizeof buf, path), 4) << path;
    EXPECT_STREQ(buf, "dflt");
  }
  EXPECT_EQ(GetPrivateProfileString("S", "k", "dflt", buf, sizeof buf, home.path().c_str()), 4);
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "1", home.path().c_str()));

  // Beyond any sane size: left alone rather than half-read and rewritten.
  std::string huge = "[S]\nk=1\n" + std::string(9u << 20, ';');
  WriteFile(home.file("huge.ini"), huge);
  // The 9 MB behind k=1 are a single comment line, so the file is well formed and its size alone
  // leads to the default.
  EXPECT_EQ(GetPrivateProfileString("S", "k", "dflt", buf, sizeof buf, "huge.ini"), 4);
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "2", "huge.ini"));
  EXPECT_EQ(std::filesystem::file_size(home.file("huge.ini")), huge.size());
}

TEST(Profile, LongValuesAndNamesAreCutToTheBuffer) {
  TempHome home;
  // 70000 is more than a 16-bit length can hold, so the result must count the bytes copied and not
  // the length of the value.
  const std::string value(70000, 'v');
  const std::string key(5000, 'k');
  WriteFile(home.file(kIni), "[S]\n" + key + "=" + value + "\nshort=1\n");
  char buf[100];
  EXPECT_EQ(GetPrivateProfileString("S", key.c_str(), "", buf, sizeof buf, kIni), 99);
  EXPECT_EQ(std::string(buf), value.substr(0, 99));
  // A list of names ends in two NULs, so 98 of the 100 bytes hold text, against 99 for a single
  // value above.
  EXPECT_EQ(GetPrivateProfileString("S", nullptr, "", buf, sizeof buf, kIni), 98);
  EXPECT_EQ(std::string(buf, 100), key.substr(0, 98) + std::string(2, '\0'));
}

TEST(Profile, PathsAndTheSystemProfile) {
  TempHome home;
  ASSERT_TRUE(WriteProfileString("windows", "spooler", "no"));
  // The calls without a file name work on win.ini in the home; the read below finds the entry
  // whatever the case of its names.
  EXPECT_EQ(ReadFile(home.file("win.ini")), "[windows]\r\nspooler=no\r\n");
  char buf[12];
  EXPECT_EQ(GetProfileString("Windows", "Spooler", "yes", buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "no");

  // A name with a directory part, either separator, is a path of its own.
  std::filesystem::create_directory(home.path() + "/sub");
  const std::string dos = home.path() + "\\sub\\a.las";
  ASSERT_TRUE(WritePrivateProfileString("Lumeric", "Resolution", "2", dos.c_str()));
  EXPECT_EQ(ReadFile(home.path() + "/sub/a.las"), "[Lumeric]\r\nResolution=2\r\n");
  // Read back with forward slashes: both spellings must lead to the same file.
  EXPECT_EQ(GetPrivateProfileInt("Lumeric", "Resolution", 0, (home.path() + "/sub/a.las").c_str()), 2);
}

TEST(Profile, IntegersReadLikeThePlatform) {
  TempHome home;
  WriteFile(home.file(kIni),
            "[S]\nplain=12\nneg=-3\ntext=yes\nempty=\ntrail=12abc\nbig=70000\nplus=+7\nblank=  8\n");
  struct Case {
    const char* key;
    UINT expected;
  };
  // Results are kept to 16 bits: -3 becomes 65536 - 3 = 65533, and 70000 becomes 70000 - 65536 =
  // 4464. Digits count up to the first other character, so "12abc" gives 12 and "yes" gives 0,
  // while an empty value gives the default 99 like a missing key.
  const Case cases[] = {
      {"plain", 12},   {"neg", 65533}, {"text", 0},  {"empty", 99}, {"trail", 12},
      {"big", 4464},   {"plus", 7},    {"blank", 8}, {"missing", 99},
  };
  for (const Case& c : cases) EXPECT_EQ(GetPrivateProfileInt("S", c.key, 99, kIni), c.expected) << c.key;
  // A null key gives the default, and the default is cut to 16 bits as well: -1 comes back as
  // 0xFFFF.
  EXPECT_EQ(GetPrivateProfileInt("S", nullptr, -1, kIni), 0xFFFFu);
}

// Whatever the bytes, reads stay inside the buffer and end with NUL, and a
// write keeps the file readable.
TEST(Profile, RandomBytesNeverBreakReadsOrWrites) {
  TempHome home;
  // The fixed seed makes a failing round come out the same on the next run.
  std::mt19937 rng(12345);
  const char alphabet[] = "[]=;\r\n \tabAB\0\xff\"'";
  for (int round = 0; round < 300; ++round) {
    std::string data;
    size_t len = rng() % 200;
    // The characters are those that carry meaning in a profile, plus a few letters. "sizeof
    // alphabet - 1" leaves out the closing NUL but keeps the one inside the array.
    for (size_t i = 0; i < len; ++i) data += alphabet[rng() % (sizeof alphabet - 1)];
    WriteFile(home.file(kIni), data);
    for (int16_t size : {1, 2, 3, 7, 64}) {
      char buf[80];
      std::memset(buf, '#', sizeof buf);
      // Null keys and null sections are in the mix, so the listing of names is run over the random
      // bytes as well as the plain lookup.
      const char* keys[] = {"a", "A", "ab", nullptr};
      const char* sections[] = {"a", "b", "", nullptr};
      for (const char* s : sections) {
        for (const char* k : keys) {
          int16_t n = GetPrivateProfileString(s, k, "dd", buf, size, kIni);
          ASSERT_GE(n, 0);
          ASSERT_LT(n, size);
          ASSERT_EQ(buf[n], '\0');
          // An empty list is left out, since buf[n - 1] would then lie before the buffer. For a
          // cut list in 7 bytes, n is 5 and the NULs stand at 5 and 6.
          if (!k && n > 0) {
            // A whole list ends "name\0\0"; a cut one ends in two NULs after the cut.
            bool whole = buf[n - 1] == '\0';
            bool cut = n == size - 2 && buf[n + 1] == '\0';
            ASSERT_TRUE(whole || cut) << ::testing::PrintToString(std::string(buf, size));
          }
          ASSERT_EQ(buf[size], '#');
        }
      }
    }
    // The random bytes may already hold a section a with a key b. The write must win over any such
    // copy, and the delete must take all of them, or the last Get would find one.
    ASSERT_TRUE(WritePrivateProfileString("a", "b", "c", kIni)) << round;
    ASSERT_EQ(Get("a", "b"), "c") << round;
    ASSERT_TRUE(WritePrivateProfileString("a", "b", nullptr, kIni));
    ASSERT_EQ(Get("a", "b"), "<def>") << round;
  }
}

}  // namespace
