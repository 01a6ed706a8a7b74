/*
 * Checks that a record stored under a port name comes back byte for byte whatever the name's case,
 * and that it can be measured, truncated, replaced and removed.
 */
#include "platform/gdi/environment.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace win16;

TEST(Environment, OneRecordPerPortIgnoringCase) {
  unsigned char rec[334];
  for (int i = 0; i < 334; ++i) rec[i] = static_cast<unsigned char>(i);
  ASSERT_EQ(SetEnvironment("ALL", rec, sizeof rec), 334);
  EXPECT_EQ(GetEnvironment("all", nullptr, 0), 334) << "size query";
  unsigned char back[400];
  // The 0xEE fill makes a write past the 334 copied bytes show up at back[334].
  std::memset(back, 0xEE, sizeof back);
  EXPECT_EQ(GetEnvironment("All", back, sizeof back), 334);
  EXPECT_EQ(std::memcmp(back, rec, 334), 0);
  EXPECT_EQ(back[334], 0xEE);
  std::memset(back, 0xEE, sizeof back);
  EXPECT_EQ(GetEnvironment("ALL", back, 10), 10) << "shorter buffer";
  EXPECT_EQ(back[10], 0xEE);
  EXPECT_EQ(GetEnvironment("LPT1:", back, sizeof back), 0);

  unsigned char other[4] = {1, 2, 3, 4};
  ASSERT_EQ(SetEnvironment("all", other, 4), 4);
  EXPECT_EQ(GetEnvironment("ALL", nullptr, 0), 4) << "replace, not add";
  // A null record of length 0 removes the entry, while null with length 4 below is refused; both
  // return 0.
  EXPECT_EQ(SetEnvironment("ALL", nullptr, 0), 0);
  EXPECT_EQ(GetEnvironment("ALL", back, sizeof back), 0) << "removed";
  EXPECT_EQ(SetEnvironment(nullptr, other, 4), 0);
  EXPECT_EQ(SetEnvironment("ALL", nullptr, 4), 0);
  EXPECT_EQ(GetEnvironment(nullptr, back, 4), 0);
}

}  // namespace
