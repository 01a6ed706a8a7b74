/*
 * Exercises the global memory calls: a block is allocated by handle, locked for its address, found
 * again from an address, resized and freed. The tests share one table in the process, so the
 * fixture compares the number of live blocks before and after each test, and a test must free
 * whatever it allocates. Failures are provoked by hooks that are armed with a count and switched
 * off with 0. The last test uses the same table from several threads at once.
 */
#include "platform/kernel/globalmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace win16;

// Takes the number of live blocks before each test and expects it again afterwards, so blocks that
// were there earlier do not count as leaks. The hooks are cleared in TearDown because a test that
// stops at a failed ASSERT would leave them armed for the next.
class GlobalMem : public ::testing::Test {
 protected:
  void SetUp() override { live_ = win16::testing::LiveGlobalBlocks(); }
  void TearDown() override {
    win16::testing::FailGlobalAllocAt(0);
    win16::testing::FailGlobalLockAt(0);
    EXPECT_EQ(win16::testing::LiveGlobalBlocks(), live_) << "blocks leaked";
  }
  int live_ = 0;
};

TEST_F(GlobalMem, ZeroInitAndLockCounts) {
  HGLOBAL h = GlobalAlloc(GHND, 1000);
  ASSERT_NE(h, 0);
  EXPECT_EQ(GlobalSize(h), 1000u);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(GlobalLock(h), p) << "a second lock moved the block";
  EXPECT_EQ(win16::testing::GlobalLockCount(h), 2);
  EXPECT_NE(GlobalUnlock(h), 0) << "still locked once";
  EXPECT_EQ(GlobalUnlock(h), 0);
  EXPECT_EQ(GlobalUnlock(h), 0) << "unlock below zero";
  EXPECT_EQ(win16::testing::GlobalLockCount(h), 0);
  EXPECT_EQ(GlobalFree(h), 0);

  // Without ZEROINIT the bytes are not zero, so nobody can come to rely on it.
  HGLOBAL f = GlobalAlloc(GMEM_FIXED, 16);
  auto* q = static_cast<unsigned char*>(GlobalLock(f));
  int zeros = 0;
  for (int i = 0; i < 16; ++i) zeros += q[i] == 0;
  EXPECT_EQ(zeros, 0);
  GlobalUnlock(f);
  GlobalFree(f);
}

TEST_F(GlobalMem, BadHandlesAreRefused) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_EQ(GlobalFree(h), 0);
  // Zero, the handle just freed, the same with its low bit set, and a number not handed out here.
  // GlobalFree gives a refused handle back, so for 0 the answer looks the same as success.
  for (HGLOBAL bad : {HGLOBAL{0}, h, static_cast<HGLOBAL>(h | 1), HGLOBAL{0xFFFE}}) {
    EXPECT_EQ(GlobalLock(bad), nullptr) << bad;
    EXPECT_EQ(GlobalUnlock(bad), 0) << bad;
    EXPECT_EQ(GlobalSize(bad), 0u) << bad;
    EXPECT_EQ(GlobalFree(bad), bad) << "double free accepted: " << bad;
    EXPECT_EQ(GlobalReAlloc(bad, 8, 0), 0) << bad;
  }
}

TEST_F(GlobalMem, GlobalHandleFindsTheBlockOfAnyInnerAddress) {
  HGLOBAL a = GlobalAlloc(GHND, 40);
  HGLOBAL b = GlobalAlloc(GHND, 1);
  HGLOBAL z = GlobalAlloc(GHND, 0);
  auto* pa = static_cast<char*>(GlobalLock(a));
  auto* pb = static_cast<char*>(GlobalLock(b));
  auto* pz = static_cast<char*>(GlobalLock(z));
  ASSERT_NE(pz, nullptr) << "an empty block still has an address";
  EXPECT_EQ(GlobalHandle(pa), a);
  // Byte 39 is the last of the 40, so the search must cover the whole block and not just its
  // start.
  EXPECT_EQ(GlobalHandle(pa + 39), a);
  EXPECT_EQ(GlobalHandle(pb), b);
  EXPECT_EQ(GlobalHandle(pz), z);
  int outside = 0;
  EXPECT_EQ(GlobalHandle(&outside), 0);
  EXPECT_EQ(GlobalHandle(nullptr), 0);
  // One past the end belongs to no block unless another starts there.
  HGLOBAL past = GlobalHandle(pa + 40);
  EXPECT_NE(past, a);
  GlobalUnlock(a);
  GlobalFree(a);
  EXPECT_EQ(GlobalHandle(pa), 0) << "a freed block still answers";
  GlobalUnlock(b);
  GlobalFree(b);
  GlobalUnlock(z);
  GlobalFree(z);
}

