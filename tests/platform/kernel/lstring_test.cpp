/*
 * Runs the string calls over null, empty, high-byte and overlong input, with buffers filled with
 * '#' beforehand so that a byte written too far shows.
 */
#include "platform/kernel/lstring.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace win16;

// Reduces a comparison to -1, 0 or 1, since the tests rely on its sign and not on its size.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(LString, Compare) {
  struct Case {
    const char* a;
    const char* b;
    int exact;
    int folded;
  };
  const Case cases[] = {
      {"Lumeric", "Lumeric", 0, 0},  {"LUMERIC", "lumeric", -1, 0}, {"abc", "abd", -1, -1},
      {"ab", "abc", -1, -1},         {"abc", "ab", 1, 1},           {"", "", 0, 0},
      {"\xE9", "a", 1, 1},           // bytes above 127 compare unsigned
      {"[", "a", -1, -1},            // '[' lies between the cases: no folding to upper
      {nullptr, "a", -1, -1},        {nullptr, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(lstrcmp(c.a, c.b)), c.exact) << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
    EXPECT_EQ(Sign(lstrcmpi(c.a, c.b)), c.folded) << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
  }
}

TEST(LString, CopiesStayInsideTheirBuffers) {
  char buf[8];
  struct Case {
    int16_t n;
    const char* expected;
  };
  // The count includes the NUL: 5 leaves room for the four letters "Engr", and 1 for the NUL
  // alone.
  const Case cases[] = {{8, "Engrave"}, {5, "Engr"}, {1, ""}};
  for (const Case& c : cases) {
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(lstrcpyn(buf, "Engraver", c.n), buf);
    EXPECT_STREQ(buf, c.expected) << c.n;
    // With n = 8 there is no byte of buf behind the copy to look at.
    if (c.n < 8) {
      EXPECT_EQ(buf[c.n], '#') << c.n;
    }
  }
  std::memset(buf, '#', sizeof buf);
  lstrcpyn(buf, "x", 0);
  EXPECT_EQ(buf[0], '#');
  std::memset(buf, '#', sizeof buf);
  EXPECT_STREQ(lstrcpy(buf, "ab"), "ab");
  const char tail[] = "cd\0Z";  // what lies past the source's end is not copied
  EXPECT_STREQ(lstrcat(buf, tail), "abcd");
  // "abcd" and its NUL fill bytes 0 to 4, so byte 5 must still hold the filler.
  EXPECT_EQ(buf[5], '#');
  EXPECT_EQ(lstrlen(buf), 4);
  EXPECT_EQ(lstrlen(nullptr), 0);
  EXPECT_EQ(lstrcpy(nullptr, "a"), nullptr);
}

}  // namespace
