// Numbers and lengths as SVG writes them, and the small string helpers the
// other parsers share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumeric::import::svg {

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  void SkipSpace() {
    while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
  }
  void SkipSeparator() {
    SkipSpace();
    if (i_ < s_.size() && s_[i_] == ',') ++i_;
    SkipSpace();
  }
  bool AtEnd() {
    SkipSpace();
    return i_ >= s_.size();
  }
  char Peek() const { return i_ < s_.size() ? s_[i_] : 0; }
  void Advance() { ++i_; }
  size_t pos() const { return i_; }
  // An SVG number: sign, digits, fraction, exponent. No "inf", "nan" or hex.
  bool Number(double& v);
  bool Flag(bool& f) {
    SkipSeparator();
    char c = Peek();
    if (c != '0' && c != '1') return false;
    f = c == '1';
    ++i_;
    return true;
  }
  std::string_view Rest() const { return s_.substr(i_); }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

std::vector<double> NumberList(std::string_view s);
std::string Trim(std::string_view s);
std::string Lower(std::string s);

// A length in user units (CSS pixels). percentOf gives what 100% is.
bool Length(std::string_view text, double& out, double percentOf = 0, double fontSize = 16);

}  // namespace lumeric::import::svg
