/*
 * Feeds hand-written packed bytes to UnpackPackets and CheckPackets and holds both to the same
 * verdict. A count byte below 0x80 repeats the byte after it, and one with the top bit set
 * introduces that many literal bytes. The first test covers good data and the buffer's edge, the
 * second the place and wording of each refusal.
 */
#include "jobstream/packets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job_bytes.h"

namespace lumeric::jobstream {
namespace {

using test::B;

// The span borrows the string's bytes, so the string must outlive it.
std::span<const uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Packets, DecodeTheEncodersForms) {
  struct Case {
    std::string packed, expected;
  };
  // In the third row a run of 200 is split as 0x7F + 0x49, that is 127 + 73, because one repeat
  // packet cannot count past 127.
  const std::vector<Case> cases = {
      {B({0x04, 0x11, 0x81, 0x22}), B({0x11, 0x11, 0x11, 0x11, 0x22})},
      {B({0x83, 0x33, 0x33, 0x33}), B({0x33, 0x33, 0x33})},
      {B({0x7F, 0x00, 0x49, 0x00}), std::string(200, '\0')},
      {B({0x05, 0x05, 0x04, 0x06, 0x81, 0x07}), B({5, 5, 5, 5, 5, 6, 6, 6, 6, 7})},
      {B({0x82, 0x01, 0x02, 0x05, 0x03, 0x81, 0x04}), B({1, 2, 3, 3, 3, 3, 3, 4})},
      {"", ""},
  };
  for (const Case& c : cases) {
    // One spare byte of 0xEE lies behind the line, so a write past the stated count shows up.
    std::vector<uint8_t> out(c.expected.size() + 1, 0xEE);
    PacketResult r = UnpackPackets(Span(c.packed), static_cast<uint32_t>(c.expected.size()), out.data());
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(std::string(out.begin(), out.end() - 1), c.expected);
    EXPECT_EQ(out.back(), 0xEE) << "wrote past the line";
    EXPECT_TRUE(CheckPackets(Span(c.packed), static_cast<uint32_t>(c.expected.size())).ok);
  }
  // 127 literals then 3: the longest literal packet.
  std::string lit(1, char(0xFF));
  for (int i = 0; i < 127; ++i) lit += char(i);
  lit += B({0x83, 1, 2, 3});
  EXPECT_TRUE(CheckPackets(Span(lit), 130).ok);
}

TEST(Packets, RefuseMalformedData) {
  struct Case {
    const char* name;
    std::string packed;
    uint32_t count;
    size_t fault_at;
    const char* reason;
  };
  // A fault is placed at its packet's count byte, or at the data's end when too little was
  // decoded. The repeat of 3 is refused for its form, although its length agrees with the count.
  const std::vector<Case> cases = {
      {"literal past the end", B({0x85, 1, 2, 3}), 5, 0, "runs past the record's end"},
      {"literal one byte short", B({0x04, 7, 0x83, 1, 2}), 7, 2, "runs past the record's end"},
      {"repeat without its byte", B({0x81, 9, 0x04}), 5, 2, "runs past the record's end"},
      {"decodes to more", B({0x7F, 0x00}), 100, 0, "more than the 100 bytes"},
      {"decodes to fewer", B({0x04, 0x00}), 5, 2, "decode to 4 bytes, the header states 5"},
      {"empty literal", B({0x80, 0x04, 0x00}), 4, 0, "empty literal"},
      {"repeat of 3", B({0x03, 0x00}), 3, 0, "repeat packet of 3"},
      {"repeat of 0", B({0x00, 0x00}), 0, 0, "repeat packet of 0"},
      {"data but no bytes stated", B({0x81, 0x00}), 0, 0, "more than the 0 bytes"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.count);
    PacketResult r = UnpackPackets(Span(c.packed), c.count, out.data());
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.fault_at, c.fault_at) << c.name;
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.name << ": " << r.reason;
    EXPECT_FALSE(CheckPackets(Span(c.packed), c.count).ok) << c.name;
  }
}

}  // namespace
}  // namespace lumeric::jobstream
