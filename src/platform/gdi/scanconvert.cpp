#include "platform/gdi/scanconvert.h"

#include <algorithm>
#include <cmath>

namespace win16 {
namespace {

// Far beyond any page (at most 32767 pixels) yet small enough that products of
// two fixed-point coordinates stay well inside 64 bits.
constexpr double kLimit = 1 << 21;
constexpr int64_t kOne = 256;

// Floor of a / b for b > 0.
int64_t FloorDivPositive(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b < 0) --q;
  return q;
}

// First column whose centre lies at or right of x (1/256 pixel).
int32_t ColumnAt(int64_t x) { return static_cast<int32_t>((x - kOne / 2 + kOne - 1) >> 8); }

// Rounded to the nearest 1/256, halves away from zero (as llround, without
// the library call). Inside the clipping box v * 256 is far below 2^52, so
// the fraction t - trunc(t) is exact.
int64_t Fixed(double v) {
  double t = v * kOne;
  auto i = static_cast<int64_t>(t);
  double f = t - static_cast<double>(i);
  if (f >= 0.5) ++i;
  else if (f <= -0.5) --i;
  return i;
}

// Sutherland-Hodgman against one side of the box. Clipping to a convex region
// keeps the winding number of every point inside it, so both fill rules give
// the same pixels within the box.
template <typename Inside, typename Cut>
void ClipSide(const std::vector<PointD>& in, std::vector<PointD>& out, Inside inside, Cut cut) {
  out.clear();
  if (in.empty()) return;
  PointD prev = in.back();
  bool prevIn = inside(prev);
  for (const PointD& p : in) {
    bool pin = inside(p);
    if (pin != prevIn) out.push_back(cut(prev, p));
    if (pin) out.push_back(p);
    prev = p;
    prevIn = pin;
  }
}

}  // namespace

void EdgeTable::Clear() {
  edges_.clear();
  bounds_ = {};
  finished_ = true;
}

[[gnu::always_inline]] inline void EdgeTable::AddEdge(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  if (ay == by) return;
  int32_t dir = 1;
  if (ay > by) {
    std::swap(ax, bx);
    std::swap(ay, by);
    dir = -1;
  }
  Edge e{ax, ay, bx, by, 0, 0, dir};
  // Rows whose sample line y + 0.5 lies in [ay, by).
  // (Shifts of signed values round towards minus infinity: floor division.)
  e.firstRow = static_cast<int32_t>((ay - kOne / 2 + kOne - 1) >> 8);
  e.lastRow = static_cast<int32_t>((by - kOne / 2 + kOne - 1) >> 8) - 1;
  if (e.lastRow < e.firstRow) return;
  int32_t l = static_cast<int32_t>(std::min(ax, bx) >> 8);
  int32_t r = static_cast<int32_t>(std::max(ax, bx) >> 8) + 1;
  if (edges_.empty()) {
    bounds_ = {l, e.firstRow, r, e.lastRow + 1};
  } else {
    bounds_.left = std::min(bounds_.left, l);
    bounds_.right = std::max(bounds_.right, r);
    bounds_.top = std::min(bounds_.top, e.firstRow);
    bounds_.bottom = std::max(bounds_.bottom, e.lastRow + 1);
  }
  edges_.push_back(e);
  finished_ = false;
}

