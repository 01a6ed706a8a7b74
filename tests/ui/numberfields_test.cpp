// Fixed-point texts of the dialog's number fields.
#include <gtest/gtest.h>

#include "ui/dmodedlg.h"

namespace {

using namespace lumeric;

// The text is read as a whole number scaled by ten to the power of decimals: "8.5" at 3 gives
// 8500. Blanks around the number pass but not inside it, and an empty text reads as 0. More
// decimals than the field has are refused, not rounded, and so is 66 at 3 decimals, since 66000
// passes 65535.
TEST(ParseFixed, ScalesByTheDecimalsAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* text;
    int decimals;
    uint16_t value;
  } cases[] = {
      {"8.5", 3, 8500},     {"8.500", 3, 8500},   {"8.5005", 3, kFixedInvalid}, {"  11 ", 3, 11000},
      {"11", 2, 1100},      {".5", 1, 5},         {"5.", 1, 50},                {"", 3, 0},
      {"1.2.3", 2, 1230}, {"1.2.3", 1, kFixedInvalid},    {"12a", 2, kFixedInvalid}, {"-1", 2, kFixedInvalid}, {"65.535", 3, 65535},
      {"65.536", 3, kFixedInvalid}, {"66", 3, kFixedInvalid}, {"70000", 0, kFixedInvalid}, {"6 5", 1, kFixedInvalid},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFixed(c.text, c.decimals), c.value) << c.text << " / " << c.decimals;
}

// A value too wide for its integer digits turns into all nines instead of losing a digit: 1000 in
// three digits gives "999", and 250 with one digit and one decimal gives "9.9". One zero stays
// before the point, as in "0.5".
TEST(FormatFixed, LeadingZerosGoAndTheDigitsAreLimited) {
  struct Case {
    int32_t value;
    int integerDigits, decimals;
    const char* text;
  } cases[] = {
      {11000, 2, 3, "11.000"}, {2794, 3, 2, "27.94"}, {0, 3, 0, "0"},     {5, 1, 1, "0.5"},
      {53, 1, 1, "5.3"},       {1000, 3, 0, "999"},   {250, 1, 1, "9.9"}, {65535, 3, 2, "655.35"},
      {7, 2, 3, "0.007"},      {100, 3, 0, "100"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFixed(c.value, c.integerDigits, c.decimals), c.text) << c.value;
}

}  // namespace
