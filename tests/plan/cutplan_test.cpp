// Cut planning on generated sheets: nested parts, parts sharing edges,
// lines drawn twice. Properties rather than single orders: what lies inside
// a closed path is cut before it, every edge is cut once, the travel is no
// longer than document order or a plain nearest-neighbour tour, and the
// plan is the same every time.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "plan/cutplan.h"

namespace lumeric::plan {
namespace {

CutPath Rect(double x, double y, double w, double h) { return {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, {}, true, {}}; }

CutPath Ring(double cx, double cy, double r, int n) {
  CutPath c;
  c.closed = true;
  for (int i = 0; i < n; ++i) c.points.push_back({cx + r * std::cos(2 * M_PI * i / n), cy + r * std::sin(2 * M_PI * i / n)});
  return c;
}

// A sheet of parts in rows, outline first as drawing programs save them:
// each with holes, some holes with an island inside, some with a slot line.
std::vector<CutPath> NestedSheet(unsigned seed, int parts) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<CutPath> out;
  for (int p = 0; p < parts; ++p) {
    const double x = (p % 8) * 60 + u(rng) * 5, y = (p / 8) * 60 + u(rng) * 5;
    out.push_back(u(rng) < 0.3 ? Ring(x + 25, y + 25, 25, 24) : Rect(x, y, 50, 50));
    for (int h = 0; h < 4; ++h) {
      if (u(rng) < 0.25) continue;
      const double hx = x + 12 + (h % 2) * 14, hy = y + 12 + (h / 2) * 14;
      out.push_back(Rect(hx, hy, 10, 10));
      if (u(rng) < 0.3) out.push_back(Ring(hx + 5, hy + 5, 3, 12));
      if (u(rng) < 0.3) out.push_back({{{hx + 2, hy + 8}, {hx + 8, hy + 8}}, {}, false, {}});
    }
  }
  // Each part's paths in a random order: outlines are often drawn first.
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

// Parts laid edge to edge in a grid, each with a hole, one part drawn twice
// and a line along part of an edge.
std::vector<CutPath> SharedSheet(int rows, int cols, double w, double h) {
  std::vector<CutPath> out;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      out.push_back(Rect(c * w, r * h, w, h));
      out.push_back(Rect(c * w + w / 4, r * h + h / 4, w / 2, h / 2));
    }
  out.push_back(Rect(0, 0, w, h));
  out.push_back({{{w * 0.25, h}, {w * 1.5, h}}, {}, false, {}});
  return out;
}

struct Edge {
  PointD a, b;
};

std::vector<Edge> Edges(const PlannedPath& p) {
  std::vector<Edge> e;
  PointD at = p.start;
  for (const PlannedEdge& x : p.edges) {
    e.push_back({at, x.to});
    at = x.to;
  }
  return e;
}

double Length(const std::vector<PlannedPath>& paths) {
  double l = 0;
  for (const auto& p : paths)
    for (const Edge& e : Edges(p)) l += std::hypot(e.b.x - e.a.x, e.b.y - e.a.y);
  return l;
}

// Every input path found inside another has all its pieces cut before any of the other's.
void ExpectInnerFirst(const std::vector<CutPath>& in, const PlanResult& r) {
  std::vector<int> first(in.size(), INT32_MAX), last(in.size(), -1);
  for (int i = 0; i < int(r.paths.size()); ++i) {
    const uint32_t s = r.paths[i].source;
    first[s] = std::min(first[s], i);
    last[s] = std::max(last[s], i);
  }
  int pairs = 0;
  for (size_t a = 0; a < in.size(); ++a)
    for (size_t b = 0; b < in.size(); ++b)
      if (a != b && last[a] >= 0 && first[b] != INT32_MAX && Inside(in[a], in[b], 0.02)) {
        ++pairs;
        EXPECT_LT(last[a], first[b]) << "path " << a << " lies inside " << b;
      }
  EXPECT_GT(pairs, 0);
}

// The plain tour: from the head to the nearest end (any vertex of a closed
// path) among the paths whose inner paths are all cut, by brute force.
double PlainNearestNeighbour(const std::vector<CutPath>& in, PointD head) {
  const size_t n = in.size();
  std::vector<std::vector<size_t>> inner(n);
  for (size_t a = 0; a < n; ++a) {
    // The smallest container only, as the planner uses.
    int best = -1;
    double area = INFINITY;
    for (size_t b = 0; b < n; ++b) {
      if (a == b || !Inside(in[a], in[b], 0.02)) continue;
      double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
      for (PointD p : in[b].points) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      if ((x1 - x0) * (y1 - y0) < area) area = (x1 - x0) * (y1 - y0), best = int(b);
    }
    if (best >= 0) inner[best].push_back(a);
  }
  std::vector<bool> done(n, false);
  std::vector<PlannedPath> order;
  for (size_t step = 0; step < n; ++step) {
    double bestD = INFINITY;
    size_t bu = 0, bk = 0;
    for (size_t u = 0; u < n; ++u) {
      if (done[u]) continue;
      bool ready = true;
      for (size_t c : inner[u]) ready = ready && done[c];
      if (!ready) continue;
      const auto& pts = in[u].points;
      for (size_t k = 0; k < (in[u].closed ? pts.size() : 2); ++k) {
        const PointD p = in[u].closed ? pts[k] : k ? pts.back() : pts.front();
        const double d = std::hypot(p.x - head.x, p.y - head.y);
        if (d < bestD) bestD = d, bu = u, bk = k;
      }
    }
    done[bu] = true;
    const CutPath& c = in[bu];
    PlannedPath p{uint32_t(bu), c.closed ? c.points[bk] : c.points.front(), {}, c.closed};
    if (c.closed) {
      for (size_t i = 1; i <= c.points.size(); ++i) p.edges.push_back({0, true, c.points[(bk + i) % c.points.size()]});
      head = c.points[bk];
    } else {
      for (size_t i = 1; i < c.points.size(); ++i) p.edges.push_back({0, true, c.points[i]});
      const PointD a = c.points.front(), b = c.points.back();
      head = std::max(std::abs(head.x - b.x), std::abs(head.y - b.y)) < std::max(std::abs(head.x - a.x), std::abs(head.y - a.y)) ? a : b;
    }
    order.push_back(std::move(p));
  }
  return CutTravel(order, PointD{0, 0});
}

TEST(CutPlan, NestedSheetsInnerFirstAndShorter) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    const std::vector<CutPath> in = NestedSheet(seed, 40);
    PlanOptions keep;
    keep.keepDuplicates = true;
    const PlanResult planned = PlanCuts(in, {0, 0}, keep);
    ExpectInnerFirst(in, planned);
    keep.order = Order::InnerFirst;
    const PlanResult innerFirst = PlanCuts(in, {0, 0}, keep);
    ExpectInnerFirst(in, innerFirst);
    // Document order made inner first, then the plain tour: each no shorter.
    EXPECT_LE(planned.travelAfter, innerFirst.travelAfter + 1e-9);
    EXPECT_LE(planned.travelAfter, PlainNearestNeighbour(in, {0, 0}) + 1e-9);
    EXPECT_LT(planned.travelAfter, 0.7 * planned.travelBefore);
    EXPECT_NEAR(planned.travelAfter, CutTravel(planned.paths, {0, 0}), 1e-9);
    // Everything is cut, each path whole.
    EXPECT_EQ(planned.paths.size(), in.size());
    // The same plan every time.
    const PlanResult again = PlanCuts(in, {0, 0}, {Order::Optimize, true});
    ASSERT_EQ(again.paths.size(), planned.paths.size());
    for (size_t i = 0; i < again.paths.size(); ++i) {
      EXPECT_EQ(again.paths[i].source, planned.paths[i].source);
      EXPECT_EQ(again.paths[i].start.x, planned.paths[i].start.x);
      EXPECT_EQ(again.paths[i].start.y, planned.paths[i].start.y);
    }
  }
}

