/*
 * Builds pixel regions as rows of sorted spans, from contours, a rectangle or ready rows, and
 * intersects two of them. Spans lie end to end in one list, with a start index per row and one
 * more closing the last row. The builders and Intersect fill in these rows and the top, then call
 * Finish, which trims them and derives the tight bounds and the rectangles.
 */
#include "platform/gdi/region.h"

#include <algorithm>

namespace win16 {

Region Region::FromContours(const std::vector<Polyline>& contours, FillRule rule, const PixelBounds& limit) {
  Region r;
  EdgeTable t;
  for (const Polyline& c : contours) t.AddContour(c);
  t.Finish();
  if (t.edgeCount() == 0 || limit.empty()) return r;
  ScanConverter sc;
  bool first = true;
  int32_t next = 0;  // the first row not yet given its start
  sc.Spans(t, rule, limit.top, limit.bottom, limit.left, limit.right, [&](int32_t y, const int32_t* s, size_t n) {
    if (first) r.bounds_.top = next = y, first = false;
    // Rows skipped since the last call get the same start as this one, which makes them empty.
    // Spans on rows 10 and 12 alone give the starts 0, 2, 2, 4. This relies on rows arriving from
    // the top down.
    for (; next <= y; ++next) r.rowStart_.push_back(static_cast<uint32_t>(r.spans_.size()));
    r.spans_.insert(r.spans_.end(), s, s + 2 * n);
  });
  if (first) return r;
  r.bounds_.bottom = next;
  r.rowStart_.push_back(static_cast<uint32_t>(r.spans_.size()));
  r.Finish();
  return r;
}

Region Region::FromRect(const PixelBounds& b) {
  Region r;
  if (b.empty()) return r;
  r.bounds_ = b;
  for (int32_t y = b.top; y < b.bottom; ++y) {
    r.rowStart_.push_back(static_cast<uint32_t>(r.spans_.size()));
    r.spans_.push_back(b.left);
    r.spans_.push_back(b.right);
  }
  r.rowStart_.push_back(static_cast<uint32_t>(r.spans_.size()));
  r.Finish();
  return r;
}

Region Region::FromRows(int32_t top, std::vector<uint32_t> rowStart, std::vector<int32_t> spans) {
  Region r;
  if (rowStart.size() < 2) return r;
  // Left and right are placeholders; Finish sets them from the spans.
  r.bounds_ = {0, top, 0, top + static_cast<int32_t>(rowStart.size() - 1)};
  r.rowStart_ = std::move(rowStart);
  r.spans_ = std::move(spans);
  r.Finish();
  return r;
}

void Region::Intersect(const Region& o) {
  if (empty()) return;
  if (o.empty()) {
    *this = Region();
    return;
  }
  // Without common rows bottom may lie above top: the loop is skipped, and Finish sees a single
  // start, hence no rows, and empties the region.
  int32_t top = std::max(bounds_.top, o.bounds_.top), bottom = std::min(bounds_.bottom, o.bounds_.bottom);
  std::vector<uint32_t> starts;
  std::vector<int32_t> spans;
  for (int32_t y = top; y < bottom; ++y) {
    starts.push_back(static_cast<uint32_t>(spans.size()));
    size_t na, nb;
    const int32_t* a = Row(y, na);
    const int32_t* b = o.Row(y, nb);
    // Both lists are sorted and disjoint: one merge walk.
    for (size_t i = 0, j = 0; i < na && j < nb;) {
      int32_t l = std::max(a[2 * i], b[2 * j]), r = std::min(a[2 * i + 1], b[2 * j + 1]);
      if (l < r) spans.push_back(l), spans.push_back(r);
      // The span ending first can meet nothing further in the other list. From [2,8) and [5,12)
      // comes [5,8), then the first list moves on.
      if (a[2 * i + 1] < b[2 * j + 1]) ++i;
      else ++j;
    }
  }
  starts.push_back(static_cast<uint32_t>(spans.size()));
  bounds_ = {0, top, 0, std::max(top, bottom)};
  rowStart_ = std::move(starts);
  spans_ = std::move(spans);
  Finish();
}

void Region::Finish() {
  // Empty rows at either end are trimmed, so that the bounds are tight.
  size_t rows = rowStart_.empty() ? 0 : rowStart_.size() - 1;
  size_t first = 0, last = rows;
  while (first < last && rowStart_[first + 1] == rowStart_[first]) ++first;
  while (last > first && rowStart_[last] == rowStart_[last - 1]) --last;
  rects_.clear();
  // With no spans left, everything is reset together, so that empty() and the zero bounds agree.
  if (first == last) {
    *this = Region();
    return;
  }
  // The tail goes first, while last still counts from the untrimmed front. The entry at last stays
  // as the closing index. The spans need no cutting, as the rows removed hold none.
  rowStart_.erase(rowStart_.begin() + static_cast<ptrdiff_t>(last) + 1, rowStart_.end());
  rowStart_.erase(rowStart_.begin(), rowStart_.begin() + static_cast<ptrdiff_t>(first));
  rowStart_.shrink_to_fit();
  spans_.shrink_to_fit();
  bounds_.top += static_cast<int32_t>(first);
  bounds_.bottom = bounds_.top + static_cast<int32_t>(last - first);
  bounds_.left = INT32_MAX;
  bounds_.right = INT32_MIN;
  for (size_t k = 0; k + 1 < rowStart_.size(); ++k)
    if (rowStart_[k + 1] > rowStart_[k]) {
      // Spans are sorted, so a row's first and last numbers are its extent.
      bounds_.left = std::min(bounds_.left, spans_[rowStart_[k]]);
      bounds_.right = std::max(bounds_.right, spans_[rowStart_[k + 1] - 1]);
    }
  // Rectangles: a run of rows with equal spans is one band of them.
  auto same = [&](size_t a, size_t b) {
    uint32_t na = rowStart_[a + 1] - rowStart_[a], nb = rowStart_[b + 1] - rowStart_[b];
    return na == nb && std::equal(spans_.begin() + rowStart_[a], spans_.begin() + rowStart_[a + 1],
                                  spans_.begin() + rowStart_[b]);
  };
  size_t rows2 = rowStart_.size() - 1;
  for (size_t k = 0; k < rows2;) {
    size_t e = k + 1;
    while (e < rows2 && same(k, e)) ++e;
    // Spans [10,20) and [30,40) on rows 4 to 6 give two rectangles, both with top 4 and bottom 7.
    // Empty rows inside the region give none.
    for (uint32_t i = rowStart_[k]; i < rowStart_[k + 1]; i += 2)
      rects_.push_back({static_cast<int16_t>(spans_[i]), static_cast<int16_t>(bounds_.top + static_cast<int32_t>(k)),
                        static_cast<int16_t>(spans_[i + 1]),
                        static_cast<int16_t>(bounds_.top + static_cast<int32_t>(e))});
    k = e;
  }
}

}  // namespace win16