TEST_F(GlobalMem, TheKthAllocationFails) {
  for (int k = 1; k <= 4; ++k) {
    win16::testing::FailGlobalAllocAt(k);
    std::vector<HGLOBAL> got;
    for (int i = 1; i <= 5; ++i) got.push_back(GlobalAlloc(GHND, 64));
    // For k = 3 the allocations 1 and 2 succeed, 3 gives 0, and 4 and 5 succeed again: the hook
    // counts from the moment it is set and fires once.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(got[i - 1] == 0, i == k) << "k=" << k << " i=" << i;
    for (HGLOBAL h : got) {
      if (h) GlobalFree(h);
    }
  }
  win16::testing::FailGlobalAllocAt(0);
  HGLOBAL h = GlobalAlloc(GHND, 64);
  EXPECT_NE(h, 0) << "the hook stayed on";
  GlobalFree(h);

  // The first lock works and the second gives null. The count must stay at 1, so that the single
  // unlock below balances it.
  win16::testing::FailGlobalLockAt(2);
  h = GlobalAlloc(GHND, 8);
  EXPECT_NE(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(win16::testing::GlobalLockCount(h), 1) << "a failed lock counted";
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST_F(GlobalMem, HandlesAreReusedButNotAtOnce) {
  HGLOBAL first = GlobalAlloc(GHND, 8);
  GlobalFree(first);
  HGLOBAL second = GlobalAlloc(GHND, 8);
  EXPECT_NE(second, first) << "a freed handle came straight back";
  GlobalFree(second);
  // Far more allocations than the table has room for, freed as they go: the
  // table recycles its slots instead of running out.
  std::set<HGLOBAL> seen;
  for (int i = 0; i < 100000; ++i) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    ASSERT_NE(h, 0) << i;
    seen.insert(h);
    ASSERT_EQ(GlobalFree(h), 0);
  }
  // 100000 allocations with fewer than 0x8000 = 32768 different handles: numbers must have come
  // back.
  EXPECT_LT(seen.size(), 0x8000u);
  // Many live at once, all distinct.
  std::vector<HGLOBAL> live;
  for (int i = 0; i < 5000; ++i) live.push_back(GlobalAlloc(GMEM_MOVEABLE, 4));
  // The set drops duplicates, so equal sizes mean that no two live blocks share a handle.
  EXPECT_EQ(std::set<HGLOBAL>(live.begin(), live.end()).size(), live.size());
  for (HGLOBAL h : live) GlobalFree(h);
}

TEST_F(GlobalMem, ReAllocKeepsTheHandleAndTheBytes) {
  HGLOBAL h = GlobalAlloc(GHND, 4);
  std::memcpy(GlobalLock(h), "abcd", 4);
  GlobalUnlock(h);
  ASSERT_EQ(GlobalReAlloc(h, 8, GMEM_ZEROINIT), h);
  EXPECT_EQ(GlobalSize(h), 8u);
  auto* p = static_cast<char*>(GlobalLock(h));
  EXPECT_EQ(std::memcmp(p, "abcd\0\0\0\0", 8), 0);
  // Locked, it may not move without leave.
  EXPECT_EQ(GlobalReAlloc(h, 4096, 0), 0);
  EXPECT_EQ(GlobalSize(h), 8u);
  // Shrinking needs no move, so it is allowed under the lock taken above. The next line locks a
  // second time to compare the address, hence the two unlocks.
  EXPECT_EQ(GlobalReAlloc(h, 2, 0), h);
  EXPECT_EQ(GlobalLock(h), p) << "a shrink in place moved";
  GlobalUnlock(h);
  GlobalUnlock(h);
  GlobalFree(h);
}

// The printer application's threads, the band sender and the picture
// workers use the table beside the driver: blocks made, filled, found by
// address, grown and freed on several threads at once stay each its own
// (ThreadSanitizer checks the table's lock).
TEST_F(GlobalMem, ThreadsShareTheTable) {
  constexpr int kThreads = 4, kRounds = 400;
  std::vector<std::thread> threads;
  // One counter for each thread, written by that thread alone and read after the join, so the
  // counters need no lock.
  std::vector<int> bad(kThreads, 0);
  for (int n = 0; n < kThreads; ++n) {
    threads.emplace_back([n, &bad] {
      std::vector<HGLOBAL> mine;
      for (int i = 0; i < kRounds; ++i) {
        // Each thread has its own range of marks: thread 2 uses 100 to 149, and the highest mark,
        // 3 * 50 + 49 = 199, still fits a byte. A byte written by another thread therefore shows.
        const unsigned char mark = static_cast<unsigned char>(n * 50 + i % 50);
        // Sizes run from 64 to 70, so the 64 marked bytes fit in each block.
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 64 + i % 7);
        if (!h) {
          ++bad[n];
          continue;
        }
        auto* p = static_cast<unsigned char*>(GlobalLock(h));
        std::memset(p, mark, 64);
        if (GlobalHandle(p + 10) != h) ++bad[n];
        GlobalUnlock(h);
        // The block is unlocked here and may move as it grows to 256 bytes, so its address is
        // fetched anew before the bytes are checked.
        if (i % 3 == 0 && GlobalReAlloc(h, 256, GMEM_MOVEABLE) != h) ++bad[n];
        p = static_cast<unsigned char*>(GlobalLock(h));
        for (int b = 0; b < 64; ++b)
          if (p[b] != mark) ++bad[n];
        GlobalUnlock(h);
        mine.push_back(h);
        // Up to eight blocks stay live from round to round, and the oldest goes first, so frees on
        // one thread fall between allocations on the others.
        if (mine.size() > 8) {
          if (GlobalFree(mine.front()) != 0) ++bad[n];
          mine.erase(mine.begin());
        }
      }
      for (HGLOBAL h : mine)
        if (GlobalFree(h) != 0) ++bad[n];
    });
  }
  for (std::thread& t : threads) t.join();
  for (int n = 0; n < kThreads; ++n) EXPECT_EQ(bad[n], 0) << "thread " << n;
}

}  // namespace
