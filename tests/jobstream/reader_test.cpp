/*
 * Runs jobs through the reader and compares the events and problems it hands to a Recorder with
 * offsets and values worked out from the bytes. Sound jobs must split into events that join
 * without gap or overlap, however the bytes arrive. Damaged ones must yield a problem at the right
 * offset, and reading must carry on where the format allows it. Truncation and random bytes go
 * through CheckJob instead, whose summary gives the verdict on the job as a whole.
 */
#include "jobstream/reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "jobstream/checker.h"
#include "job_bytes.h"
#include "recorder.h"

namespace lumeric::jobstream {
namespace {

using test::B;
using test::Esc;
using test::GoldenJob;
using test::Recorder;
using test::Span;

// Hands out the job a few bytes at a time, so that every command sooner or
// later straddles the reader's refills.
class TrickleSource : public ByteSource {
 public:
  // Keeps a reference, so the string must outlive the source.
  explicit TrickleSource(const std::string& s) : s_(s) {}
  std::ptrdiff_t Read(uint8_t* dst, size_t n) override {
    // The size depends on the position alone, so each run cuts the job at the same places: 1 byte
    // at position 0, 3 at position 1, 9 at position 4, never more than 13. At the end of the
    // string the remaining size is 0, and Read returns 0.
    n = std::min({n, s_.size() - pos_, size_t(1 + (pos_ * 7919) % 13)});
    std::copy_n(s_.data() + pos_, n, dst);
    pos_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  const std::string& s_;
  size_t pos_ = 0;
};

Recorder Read(const std::string& job) {
  Recorder r;
  ReadJob(Span(job), r);
  return r;
}

TEST(Reader, GoldenJobDecodesToItsCommands) {
  const std::string job = GoldenJob();
  ASSERT_EQ(job.size(), test::kGoldenJobSize);
  Recorder r = Read(job);
  EXPECT_TRUE(r.problems.empty());

  // Every byte belongs to exactly one event, in order.
  uint64_t at = 0;
  // Each event must start where the one before it ended, which rules out gaps and overlaps; the
  // check after the loop catches bytes left over at the end.
  for (const auto& e : r.events) {
    EXPECT_EQ(e.offset, at);
    at += e.length;
  }
  EXPECT_EQ(at, job.size());

  // Offsets are exact starts of events. A miss fails the test but still returns the first event,
  // so the checks that follow have something to read.
  auto find = [&](uint64_t offset) -> const test::Recorded& {
    for (const auto& e : r.events)
      if (e.offset == offset) return e;
    ADD_FAILURE() << "no event at " << offset;
    return r.events.front();
  };
  // The offsets add up from the command lengths: 2048 zeros, then ESC t, "demo" and ~ make 7
  // bytes, so the page number stands at 2055 and, being 4 bytes long, ends at 2059.
  EXPECT_EQ(find(0).kind, EventKind::ZeroFill);
  EXPECT_EQ(find(0).length, 2048u);
  EXPECT_EQ(find(2048).kind, EventKind::JobName);
  EXPECT_EQ(find(2048).text, "demo");
  EXPECT_EQ(find(2055).kind, EventKind::PageNumber);
  EXPECT_EQ(find(2055).value, 1u);
  EXPECT_EQ(find(2059).kind, EventKind::Separator);
  EXPECT_EQ(find(2066).mnemonic, "PS");
  EXPECT_EQ(find(2066).value, 0u);
  EXPECT_EQ(find(2070).mnemonic, "DT");
  EXPECT_EQ(find(2070).text, "~");
  EXPECT_EQ(find(2075).kind, EventKind::Switch);
  EXPECT_EQ(find(2075).value, 0x10u);
  EXPECT_EQ(find(2078).kind, EventKind::GrayPowers);
  // ESC U is two bytes; the driver's "PUPU" CR LF are two pen-up commands.
  EXPECT_EQ(find(2096).kind, EventKind::VectorMode);
  EXPECT_EQ(find(2096).length, 2u);
  EXPECT_EQ(find(2098).mnemonic, "PU");
  EXPECT_EQ(find(2100).mnemonic, "PU");
  EXPECT_EQ(find(2102).kind, EventKind::Separator);
  EXPECT_EQ(find(2104).kind, EventKind::ScanStep);
  EXPECT_EQ(find(2107).mnemonic, "SP");
  EXPECT_EQ(find(2111).kind, EventKind::Speed);
  EXPECT_EQ(find(2111).value, 125u);
  EXPECT_EQ(find(2114).kind, EventKind::SpeedFine);
  EXPECT_EQ(find(2114).value, 5000u);
  EXPECT_EQ(find(2118).kind, EventKind::Power);
  EXPECT_EQ(find(2124).kind, EventKind::Comment);
  EXPECT_EQ(find(2124).text, "Red");
  EXPECT_EQ(find(2136).kind, EventKind::Move);
  EXPECT_EQ(find(2136).x, 96);
  EXPECT_EQ(find(2136).y, 10996);
  const auto& line = find(2154);
  EXPECT_EQ(line.kind, EventKind::RasterLine);
  // The length covers the whole command: 2 bytes of ESC l, 2 of stated length, 8 of header and 4
  // of packed data. The count of 5 is the size after unpacking, 4 repeated bytes and 1 literal.
  EXPECT_EQ(line.length, 16u);
  EXPECT_EQ(line.x, 98);
  EXPECT_EQ(line.y, 10996);
  EXPECT_EQ(line.direction, 'e');
  EXPECT_EQ(line.count, 5);
  EXPECT_TRUE(line.sound);
  EXPECT_EQ(find(2170).direction, 'w');
  // No separator stands between PD and the ESC of the move, so the mnemonic has to end by itself
  // after two bytes.
  EXPECT_EQ(find(2237).mnemonic, "PD");
  EXPECT_EQ(find(2237).length, 2u);
  EXPECT_EQ(find(2239).kind, EventKind::Move);
  EXPECT_EQ(find(2293).kind, EventKind::End);
}

TEST(Reader, ResultDoesNotDependOnHowTheBytesArrive) {
  // Three pages with raster records of the largest size, so that records
  // and the zero fill straddle the window's refills.
  std::string big = B({0x81, 0x55});
  // Each round adds a repeat of 127, so with the first literal a line unpacks to 1 + 512 * 127 =
  // 65025 bytes, which still fits the 16-bit count, from 1026 packed ones.
  for (int i = 0; i < 512; ++i) big += B({0x7F, i & 0xFF});
  std::string job;
  for (int page = 1; page <= 3; ++page) {
    job += test::Preamble(page, "big", false) + "SP1;" + test::Move(0, 100) + test::Move(2, 102) + Esc('r') +
           B({4}) + "SP1;";
    for (int k = 0; k < 3; ++k) job += test::RasterLine(2, 100 - 4 * k, 'e', 1 + 512 * 127, big);
    job += test::Postamble("SP1;", false);
  }
  const Recorder whole = Read(job);
  ASSERT_TRUE(whole.problems.empty());

  Recorder trickled;
  TrickleSource src(job);
  JobReader reader(src, 4096);
  ReadResult res = reader.Run(trickled);
  EXPECT_EQ(res.bytes, job.size());
  // Stops here on a mismatch, since the loop below indexes both lists by the same number.
  ASSERT_EQ(trickled.events.size(), whole.events.size());
  for (size_t i = 0; i < whole.events.size(); ++i) {
    const auto& a = whole.events[i];
    const auto& b = trickled.events[i];
    EXPECT_EQ(a.kind, b.kind) << i;
    EXPECT_EQ(a.offset, b.offset) << i;
    EXPECT_EQ(a.length, b.length) << i;
    // A zero fill is held to kind, offset and length alone; other events must be equal as whole
    // records.
    if (a.kind != EventKind::ZeroFill) {
      EXPECT_EQ(a, b) << i;
    }
  }
}

TEST(Reader, TruncatedAnywhereIsRefusedAtTheCommandItCuts) {
  const std::string job = GoldenJob();
  const Recorder full = Read(job);
  for (size_t k = 0; k < job.size(); ++k) {
    const std::string prefix = job.substr(0, k);
    JobSummary s = CheckJob(Span(prefix));
    ASSERT_FALSE(s.Sound()) << "cut at " << k;
    // A problem may sit at k itself, the end of the input, but not beyond it.
    for (const Problem& p : s.problems) ASSERT_LE(p.offset, k) << p.message;
    // A cut inside an escape sequence names the sequence's first byte.
    for (const auto& e : full.events) {
      // Passes over events that do not hold the cut strictly inside. For the raster line at 2154
      // with its 16 bytes, cuts from 2155 to 2169 count; 2154 and 2170 fall between commands.
      if (k <= e.offset || k >= e.offset + e.length) continue;
      // These can be cut and still read as a shorter piece of the same kind, as a run of zeros
      // does, so no message about the cut is demanded. Events do not overlap, so no later one can
      // hold k and the search ends.
      if (e.kind == EventKind::ZeroFill || e.kind == EventKind::Separator || e.kind == EventKind::Mnemonic) break;
      bool named = false;
      for (const Problem& p : s.problems)
        named |= p.offset == e.offset && p.message.find("job ends inside") != std::string::npos;
      EXPECT_TRUE(named) << "cut at " << k << " inside the command at " << e.offset;
    }
  }
}

TEST(Reader, UnknownEscapeIsNamedAndReadingGoesOn) {
  std::string job = GoldenJob();
  // The skip runs up to the next ESC, here that of the raster line: ESC, Z and three bytes make
  // the 5 reported below. Both raster lines must still come out.
  job.insert(2154, Esc('Z') + B({1, 2, 3}));  // before the first raster line
  Recorder r = Read(job);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].offset, 2154u);
  EXPECT_NE(r.problems[0].message.find("unknown letter 'Z'"), std::string::npos) << r.problems[0].message;
  EXPECT_NE(r.problems[0].message.find("5 bytes skipped"), std::string::npos) << r.problems[0].message;
  int lines = 0;
  for (const auto& e : r.events) lines += e.kind == EventKind::RasterLine;
  EXPECT_EQ(lines, 2);
}

TEST(Reader, PacketsPastTheStatedLengthAreRefused) {
  // The record states 4 bytes of data, but its literal packet wants 5; the
  // next record must still be read where the stated length says.
  std::string job = GoldenJob();
  // The packed data begins 12 bytes into the record at 2154. Four bytes replace four, so the
  // stated length and all later offsets stay true, and 0x85 finds three literals where it wants
  // five.
  job.replace(2166, 4, B({0x85, 0xFF, 0xFF, 0xFF}));
  Recorder r = Read(job);
  ASSERT_EQ(r.problems.size(), 1u);
  // The problem points at the faulty packet, while the event keeps the offset of its record, 2154,
  // and carries the fault as sound being false.
  EXPECT_EQ(r.problems[0].offset, 2166u);
  EXPECT_NE(r.problems[0].message.find("runs past the record's end"), std::string::npos);
  bool second = false;
  for (const auto& e : r.events) {
    if (e.offset == 2154) {
      EXPECT_FALSE(e.sound);
    }
    if (e.offset == 2170) second = e.kind == EventKind::RasterLine && e.sound;
  }
  EXPECT_TRUE(second);
}

TEST(Reader, MalformedCommandsAreNamed) {
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t offset;
    const char* message;
  };
  // Faults in a single field are placed at that byte: after ESC l, the length, X and Y, the marker
  // is byte 8 and the direction byte 9. Faults of a whole command are placed at its ESC. The
  // endless text does have its ~, but only after 300 letters, past the limit.
  const std::vector<Case> cases = {
      {"raster header too short", Esc('l') + test::Word(7) + std::string(7, 'x'), 0, "fewer than its 8 header bytes"},
      {"raster marker byte", Esc('l') + test::Word(8) + test::Word(0) + test::Word(0) + B({2, 'e'}) + test::Word(0), 8,
       "where the byte 1 belongs"},
      {"raster direction", Esc('l') + test::Word(8) + test::Word(0) + test::Word(0) + B({1, 'x'}) + test::Word(0), 9,
       "not one of the letters"},
      {"vector mode's pen-up spelled wrong", Esc('U') + "PUPX\r\n", 4, "unknown mnemonic PX"},
      {"text without its tilde", Esc('t') + "name" + Esc('e'), 0, "not ended by ~"},
      {"endless text", Esc('c') + std::string(300, 'a') + "~", 0, "runs past 255 bytes"},
      {"unknown mnemonic", "ZZ;", 0, "unknown mnemonic ZZ"},
      {"stray byte", "\x01", 0, "unexpected byte 0x01"},
  };
  for (const Case& c : cases) {
    Recorder r = Read(c.bytes);
    // Only the first problem is compared, as these fragments are not whole jobs and one fault may
    // lead to others.
    ASSERT_FALSE(r.problems.empty()) << c.name;
    EXPECT_EQ(r.problems[0].offset, c.offset) << c.name;
    EXPECT_NE(r.problems[0].message.find(c.message), std::string::npos) << c.name << ": " << r.problems[0].message;
  }
}

