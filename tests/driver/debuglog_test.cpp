// The debug log: file names by table count, the form of each value, the tags
// for objects that are not device blocks, and silence when it is off.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>


#include <memory>
#include <string>
#include <vector>

#include "driver/control.h"
#include "driver/dctable.h"
#include "driver/debuglog.h"
#include "driver/pdevice.h"
#include "driver/spool.h"
#include "platform/kernel/home.h"
#include "platform/kernel/task.h"
#include "platform/win16/ddi.h"
#include "support/device_fixture.h"
#include "support/temp_home.h"

namespace lumeric {
namespace {

using test::DeviceFixture;
using test::DeviceOptions;
using test::ReadFile;
using test::TempHome;

// Opens debug logs in a temporary home directory, writes values to them and compares the whole
// file byte for byte, this opening line included. The file name is chosen in LogOpen from the
// number of registered device contexts, so the fixture clears the table before a test to start at
// lumeric0.log. A log belongs to one device block; other objects reach it through the current
// task's entry in the table, which is why some tests register the block and others need not.
const std::string kBegin = "Begin Lumeric Driver Log\r\n";

// Gives the names in directory order and an empty list when the directory cannot be opened, so it
// suits comparisons with one name or none.
std::vector<std::string> LogFiles(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("lumeric", 0) == 0) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDCTable();
    win16::SetCurrentTask(1);
  }
  void TearDown() override { ResetDCTable(); }
  DeviceOptions Debug() {
    DeviceOptions o;
    o.debugDriver = true;
    return o;
  }
  TempHome home_;
};

// The count becomes a single character: digits up to 9, then letters from A. A full table of 16
// gives G, so it still has a name of its own.
TEST_F(DebugLog, FileNameFollowsTheTableCount) {
  const struct {
    int16_t count;
    const char* name;
  } cases[] = {{0, "lumeric0.log"}, {1, "lumeric1.log"}, {9, "lumeric9.log"},
               {10, "lumericA.log"}, {15, "lumericF.log"}, {16, "lumericG.log"}};
  for (const auto& c : cases) {
    char name[16];
    LogFileName(c.count, name);
    EXPECT_STREQ(name, c.name);
  }
}

TEST_F(DebugLog, FirstDeviceContextLogsToLumeric0) {
  DeviceFixture f(Debug());
  LogOpen(f.dev());
  ASSERT_NE(f->hLogFile, -1);
  // Values are written as unsigned 32-bit hex without leading zeros, so -1 becomes ffffffff and 0
  // stays a single digit.
  LogValue(f.dev(), "rtn", -1);
  LogValue(f.dev(), "x", 0);
  LogValue(f.dev(), nullptr, 0x1234);
  LogValue(f.dev(), "big", int32_t(0x80000000u));
  LogClose(f.dev());
  EXPECT_EQ(f->hLogFile, -1);
  EXPECT_EQ(ReadFile(home_.file("lumeric0.log")), kBegin + "rtn ffffffff x 0 (lpszNull) 1234 big 80000000 ");
}

TEST_F(DebugLog, EleventhDeviceContextLogsToLumericA) {
  std::vector<std::unique_ptr<DeviceFixture>> others;
  // The block under test is not registered, so LogOpen sees a count of 10 and picks A.
  for (int i = 0; i < 10; ++i) {
    others.push_back(std::make_unique<DeviceFixture>());
    ASSERT_EQ(RegisterDC(others.back()->dev()), 1);
  }
  DeviceFixture f(Debug());
  LogOpen(f.dev());
  LogClose(f.dev());
  EXPECT_EQ(LogFiles(home_.path()), std::vector<std::string>{"lumericA.log"});
  EXPECT_EQ(ReadFile(home_.file("lumericA.log")), kBegin);
}

TEST_F(DebugLog, ReopeningEmptiesAnOldLog) {
  test::WriteFile(home_.file("lumeric0.log"), "old contents that must go");
  DeviceFixture f(Debug());
  LogOpen(f.dev());
  LogClose(f.dev());
  EXPECT_EQ(ReadFile(home_.file("lumeric0.log")), kBegin);
}

TEST_F(DebugLog, OtherObjectsLogThroughTheTasksDeviceContext) {
  DeviceFixture f(Debug());
  LogOpen(f.dev());
  // Registering after LogOpen keeps the count at 0 for the file name. It is needed before the
  // calls below, which find the log through the table.
  ASSERT_EQ(RegisterDC(f.dev()), 1);
  // The two leading letters earn the tag (de); the zeroed bitmap gets (bmp) and a null pointer
  // gets (0).
  uint8_t surface[16] = {'P', 'R'};
  uint8_t bitmap[16] = {};
  LogValue(surface, "\r\nBitBlt", 0x10);
  LogValue(nullptr, "\r\nPixel", 1);
  LogValue(bitmap, "\r\nSelectBitmap", 2);
  // Another task has no device context: nothing is written for it.
  win16::SetCurrentTask(2);
  LogValue(surface, "lost", 3);
  win16::SetCurrentTask(1);
  LogClose(f.dev());
  EXPECT_EQ(ReadFile(home_.file("lumeric0.log")),
            kBegin + "\r\nBitBlt(de) 10 \r\nPixel(0) 1 \r\nSelectBitmap(bmp) 2 ");
  EXPECT_EQ(surface[0], 'P');
  EXPECT_EQ(bitmap[0], 0);
}

