// The About box's OEM lines: a company and a city line that a reseller puts
// in place of the maker's, kept in the [OEM] section of "Lumeric.ini" with an
// HMAC-SHA-256 tag each. The key is not part of the driver: it is the
// setting file "oem.key" in the Lumeric home (hexadecimal, at least 16
// bytes), which `lumeric oem set` creates. A line is shown only when its tag
// matches under that key.
#pragma once

#include <string>
#include <string_view>

namespace lumeric {

inline constexpr char kOemSection[] = "OEM";
inline constexpr char kOemKeyFile[] = "oem.key";
inline constexpr char kOemCompanyKey[] = "Company";
inline constexpr char kOemCityKey[] = "City";
// Longest line kept; the box is one line of about 50 characters wide.
inline constexpr int kOemLineMax = 127;

struct OemLines {
  std::string company;  // empty: the maker's line stays
  std::string city;
};

// The key from the Lumeric home, as bytes; empty when there is none usable.
std::string ReadOemKey();
// The tag of one line: HMAC over the key name, a newline and the text.
std::string OemTag(std::string_view key, std::string_view name, std::string_view text);
// The lines whose tags pass; an empty key passes none.
OemLines ReadOemLines();
// Writes both lines with their tags (an empty line removes it). Answers
// whether the profile took every write.
bool WriteOemLines(std::string_view key, const OemLines& lines);

}  // namespace lumeric
