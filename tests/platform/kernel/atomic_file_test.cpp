// Large files through AtomicFile: they are synced in the background as they
// grow, and whatever becomes of the file (committed, discarded, moved) the
// bytes and the target come out as without that.
#include "platform/kernel/atomic_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_home.h"

namespace win16 {
namespace {

// Bytes that differ from block to block, so that a lost or doubled block shows.
std::string Block(int k) {
  std::string b(256 * 1024, '\0');
  for (size_t i = 0; i < b.size(); i += 4096) b[i] = static_cast<char>(k * 7 + static_cast<int>(i >> 12));
  return b;
}

size_t TempFilesIn(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().find(".tmp") != std::string::npos) ++n;
  return n;
}

enum class End { kCommit, kCommitDurable, kDiscard, kMoveThenCommit };

TEST(AtomicFile, LargeFilesEndAsTheyWouldWithoutBackgroundSyncs) {
  struct Case {
    const char* name;
    End end;
    int blocks;  // of 256 KB: 9 MB passes several background syncs, 2.25 MB one
  };
  const Case cases[] = {
      {"durable commit", End::kCommitDurable, 36},
      {"plain commit", End::kCommit, 36},
      {"discard with a sync under way", End::kDiscard, 9},
      {"moved, then committed", End::kMoveThenCommit, 36},
  };
  lumeric::test::TempHome home;
  for (const Case& c : cases) {
    const std::string target = home.file("job.prn");
    lumeric::test::WriteFile(target, "old job");
    std::string expected;
    AtomicFile f;
    ASSERT_EQ(f.Open(target), 0) << c.name;
    AtomicFile moved;
    for (int k = 0; k < c.blocks; ++k) {
      const std::string b = Block(k);
      AtomicFile& into = (c.end == End::kMoveThenCommit && k >= c.blocks / 2) ? moved : f;
      if (c.end == End::kMoveThenCommit && k == c.blocks / 2) moved = std::move(f);
      ASSERT_EQ(into.Write(b.data(), b.size()), 0) << c.name << " block " << k;
      expected += b;
    }
    switch (c.end) {
      case End::kCommit: ASSERT_EQ(f.Commit(false), 0) << c.name; break;
      case End::kCommitDurable: ASSERT_EQ(f.Commit(true), 0) << c.name; break;
      case End::kDiscard: f.Discard(); break;
      case End::kMoveThenCommit:
        EXPECT_FALSE(f.is_open()) << c.name;
        ASSERT_EQ(moved.Commit(true), 0) << c.name;
        break;
    }
    const std::string got = lumeric::test::ReadFile(target);
    if (c.end == End::kDiscard) {
      EXPECT_EQ(got, "old job") << c.name;
    } else {
      EXPECT_EQ(got.size(), expected.size()) << c.name;
      EXPECT_TRUE(got == expected) << c.name << ": the bytes differ";
    }
    EXPECT_EQ(TempFilesIn(home.path()), 0u) << c.name << ": a temporary file was left";
  }
}

TEST(AtomicFile, TwoFilesUnderWayToOneTargetEachHaveTheirOwnTemporary) {
  // Two jobs printed to the same file at once: neither open fails, neither
  // writes into the other's bytes, and the last to commit stands.
  lumeric::test::TempHome home;
  const std::string target = home.file("same.prn");
  AtomicFile a, b;
  ASSERT_EQ(a.Open(target), 0);
  ASSERT_EQ(b.Open(target), 0);
  EXPECT_NE(a.temp_path(), b.temp_path());
  ASSERT_EQ(a.Write("first", 5), 0);
  ASSERT_EQ(b.Write("second", 6), 0);
  ASSERT_EQ(a.Commit(), 0);
  ASSERT_EQ(b.Commit(), 0);
  std::string got(16, '\0');
  const int fd = ::open(target.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  got.resize(static_cast<size_t>(::read(fd, got.data(), got.size())));
  ::close(fd);
  EXPECT_EQ(got, "second");
  EXPECT_EQ(TempFilesIn(home.path()), 0u);
}

TEST(AtomicFile, DiscardedFileLetsGoOfItsDescriptorOnce) {
  // The descriptor number is free for the next file opened; whatever the
  // discarded file does later must not close that one.
  lumeric::test::TempHome home;
  int other = -1;
  {
    AtomicFile f;
    ASSERT_EQ(f.Open(home.file("a.prn")), 0);
    f.Discard();
    EXPECT_FALSE(f.is_open());
    other = ::open(home.file("other").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(other, 0);
  }
  EXPECT_NE(::fcntl(other, F_GETFD), -1) << "the next file's descriptor was closed";
  ::close(other);
}

}  // namespace
}  // namespace win16
