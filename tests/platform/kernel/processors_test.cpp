// A worker moved off its creator's processor, its allowed set left as it was.
#include "platform/kernel/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace win16 {
namespace {

bool SameSet(const cpu_set_t& a, const cpu_set_t& b) { return CPU_EQUAL(&a, &b); }

TEST(Processors, AWorkerLeavesItsCreatorsProcessor) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one processor: nowhere to go";
  const int here = CurrentProcessor();
  ASSERT_GE(here, 0);
  int there = -1;
  bool setKept = false;
  std::thread worker([&] {
    LeaveProcessor(here);
    there = CurrentProcessor();
    cpu_set_t now;
    setKept = sched_getaffinity(0, sizeof now, &now) == 0 && SameSet(now, allowed);
  });
  worker.join();
  EXPECT_NE(there, here);
  EXPECT_TRUE(setKept) << "the worker's allowed processors changed";
  // Nothing to do for an unknown processor, or one the thread may not use.
  LeaveProcessor(-1);
  LeaveProcessor(CPU_SETSIZE + 5);
  cpu_set_t after;
  ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(SameSet(after, allowed));
}

}  // namespace
}  // namespace win16
