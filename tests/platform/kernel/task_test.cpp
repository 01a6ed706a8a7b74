/*
 * Checks the current task, the reported version and the segment lock depth, which are shared state
 * that outlives a single test, so the tests end by setting it again for whatever runs next.
 */
#include "platform/kernel/task.h"

#include <gtest/gtest.h>

namespace {

using namespace win16;

TEST(Task, CurrentTaskIsSwitchableAndNeverZero) {
  HTASK start = GetCurrentTask();
  EXPECT_NE(start, 0);
  SetCurrentTask(7);
  EXPECT_EQ(GetCurrentTask(), 7);
  SetCurrentTask(0);
  EXPECT_EQ(GetCurrentTask(), 7) << "task 0 became current";
  SetCurrentTask(start);
}

TEST(Task, VersionIsWindows310UnlessTold) {
  EXPECT_EQ(LOWORD(GetVersion()), 0x0A03);  // major 3 in the low byte, minor 10 above it
  win16::testing::SetVersion(3);
  EXPECT_EQ(GetVersion(), 3u);
  win16::testing::SetVersion(0x0500'0A03);
}

TEST(Task, SegmentLocksAreCounted) {
  int depth = win16::testing::SegmentLockDepth();
  LockSegment(0xFFFF);
  LockSegment(0xFFFF);
  EXPECT_EQ(win16::testing::SegmentLockDepth(), depth + 2);
  UnlockSegment(0xFFFF);
  UnlockSegment(0xFFFF);
  EXPECT_EQ(win16::testing::SegmentLockDepth(), depth);
  UnlockSegment(0xFFFF);
  EXPECT_EQ(win16::testing::SegmentLockDepth(), depth - 1) << "an extra unlock must show";
  // Makes up for the extra unlock, so that the depth ends where it began.
  LockSegment(0xFFFF);
}

}  // namespace
