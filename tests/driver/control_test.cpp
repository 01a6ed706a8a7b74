// Control's answers to the escapes that need no job, its refusal of anything
// that is not a device block, and the job name rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/control.h"
#include "driver/pdevice.h"
#include "platform/kernel/task.h"
#include "platform/win16/ddi.h"
#include "support/device_fixture.h"
#include "support/temp_home.h"

namespace lumeric {
namespace {

using test::DeviceFixture;
using test::DeviceOptions;

// Sends escapes to CONTROL and checks the answer, the output record and the device fields they
// touch, then runs MakeJobName over job titles. The wrapper casts const away from the input so
// that tests can pass literals and const records. Tests that need a job open it with STARTDOC,
// with output going to a file under a temporary home; the others work on a device without one.
int32_t Escape(void* dev, int16_t esc, const void* in = nullptr, void* out = nullptr) {
  return CONTROL(dev, esc, const_cast<void*>(in), out);
}

TEST(Control, QueryEscSupport) {
  DeviceFixture f;
  const struct {
    int16_t asked;
    int32_t answer;
  } cases[] = {
      {1, 1}, {2, 1}, {3, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1},
      {19, 1}, {20, 1}, {24, 1}, {26, 1}, {27, 1}, {3073, 1},
      // answered, but not listed
      {30, 0},
      {0, 0}, {4, 0}, {5, 0}, {6, 0}, {15, 0}, {25, 0}, {28, 0}, {3072, 0}, {-1, 0}, {32767, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Escape(f.dev(), win16::QUERYESCSUPPORT, &c.asked), c.answer) << c.asked;
  // With no input there is no escape number to look up, and the answer is 0 as for an unsupported
  // one.
  EXPECT_EQ(Escape(f.dev(), win16::QUERYESCSUPPORT, nullptr), 0);
}

TEST(Control, PointAnswers) {
  DeviceFixture f;
  const struct {
    int16_t esc;
    win16::POINT expected;
  } cases[] = {
      {win16::GETPHYSPAGESIZE, {4250, 2750}},
      {win16::GETPRINTINGOFFSET, {0, 0}},
      {win16::GETSCALINGFACTOR, {0, 0}},
      {win16::GETVECTORPENSIZE, {1, 1}},
      {win16::GETVECTORBRUSHSIZE, {1, 1}},
  };
  for (const auto& c : cases) {
    // Starting from -7 shows that the zero offsets and scaling factors were really written and not
    // left over.
    win16::POINT pt{-7, -7};
    EXPECT_EQ(Escape(f.dev(), c.esc, nullptr, &pt), 1) << c.esc;
    EXPECT_EQ(pt.x, c.expected.x) << c.esc;
    EXPECT_EQ(pt.y, c.expected.y) << c.esc;
    EXPECT_EQ(Escape(f.dev(), c.esc, nullptr, nullptr), 1) << "no output record: nothing to fill";
  }
}

TEST(Control, GetTechnology) {
  DeviceFixture f;
  // Without a buffer the answer is the size, 4: three letters and the terminator. With a buffer it
  // is 1.
  EXPECT_EQ(Escape(f.dev(), win16::GETTECHNOLOGY, nullptr, nullptr), 4);
  char buf[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(Escape(f.dev(), win16::GETTECHNOLOGY, nullptr, buf), 1);
  // The explicit length of 6 keeps the comparison going past the embedded zero, so the two x bytes
  // behind it are checked too.
  EXPECT_EQ(std::string(buf, 6), std::string("RVL\0xx", 6)) << "exactly four bytes are written";
}

TEST(Control, GetSetPrintOrient) {
  const struct {
    bool landscape;
    bool haveInput;
    int16_t asked;
    // The answer is 2 for landscape and 1 for portrait when there is no input or when the input
    // asks for the current orientation; otherwise it is -1. An input of 0 is not a query: it is
    // refused like a mismatch.
    int32_t answer;
  } cases[] = {
      {true, false, 0, 2}, {true, true, 2, 2}, {true, true, 1, -1}, {true, true, 0, -1},
      {false, false, 0, 1}, {false, true, 1, 1}, {false, true, 2, -1},
  };
  for (const auto& c : cases) {
    DeviceOptions o;
    o.landscape = c.landscape;
    DeviceFixture f(o);
    const int16_t in[2] = {c.asked, 0};
    EXPECT_EQ(Escape(f.dev(), win16::GETSETPRINTORIENT, c.haveInput ? in : nullptr), c.answer)
        << c.landscape << " " << c.asked;
    EXPECT_EQ(f->fLandscape, c.landscape) << "the orientation never changes here";
  }
}

TEST(Control, SimpleEscapes) {
  DeviceFixture f;
  // Cleared first so that the 1 checked below can only come from the escape.
  f->fNewFrame = 0;
  EXPECT_EQ(Escape(f.dev(), win16::NEWFRAME), 1);
  EXPECT_EQ(f->fNewFrame, 1);
  EXPECT_EQ(Escape(f.dev(), win16::DRAFTMODE), 1);
  // The input is read as a 16-bit word and kept in hDC.
  const int16_t hdc = 0x1234;
  EXPECT_EQ(Escape(f.dev(), win16::SETABORTPROC, &hdc), 1);
  EXPECT_EQ(f->hDC, 0x1234);
  // A filled pattern shows that the refused query leaves the caller's output record alone.
  int32_t untouched = 0x55555555;
  EXPECT_EQ(Escape(f.dev(), win16::QUERYDIBSUPPORT, nullptr, &untouched), 0);
  EXPECT_EQ(untouched, 0x55555555);
  // Numbers next to supported ones, such as 15 and 3072, and the negative extreme must fall
  // through to 0.
  for (int16_t esc : {0, 4, 5, 6, 15, 16, 21, 25, 28, 29, 31, 100, 256, 3072, 3074, -1, -32768})
    EXPECT_EQ(Escape(f.dev(), esc), 0) << esc;
}

TEST(Control, EndDocWithoutJobAnswers0) {
  DeviceFixture f;
  EXPECT_EQ(Escape(f.dev(), win16::ENDDOC), 0);
  EXPECT_EQ(f->hJob, 0);
}

TEST(Control, AnythingButADeviceBlockAnswers0AndIsLeftAlone) {
  const int16_t escapes[] = {win16::NEWFRAME, win16::ABORTDOC, win16::NEXTBAND, win16::QUERYESCSUPPORT,
                             win16::SETABORTPROC, win16::STARTDOC, win16::ENDDOC, win16::GETPHYSPAGESIZE,
                             win16::PASSTHROUGH, win16::GETTECHNOLOGY, win16::BANDINFO,
                             win16::GETSETPRINTORIENT, 999};
  // A GDI memory bitmap (first word 0) and a DIB engine surface ("PR").
  std::vector<uint8_t> bitmap(64, 0), surface(64, 0xAB);
  surface[0] = 'P';
  surface[1] = 'R';
  // Snapshots are taken before the loop, so a change made by one of the escapes shows up at the
  // end.
  const std::vector<uint8_t> bitmap0 = bitmap, surface0 = surface;
  const int16_t word = 8;
  char out[16] = {};
  for (int16_t esc : escapes) {
    EXPECT_EQ(Escape(nullptr, esc, &word, out), 0) << esc;
    EXPECT_EQ(Escape(bitmap.data(), esc, &word, out), 0) << esc;
    EXPECT_EQ(Escape(surface.data(), esc, &word, out), 0) << esc;
  }
  EXPECT_EQ(bitmap, bitmap0);
  EXPECT_EQ(surface, surface0);
  EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '\0'));
}

TEST(Control, DataSegmentPinnedOnlyForTheCall) {
  test::TempHome home;
  const std::string out = home.file("lock.job");
  win16::DOCINFO info{sizeof(win16::DOCINFO), "d", out.c_str()};
  DeviceFixture f;
  const int16_t word = 1;
  win16::POINT pt{};
  char tech[4];
  win16::RECT band{};
  // The rows run in order on one device, and the order matters. The first STARTDOC opens a job and
  // the second meets it open; ENDDOC then closes it and its repeat finds none. The third STARTDOC
  // opens a job again for ABORTDOC, whose repeat also finds none. This takes both the accepted and
  // the refused path of the job escapes through the lock check.
  const struct {
    int16_t esc;
    const void* in;
    void* out;
  } calls[] = {
      {win16::STARTDOC, "Title", &info}, {win16::STARTDOC, "Again", &info},  // refused: a job is open
      {win16::QUERYESCSUPPORT, &word, nullptr}, {win16::SETABORTPROC, &word, nullptr},
      {win16::NEWFRAME, nullptr, nullptr}, {win16::NEXTBAND, nullptr, &band},
      {win16::BANDINFO, nullptr, nullptr}, {win16::GETPHYSPAGESIZE, nullptr, &pt},
      {win16::GETTECHNOLOGY, nullptr, tech}, {win16::GETTECHNOLOGY, nullptr, nullptr},
      {win16::PASSTHROUGH, "x", nullptr}, {win16::GETSETPRINTORIENT, &word, nullptr},
      {win16::QUERYDIBSUPPORT, nullptr, nullptr}, {777, nullptr, nullptr},
      {win16::ENDDOC, nullptr, nullptr}, {win16::ENDDOC, nullptr, nullptr},
      {win16::STARTDOC, "Third", &info}, {win16::ABORTDOC, nullptr, nullptr},
      {win16::ABORTDOC, nullptr, nullptr},
  };
  // Taken after the fixture is built, so locks held by its setup do not count against the calls.
  const int depth = win16::testing::SegmentLockDepth();
  for (const auto& c : calls) {
    Escape(f.dev(), c.esc, c.in, c.out);
    EXPECT_EQ(win16::testing::SegmentLockDepth(), depth) << c.esc;
    // The null device takes the early refusal path, which must leave the lock count balanced as
    // well.
    Escape(nullptr, c.esc, c.in, c.out);
    EXPECT_EQ(win16::testing::SegmentLockDepth(), depth) << "refused " << c.esc;
  }
}

// With a dot, the name starts after the last backslash or space before it and ends at a space
// after it: "Report - C:\WORK\PLAN.DOC" gives "PLAN.DOC". Without a dot, the text is cut at its
// first space unless that is at position 0, so "A B" gives "A" and " lead" stays whole. Each tilde
// becomes an underscore.
TEST(JobName, TitlesBecomeFileNames) {
  const struct {
    const char* title;
    const char* name;
  } cases[] = {
      {"Report - C:\\WORK\\PLAN.DOC", "PLAN.DOC"},
      {"Program - C:\\DIR\\NAME.EXT", "NAME.EXT"},
      {"Doc~1", "Doc_1"},
      {"Untitled", "Untitled"},
      {"A B", "A"},
      {"My Drawing", "My"},
      {"", ""},
      {"CorelDRAW! - /home/me/logo.cdr", "logo.cdr"},
      {"a.b c", "a.b"},              // the name ends at the space after the dot
      {"C:\\X Y.TXT", "Y.TXT"},      // a space before the dot separates like a backslash
      {"x.y.z", "x.y.z"},
      {"dir\\file", "dir\\file"},    // no dot: nothing is cut at a separator
      {" lead", " lead"},            // a space at 0 counts as none
      {"~~~", "___"},
  };
  for (const auto& c : cases) {
    DeviceFixture f;
    // The title goes straight into the field, so the naming rule is tested without opening a job.
    std::strncpy(f->szJobName, c.title, 63);
    MakeJobName(f.dev());
    EXPECT_STREQ(f->szJobName, c.name) << c.title;
  }
}

TEST(JobName, LongTitlesAreCutTo63) {
  DeviceFixture f;
  test::TempHome home;
  const std::string out = home.file("long.job");
  win16::DOCINFO info{sizeof(win16::DOCINFO), "d", out.c_str()};
  const std::string title(100, 'Q');
  // STARTDOC has to succeed, because the name is read from the device it fills; the job is aborted
  // once the name is checked.
  ASSERT_GT(Escape(f.dev(), win16::STARTDOC, title.c_str(), &info), 0);
  EXPECT_EQ(std::string(f->szJobName), std::string(63, 'Q'));
  Escape(f.dev(), win16::ABORTDOC);

  // With a dot far in, the cut keeps the 63 characters from the last separator.
  DeviceFixture g;
  // The parts add up to exactly 63 characters: 40 + 1 + 18 + 4. strncpy then writes no terminator,
  // so the end of the string rests on the zero already in the new device's field. The name left
  // after the backslash is 22 characters long.
  std::strncpy(g->szJobName, (std::string(40, 'a') + "\\" + std::string(18, 'b') + ".ext").c_str(), 63);
  MakeJobName(g.dev());
  EXPECT_EQ(std::string(g->szJobName), std::string(18, 'b') + ".ext");
}

}  // namespace
}  // namespace lumeric
