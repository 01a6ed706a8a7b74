/*
 * Checks how wide integers are narrowed to 16 bits, by wrapping or by saturating, and how bytes
 * and words are sign-extended or split.
 */
#include "platform/win16/int16.h"

#include <gtest/gtest.h>

namespace {

using namespace win16;

TEST(Int16, NarrowingPolicies) {
  struct Case {
    int32_t in;
    int16_t wrapped;
    int16_t saturated;
  };
  // One past the top, 32768, wraps to -32768 but saturates to 32767.
  const Case cases[] = {
      {0, 0, 0},          {32767, 32767, 32767},   {32768, -32768, 32767}, {-32768, -32768, -32768},
      {-32769, 32767, -32768}, {65535, -1, 32767}, {65536, 0, 32767},     {-1, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrap16(c.in), c.wrapped) << c.in;
    EXPECT_EQ(sat16(c.in), c.saturated) << c.in;
  }
  EXPECT_EQ(wrapu16(70000), 70000 - 65536);
  EXPECT_EQ(satu16(-5), 0);
  EXPECT_EQ(satu16(70000), 65535);
  EXPECT_EQ(sext16(0xFFFF), -1);
  EXPECT_EQ(sext16(0x8000), -32768);
  // 0xEC is 236, and 236 - 256 = -20.
  EXPECT_EQ(sext8(0xEC), -20);
  EXPECT_EQ(hibyte(0x0102), 1);
  EXPECT_EQ(lobyte(0x0102), 2);
}

}  // namespace
