#include "platform/gdi/spooler.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_home.h"

namespace {

using namespace win16;
namespace wt = win16::testing;
using lumeric::test::FileExists;
using lumeric::test::ReadFile;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;

std::string Entries(const std::string& dir) {
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names += e.path().filename().string() + " ";
  return names;
}

class Spooler : public ::testing::Test {
 protected:
  void TearDown() override {
    wt::FailSpoolerCallAt(0);
    EXPECT_EQ(wt::OpenJobCount(), 0) << "jobs left open";
  }
  TempHome home_;
  std::string out_ = home_.file("job.prn");
};

// Raster jobs run to many megabytes written a line at a time: the bytes must
// reach the file whole and in order however the writes fall on the spooler's
// own buffering, and a withdrawn job must leave nothing whatever was flushed.
TEST_F(Spooler, LargeJobsKeepEveryByteInOrder) {
  std::string expected;
  int16_t job = OpenJob(out_.c_str(), "Photo", 1);
  ASSERT_GT(job, 0);
  ASSERT_EQ(StartSpoolPage(job), 1);
  char line[4099];
  for (int i = 0; i < 400; ++i) {
    const uint16_t n = static_cast<uint16_t>(1 + (i * 977) % sizeof(line));
    for (uint16_t k = 0; k < n; ++k) line[k] = static_cast<char>(i * 31 + k);
    ASSERT_EQ(WriteSpool(job, line, n), n);
    expected.append(line, n);
  }
  ASSERT_GT(expected.size(), 3u * 256 * 1024);
  EXPECT_EQ(EndSpoolPage(job), 1);
  EXPECT_EQ(CloseJob(job), 1);
  EXPECT_EQ(ReadFile(out_), expected);

  job = OpenJob(home_.file("withdrawn.prn").c_str(), "Photo", 1);
  ASSERT_GT(job, 0);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(WriteSpool(job, line, sizeof(line)), int32_t(sizeof(line)));
  EXPECT_EQ(DeleteJob(job, 0), 1);
  EXPECT_EQ(Entries(home_.path()), "job.prn ");
}

TEST_F(Spooler, AFileJobAppearsWholeOnlyWhenClosed) {
  WriteFile(out_, "previous job");
  int16_t job = OpenJob(out_.c_str(), "Drawing", 9);
  ASSERT_GT(job, 0);
  EXPECT_EQ(StartSpoolPage(job), 1);
  EXPECT_EQ(WriteSpool(job, "page one", 8), 8);
  EXPECT_EQ(WriteSpool(job, "", 0), 0);
  EXPECT_EQ(EndSpoolPage(job), 1);
  EXPECT_EQ(StartSpoolPage(job), 1);
  EXPECT_EQ(WriteSpool(job, "|two", 4), 4);
  EXPECT_EQ(EndSpoolPage(job), 1);
  // Until the close, readers still see the old file, and the new bytes sit
  // in one hidden file beside it.
  EXPECT_EQ(ReadFile(out_), "previous job");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(home_.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(CloseJob(job), 1);
  EXPECT_EQ(ReadFile(out_), "page one|two");
  EXPECT_EQ(Entries(home_.path()), "job.prn ");

  wt::JobTrace t = wt::LastJob();
  EXPECT_EQ(t.title, "Drawing");
  EXPECT_EQ(t.end, wt::JobTrace::End::kClosed);
  EXPECT_EQ(t.bytes, 12u);
  ASSERT_EQ(t.pages.size(), 2u);
  EXPECT_EQ(t.pages[0], (std::pair<uint64_t, uint64_t>{0, 8}));
  EXPECT_EQ(t.pages[1], (std::pair<uint64_t, uint64_t>{8, 4}));
  EXPECT_FALSE(t.straight_through);
  // The handle is dead once closed.
  EXPECT_LT(WriteSpool(job, "x", 1), 0);
  EXPECT_LT(CloseJob(job), 0);
}

TEST_F(Spooler, ADeletedJobLeavesNothingBehind) {
  int16_t job = OpenJob(out_.c_str(), "t", 1);
  ASSERT_GT(job, 0);
  StartSpoolPage(job);
  WriteSpool(job, "partial", 7);
  EXPECT_EQ(DeleteJob(job, 0), 1);
  EXPECT_EQ(Entries(home_.path()), "");
  EXPECT_EQ(wt::LastJob().end, wt::JobTrace::End::kDeleted);

  // A withdrawn job does not touch an older file of the same name either.
  WriteFile(out_, "older");
  job = OpenJob(out_.c_str(), "t", 1);
  WriteSpool(job, "new", 3);
  DeleteJob(job, 0);
  EXPECT_EQ(ReadFile(out_), "older");
  EXPECT_EQ(Entries(home_.path()), "job.prn ");
}

TEST_F(Spooler, UnusableTargetsAreNegativeErrors) {
  const std::string dir_path = home_.path() + "/adir";
  std::filesystem::create_directory(dir_path);
  const char* targets[] = {"", "/no/such/dir/job.prn", dir_path.c_str()};
  for (const char* t : targets) EXPECT_LT(OpenJob(t, "x", 1), 0) << t;
  EXPECT_LT(OpenJob(nullptr, "x", 1), 0);
  if (geteuid() != 0) {
    ASSERT_EQ(::chmod(dir_path.c_str(), 0555), 0);
    EXPECT_LT(OpenJob((dir_path + "/job.prn").c_str(), "x", 1), 0);
    ::chmod(dir_path.c_str(), 0755);
    WriteFile(out_, "kept");
    ASSERT_EQ(::chmod(out_.c_str(), 0444), 0);
    EXPECT_LT(OpenJob(out_.c_str(), "x", 1), 0) << "a read-only job file would be replaced";
    EXPECT_EQ(ReadFile(out_), "kept");
  }
  // Calls on handles that never were.
  for (int16_t bad : {int16_t{0}, int16_t{-1}, int16_t{12345}}) {
    EXPECT_LT(StartSpoolPage(bad), 0);
    EXPECT_LT(EndSpoolPage(bad), 0);
    EXPECT_LT(WriteSpool(bad, "x", 1), 0);
    EXPECT_LT(CloseJob(bad), 0);
    EXPECT_LT(DeleteJob(bad, 0), 0);
  }
  int16_t job = OpenJob(out_.c_str(), nullptr, 0);
  ASSERT_GT(job, 0);
  EXPECT_LT(WriteSpool(job, nullptr, 5), 0);
  DeleteJob(job, 0);
}

TEST_F(Spooler, ACharacterDeviceIsWrittenStraightThrough) {
  int16_t job = OpenJob("/dev/null", "t", 1);
  ASSERT_GT(job, 0);
  EXPECT_EQ(StartSpoolPage(job), 1);
  char block[4096] = {};
  EXPECT_EQ(WriteSpool(job, block, sizeof block), 4096);
  EXPECT_EQ(EndSpoolPage(job), 1);
  EXPECT_EQ(CloseJob(job), 1);
  EXPECT_TRUE(wt::LastJob().straight_through);
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null was replaced";

  // A full device reports out of disk: when the page ends, and as soon as
  // a block is due within a page.
  if (FileExists("/dev/full")) {
    job = OpenJob("/dev/full", "t", 1);
    ASSERT_GT(job, 0);
    EXPECT_EQ(StartSpoolPage(job), 1);
    EXPECT_EQ(WriteSpool(job, block, 10), 10);
    EXPECT_EQ(EndSpoolPage(job), SP_OUTOFDISK);
    DeleteJob(job, 0);
    job = OpenJob("/dev/full", "t", 1);
    ASSERT_GT(job, 0);
    int16_t r = 0;
    for (int k = 0; k < 64 && r >= 0; ++k) r = static_cast<int16_t>(WriteSpool(job, block, sizeof block));
    EXPECT_EQ(r, SP_OUTOFDISK);
    DeleteJob(job, 0);
  }
}

TEST_F(Spooler, APipeWithoutAReaderFailsAndNeverHangs) {
  const std::string fifo = home_.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nobody reading: a failure, not a wait for a reader that never comes.
  EXPECT_LT(OpenJob(fifo.c_str(), "t", 1), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int16_t job = OpenJob(fifo.c_str(), "t", 1);
  ASSERT_GT(job, 0);
  EXPECT_EQ(StartSpoolPage(job), 1);
  EXPECT_EQ(WriteSpool(job, "ok", 2), 2);
  EXPECT_EQ(EndSpoolPage(job), 1);  // the page reaches the reader when it ends
  char got[8] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 2);
  EXPECT_EQ(std::string(got, 2), "ok");
  ::close(reader);
  EXPECT_EQ(StartSpoolPage(job), 1);
  EXPECT_EQ(WriteSpool(job, "lost", 4), 4);
  EXPECT_LT(EndSpoolPage(job), 0);  // and the process is still here
  DeleteJob(job, 0);
}

// For a small job, every one of its six calls in turn is made to fail.
TEST_F(Spooler, TheKthCallFails) {
  for (int k = 1; k <= 7; ++k) {
    wt::FailSpoolerCallAt(k);
    int results[7];
    int16_t job = OpenJob(out_.c_str(), "t", 1);
    results[0] = job;
    int16_t h = job > 0 ? job : 0;
    results[1] = StartSpoolPage(h);
    results[2] = WriteSpool(h, "abc", 3);
    results[3] = EndSpoolPage(h);
    results[4] = StartSpoolPage(h);
    results[5] = EndSpoolPage(h);
    results[6] = CloseJob(h);
    for (int i = 0; i < 7; ++i) {
      if (i == k - 1) {
        EXPECT_EQ(results[i], -1) << "k=" << k << " call " << i;
      } else if (k == 1) {
        EXPECT_LT(results[i], 0) << "no job was opened";
      } else {
        EXPECT_GT(results[i], 0) << "k=" << k << " call " << i;
      }
    }
    // A failed open or close leaves no file; otherwise the job is closed
    // with what reached it.
    if (k == 1 || k == 7) {
      EXPECT_FALSE(FileExists(out_)) << k;
    } else {
      EXPECT_EQ(ReadFile(out_), k == 3 ? "" : "abc") << k;
    }
    std::filesystem::remove(out_);
    EXPECT_EQ(Entries(home_.path()), "") << k;
  }
  wt::FailSpoolerCallAt(2);
  int16_t job = OpenJob(out_.c_str(), "t", 1);
  EXPECT_EQ(DeleteJob(job, 0), -1);
  EXPECT_EQ(wt::OpenJobCount(), 0) << "a failed delete kept the job";
  EXPECT_EQ(Entries(home_.path()), "");
}

TEST_F(Spooler, AJobStillOpenWhenTheProgramEndsLeavesNothing) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int16_t job = OpenJob(out_.c_str(), "t", 1);
    WriteSpool(job, "half a job", 10);
    std::exit(job > 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Entries(home_.path()), "");
}

TEST_F(Spooler, HandlesAreNotReusedAtOnce) {
  int16_t a = OpenJob(out_.c_str(), "a", 1);
  int16_t b = OpenJob(home_.file("b.prn").c_str(), "b", 1);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_NE(a, b);
  DeleteJob(a, 0);
  int16_t c = OpenJob(out_.c_str(), "c", 1);
  EXPECT_NE(c, a);
  WriteSpool(b, "b", 1);
  WriteSpool(c, "c", 1);
  CloseJob(b);
  CloseJob(c);
  EXPECT_EQ(ReadFile(home_.file("b.prn")), "b");
  EXPECT_EQ(ReadFile(out_), "c");
}

}  // namespace