TEST(Reader, LaterPagesAndLongerNumbersKeepTheirPlaceAndValue) {
  // Every byte of a job of two pages belongs to exactly one event, the second
  // page's zero fill included; a number of several digits keeps its value.
  const std::string page2 = test::Preamble(2, "demo", true);
  const std::string job = GoldenJob() + page2 + "SP12;" + test::Postamble("SP0;", true);
  Recorder r = Read(job);
  uint64_t at = 0;
  for (const auto& e : r.events) {
    EXPECT_EQ(e.offset, at);
    at += e.length;
    // Page 2's opening is as long as page 1's, 2107 bytes, so SP12 starts at 2295 + 2107 = 4402.
    // Reading just its first digit would give 1.
    if (e.offset == GoldenJob().size() + page2.size()) {
      EXPECT_EQ(e.mnemonic, "SP");
      EXPECT_EQ(e.value, 12u);
    }
  }
  EXPECT_EQ(at, job.size());
}

TEST(Reader, PassthroughRunsToTheNextCommand) {
  // The zero byte is added as a char, because inside the literal it would end the string early.
  // The lead-in takes 14 bytes, the zero 1 and the text 11, which puts ESC e at 26. The text stays
  // in one piece and is not split into mnemonics at its semicolons.
  const std::string job = std::string(" Passthrough: ") + '\0' + "PU;PA10,10;" + Esc('e');
  Recorder r = Read(job);
  ASSERT_TRUE(r.problems.empty());
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[0].kind, EventKind::Passthrough);
  EXPECT_EQ(r.events[0].text, "PU;PA10,10;");
  EXPECT_EQ(r.events[1].kind, EventKind::End);
  EXPECT_EQ(r.events[1].offset, 26u);
}

