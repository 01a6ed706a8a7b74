#include "platform/gdi/scanconvert.h"

#include <algorithm>
#include <cmath>

namespace win16 {
namespace {

// Far beyond any page (at most 32767 pixels) yet small enough that products of
// two fixed-point coordinates stay well inside 64 bits.
constexpr double kLimit = 1 << 21;
constexpr int64_t kOne = 256;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// First column whose centre lies at or right of x (1/256 pixel).
int32_t ColumnAt(int64_t x) { return static_cast<int32_t>(FloorDiv(x - kOne / 2 + kOne - 1, kOne)); }

int64_t Fixed(double v) { return static_cast<int64_t>(std::llround(v * kOne)); }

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

void EdgeTable::AddEdge(PointD a, PointD b) {
  int64_t ax = Fixed(a.x), ay = Fixed(a.y), bx = Fixed(b.x), by = Fixed(b.y);
  if (ay == by) return;
  int32_t dir = 1;
  if (ay > by) {
    std::swap(ax, bx);
    std::swap(ay, by);
    dir = -1;
  }
  Edge e{ax, ay, bx, by, 0, 0, dir};
  // Rows whose sample line y + 0.5 lies in [ay, by).
  e.firstRow = static_cast<int32_t>(FloorDiv(ay - kOne / 2 + kOne - 1, kOne));
  e.lastRow = static_cast<int32_t>(FloorDiv(by - kOne / 2 + kOne - 1, kOne)) - 1;
  if (e.lastRow < e.firstRow) return;
  int32_t l = static_cast<int32_t>(FloorDiv(std::min(ax, bx), kOne));
  int32_t r = static_cast<int32_t>(FloorDiv(std::max(ax, bx), kOne)) + 1;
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
  std::vector<PointD> a(points, points + count), b;
  bool inBox = true;
  for (const PointD& p : a) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    if (std::fabs(p.x) > kLimit || std::fabs(p.y) > kLimit) inBox = false;
  }
  if (!inBox) {
    auto cutX = [](double x) {
      return [x](PointD p, PointD q) { return PointD{x, p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x)}; };
    };
    auto cutY = [](double y) {
      return [y](PointD p, PointD q) { return PointD{p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y), y}; };
    };
    ClipSide(a, b, [](PointD p) { return p.x >= -kLimit; }, cutX(-kLimit));
    ClipSide(b, a, [](PointD p) { return p.x <= kLimit; }, cutX(kLimit));
    ClipSide(a, b, [](PointD p) { return p.y >= -kLimit; }, cutY(-kLimit));
    ClipSide(b, a, [](PointD p) { return p.y <= kLimit; }, cutY(kLimit));
    if (a.size() < 3) return;
  }
  for (size_t i = 0, j = a.size() - 1; i < a.size(); j = i++) AddEdge(a[j], a[i]);
}

void EdgeTable::Finish() {
  if (finished_) return;
  std::stable_sort(edges_.begin(), edges_.end(),
                   [](const Edge& l, const Edge& r) { return l.firstRow < r.firstRow; });
  finished_ = true;
}

void ScanConverter::Activate(const EdgeTable::Edge& e, int32_t y) {
  int64_t dx = e.x1 - e.x0, dy = e.y1 - e.y0;
  int64_t n = (int64_t{y} * kOne + kOne / 2 - e.y0) * dx;
  // Rounded up: a centre (an integer here) lies at or right of the exact
  // crossing exactly when it lies at or right of its ceiling.
  int64_t q = -FloorDiv(-n, dy);
  int64_t a = FloorDiv(kOne * dx, dy);
  active_.push_back({e.x0 + q, q * dy - n, a, kOne * dx - a * dy, dy, e.lastRow, e.dir});
}

void ScanConverter::Begin(const EdgeTable& table, int32_t y0) {
  const auto& edges = table.edges();
  active_.clear();
  next_ = 0;
  // Edges that began above the band and still reach into it.
  while (next_ < edges.size() && edges[next_].firstRow <= y0) {
    if (edges[next_].lastRow >= y0) Activate(edges[next_], y0);
    ++next_;
  }
  first_ = true;
}

size_t ScanConverter::Row(const EdgeTable& table, FillRule rule, int32_t y, int32_t xl, int32_t xr) {
  const auto& edges = table.edges();
  // Step the edges carried from the row above, dropping those that end.
  size_t keep = 0;
  for (size_t i = 0; i < active_.size(); ++i) {
    Active e = active_[i];
    if (e.lastRow < y) continue;
    if (!first_) {
      if (e.b > e.r) {
        e.x += e.a + 1;
        e.r += e.dy - e.b;
      } else {
        e.x += e.a;
        e.r -= e.b;
      }
    }
    active_[keep++] = e;
  }
  active_.resize(keep);
  first_ = false;
  while (next_ < edges.size() && edges[next_].firstRow <= y) Activate(edges[next_++], y);
  if (active_.size() < 2) return 0;
  // Crossings move little from row to row: the list stays nearly sorted.
  for (size_t i = 1; i < active_.size(); ++i) {
    Active v = active_[i];
    size_t j = i;
    while (j > 0 && active_[j - 1].x > v.x) {
      active_[j] = active_[j - 1];
      --j;
    }
    active_[j] = v;
  }
  spans_.clear();
  int32_t wind = 0, start = 0;
  for (const Active& c : active_) {
    bool was = rule == FillRule::Winding ? wind != 0 : (wind & 1) != 0;
    wind += c.dir;
    bool is = rule == FillRule::Winding ? wind != 0 : (wind & 1) != 0;
    if (!was && is) {
      start = ColumnAt(c.x);
    } else if (was && !is) {
      int32_t s = std::max(start, xl), e = std::min(ColumnAt(c.x), xr);
      if (s >= e) continue;
      if (!spans_.empty() && spans_.back() >= s) {
        spans_.back() = std::max(spans_.back(), e);
      } else {
        spans_.push_back(s);
        spans_.push_back(e);
      }
    }
  }
  return spans_.size() / 2;
}

}  // namespace win16