namespace {

TEST_F(Spooler, AFailureNamesTheFileAndTheSystemsReason) {
  const std::string dir_path = home_.file("adir");
  std::filesystem::create_directory(dir_path);
  struct Case {
    std::string target;
    int error;
  } cases[] = {
      {"/no/such/dir/job.prn", ENOENT},
      {dir_path, EISDIR},
  };
  for (const Case& c : cases) {
    EXPECT_LT(OpenJob(c.target.c_str(), "x", 1), 0) << c.target;
    const SpoolFailure f = LastSpoolFailure();
    EXPECT_EQ(f.error, c.error) << c.target;
    EXPECT_EQ(f.path, c.target);
    EXPECT_EQ(f.action, "open");
  }
  // A full device: the write's own reason, kept after the job is withdrawn.
  int16_t job = OpenJob("/dev/full", "t", 1);
  ASSERT_GT(job, 0);
  EXPECT_EQ(LastSpoolFailure().error, 0) << "cleared as a job opens";
  StartSpoolPage(job);
  WriteSpool(job, "x", 1);
  EXPECT_EQ(EndSpoolPage(job), SP_OUTOFDISK);
  DeleteJob(job, 0);
  EXPECT_EQ(LastSpoolFailure().error, ENOSPC);
  EXPECT_EQ(LastSpoolFailure().action, "write");
}

TEST_F(Spooler, AnOwnDescriptorIsWrittenWhereItStands) {
  // A file the caller opened for appending keeps what it held: the job is
  // added to it, not put in its place.
  WriteFile(out_, "before|");
  int fd = ::open(out_.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  const std::string port = "/dev/fd/" + std::to_string(fd);
  int16_t job = OpenJob(port.c_str(), "t", 1);
  ASSERT_GT(job, 0);
  StartSpoolPage(job);
  EXPECT_EQ(WriteSpool(job, "job", 3), 3);
  EndSpoolPage(job);
  EXPECT_EQ(CloseJob(job), 1);
  EXPECT_TRUE(wt::LastJob().straight_through);
  EXPECT_EQ(ReadFile(out_), "before|job");
  EXPECT_EQ(::write(fd, "|after", 6), 6) << "the caller's descriptor stays open";
  ::close(fd);
  EXPECT_EQ(Entries(home_.path()), "job.prn ");
}

TEST_F(Spooler, LeftoversOfDeadJobsGoWhenTheTargetIsPrintedAgain) {
  // What a killed job left (unlocked, with bytes), what a live job holds
  // (locked), a user's file of a similar name, and another target's leftover.
  const std::string dead = home_.file(".job.prn.tmpab12cd"), live = home_.file(".job.prn.tmpzz0011");
  const std::string mine = home_.file(".job.prn.tmp-notes"), other = home_.file(".other.prn.tmpab12cd");
  for (const std::string& f : {dead, live, mine, other}) WriteFile(f, "partial job");
  int held = ::open(live.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  int16_t job = OpenJob(out_.c_str(), "t", 1);
  ASSERT_GT(job, 0);
  EXPECT_FALSE(FileExists(dead));
  EXPECT_TRUE(FileExists(live));
  EXPECT_TRUE(FileExists(mine));
  EXPECT_TRUE(FileExists(other));
  // This job's own temporary is locked: a second job for the target keeps it.
  int16_t second = OpenJob(out_.c_str(), "t", 1);
  ASSERT_GT(second, 0);
  StartSpoolPage(job);
  WriteSpool(job, "one", 3);
  EndSpoolPage(job);
  EXPECT_EQ(CloseJob(job), 1);
  EXPECT_EQ(ReadFile(out_), "one");
  DeleteJob(second, 0);
  ::close(held);
}

TEST_F(Spooler, OpenJobsTemporariesAreRemovedForASignal) {
  int16_t job = OpenJob(out_.c_str(), "t", 1);
  ASSERT_GT(job, 0);
  StartSpoolPage(job);
  WriteSpool(job, "part", 4);
  EXPECT_NE(Entries(home_.path()).find(".job.prn.tmp"), std::string::npos);
  RemoveOpenJobTemporaries();
  EXPECT_EQ(Entries(home_.path()), "");
  DeleteJob(job, 0);
  // A job closed since is not touched.
  job = OpenJob(out_.c_str(), "t", 1);
  ASSERT_GT(job, 0);
  EXPECT_EQ(CloseJob(job), 1);
  RemoveOpenJobTemporaries();
  EXPECT_TRUE(FileExists(out_));
}

}  // namespace