TEST(CutPlan, SharedEdgesAreCutOnce) {
  const double w = 30, h = 20;
  const int rows = 4, cols = 5;
  const std::vector<CutPath> in = SharedSheet(rows, cols, w, h);
  for (Order order : {Order::Document, Order::InnerFirst, Order::Optimize}) {
    SCOPED_TRACE(int(order));
    PlanOptions o;
    o.order = order;
    const PlanResult r = PlanCuts(in, {0, 0}, o);
    // The grid's lines once, and the holes.
    const double grid = (rows + 1) * cols * w + (cols + 1) * rows * h;
    const double holes = rows * cols * (w + h);
    EXPECT_NEAR(Length(r.paths), grid + holes, 1e-6);
    EXPECT_GT(r.edgesDropped, 0u);
    // No two edges cut lie along one another.
    std::vector<Edge> all;
    for (const auto& p : r.paths)
      for (const Edge& e : Edges(p)) all.push_back(e);
    for (size_t i = 0; i < all.size(); ++i)
      for (size_t j = i + 1; j < all.size(); ++j) {
        const Edge &a = all[i], &b = all[j];
        const PointD d{a.b.x - a.a.x, a.b.y - a.a.y};
        const double len = std::hypot(d.x, d.y);
        auto off = [&](PointD p) { return std::abs(d.x * (p.y - a.a.y) - d.y * (p.x - a.a.x)) / len; };
        if (off(b.a) > 1e-6 || off(b.b) > 1e-6) continue;
        double u0 = ((b.a.x - a.a.x) * d.x + (b.a.y - a.a.y) * d.y) / len, u1 = ((b.b.x - a.a.x) * d.x + (b.b.y - a.a.y) * d.y) / len;
        if (u0 > u1) std::swap(u0, u1);
        EXPECT_LE(std::min(u1, len) - std::max(u0, 0.0), 1e-6) << "edges " << i << " and " << j << " overlap";
      }
    if (order != Order::Document) ExpectInnerFirst(in, r);
  }
  // Kept: every path whole, the shared edges twice.
  PlanOptions keep;
  keep.keepDuplicates = true;
  EXPECT_EQ(PlanCuts(in, {0, 0}, keep).paths.size(), in.size());
}