TEST(Reader, RandomBytesAreRefusedWithoutHarm) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    std::string job(65536, '\0');
    for (char& c : job) c = static_cast<char>(rng());
    if (round & 1)  // salt with escapes so that more commands begin
      for (int i = 0; i < 4000; ++i) job[rng() % job.size()] = 0x1B;
    JobSummary s = CheckJob(Span(job));
    EXPECT_FALSE(s.Sound());
    EXPECT_GT(s.problem_count, 0u);
    // Problems must not stop the reading early: the summary has to account for all 65536 bytes.
    EXPECT_EQ(s.bytes, job.size());
    for (const Problem& p : s.problems) EXPECT_LE(p.offset, job.size());
  }
}

}  // namespace
}  // namespace lumeric::jobstream

namespace lumeric::jobstream {
namespace {

TEST(Reader, ReadErrorsAreReported) {
  test::Recorder r;
  ReadResult missing = ReadJobFile("/nonexistent/job.prn", r);
  EXPECT_TRUE(missing.io_error);
  EXPECT_EQ(missing.error, "No such file or directory");
  // On POSIX systems a directory can be opened for reading and fails at the first read, so this
  // takes a different path from the missing file, which fails on opening.
  ReadResult dir = ReadJobFile("/", r);  // opens, but cannot be read
  EXPECT_TRUE(dir.io_error);
  EXPECT_EQ(dir.error, "Is a directory");
  // The checker turns the read error into a problem of its own, so a caller that looks only at the
  // problems still learns of it.
  JobSummary s = CheckJobFile("/");
  ASSERT_FALSE(s.problems.empty());
  EXPECT_EQ(s.problems[0].message, "cannot read the job: Is a directory");
}

}  // namespace
}  // namespace lumeric::jobstream
