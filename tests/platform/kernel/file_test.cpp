/*
 * Checks the 16-bit file calls against real files in a temporary home. Each test opens files by
 * handle, then compares what the calls return with what is found on disk or with the error values.
 * Handles come from a table of limited size whose slots are used again, so a test closes what it
 * opens.
 */
#include "platform/kernel/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/home.h"
#include "support/temp_home.h"

namespace {

using namespace win16;
using lumeric::test::ReadFile;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;

TEST(File, CreateEmptiesWriteAppendsReadReturns) {
  TempHome home;
  WriteFile(home.file("lumeric0.log"), "old contents that must go");
  char dir[256];
  GetWindowsDirectory(dir, sizeof dir);
  // The log's own way of naming its file: the Windows directory and a backslash.
  std::string name = std::string(dir) + "\\lumeric0.log";
  OFSTRUCT of{};
  HFILE f = OpenFile(name.c_str(), &of, OF_CREATE);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, 0);
  EXPECT_EQ(of.cBytes, sizeof(OFSTRUCT));
  EXPECT_EQ(of.fFixedDisk, 1);  // files here are on a fixed disk
  EXPECT_EQ(std::string(of.szPathName), std::filesystem::canonical(home.file("lumeric0.log")).string());
  EXPECT_EQ(ReadFile(home.file("lumeric0.log")), "");
  EXPECT_EQ(_lwrite(f, "Begin\r\n", 7), 7u);
  EXPECT_EQ(_lwrite(f, " 1f ", 4), 4u);
  std::vector<char> big(60000, 'x');
  EXPECT_EQ(_lwrite(f, big.data(), 60000), 60000u);
  EXPECT_EQ(_lclose(f), 0);
  EXPECT_EQ(ReadFile(home.file("lumeric0.log")), "Begin\r\n 1f " + std::string(60000, 'x'));

  f = OpenFile(home.file("lumeric0.log").c_str(), &of, OF_READWRITE);
  char buf[8] = {};
  EXPECT_EQ(_lread(f, buf, 5), 5u);
  EXPECT_STREQ(buf, "Begin");
  // The end lies at 7 + 4 + 60000 = 60011. Going back to 7 stands just behind "Begin\r\n", so the
  // empty write cuts there and the read after it finds nothing.
  EXPECT_EQ(_llseek(f, 0, 2), 7 + 4 + 60000);
  EXPECT_EQ(_llseek(f, 7, 0), 7);
  EXPECT_EQ(_lwrite(f, buf, 0), 0u) << "a write of nothing cuts the file here";
  EXPECT_EQ(_lread(f, buf, 8), 0u);
  _lclose(f);
  EXPECT_EQ(ReadFile(home.file("lumeric0.log")), "Begin\r\n");
}

TEST(File, FailuresAnswerTheErrorValues) {
  TempHome home;
  OFSTRUCT of{};
  EXPECT_EQ(OpenFile((home.path() + "/no/such/dir/x.log").c_str(), &of, OF_CREATE), HFILE_ERROR);
  EXPECT_NE(of.nErrCode, 0);
  EXPECT_EQ(OpenFile(home.file("missing").c_str(), &of, OF_READ), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, 2);
  EXPECT_EQ(OpenFile(nullptr, nullptr, OF_CREATE), HFILE_ERROR);
  EXPECT_EQ(OpenFile("", nullptr, OF_READ), HFILE_ERROR);

  // No open has succeeded yet in this test, so none of these numbers is a live handle. Reads and
  // writes answer 0xFFFF, which is -1 in 16 unsigned bits.
  for (HFILE bad : {HFILE{-1}, HFILE{0}, HFILE{4}, HFILE{300}}) {
    char c;
    EXPECT_EQ(_lwrite(bad, "x", 1), 0xFFFFu) << bad;
    EXPECT_EQ(_lread(bad, &c, 1), 0xFFFFu) << bad;
    EXPECT_EQ(_lclose(bad), HFILE_ERROR) << bad;
  }
  HFILE f = OpenFile(home.file("a").c_str(), nullptr, OF_CREATE);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_EQ(_lclose(f), 0);
  EXPECT_EQ(_lclose(f), HFILE_ERROR) << "closed twice";
  EXPECT_EQ(_lwrite(f, "x", 1), 0xFFFFu) << "written after close";
}

TEST(File, HandlesAreReusedAndBounded) {
  TempHome home;
  std::vector<HFILE> open;
  HFILE f;
  // The loop ends when the table refuses an open; the limit of 1000 turns a table without bounds
  // into a failure.
  while ((f = OpenFile(home.file("h" + std::to_string(open.size())).c_str(), nullptr, OF_CREATE)) != HFILE_ERROR) {
    open.push_back(f);
    ASSERT_LT(open.size(), 1000u) << "the handle table never fills";
  }
  EXPECT_GT(open.size(), 100u);
  EXPECT_EQ(_lclose(open[3]), 0);
  // The table is full but for the slot just closed, so the new file can only get that one.
  HFILE again = OpenFile(home.file("again").c_str(), nullptr, OF_CREATE);
  EXPECT_EQ(again, open[3]);
  open[3] = again;
  for (HFILE h : open) EXPECT_EQ(_lclose(h), 0);
}

}  // namespace
