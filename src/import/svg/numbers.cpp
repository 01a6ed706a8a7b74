/*
 * Reads numbers, number lists and lengths from text. Scanner::Number does the parsing and moves
 * past a number only when it succeeds; NumberList repeats it until it fails, and Length reads one
 * number and takes whatever follows as the unit.
 */
#include "import/svg/numbers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace lumeric::import::svg {

bool Scanner::Number(double& v) {
  SkipSpace();
  size_t b = i_, j = i_;
  if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
  size_t digits = 0, fraction = 0;
  uint64_t mantissa = 0;  // of the first 19 digits, for the exact case below
  auto digit = [&] {
    if (j >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[j]))) return false;
    // Nineteen digits always fit in 64 bits; later ones are counted but not added.
    if (digits < 19) mantissa = mantissa * 10 + static_cast<unsigned>(s_[j] - '0');
    ++j, ++digits;
    return true;
  };
  while (digit()) {
  }
  if (j < s_.size() && s_[j] == '.') {
    ++j;
    size_t before = digits;
    while (digit()) {
    }
    fraction = digits - before;
  }
  if (!digits) return false;
  // Few digits and no exponent: the digits and the power of ten are both
  // exact doubles, so one division rounds the quotient exactly as
  // from_chars does.
  constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // "12.50" has mantissa 1250 and two fraction digits, so it becomes 1250 / 100 = 12.5. Fifteen
  // digits stay below 2^53, and 1e22 is the largest power of ten a double holds exactly.
  if (digits <= 15 && fraction <= 22 && !(j < s_.size() && (s_[j] == 'e' || s_[j] == 'E'))) {
    v = static_cast<double>(mantissa) / kTens[fraction];
    if (s_[b] == '-') v = -v;
    i_ = j;
    return true;
  }
  if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
    // The e counts as an exponent only if a digit follows, so "2em" reads as 2 and leaves "em" for
    // the unit.
    size_t k = j + 1;
    if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
    if (k < s_.size() && std::isdigit(static_cast<unsigned char>(s_[k]))) {
      while (k < s_.size() && std::isdigit(static_cast<unsigned char>(s_[k]))) ++k;
      j = k;
    }
  }
  const char* first = s_.data() + b;
  // from_chars does not accept a leading plus.
  if (*first == '+') ++first;
  auto r = std::from_chars(first, s_.data() + j, v);
  if (r.ec == std::errc::result_out_of_range) v = (*first == '-') ? -HUGE_VAL : HUGE_VAL;
  else if (r.ec != std::errc()) return false;
  i_ = j;
  return true;
}

std::vector<double> NumberList(std::string_view s) {
  std::vector<double> v;
  Scanner sc(s);
  double d;
  while (true) {
    // Skips at most one comma, so "1,,2" ends the list after 1.
    sc.SkipSeparator();
    if (!sc.Number(d)) break;
    v.push_back(d);
  }
  return v;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Length(std::string_view text, double& out, double percentOf, double fontSize) {
  Scanner sc(text);
  double v;
  if (!sc.Number(v)) return false;
  std::string unit = Lower(Trim(sc.Rest()));
  double k = 1;
  if (unit.empty() || unit == "px") k = 1;
  else if (unit == "mm") k = 96 / 25.4;
  else if (unit == "cm") k = 96 / 2.54;
  else if (unit == "in") k = 96;
  else if (unit == "pt") k = 96.0 / 72;
  else if (unit == "pc") k = 16;
  else if (unit == "em") k = fontSize;
  else if (unit == "ex") k = fontSize / 2;
  else if (unit == "%") k = percentOf / 100;
  else return false;
  // "50%" with percentOf 200 gives 100. An unknown unit has already returned, leaving out
  // unchanged.
  out = v * k;
  return true;
}

}  // namespace lumeric::import::svg