TEST(CutPlan, AClosedPathStartsNearestTheHeadAndAnOpenOneIsNotTurned) {
  // The tour, before the moves (which would start the square at (20, 10),
  // on the way to the line's nearer end).
  const std::vector<CutPath> in = {Rect(10, 10, 10, 10), {{{40, 0}, {30, 0}}, {}, false, {}}};
  PlanOptions o;
  o.improveTries = 0;
  const PlanResult r = PlanCuts(in, {21, 21}, o);
  ASSERT_EQ(r.paths.size(), 2u);
  EXPECT_EQ(r.paths[0].source, 0u);
  EXPECT_EQ(r.paths[0].start.x, 20);
  EXPECT_EQ(r.paths[0].start.y, 20);
  ASSERT_EQ(r.paths[0].edges.size(), 4u);
  EXPECT_EQ(r.paths[0].edges.back().to.x, 20);
  // The driver picks the open path's end: its edges stay as drawn. From
  // (20, 20) both ends are 20 away along y, the larger axis: a tie, which
  // keeps the drawn order, so the head goes on to (40, 0).
  EXPECT_EQ(r.paths[1].start.x, 40);
  EXPECT_NEAR(r.travelAfter, std::hypot(1, 1) + std::hypot(20, 20), 1e-9);
}

TEST(CutPlan, OutAndBackIsCutOnce) {
  const std::vector<CutPath> in = {{{{0, 0}, {10, 0}, {0, 0}}, {}, false, {}}};
  PlanResult r = PlanCuts(in, {0, 0}, {Order::Document, false});
  EXPECT_NEAR(Length(r.paths), 10, 1e-9);
  r = PlanCuts(in, {0, 0}, {Order::Document, true});
  EXPECT_NEAR(Length(r.paths), 20, 1e-9);
}

}  // namespace
}  // namespace lumeric::plan
