// The command buffer: its 255-byte limit, the decimal form, and what a send
// of an overflowed command does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/cmdbuf.h"
#include "driver/pdevice.h"
#include "support/device_fixture.h"
#include "support/job_capture.h"

namespace lumeric {
namespace {

using test::DeviceFixture;
using test::JobCapture;

// Fills a device's command buffer through the append calls, then compares the held bytes, their
// count and the overflow flag with the expected state around the 255-byte limit. A command begins
// with CmdReset, grows by appends and leaves through CmdSend, which refuses it once an append has
// overflowed. Contents are read by cbCmd, not up to a terminator, so a zero byte would count as
// content.
std::string Held(PDEVICE* dev) { return std::string(reinterpret_cast<char*>(dev->abCmd), dev->cbCmd); }

// ASSERT_ needs a function that returns void, and a failure in here ends this helper only, not the
// test that called it.
void FillTo(PDEVICE* dev, int n) {
  CmdReset(dev);
  for (int i = 0; i < n; ++i) CmdAddByte(dev, 'x');
  ASSERT_EQ(dev->cbCmd, n);
  ASSERT_EQ(dev->fCmdOverflow, 0);
}

struct LimitCase {
  const char* what;
  int held;            // bytes already in the buffer
  void (*append)(PDEVICE*);
  // Read only for rows that fit; a refused append must leave the count at held.
  int added;           // bytes the append would add
  bool fits;
};

// Rows sit on both sides of the limit: a word at 253 ends at 255 and fits, at 254 it would end at
// 256. Numbers stop earlier: a single digit is refused at 250, where the longest form, the six
// characters of -32768, would reach 256.
const LimitCase kLimits[] = {
    {"byte at 254", 254, [](PDEVICE* d) { CmdAddByte(d, 'y'); }, 1, true},
    {"byte at 255", 255, [](PDEVICE* d) { CmdAddByte(d, 'y'); }, 1, false},
    {"word at 253", 253, [](PDEVICE* d) { CmdAddWord(d, 0x4142); }, 2, true},
    {"word at 254", 254, [](PDEVICE* d) { CmdAddWord(d, 0x4142); }, 2, false},
    {"number at 249", 249, [](PDEVICE* d) { CmdAddNumber(d, 7); }, 1, true},
    {"one digit at 250", 250, [](PDEVICE* d) { CmdAddNumber(d, 7); }, 1, false},
    {"text 5 at 250", 250, [](PDEVICE* d) { CmdAddText(d, "abcde"); }, 5, true},
    {"text 6 at 250", 250, [](PDEVICE* d) { CmdAddText(d, "abcdef"); }, 6, false},
    {"bytes 5 at 250", 250, [](PDEVICE* d) { CmdAddBytes(d, "abcde", 5); }, 5, true},
    {"bytes 6 at 250", 250, [](PDEVICE* d) { CmdAddBytes(d, "abcdef", 6); }, 6, false},
};

TEST(CommandBuffer, AppendsStopBelow256Bytes) {
  for (const LimitCase& c : kLimits) {
    SCOPED_TRACE(c.what);
    DeviceFixture f;
    FillTo(f.dev(), c.held);
    c.append(f.dev());
    if (c.fits) {
      EXPECT_EQ(f->cbCmd, c.held + c.added);
      EXPECT_EQ(f->fCmdOverflow, 0);
    } else {
      EXPECT_EQ(f->cbCmd, c.held) << "an append that does not fit writes nothing";
      EXPECT_EQ(f->fCmdOverflow, 1);
    }
  }
}

TEST(CommandBuffer, TextOf255FitsAnEmptyBufferAnd256DoesNot) {
  DeviceFixture f;
  const std::string t255(255, 'a'), t256(256, 'b');
  CmdReset(f.dev());
  CmdAddText(f.dev(), t255.c_str());
  EXPECT_EQ(f->cbCmd, 255);
  EXPECT_EQ(f->fCmdOverflow, 0);
  // Content fills indexes 0 to 254, so the terminator needs a 256th byte in the array.
  EXPECT_EQ(f->abCmd[255], 0) << "the terminator stands behind the content";

  CmdReset(f.dev());
  CmdAddText(f.dev(), t256.c_str());
  // The text is refused as a whole, not cut to the 255 bytes that would fit.
  EXPECT_EQ(f->cbCmd, 0);
  EXPECT_EQ(f->fCmdOverflow, 1);
  // Later appends may still land, but the command as a whole is refused.
  CmdAddText(f.dev(), "ok");
  EXPECT_EQ(Held(f.dev()), "ok");
  EXPECT_EQ(f->fCmdOverflow, 1);
  CmdReset(f.dev());
  EXPECT_EQ(f->fCmdOverflow, 0);
}

TEST(CommandBuffer, WordsGoHighByteFirstAndBytesKeepTheLowEight) {
  DeviceFixture f;
  CmdReset(f.dev());
  CmdAddWord(f.dev(), 0x0102);
  CmdAddByte(f.dev(), 0x1FF);
  // The low byte FE comes last, so the five bytes are 01 02, then FF from 0x1FF, then FF FE.
  CmdAddWord(f.dev(), 0xFFFE);
  EXPECT_EQ(Held(f.dev()), std::string("\x01\x02\xFF\xFF\xFE", 5));
}

TEST(CommandBuffer, DecimalForms) {
  const struct {
    int16_t value;
    const char* text;
  } cases[] = {
      {0, "0"}, {7, "7"}, {-5, "-5"}, {10, "10"}, {1000, "1000"},
      {32767, "32767"}, {-1, "-1"}, {-32768, "-32768"}, {-10000, "-10000"},
  };
  for (const auto& c : cases) {
    DeviceFixture f;
    CmdReset(f.dev());
    CmdAddText(f.dev(), "SP");
    CmdAddNumber(f.dev(), c.value);
    EXPECT_EQ(Held(f.dev()), std::string("SP") + c.text) << c.value;
  }
}

TEST(CommandBuffer, BytesFromInsideTheBufferAreCopiedSafely) {
  DeviceFixture f;
  CmdReset(f.dev());
  CmdAddText(f.dev(), "abcdef");
  // Reads bytes 1 to 4 and writes bytes 6 to 9 of the same array.
  CmdAddBytes(f.dev(), f->abCmd + 1, 4);  // source overlaps the destination's neighbourhood
  EXPECT_EQ(Held(f.dev()), "abcdefbcde");
}

TEST(CommandBuffer, OverflowedCommandIsNotSentAndTheNextOneIs) {
  DeviceFixture f;
  JobCapture job(f.dev());
  CmdReset(f.dev());
  CmdAddText(f.dev(), "lost");
  // The four bytes of "lost" are still held when this append overflows, so the send must go by the
  // flag and not by the count.
  CmdAddText(f.dev(), std::string(300, 'z').c_str());
  EXPECT_EQ(CmdSend(f.dev()), 0);
  EXPECT_NE(f->hJob, 0) << "an overflow does not withdraw the job";

  CmdReset(f.dev());
  CmdAddText(f.dev(), "PU;");
  EXPECT_EQ(CmdSend(f.dev()), 1);
  // An empty command still goes to the spooler, and succeeds.
  CmdReset(f.dev());
  EXPECT_EQ(CmdSend(f.dev()), 1);
  EXPECT_EQ(job.Finish(), "PU;");
}

TEST(CommandBuffer, SendWithoutJobFails) {
  DeviceFixture f;
  CmdReset(f.dev());
  // The text fits, so the 0 comes from the absent job and not from an overflow.
  CmdAddText(f.dev(), "PU");
  EXPECT_EQ(CmdSend(f.dev()), 0);
}

}  // namespace
}  // namespace lumeric