void EdgeTable::AddContour(const PointD* points, size_t count) {
  if (count < 3) return;
  bool inBox = true;
  for (size_t i = 0; i < count; ++i) {
    const PointD& p = points[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    if (std::fabs(p.x) > kLimit || std::fabs(p.y) > kLimit) inBox = false;
  }
  std::vector<PointD> a, b;
  if (!inBox) {
    a.assign(points, points + count);
    // Where the edge p-q crosses the line v = at, as the fraction of the way
    // from p, from halved differences and taken between the ends: with
    // coordinates near the largest doubles a difference or a product would
    // overflow to infinity, and infinity over infinity is no number at all.
    auto fraction = [](double at, double p, double q) {
      return std::clamp((at / 2 - p / 2) / (q / 2 - p / 2), 0.0, 1.0);
    };
    auto between = [](double p, double q, double t) { return p * (1 - t) + q * t; };
    auto cutX = [&](double x) {
      return [x, &fraction, &between](PointD p, PointD q) { return PointD{x, between(p.y, q.y, fraction(x, p.x, q.x))}; };
    };
    auto cutY = [&](double y) {
      return [y, &fraction, &between](PointD p, PointD q) { return PointD{between(p.x, q.x, fraction(y, p.y, q.y)), y}; };
    };
    ClipSide(a, b, [](PointD p) { return p.x >= -kLimit; }, cutX(-kLimit));
    ClipSide(b, a, [](PointD p) { return p.x <= kLimit; }, cutX(kLimit));
    ClipSide(a, b, [](PointD p) { return p.y >= -kLimit; }, cutY(-kLimit));
    ClipSide(b, a, [](PointD p) { return p.y <= kLimit; }, cutY(kLimit));
    if (a.size() < 3) return;
    // A cut on one side may land a rounding error beyond the side before.
    for (PointD& p : a) p = {std::clamp(p.x, -kLimit, kLimit), std::clamp(p.y, -kLimit, kLimit)};
    points = a.data();
    count = a.size();
  }
  // Each vertex rounded once; every edge from the previous vertex to this.
  size_t need = edges_.size() + count;
  if (need > edges_.capacity()) edges_.reserve(std::max(need, 2 * edges_.capacity()));  // still geometric growth
  int64_t px = Fixed(points[count - 1].x), py = Fixed(points[count - 1].y);
  for (size_t i = 0; i < count; ++i) {
    int64_t x = Fixed(points[i].x), y = Fixed(points[i].y);
    AddEdge(px, py, x, y);
    px = x;
    py = y;
  }
}

void EdgeTable::Finish() {
  if (finished_) return;
  auto before = [](const Edge& l, const Edge& r) { return l.firstRow < r.firstRow; };
  if (edges_.size() <= 32) {
    // Most figures have few edges: an insertion sort, stable as the merge
    // sort is, without its buffer.
    for (size_t i = 1; i < edges_.size(); ++i) {
      if (!before(edges_[i], edges_[i - 1])) continue;
      Edge v = edges_[i];
      size_t j = i;
      do {
        edges_[j] = edges_[j - 1];
        --j;
      } while (j > 0 && before(v, edges_[j - 1]));
      edges_[j] = v;
    }
  } else if (size_t rows = static_cast<size_t>(bounds_.bottom - bounds_.top); rows <= 4 * edges_.size() + 1024) {
    // Counted by first row (edges of one row keep their order), then moved
    // once: text and curves have many edges over few rows.
    std::vector<uint32_t> at(rows + 1, 0);
    for (const Edge& e : edges_) ++at[static_cast<size_t>(e.firstRow - bounds_.top) + 1];
    for (size_t r = 1; r <= rows; ++r) at[r] += at[r - 1];
    std::vector<Edge> sorted(edges_.size());
    for (const Edge& e : edges_) sorted[at[static_cast<size_t>(e.firstRow - bounds_.top)]++] = e;
    edges_.swap(sorted);
  } else {
    // Sorted as 64-bit keys, the first row above the edge's place, which
    // keeps edges of one row in their order; then moved once.
    std::vector<uint64_t> keys(edges_.size());
    for (size_t i = 0; i < edges_.size(); ++i)
      keys[i] = (uint64_t{static_cast<uint32_t>(edges_[i].firstRow) ^ 0x80000000u} << 32) | i;
    std::sort(keys.begin(), keys.end());
    std::vector<Edge> sorted(edges_.size());
    for (size_t i = 0; i < keys.size(); ++i) sorted[i] = edges_[static_cast<uint32_t>(keys[i])];
    edges_.swap(sorted);
  }
  finished_ = true;
}

void ScanConverter::Activate(const EdgeTable::Edge& e, int32_t y) {
  int64_t dx = e.x1 - e.x0, dy = e.y1 - e.y0;  // dy > 0
  int64_t q = 0, n = 0, a = 0, b = 0;
  if (dx != 0) {  // upright edges (stems, boxes) need no division
    n = (int64_t{y} * kOne + kOne / 2 - e.y0) * dx;
    // Rounded up: a centre (an integer here) lies at or right of the exact
    // crossing exactly when it lies at or right of its ceiling.
    q = -FloorDivPositive(-n, dy);
    if (e.lastRow > y) {  // stepped: taller than a pixel
      a = FloorDivPositive(kOne * dx, dy);
      b = kOne * dx - a * dy;
    }
  }
  if (activeCount_ == active_.size()) active_.resize(std::max<size_t>(16, 2 * active_.size()));
  active_[activeCount_++] = {static_cast<int32_t>(e.x0 + q), static_cast<int32_t>(q * dy - n),
                             static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(dy),
                             e.lastRow, e.dir};
}

void ScanConverter::Begin(const EdgeTable& table, int32_t y0) {
  const auto& edges = table.edges();
  activeCount_ = 0;
  next_ = 0;
  // Edges that began above the band and still reach into it.
  while (next_ < edges.size() && edges[next_].firstRow <= y0) {
    if (edges[next_].lastRow >= y0) Activate(edges[next_], y0);
    ++next_;
  }
  first_ = true;
}

size_t ScanConverter::Row(const EdgeTable& table, FillRule rule, int32_t y, int32_t xl, int32_t xr) {
  return RowInline(table, rule, y, xl, xr);
}

// The figure's rows one after another, as Records walks them, without a
// call for each.
[[gnu::always_inline]] inline size_t ScanConverter::RowInline(const EdgeTable& table, FillRule rule, int32_t y,
                                                             int32_t xl, int32_t xr) {
  const EdgeTable::Edge* edges = table.edges().data();
  size_t edgeCount = table.edges().size();
  // Step the edges carried from the row above, dropping those that end.
  Active* a = active_.data();
  size_t n = activeCount_, keep = 0;
  if (first_) {
    for (size_t i = 0; i < n; ++i)
      if (a[i].lastRow >= y) a[keep++] = a[i];
  } else {
    for (size_t i = 0; i < n; ++i) {
      Active& e = a[i];
      if (e.lastRow < y) continue;
      // The remainder going below zero carries one more 1/256 into x; a
      // mask, as whether it does is no better than a coin toss.
      int32_t r = e.r - e.b;
      int32_t carry = r >> 31;  // all ones when r < 0
      e.x += e.a - carry;
      e.r = r + (e.dy & carry);
      if (keep != i) a[keep] = e;
      ++keep;
    }
  }
  activeCount_ = keep;
  first_ = false;
  while (next_ < edgeCount && edges[next_].firstRow <= y) Activate(edges[next_++], y);
  n = activeCount_;
  if (n < 2) return 0;
  a = active_.data();
  // At most one span per two crossings.
  if (spans_.size() < n) spans_.resize(n);
  int32_t* out = spans_.data();
  if (n == 2) {
    // Most rows of most figures: one span or none.
    if (a[0].x > a[1].x) std::swap(a[0], a[1]);
    if (rule == FillRule::Winding && a[0].dir + a[1].dir != 0) return 0;
    int32_t s = std::max(ColumnAt(a[0].x), xl), e = std::min(ColumnAt(a[1].x), xr);
    if (s >= e) return 0;
    out[0] = s;
    out[1] = e;
    return 1;
  }
  // Crossings move little from row to row: the list stays nearly sorted, and
  // an edge already in order is left where it is.
  for (size_t i = 1; i < n; ++i) {
    if (a[i - 1].x <= a[i].x) continue;
    Active v = a[i];
    size_t j = i;
    do {
      a[j] = a[j - 1];
      --j;
    } while (j > 0 && a[j - 1].x > v.x);
    a[j] = v;
  }
  size_t count = 0;  // ints written
  auto span = [&](int64_t from, int64_t to) {
    int32_t s = std::max(ColumnAt(from), xl), e = std::min(ColumnAt(to), xr);
    if (s >= e) return;
    if (count && out[count - 1] >= s) {
      out[count - 1] = std::max(out[count - 1], e);
    } else {
      out[count++] = s;
      out[count++] = e;
    }
  };
  if (rule == FillRule::Alternate) {
    // Every crossing changes the parity: inside from each even crossing to
    // the odd one after it.
    for (size_t i = 0; i + 1 < n; i += 2) span(a[i].x, a[i + 1].x);
  } else {
    int32_t wind = 0;
    int64_t start = 0;
    for (size_t i = 0; i < n; ++i) {
      bool was = wind != 0;
      wind += a[i].dir;
      if (!was) {
        start = a[i].x;
      } else if (wind == 0) {
        span(start, a[i].x);
      }
    }
  }
  return count / 2;
}

void ScanConverter::Records(const EdgeTable& table, FillRule rule, int32_t y0, int32_t y1, int32_t xl, int32_t xr,
                            SpanRecords& out) {
  out.used = 0;
  out.rows.clear();
  PixelBounds b = table.bounds();
  y0 = std::max(y0, b.top);
  y1 = std::min(y1, b.bottom);
  xl = std::max(xl, b.left);
  xr = std::min(xr, b.right);
  if (y0 < y1 && xl < xr) {
    // Grown by doubling, so that a figure's rows move only a few times.
    auto room = [&](size_t points) {
      if (out.points.size() < out.used + points + 1)
        out.points.resize(std::max(2 * out.points.size(), out.used + points + 64));
    };
    const std::vector<EdgeTable::Edge>& edges = table.edges();
    Begin(table, y0);
    for (int32_t y = y0; y < y1; ++y) {
      size_t n = RowInline(table, rule, y, xl, xr);
      if (n) {
        room(n + 1);
        out.rows.push_back(static_cast<uint32_t>(out.used));
        POINT* p = out.points.data() + out.used;
        const int32_t* s = spans_.data();
        p[0] = {static_cast<int16_t>(n), static_cast<int16_t>(y)};
        for (size_t i = 0; i < n; ++i) p[i + 1] = {static_cast<int16_t>(s[2 * i]), static_cast<int16_t>(s[2 * i + 1])};
        out.used += n + 1;
      }
      if (activeCount_ != 2) continue;
      // Two edges, and no edge begins or ends for a while: the rows until
      // then are what RowInline would make of them, in a tighter loop.
      Active* a = active_.data();
      int32_t last = std::min({a[0].lastRow, a[1].lastRow, y1 - 1});
      if (next_ < edges.size()) last = std::min(last, edges[next_].firstRow - 1);
      if (last <= y) continue;
      if (rule == FillRule::Winding && a[0].dir + a[1].dir != 0) {
        // No span on any of them; only the edges move.
        for (int32_t k = y; k < last; ++k)
          for (int i = 0; i < 2; ++i) {
            int32_t r = a[i].r - a[i].b, carry = r >> 31;
            a[i].x += a[i].a - carry;
            a[i].r = r + (a[i].dy & carry);
          }
      } else {
        // The pair in locals: left and right as they stand after this row.
        size_t rowsAt = out.rows.size();
        room(2 * static_cast<size_t>(last - y));
        out.rows.resize(rowsAt + static_cast<size_t>(last - y));
        uint32_t* rowAt = out.rows.data() + rowsAt;
        POINT* base = out.points.data();
        POINT* p = base + out.used;
        Active l = a[0], r = a[1];
        for (int32_t k = y + 1; k <= last; ++k) {
          int32_t lr = l.r - l.b, lc = lr >> 31, rr = r.r - r.b, rc = rr >> 31;
          l.x += l.a - lc;
          l.r = lr + (l.dy & lc);
          r.x += r.a - rc;
          r.r = rr + (r.dy & rc);
          if (l.x > r.x) std::swap(l, r);
          int32_t first = std::max(ColumnAt(l.x), xl), end = std::min(ColumnAt(r.x), xr);
          if (first >= end) continue;
          *rowAt++ = static_cast<uint32_t>(p - base);
          p[0] = {1, static_cast<int16_t>(k)};
          p[1] = {static_cast<int16_t>(first), static_cast<int16_t>(end)};
          p += 2;
        }
        a[0] = l;
        a[1] = r;
        out.rows.resize(static_cast<size_t>(rowAt - out.rows.data()));
        out.used = static_cast<size_t>(p - base);
      }
      y = last;
    }
  }
  if (out.points.size() < out.used + 1) out.points.resize(out.used + 64);
  out.points[out.used++] = {0, INT16_MAX};
}

}  // namespace win16
