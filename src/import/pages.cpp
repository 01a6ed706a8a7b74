/*
 * Turns a page list such as "1-3,7,10-" into ranges, then into page numbers for a document of
 * known length. Parsing comes first and needs no page count; open ends and pages past the end are
 * settled in the second step. Repeated pages are kept.
 */
#include "import/pages.h"

#include <cctype>

namespace lumeric::import {
namespace {

// A page number: digits only, 1 up to a bound that keeps sums in range.
bool Number(const std::string& s, int& out) {
  // Seven digits give at most 9,999,999, so stoi cannot overflow.
  if (s.empty() || s.size() > 7) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  out = std::stoi(s);
  return out >= 1;
}

}  // namespace

std::optional<std::vector<PageRange>> ParsePageRanges(const std::string& text) {
  std::vector<PageRange> out;
  size_t at = 0;
  while (true) {
    size_t comma = text.find(',', at);
    std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    size_t dash = part.find('-');
    PageRange r;
    if (dash == std::string::npos) {
      if (!Number(part, r.first)) return std::nullopt;
      r.last = r.first;
    } else {
      if (!Number(part.substr(0, dash), r.first)) return std::nullopt;
      std::string end = part.substr(dash + 1);
      // "10-" leaves end empty and r.last at 0, the open end; "3-1" is refused.
      if (!end.empty() && (!Number(end, r.last) || r.last < r.first)) return std::nullopt;
    }
    out.push_back(r);
    if (comma == std::string::npos) break;
    // After a trailing comma the next part is empty, which Number refuses.
    at = comma + 1;
  }
  return out;
}

std::variant<std::vector<int>, std::string> SelectPages(const std::vector<PageRange>& ranges, int count) {
  std::vector<int> pages;
  if (ranges.empty()) {
    for (int p = 1; p <= count; ++p) pages.push_back(p);
    return pages;
  }
  for (const PageRange& r : ranges) {
    int last = r.last == 0 ? count : r.last;
    if (r.first > count || last > count)
      return "page " + std::to_string(r.first > count ? r.first : last) + " is asked for, but the document has " +
             std::to_string(count) + (count == 1 ? " page" : " pages");
    for (int p = r.first; p <= last; ++p) pages.push_back(p);
  }
  return pages;
}

}  // namespace lumeric::import
