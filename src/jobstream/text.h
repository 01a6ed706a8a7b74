// Small text helpers of the listing, the summary and the checker's messages.
#pragma once

#include <cstdio>
#include <string>

namespace lumeric::jobstream {

// Every line built with this is short: a number or two and a few words.
inline std::string Printf(const char* fmt, auto... args) {
  char s[256];
  std::snprintf(s, sizeof s, fmt, args...);
  return s;
}

// Engraver steps are thousandths of an inch.
inline std::string Inches(double steps) { return Printf("%.3f in", steps / 1000.0); }

}  // namespace lumeric::jobstream
