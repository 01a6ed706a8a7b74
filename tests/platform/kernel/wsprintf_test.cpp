/*
 * Checks the Win16-style wsprintf by comparing its output and its returned length with fixed
 * expectations. A table drives single conversions, each run into a buffer filled with a marker
 * byte, so a missing terminator shows up as a mismatch. Two further tests cover several arguments
 * in one call and the limit on output length.
 */
#include "platform/kernel/wsprintf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace win16;

// One conversion per row: the integer forms get `n`, the text forms `s`.
struct Row {
  const char* format;
  // Plain forms see only the low 16 bits: 70000 - 65536 gives the 4464 expected for %d, while %ld
  // prints all of 70000.
  int32_t n;
  const char* s;
  const char* expected;
};

TEST(Wsprintf, Conversions) {
  const Row rows[] = {
      // The log's value form.
      {" %lx ", 0, nullptr, " 0 "},
      {" %lx ", 0x1F, nullptr, " 1f "},
      {" %lx ", -1, nullptr, " ffffffff "},
      {" %lX ", 0xABCDEF, nullptr, " ABCDEF "},
      // Plain forms narrow to 16 bits.
      {"%d", 32767, nullptr, "32767"},
      {"%d", 32768, nullptr, "-32768"},
      {"%d", 65535, nullptr, "-1"},
      {"%d", 70000, nullptr, "4464"},
      {"%u", -1, nullptr, "65535"},
      {"%x", 0x12345, nullptr, "2345"},
      {"%X", 0xBEEF, nullptr, "BEEF"},
      {"%i", -5, nullptr, "-5"},
      // Long forms keep 32 bits.
      {"%ld", -2147483647 - 1, nullptr, "-2147483648"},
      {"%ld", 70000, nullptr, "70000"},
      {"%lu", -1, nullptr, "4294967295"},
      // Width, left justification, zero fill.
      {"%5d", 42, nullptr, "   42"},
      {"%-5d|", 42, nullptr, "42   |"},
      {"%05d", 42, nullptr, "00042"},
      {"%05d", -42, nullptr, "-0042"},
      {"%-05d|", -42, nullptr, "-42  |"},
      {"%1d", 3, nullptr, "3"},
      {"%2d", 12345, nullptr, "12345"},
      {"%04x", 0xA, nullptr, "000a"},
      {"%08lX", 0xFF, nullptr, "000000FF"},
      {"%#x", 255, nullptr, "0xff"},
      {"%.3d", 7, nullptr, "007"},
      {"%c", 'A', nullptr, "A"},
      {"%3c|", 'A', nullptr, "  A|"},
      {"%-3c|", 'A', nullptr, "A  |"},
      // Text.
      {"%s", 0, "Black", "Black"},
      {"%ls", 0, "Red", "Red"},
      {"%8s|", 0, "Green", "   Green|"},
      {"%-8s|", 0, "Green", "Green   |"},
      {"%.3s", 0, "Yellow", "Yel"},
      {"%.9s", 0, "Yellow and Magenta", "Yellow an"},
      {"%s", 0, "", ""},
      {"[%s]", 0, nullptr, "[(null)]"},
      // Literal and unknown conversions.
      {"100%%", 0, nullptr, "100%"},
      {"%y", 0, nullptr, "y"},
      {"tail %", 0, nullptr, "tail "},
  };
  for (const Row& r : rows) {
    char out[64];
    std::memset(out, '#', sizeof out);
    // Any letter s in the format, even in literal text, makes the row pass the pointer instead of
    // the integer. A new integer row must therefore keep its literal text free of that letter.
    bool text = std::strstr(r.format, "s") != nullptr;
    int16_t n = text ? wsprintf(out, r.format, r.s) : wsprintf(out, r.format, r.n);
    EXPECT_STREQ(out, r.expected) << r.format << " with " << r.n;
    EXPECT_EQ(n, static_cast<int16_t>(std::strlen(r.expected))) << r.format;
  }
}

TEST(Wsprintf, PenListLine) {
  char out[128];
  int16_t n = wsprintf(out, "%1d\t%s%s%s\t%5d\t %ls\t %ls\t%ls\t%ls", 2, "(", "Red", ")", 80, "100", "500", "On", "Off");
  EXPECT_STREQ(out, "2\t(Red)\t   80\t 100\t 500\tOn\tOff");
  EXPECT_EQ(n, static_cast<int16_t>(std::strlen(out)));
}

TEST(Wsprintf, OutputStopsAt1024Bytes) {
  std::string long_text(3000, 'z');
  char out[2048];
  std::memset(out, '#', sizeof out);
  // The two literal characters and 1021 of the z's make up the 1023 counted; the terminator takes
  // index 1023, and %d adds nothing.
  int16_t n = wsprintf(out, "ab%s%d", long_text.c_str(), 5);
  EXPECT_EQ(n, 1023);
  EXPECT_EQ(out[1023], '\0');
  // The fill byte just past the limit must survive, which shows that the terminator was the last
  // byte written there.
  EXPECT_EQ(out[1024], '#');
  EXPECT_EQ(std::string(out, 2), "ab");
  char small[4];
  // A null format still has to leave an empty, terminated string.
  EXPECT_EQ(wsprintf(small, nullptr), 0);
  EXPECT_EQ(small[0], '\0');
}

}  // namespace
