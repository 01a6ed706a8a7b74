// The cut planner's spatial lookups: a uniform grid of the points of paths,
// asked for the nearest point of a path still to cut, or for the paths
// nearest a point. Shared by the planner and its tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "platform/gdi/geometry.h"

namespace lumeric::plan::detail {

using win16::PointD;

inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline double Dist2(PointD a, PointD b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }
inline double Dist(PointD a, PointD b) { return std::sqrt(Dist2(a, b)); }

struct Box {
  double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
  void Add(PointD p) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  bool Within(const Box& b, double tol) const {
    return x0 >= b.x0 - tol && y0 >= b.y0 - tol && x1 <= b.x1 + tol && y1 <= b.y1 + tol;
  }
  bool Holds(PointD p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
  double Area() const { return x1 >= x0 ? (x1 - x0) * (y1 - y0) : 0; }
};

// A uniform grid of points, each tagged with its path and vertex, laid out
// flat: every point that will be added is announced first (Expect), so that
// each cell's entries lie together in one array.
class PointGrid {
 public:
  struct Entry {
    uint32_t unit, vertex;
    PointD p;
  };
  PointGrid(const Box& box, size_t points) : box_(box) {
    const double w = std::max(box.x1 - box.x0, 1e-9), h = std::max(box.y1 - box.y0, 1e-9);
    cell_ = std::max(std::sqrt(w * h / std::max<size_t>(points, 1)), std::max(w, h) / 4096);
    nx_ = static_cast<int>(std::min(4096.0, std::floor(w / cell_) + 1));
    ny_ = static_cast<int>(std::min(4096.0, std::floor(h / cell_) + 1));
    end_.assign(size_t(nx_) * ny_ + 1, 0);
  }
  void Expect(PointD p) { ++end_[Cell(p) + 1]; }
  // After the last Expect, before the first Add.
  void Open() {
    for (size_t c = 0; c + 1 < end_.size(); ++c) end_[c + 1] += end_[c];
    entries_.resize(end_.back());
    start_.assign(end_.begin(), end_.end() - 1);
    end_.assign(start_.begin(), start_.end());
  }
  void Add(const Entry& e) { entries_[end_[Cell(e.p)]++] = e; }
  // The nearest entry whose unit live() says is still to cut; false when
  // none lies within maxCells cells of q's.
  template <class Live>
  bool Nearest(PointD q, Live&& live, Entry& best, size_t maxCells) {
    const int cx = std::clamp(static_cast<int>((q.x - box_.x0) / cell_), 0, nx_ - 1);
    const int cy = std::clamp(static_cast<int>((q.y - box_.y0) / cell_), 0, ny_ - 1);
    double bestD = kInf;
    const int most = std::max(nx_, ny_);
    size_t scanned = 0;
    for (int r = 0; r <= most; ++r) {
      if (bestD < (r - 1) * cell_) break;
      if (bestD == kInf && scanned > maxCells) return false;
      scanned += r == 0 ? 1 : 8 * size_t(r);
      for (int y = cy - r; y <= cy + r; ++y) {
        if (y < 0 || y >= ny_) continue;
        const bool edge = y == cy - r || y == cy + r;
        for (int x = cx - r; x <= cx + r; x += edge ? 1 : 2 * r) {
          if (x >= 0 && x < nx_) Scan(size_t(y) * nx_ + x, q, live, bestD, best);
          if (r == 0) break;
        }
      }
    }
    return bestD < kInf;
  }
  // The k nearest units to q, other than self (fewer where there are
  // fewer), nearest first, ties to the lower unit.
  void Neighbours(PointD q, uint32_t self, size_t k, std::vector<uint32_t>& out) const {
    found_.clear();
    out.clear();
    const int cx = std::clamp(static_cast<int>((q.x - box_.x0) / cell_), 0, nx_ - 1);
    const int cy = std::clamp(static_cast<int>((q.y - box_.y0) / cell_), 0, ny_ - 1);
    const int most = std::max(nx_, ny_);
    // The k best so far, in order: a new one is put in its place.
    auto keep = [&](std::pair<double, uint32_t> f) {
      if (found_.size() == k && !(f < found_.back())) return;
      if (found_.size() < k) found_.push_back(f);
      size_t i = found_.size() - 1;
      for (; i > 0 && f < found_[i - 1]; --i) found_[i] = found_[i - 1];
      found_[i] = f;
    };
    for (int r = 0; r <= most; ++r) {
      if (found_.size() >= k && found_[k - 1].first < (r - 1) * cell_) break;
      for (int y = cy - r; y <= cy + r; ++y) {
        if (y < 0 || y >= ny_) continue;
        const bool edge = y == cy - r || y == cy + r;
        for (int x = cx - r; x <= cx + r; x += edge ? 1 : 2 * r) {
          if (x >= 0 && x < nx_) {
            const size_t c = size_t(y) * nx_ + x;
            for (uint32_t i = start_[c]; i < end_[c]; ++i)
              if (entries_[i].unit != self) keep({Dist(q, entries_[i].p), entries_[i].unit});
          }
          if (r == 0) break;
        }
      }
    }
    for (const auto& f : found_) out.push_back(f.second);
  }

 private:
  size_t Cell(PointD p) const {
    const int x = std::clamp(static_cast<int>((p.x - box_.x0) / cell_), 0, nx_ - 1);
    const int y = std::clamp(static_cast<int>((p.y - box_.y0) / cell_), 0, ny_ - 1);
    return size_t(y) * nx_ + x;
  }
  template <class Live>
  void Scan(size_t c, PointD q, Live& live, double& bestD, Entry& best) {
    for (uint32_t i = start_[c]; i < end_[c];) {
      Entry& e = entries_[i];
      if (!live(e.unit)) {  // cut already: gone for good
        e = entries_[--end_[c]];
        continue;
      }
      const double d = Dist(q, e.p);
      // Ties to the lower path and vertex, so that the order of the cell's
      // entries never decides.
      if (d < bestD || (d == bestD && (e.unit < best.unit || (e.unit == best.unit && e.vertex < best.vertex)))) {
        bestD = d;
        best = e;
      }
      ++i;
    }
  }
  Box box_;
  double cell_ = 1;
  int nx_ = 1, ny_ = 1;
  std::vector<Entry> entries_;
  std::vector<uint32_t> start_, end_;  // each cell's entries, end_ moving as they are added and removed
  mutable std::vector<std::pair<double, uint32_t>> found_;
};

}  // namespace lumeric::plan::detail
