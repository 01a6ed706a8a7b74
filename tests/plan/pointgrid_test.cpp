// The planner's point grid: a path's near others are the k nearest by the
// distance of their points, nearest first, ties to the lower path, wherever
// in the grid's rings they lie. Checked against a plain search of every point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "plan/pointgrid.h"

namespace lumeric::plan::detail {
namespace {

// The k nearest units to q other than self, by their nearest point.
std::vector<uint32_t> Plain(const std::vector<PointGrid::Entry>& es, PointD q, uint32_t self, size_t k) {
  std::vector<std::pair<double, uint32_t>> all;
  for (const auto& e : es)
    if (e.unit != self) all.push_back({Dist(q, e.p), e.unit});
  std::sort(all.begin(), all.end());
  std::vector<uint32_t> out;
  for (size_t i = 0; i < all.size() && out.size() < k; ++i) out.push_back(all[i].second);
  return out;
}

TEST(PointGrid, NeighboursAreTheNearestWhereverTheyLie) {
  struct Layout {
    const char* name;
    std::vector<PointD> points;  // point i is unit i
  };
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Layout> layouts;
  {
    Layout l{"scattered over the sheet", {}};
    for (int i = 0; i < 400; ++i) l.points.push_back({u(rng) * 300, u(rng) * 200});
    layouts.push_back(l);
  }
  {
    // Most points in one corner: the cells there hold many, the rest few,
    // so the nearest often lie several rings out.
    Layout l{"a cluster and far outliers", {}};
    for (int i = 0; i < 300; ++i) l.points.push_back({u(rng) * 5, u(rng) * 5});
    for (int i = 0; i < 30; ++i) l.points.push_back({u(rng) * 500, u(rng) * 500});
    layouts.push_back(l);
  }
  {
    Layout l{"one row", {}};
    for (int i = 0; i < 120; ++i) l.points.push_back({u(rng) * 400, 10});
    layouts.push_back(l);
  }
  {
    // A grid of points 1 mm apart: every distance ties with others.
    Layout l{"equal distances", {}};
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) l.points.push_back({double(x), double(y)});
    layouts.push_back(l);
  }
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    Box box;
    for (PointD p : l.points) box.Add(p);
    PointGrid grid(box, l.points.size());
    std::vector<PointGrid::Entry> es;
    for (uint32_t i = 0; i < l.points.size(); ++i) es.push_back({i, 0, l.points[i]});
    for (const auto& e : es) grid.Expect(e.p);
    grid.Open();
    for (const auto& e : es) grid.Add(e);
    std::vector<uint32_t> got;
    for (size_t k : {size_t(1), size_t(5), size_t(12)})
      for (uint32_t i = 0; i < es.size(); ++i) {
        grid.Neighbours(es[i].p, i, k, got);
        ASSERT_EQ(got, Plain(es, es[i].p, i, k)) << "unit " << i << ", k " << k;
      }
  }
}

}  // namespace
}  // namespace lumeric::plan::detail
