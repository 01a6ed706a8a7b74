// Which pages of a many-page document to print, as `--pages 1-3,7,10-`
// gives them: numbers from 1, ranges inclusive, an open end the last page.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumeric::import {

struct PageRange {
  int first = 1;
  int last = 0;  // 0: to the document's last page
};

// Nothing when text is not a list of pages and ranges.
std::optional<std::vector<PageRange>> ParsePageRanges(const std::string& text);

// The pages the ranges name in a document of count pages, in the order
// given; every page for no ranges. A page past the end is an error.
std::variant<std::vector<int>, std::string> SelectPages(const std::vector<PageRange>& ranges, int count);

}  // namespace lumeric::import
