// The spool channel: no job means no spooler call at all, and the first
// failing call withdraws the job for good.
#include <gtest/gtest.h>

#include <string>

#include "driver/pdevice.h"
#include "driver/spool.h"
#include "platform/gdi/spooler.h"
#include "support/device_fixture.h"
#include "support/job_capture.h"
#include "support/temp_home.h"

namespace lumeric {
namespace {

using test::DeviceFixture;
using test::JobCapture;

// True when the spooler was not called since the failure was armed: the
// armed failure is still waiting and hits this probe's OpenJob.
bool NoCallSinceArmed() {
  test::TempHome probe;
  const int16_t job = win16::OpenJob(probe.file("probe").c_str(), "probe", 0);
  win16::testing::FailSpoolerCallAt(0);
  if (job > 0) win16::DeleteJob(job, 0);
  return job < 0;
}

TEST(SpoolChannel, WithoutJobNothingReachesTheSpooler) {
  DeviceFixture f;
  win16::testing::FailSpoolerCallAt(1);
  EXPECT_EQ(SpoolStartPage(f.dev()), 0);
  EXPECT_EQ(SpoolEndPage(f.dev()), 0);
  EXPECT_EQ(SpoolWrite(f.dev(), "abc", 3), 0);
  EXPECT_EQ(ErrorAbort(f.dev(), -1), 0);
  EXPECT_TRUE(NoCallSinceArmed());
}

TEST(SpoolChannel, FirstFailureDeletesTheJobAndLaterCallsAnswer0) {
  const struct {
    const char* what;
    int16_t (*call)(PDEVICE*);
  } cases[] = {
      {"write", [](PDEVICE* d) { return SpoolWrite(d, "abc", 3); }},
      {"start page", [](PDEVICE* d) { return SpoolStartPage(d); }},
      {"end page", [](PDEVICE* d) { return SpoolEndPage(d); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture f;
    JobCapture job(f.dev());
    ASSERT_EQ(SpoolWrite(f.dev(), "kept?", 5), 1);
    win16::testing::FailSpoolerCallAt(1);
    EXPECT_EQ(c.call(f.dev()), 0);
    EXPECT_EQ(f->hJob, 0);
    EXPECT_EQ(win16::testing::LastJob().end, win16::testing::JobTrace::End::kDeleted);
    EXPECT_EQ(win16::testing::OpenJobCount(), 0);
    win16::testing::FailSpoolerCallAt(1);
    EXPECT_EQ(SpoolWrite(f.dev(), "abc", 3), 0);
    EXPECT_EQ(SpoolStartPage(f.dev()), 0);
    EXPECT_TRUE(NoCallSinceArmed());
    EXPECT_FALSE(test::FileExists(job.path()));
  }
}

TEST(SpoolChannel, EmptyAndShortWritesAreSuccess) {
  DeviceFixture f;
  JobCapture job(f.dev());
  EXPECT_EQ(SpoolWrite(f.dev(), nullptr, 0), 1);
  EXPECT_EQ(SpoolWrite(f.dev(), "ab", 2), 1);
  EXPECT_EQ(SpoolEndPage(f.dev()), 1);
  EXPECT_EQ(SpoolStartPage(f.dev()), 1);
  EXPECT_EQ(job.Finish(), "ab");
}

}  // namespace
}  // namespace lumeric