TEST_F(DebugLog, LineThatDoesNotFitIsDropped) {
  DeviceFixture f(Debug());
  LogOpen(f.dev());
  // The ten extra characters are a space, eight hex digits and a space. The line is left out whole
  // rather than cut, and the next value is logged as usual.
  LogValue(f.dev(), std::string(250, 'L').c_str(), 0x12345678);  // 250 + 10 > 255
  LogValue(f.dev(), std::string(245, 'M').c_str(), 0);           // 245 + 3 fits
  LogClose(f.dev());
  EXPECT_EQ(ReadFile(home_.file("lumeric0.log")), kBegin + std::string(245, 'M') + " 0 ");
}

TEST_F(DebugLog, ControlWritesEntryQueryAndResult) {
  DeviceFixture f(Debug());
  LogOpen(f.dev());
  const int16_t asked = 30;
  // The escape asked about, 30, shows in the log as 1e because numbers are written in hex.
  EXPECT_EQ(CONTROL(f.dev(), win16::QUERYESCSUPPORT, const_cast<int16_t*>(&asked), nullptr), 0);
  EXPECT_EQ(ErrorAbort(f.dev(), -1), 0);
  LogClose(f.dev());
  EXPECT_EQ(ReadFile(home_.file("lumeric0.log")),
            kBegin + "\r\nControl 8 Query 1e rtn 0 ErrorAbort ffffffff ");
}

TEST_F(DebugLog, NothingIsCreatedWhenOff) {
  DeviceFixture f;  // DebugDriver off: no log was opened
  // With the block registered, LogValue on a null object does find a device context, so the
  // silence comes from its closed log and not from an empty table.
  ASSERT_EQ(RegisterDC(f.dev()), 1);
  const std::string out = home_.file("quiet.job");
  win16::DOCINFO info{sizeof(win16::DOCINFO), "d", out.c_str()};
  const int16_t asked = 1;
  ASSERT_GT(CONTROL(f.dev(), win16::STARTDOC, const_cast<char*>("Quiet"), &info), 0);
  CONTROL(f.dev(), win16::QUERYESCSUPPORT, const_cast<int16_t*>(&asked), nullptr);
  CONTROL(f.dev(), win16::NEWFRAME, nullptr, nullptr);
  CONTROL(f.dev(), win16::ENDDOC, nullptr, nullptr);
  LogValue(nullptr, "x", 1);
  ErrorAbort(f.dev(), -3);
  LogClose(f.dev());
  EXPECT_TRUE(LogFiles(home_.path()).empty());
}

TEST_F(DebugLog, NoLogWhenTheDirectoryNameDoesNotFit) {
  // Two parts of 150 characters each make a path of more than 300.
  const std::string deep = home_.path() + "/" + std::string(150, 'a') + "/" + std::string(150, 'b');
  win16::SetLumericHome(deep);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Work from inside the home directory, so that a log opened under a bare file name would land
  // where LogFiles looks.
  ASSERT_EQ(chdir(home_.path().c_str()), 0);
  DeviceFixture f(Debug());
  LogOpen(f.dev());
  EXPECT_EQ(f->hLogFile, -1);
  LogValue(f.dev(), "x", 1);
  ASSERT_EQ(chdir(cwd), 0);
  win16::SetLumericHome(home_.path());
  EXPECT_TRUE(LogFiles(home_.path()).empty()) << "not in the current directory either";
}

TEST_F(DebugLog, TraceCommentNeedsADeviceBlockWithDebugDriver) {
  uint8_t surface[16] = {'P', 'R'};
  // The answer is 1 when there is nothing to send. The 0 in the last case is therefore the proof
  // that a send was tried.
  EXPECT_EQ(TraceComment(nullptr, "x", 1), 1);
  EXPECT_EQ(TraceComment(surface, "x", 1), 1);
  DeviceFixture off;
  EXPECT_EQ(TraceComment(off.dev(), "x", 1), 1);
  DeviceFixture on(Debug());
  EXPECT_EQ(TraceComment(on.dev(), "x", 1), 0) << "with DebugDriver on and no job, the send fails";
}

}  // namespace
}  // namespace lumeric
