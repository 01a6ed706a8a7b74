// The device-context table: its limit of 16, the calling task's first entry,
// and removal by moving the last entry into the gap.
#include <gtest/gtest.h>

#include "driver/dctable.h"
#include "driver/pdevice.h"
#include "platform/kernel/task.h"

namespace lumeric {
namespace {

// Checks the device-context table through its register, unregister, count and find calls,
// switching the current task between steps to see whose entry is found. The table and the current
// task outlive a single test, so the fixture empties the one and sets the other to task 1 both
// before and after a test. The blocks are left zeroed and serve as distinct addresses; there are
// 17, one more than the table takes.
class DCTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDCTable();
    win16::SetCurrentTask(1);
  }
  void TearDown() override {
    ResetDCTable();
    win16::SetCurrentTask(1);
  }
  PDEVICE blocks_[17] = {};
};

TEST_F(DCTable, HoldsSixteenInAnyMixOfTasks) {
  for (int i = 0; i < 16; ++i) {
    win16::SetCurrentTask(static_cast<win16::HTASK>(1 + i % 3));
    EXPECT_EQ(RegisterDC(&blocks_[i]), 1);
  }
  EXPECT_EQ(DCTableCount(), 16);
  EXPECT_EQ(RegisterDC(&blocks_[16]), 0);
  EXPECT_EQ(DCTableCount(), 16);
  // One removal frees one slot, so the block refused above now fits and the reset reports 16
  // again.
  EXPECT_EQ(UnregisterDC(&blocks_[5]), 1);
  EXPECT_EQ(RegisterDC(&blocks_[16]), 1);
  EXPECT_EQ(ResetDCTable(), 16);
  EXPECT_EQ(DCTableCount(), 0);
  EXPECT_EQ(FindTaskDC(), nullptr);
}

TEST_F(DCTable, TaskFindsItsFirstEntry) {
  win16::SetCurrentTask(7);
  ASSERT_EQ(RegisterDC(&blocks_[0]), 1);
  win16::SetCurrentTask(8);
  ASSERT_EQ(RegisterDC(&blocks_[1]), 1);
  win16::SetCurrentTask(7);
  ASSERT_EQ(RegisterDC(&blocks_[2]), 1);
  EXPECT_EQ(FindTaskDC(), &blocks_[0]);
  EXPECT_EQ(UnregisterDC(&blocks_[0]), 1);
  EXPECT_EQ(FindTaskDC(), &blocks_[2]);
  win16::SetCurrentTask(8);
  EXPECT_EQ(FindTaskDC(), &blocks_[1]);
  win16::SetCurrentTask(9);
  EXPECT_EQ(FindTaskDC(), nullptr);
}

TEST_F(DCTable, RemovalMovesTheLastEntryIntoTheGap) {
  // One task, three entries: after slot 0 goes, the former slot 2 is first.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(RegisterDC(&blocks_[i]), 1);
  EXPECT_EQ(UnregisterDC(&blocks_[0]), 1);
  EXPECT_EQ(FindTaskDC(), &blocks_[2]);
  // The slots now hold blocks 2 and 1. Removing block 2 from slot 0 moves block 1 there.
  EXPECT_EQ(UnregisterDC(&blocks_[2]), 1);
  EXPECT_EQ(FindTaskDC(), &blocks_[1]);
  EXPECT_EQ(DCTableCount(), 1);
}

TEST_F(DCTable, UnknownBlocksChangeNothing) {
  ASSERT_EQ(RegisterDC(&blocks_[0]), 1);
  EXPECT_EQ(UnregisterDC(&blocks_[1]), 0);
  EXPECT_EQ(UnregisterDC(nullptr), 0);
  EXPECT_EQ(DCTableCount(), 1);
  EXPECT_EQ(UnregisterDC(&blocks_[0]), 1);
  EXPECT_EQ(UnregisterDC(&blocks_[0]), 0) << "removed once only";
}

}  // namespace
}  // namespace lumeric
