/*
 * Queries DEVICECAPABILITIES index by index and compares both the return value and what lands in
 * the output buffer. A query passes either no record, so that the driver has to obtain the current
 * one itself, or a record of the caller's. The port's environment is emptied before and after each
 * test, so the first query without a record works from the ini file or the defaults.
 */
#include "settings/devicecaps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/environment.h"
#include "platform/kernel/globalmem.h"
#include "platform/win16/records.h"
#include "settings/extdevicemode.h"
#include "support/temp_home.h"

namespace {

using namespace lumeric;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;

class DeviceCapsTest : public ::testing::Test {
 protected:
  void SetUp() override { win16::SetEnvironment(kEnvironmentPort, nullptr, 0); }
  void TearDown() override { win16::SetEnvironment(kEnvironmentPort, nullptr, 0); }
  int32_t Caps(win16::UINT index, void* out = nullptr, const void* dm = nullptr) {
    return DEVICECAPABILITIES("Lumeric", "LPT1:", index, out, static_cast<const win16::DEVMODE*>(dm));
  }
  TempHome home_;
};

TEST_F(DeviceCapsTest, EveryIndexWithTheStoredRecord) {
  // Index, answer with the defaults (Windows 3.10).
  const int32_t answers[20] = {-1, 0x481D, 1, 1, 1, 1, 0, 0, 334, 186, 0x030A, 0x0117, 0, 0, 0, 1, 0, 270, 1, -1};
  for (win16::UINT i = 0; i < 20; ++i) EXPECT_EQ(Caps(i), answers[i]) << "index " << i;
  EXPECT_EQ(Caps(0xFFFF), -1);

  for (win16::UINT i : {win16::DC_PAPERSIZE, win16::DC_MINEXTENT, win16::DC_MAXEXTENT}) {
    // The -9 filling makes a write beyond the first point visible. With the defaults the extent is
    // 11000 * 254 / 1000 = 2794 by 17000 * 254 / 1000 = 4318.
    win16::POINT pt[2] = {{-9, -9}, {-9, -9}};
    EXPECT_EQ(Caps(i, pt), 1);
    EXPECT_EQ(pt[0].x, 2794) << i;
    EXPECT_EQ(pt[0].y, 4318) << i;
    EXPECT_EQ(pt[1].x, -9);  // one point only
  }
  uint16_t papers[2] = {7, 7};
  EXPECT_EQ(Caps(win16::DC_PAPERS, papers), 1);
  EXPECT_EQ(papers[0], 0);
  EXPECT_EQ(papers[1], 7);
}

TEST_F(DeviceCapsTest, MirrorAndTravelFollowTheRecord) {
  // Has to be written before the first query: SetUp left no stored record, so that query builds
  // one from this file.
  WriteFile(home_.file("Lumeric.ini"), "[Lumeric]\nTMirror=1\nMinorSteps=8000\nMajorSteps=30000\nRotary=1\n");
  EXPECT_EQ(Caps(win16::DC_ORIENTATION), 90);
  // The paper is the travel, also with the rotary fixture.
  win16::POINT pt{};
  EXPECT_EQ(Caps(win16::DC_PAPERSIZE, &pt), 1);
  // 8000 * 254 / 1000 = 2032 and 30000 * 254 / 1000 = 7620.
  EXPECT_EQ(pt.x, 2032);
  EXPECT_EQ(pt.y, 7620);

  // A record passed in is used as given.
  LASERDEVMODE dm;
  SetDefaultDevMode(dm, "Lumeric");
  EXPECT_EQ(Caps(win16::DC_ORIENTATION, nullptr, &dm), 270);
  dm.TMirror = 1;
  dm.dmFields = 0x1234;
  dm.MinorSteps = 1000;
  EXPECT_EQ(Caps(win16::DC_ORIENTATION, nullptr, &dm), 90);
  EXPECT_EQ(Caps(win16::DC_FIELDS, nullptr, &dm), 0x1234);
  EXPECT_EQ(Caps(win16::DC_MAXEXTENT, &pt, &dm), 1);
  EXPECT_EQ(pt.x, 254);

  // A short record of another driver is not read past its end.
  std::vector<uint8_t> other(68, 0);
  // TMirror lies behind these 68 bytes, so the orientation below has to come out as the unmirrored
  // 270.
  reinterpret_cast<win16::DEVMODE*>(other.data())->dmSize = 68;
  reinterpret_cast<win16::DEVMODE*>(other.data())->dmFields = win16::DM_ORIENTATION;
  EXPECT_EQ(Caps(win16::DC_FIELDS, nullptr, other.data()), 1);
  EXPECT_EQ(Caps(win16::DC_ORIENTATION, nullptr, other.data()), 270);
}

TEST_F(DeviceCapsTest, FailureToGetTheRecordAnswersMinusOne) {
  win16::testing::FailGlobalAllocAt(1);
  EXPECT_EQ(Caps(win16::DC_SIZE), -1);
  win16::testing::FailGlobalAllocAt(0);
  // The same query works once the failure is switched off, so the failed attempt left nothing
  // behind that blocks the next one.
  EXPECT_EQ(Caps(win16::DC_SIZE), 334);
}

}  // namespace
