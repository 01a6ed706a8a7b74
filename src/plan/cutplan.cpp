#include "plan/cutplan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "plan/pointgrid.h"

namespace lumeric::plan {
namespace {

using namespace detail;

// How the driver tells which end of a path is nearer the head.
double Cheb(PointD a, PointD b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); }
double Cross(PointD a, PointD b) { return a.x * b.y - a.y * b.x; }
double Dot(PointD a, PointD b) { return a.x * b.x + a.y * b.y; }

double SegmentDistance(PointD p, PointD a, PointD b) {
  const PointD d = b - a;
  const double l2 = Dot(d, d);
  const double t = l2 > 0 ? std::clamp(Dot(p - a, d) / l2, 0.0, 1.0) : 0.0;
  return Dist(p, a + d * t);
}

// Even-odd: a part's outline does not wind back over itself.
bool InPolygon(PointD p, const std::vector<PointD>& poly) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const PointD a = poly[i], b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

double BoundaryDistance(PointD p, const std::vector<PointD>& poly) {
  double d = kInf;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) d = std::min(d, SegmentDistance(p, poly[j], poly[i]));
  return d;
}

// Inside when the first few points of a's that are clear of b's outline
// lie inside it: points on the outline (an edge a shares with b) say nothing.
// A closed a's closing edge is looked at last: a corner of a part cut off
// along two of its edges lies on the outline but for that edge.
bool InsideOf(const std::vector<PointD>& a, bool closedA, const Box& boxA, const std::vector<PointD>& b, const Box& boxB,
              double tol) {
  if (b.size() < 3 || !boxA.Within(boxB, tol)) return false;
  PointD samples[13];
  size_t count = 0;
  for (size_t i = 0; i < a.size() && count < 12; ++i) {
    samples[count++] = a[i];
    if (i + 1 < a.size()) samples[count++] = (a[i] + a[i + 1]) * 0.5;
  }
  if (closedA && a.size() > 2) samples[count++] = (a.back() + a.front()) * 0.5;
  for (size_t i = 0; i < count; ++i)
    if (BoundaryDistance(samples[i], b) > tol) return InPolygon(samples[i], b);
  return false;
}

PlannedPath Rotated(PlannedPath p, size_t k) {
  if (!p.closed || k == 0 || k >= p.edges.size()) return p;
  p.start = p.edges[k - 1].to;
  std::rotate(p.edges.begin(), p.edges.begin() + k, p.edges.end());
  return p;
}

// Where edge e of p ends.
PointD EdgeEnd(const CutPath& p, size_t e) { return p.points[e + 1 < p.points.size() ? e + 1 : 0]; }

// The straight edges of all paths in a grid over the sheet, each in the
// cells its box (widened by the tolerance) covers, so that an edge along
// another meets it in one of them. Built whole before any question, edges
// kept in the order their cells lie: questions asked in that order then
// walk memory in order, which is where the time goes on large sheets.
class EdgeIndex {
 public:
  struct Edge {
    PointD a, b;
    uint32_t id;      // place in the drawing's order
    int32_t cx, cy;   // first cell the edge covers
  };
  EdgeIndex(const Box& all, double cell, double tol) : x0_(all.x0), y0_(all.y0), tol_(tol) {
    const double w = std::max(all.x1 - all.x0, 1e-9), h = std::max(all.y1 - all.y0, 1e-9);
    cell_ = std::max({cell, w / 2048, h / 2048});
    nx_ = static_cast<int>(w / cell_) + 1, ny_ = static_cast<int>(h / cell_) + 1;
  }
  // Takes the edges (ids ascending) and lays them out.
  void Build(std::vector<Edge> edges) {
    std::vector<Range> ranges(edges.size());
    // Laid out by first cell, the drawing's order within one: counted
    // into place rather than sorted.
    start_.assign(size_t(nx_) * ny_ + 1, 0);
    for (uint32_t i = 0; i < edges.size(); ++i) {
      ranges[i] = RangeOf(edges[i].a, edges[i].b);
      edges[i].cx = ranges[i].x0, edges[i].cy = ranges[i].y0;
      ++start_[size_t(ranges[i].y0) * nx_ + ranges[i].x0 + 1];
    }
    for (size_t c = 0; c + 1 < start_.size(); ++c) start_[c + 1] += start_[c];
    edges_.resize(edges.size());
    std::vector<uint32_t> at(edges.size());
    for (uint32_t i = 0; i < edges.size(); ++i) {
      at[i] = start_[size_t(ranges[i].y0) * nx_ + ranges[i].x0]++;
      edges_[at[i]] = edges[i];
    }
    start_.assign(size_t(nx_) * ny_ + 1, 0);
    for (const Range& r : ranges) ForCells(r, [&](size_t c) { ++start_[c + 1]; });
    for (size_t c = 0; c + 1 < start_.size(); ++c) start_[c + 1] += start_[c];
    slots_.resize(start_.back());
    // Filled in the drawing's order: each cell's edges by id, so that a
    // question stops at its own.
    std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
    for (uint32_t j = 0; j < edges.size(); ++j) ForCells(ranges[j], [&](size_t c) { slots_[fill[c]++] = at[j]; });
  }
  const std::vector<Edge>& Edges() const { return edges_; }
  // Each edge drawn before edge i that shares a cell with it, once.
  template <class F>
  void Before(uint32_t i, F&& f) const {
    const Edge& q = edges_[i];
    const Range r = RangeOf(q.a, q.b);
    for (int y = r.y0; y <= r.y1; ++y)
      for (int x = r.x0; x <= r.x1; ++x) {
        const size_t c = size_t(y) * nx_ + x;
        for (uint32_t k = start_[c]; k < start_[c + 1]; ++k) {
          const Edge& t = edges_[slots_[k]];
          if (t.id >= q.id) break;
          // Met in the first cell the two have in common, and only there.
          if (x == std::max(r.x0, t.cx) && y == std::max(r.y0, t.cy)) f(t.a, t.b);
        }
      }
  }

 private:
  struct Range {
    int x0, y0, x1, y1;
  };
  Range RangeOf(PointD a, PointD b) const {
    auto ix = [&](double x) { return std::clamp(static_cast<int>((x - x0_) / cell_), 0, nx_ - 1); };
    auto iy = [&](double y) { return std::clamp(static_cast<int>((y - y0_) / cell_), 0, ny_ - 1); };
    return {ix(std::min(a.x, b.x) - tol_), iy(std::min(a.y, b.y) - tol_), ix(std::max(a.x, b.x) + tol_),
            iy(std::max(a.y, b.y) + tol_)};
  }
  template <class F>
  void ForCells(const Range& r, F&& f) const {
    for (int y = r.y0; y <= r.y1; ++y)
      for (int x = r.x0; x <= r.x1; ++x) f(size_t(y) * nx_ + x);
  }
  double x0_, y0_, tol_, cell_ = 1;
  int nx_ = 1, ny_ = 1;
  std::vector<Edge> edges_;
  std::vector<uint32_t> start_, slots_;
};

// Each path less the parts of its straight edges that lie along an edge
// cut before it, in the order given: what is left, in pieces.
// all: the box of every path's points; length: of their edges, edges many.
std::vector<PlannedPath> WithoutDuplicates(const std::vector<CutPath>& paths, const Box& all, double length,
                                           size_t edges, double tol, size_t& dropped) {
  if (edges == 0) return {};
  // Cells of about an edge's length: most edges meet a few of them.
  EdgeIndex index(all, std::max(4 * tol, length / edges), tol);
  {
    std::vector<EdgeIndex::Edge> straight;
    uint32_t id = 0;
    for (const CutPath& p : paths)
      for (size_t e = 0; e < p.edgeCount(); ++e, ++id) {
        const PointD a = p.points[e], b = EdgeEnd(p, e);
        if (e < p.curved.size() && p.curved[e]) continue;
        if (Dist(a, b) > tol) straight.push_back({a, b, id, 0, 0});
      }
    index.Build(std::move(straight));
  }
  // The parts of each edge that earlier ones cover, as (edge, from, to).
  std::vector<std::pair<uint32_t, std::pair<double, double>>> cover;
  {
    const std::vector<EdgeIndex::Edge>& all = index.Edges();
    for (uint32_t i = 0; i < all.size(); ++i) {
      const PointD a = all[i].a, b = all[i].b;
      const PointD d = b - a;
      const double len = std::sqrt(Dot(d, d));
      index.Before(i, [&](PointD t0, PointD t1) {
        const PointD dt = t1 - t0;
        const double lt = std::sqrt(Dot(dt, dt));
        const bool along = (std::abs(Cross(d, t0 - a)) / len <= tol && std::abs(Cross(d, t1 - a)) / len <= tol) ||
                           (lt > tol && std::abs(Cross(dt, a - t0)) / lt <= tol && std::abs(Cross(dt, b - t0)) / lt <= tol);
        if (!along) return;
        double u0 = Dot(t0 - a, d) / (len * len), u1 = Dot(t1 - a, d) / (len * len);
        if (u0 > u1) std::swap(u0, u1);
        u0 = std::max(u0, 0.0), u1 = std::min(u1, 1.0);
        if ((u1 - u0) * len > tol) cover.push_back({all[i].id, {u0, u1}});
      });
    }
    std::sort(cover.begin(), cover.end());
  }
  std::vector<PlannedPath> out;
  out.reserve(paths.size());
  std::vector<std::pair<double, double>> covered, left;
  std::vector<PlannedPath> pieces;
  uint32_t edgeId = 0;
  size_t nextCover = 0;
  for (uint32_t s = 0; s < paths.size(); ++s) {
    const CutPath& p = paths[s];
    const size_t m = p.edgeCount();
    if (m == 0) continue;
    pieces.clear();
    bool open = false;  // the last piece goes on
    bool any = false;   // something was taken away
    auto extend = [&](PointD from, PlannedEdge e) {
      if (!open || Dist(pieces.back().edges.empty() ? pieces.back().start : pieces.back().edges.back().to, from) > 0) {
        pieces.push_back({s, from, {}, false});
        pieces.back().edges.reserve(m);
      }
      pieces.back().edges.push_back(e);
      open = true;
    };
    for (uint32_t e = 0; e < m; ++e, ++edgeId) {
      const PointD a = p.points[e], b = EdgeEnd(p, e);
      const PointD d = b - a;
      const double len = std::sqrt(Dot(d, d));
      covered.clear();
      for (; nextCover < cover.size() && cover[nextCover].first == edgeId; ++nextCover)
        covered.push_back(cover[nextCover].second);
      // What is left of the edge: the gaps between the covered parts.
      std::sort(covered.begin(), covered.end());
      left.clear();
      double at = 0;
      for (auto [u0, u1] : covered) {
        if ((u0 - at) * len > tol) left.push_back({at, u0});
        at = std::max(at, u1);
      }
      if ((1 - at) * len > tol || (covered.empty() && len <= tol)) left.push_back({at, 1});
      if (left.size() == 1 && left[0].first == 0 && left[0].second == 1) {
        extend(a, {e, true, b});
      } else {
        any = true;
        if (left.empty()) ++dropped;
        for (auto [u0, u1] : left) {
          if (u0 > 0) open = false;
          extend(a + d * u0, {e, false, u1 == 1 ? b : a + d * u1});
          if (u1 < 1) open = false;
        }
        if (left.empty()) open = false;
      }
    }
    if (p.closed && !any) {
      pieces.front().closed = true;
    } else if (p.closed && pieces.size() > 1 && open && Dist(pieces.front().start, p.points[0]) == 0 &&
               Dist(pieces.back().edges.back().to, p.points[0]) == 0) {
      // The piece that runs through the start goes on into the first one.
      PlannedPath& last = pieces.back();
      last.edges.insert(last.edges.end(), pieces.front().edges.begin(), pieces.front().edges.end());
      pieces.front() = std::move(last);
      pieces.pop_back();
    }
    for (PlannedPath& piece : pieces) out.push_back(std::move(piece));
  }
  return out;
}

PlannedPath Whole(const CutPath& p, uint32_t s) {
  PlannedPath out{s, p.points.front(), {}, p.closed};
  out.edges.reserve(p.edgeCount());
  for (uint32_t e = 0; e < p.edgeCount(); ++e) out.edges.push_back({e, true, EdgeEnd(p, e)});
  return out;
}


// A path's vertices, in one array held for all the paths.
struct Verts {
  const PointD* p = nullptr;
  uint32_t m = 0;
  uint32_t size() const { return m; }
  PointD front() const { return p[0]; }
  PointD back() const { return p[m - 1]; }
  PointD operator[](size_t i) const { return p[i]; }
  const PointD* begin() const { return p; }
  const PointD* end() const { return p + m; }
};

struct Unit {
  Verts v;
  bool closed = false;
  Box box;
};

// Whether the driver cuts open path x from its last vertex, the head at from.
bool DriverTurns(const Unit& x, PointD from) { return Cheb(from, x.v.back()) < Cheb(from, x.v.front()); }

// Units of planned paths, their vertices (start, then each edge's end, a
// closed path's last edge back at the start) in flat.
std::vector<Unit> UnitsOf(const std::vector<PlannedPath>& paths, std::vector<PointD>& flat) {
  size_t count = 0;
  for (const PlannedPath& p : paths) count += p.edges.size() + (p.closed && !p.edges.empty() ? 0 : 1);
  flat.clear();
  flat.reserve(count);
  std::vector<Unit> units(paths.size());
  for (size_t u = 0; u < paths.size(); ++u) {
    const PlannedPath& p = paths[u];
    const size_t at = flat.size();
    flat.push_back(p.start);
    const size_t last = p.closed && !p.edges.empty() ? p.edges.size() - 1 : p.edges.size();
    for (size_t e = 0; e < last; ++e) flat.push_back(p.edges[e].to);
    units[u].v = {flat.data() + at, static_cast<uint32_t>(flat.size() - at)};
    units[u].closed = p.closed;
  }
  return units;
}

// Travel of units in order (closed ones from vertex rot[u]), as the driver cuts them.
double TravelOf(const std::vector<Unit>& units, const std::vector<uint32_t>& order, const std::vector<uint32_t>& rot,
                PointD head) {
  double t = 0;
  for (uint32_t u : order) {
    const Unit& x = units[u];
    if (x.closed) {
      const PointD s = x.v[rot[u]];
      t += Dist(head, s);
      head = s;
    } else {
      const bool back = DriverTurns(x, head);
      t += Dist(head, back ? x.v.back() : x.v.front());
      head = back ? x.v.front() : x.v.back();
    }
  }
  return t;
}

}  // namespace

bool Inside(const CutPath& a, const CutPath& b, double tolerance) {
  if (!b.closed || a.points.empty()) return false;
  Box ba, bb;
  for (PointD p : a.points) ba.Add(p);
  const std::vector<PointD>& poly = b.outline.empty() ? b.points : b.outline;
  for (PointD p : poly) bb.Add(p);
  return InsideOf(a.points, a.closed, ba, poly, bb, tolerance);
}

double CutTravel(const std::vector<PlannedPath>& paths, PointD head) {
  std::vector<PointD> flat;
  const std::vector<Unit> units = UnitsOf(paths, flat);
  std::vector<uint32_t> order(units.size()), rot(units.size(), 0);
  for (uint32_t u = 0; u < order.size(); ++u) order[u] = u;
  return TravelOf(units, order, rot, head);
}

PlanResult PlanCuts(const std::vector<CutPath>& paths, PointD head, const PlanOptions& o) {
  PlanResult r;
  // One pass over the paths as drawn (on large sheets the time goes in
  // fetching them): the travel from where each starts, their boxes, the
  // length of their edges.
  const uint32_t ns = static_cast<uint32_t>(paths.size());
  std::vector<Box> boxes(ns);
  Box drawn;
  double length = 0;
  size_t edges = 0;
  {
    PointD at = head;
    for (uint32_t q = 0; q < ns; ++q) {
      const CutPath& p = paths[q];
      for (PointD v : p.points) boxes[q].Add(v);
      if (!p.points.empty()) drawn.Add({boxes[q].x0, boxes[q].y0}), drawn.Add({boxes[q].x1, boxes[q].y1});
      for (PointD v : p.outline) boxes[q].Add(v);
      for (size_t e = 0; e < p.edgeCount(); ++e, ++edges) length += Dist(p.points[e], EdgeEnd(p, e));
      if (p.points.empty()) continue;
      if (p.points.size() < 2) continue;
      const PointD a = p.points.front(), b = p.closed ? a : p.points.back();
      const bool back = Cheb(at, b) < Cheb(at, a);
      r.travelBefore += Dist(at, back ? b : a);
      at = back ? a : b;
    }
  }
  std::vector<PlannedPath> pieces;
  if (o.keepDuplicates) {
    for (uint32_t s = 0; s < paths.size(); ++s)
      if (paths[s].points.size() >= 2) pieces.push_back(Whole(paths[s], s));
  } else {
    pieces = WithoutDuplicates(paths, drawn, length, edges, o.tolerance, r.edgesDropped);
  }
  if (o.order == Order::Document || pieces.empty()) {
    r.paths = std::move(pieces);
    r.travelAfter = CutTravel(r.paths, head);
    return r;
  }

  const uint32_t n = static_cast<uint32_t>(pieces.size());
  // The paths numbered by where they lie (rows of cells), so that those
  // near each other in the tour are near in memory too; docOrder keeps the
  // drawing's order.
  std::vector<uint32_t> docOrder(n);
  {
    Box b;
    for (const PlannedPath& p : pieces) b.Add(p.start);
    const double cell = std::max({std::sqrt(std::max(b.Area(), 1e-9) / n), (b.x1 - b.x0) / 65536, (b.y1 - b.y0) / 65536, 1e-9});
    std::vector<std::pair<uint64_t, uint32_t>> keys(n);
    for (uint32_t u = 0; u < n; ++u) {
      const uint64_t cy = static_cast<uint64_t>((pieces[u].start.y - b.y0) / cell);
      const uint64_t cx = static_cast<uint64_t>((pieces[u].start.x - b.x0) / cell);
      keys[u] = {(cy << 32) | (cy & 1 ? 0xFFFFFFFF - cx : cx), u};  // rows back and forth
    }
    std::sort(keys.begin(), keys.end());
    std::vector<PlannedPath> sorted(n);
    std::vector<uint32_t> newIndex(n);
    for (uint32_t i = 0; i < n; ++i) newIndex[keys[i].second] = i, sorted[i] = std::move(pieces[keys[i].second]);
    for (uint32_t u = 0; u < n; ++u) docOrder[u] = newIndex[u];
    pieces = std::move(sorted);
  }
  std::vector<PointD> vertices;
  std::vector<Unit> units = UnitsOf(pieces, vertices);
  Box all;
  all.Add(head);
  size_t vertexCount = 0;
  for (uint32_t u = 0; u < n; ++u) {
    for (PointD p : units[u].v) units[u].box.Add(p), all.Add(p);
    if (units[u].closed)
      for (PointD p : paths[pieces[u].source].outline) units[u].box.Add(p), all.Add(p);
    vertexCount += units[u].v.size();
  }

  // Each input path's parent: the smallest closed input path it lies inside,
  // found among those whose box holds its first point. Decided on the paths
  // as drawn, so that a part whose edges it shares with another is cut
  // after its holes even when its outline is cut in pieces.
  std::vector<int64_t> srcParent(ns, -1);
  {
    std::vector<uint32_t> closed;
    for (uint32_t q = 0; q < ns; ++q)
      if (paths[q].closed && paths[q].points.size() >= 3) closed.push_back(q);
    if (!closed.empty()) {
      const double w = std::max(all.x1 - all.x0, 1e-9), h = std::max(all.y1 - all.y0, 1e-9);
      const double cell = std::max(std::sqrt(w * h / closed.size()), std::max(w, h) / 2048);
      const int nx = static_cast<int>(w / cell) + 1, ny = static_cast<int>(h / cell) + 1;
      auto ix = [&](double x) { return std::clamp(static_cast<int>((x - all.x0) / cell), 0, nx - 1); };
      auto iy = [&](double y) { return std::clamp(static_cast<int>((y - all.y0) / cell), 0, ny - 1); };
      // Flat cells holding each path's box beside it, and the paths asked
      // about cell by cell: at a hundred thousand paths the time goes in
      // fetching from memory, not in the tests.
      struct Held {
        uint32_t q;
        Box box;
      };
      std::vector<uint32_t> start(size_t(nx) * ny + 1, 0);
      auto cover = [&](uint32_t q, auto&& f) {
        for (int y = iy(boxes[q].y0 - o.tolerance); y <= iy(boxes[q].y1 + o.tolerance); ++y)
          for (int x = ix(boxes[q].x0 - o.tolerance); x <= ix(boxes[q].x1 + o.tolerance); ++x) f(size_t(y) * nx + x);
      };
      for (uint32_t q : closed) cover(q, [&](size_t c) { ++start[c + 1]; });
      for (size_t c = 0; c + 1 < start.size(); ++c) start[c + 1] += start[c];
      std::vector<Held> held(start.back());
      {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (uint32_t q : closed) cover(q, [&](size_t c) { held[fill[c]++] = {q, boxes[q]}; });
      }
      // (cell, path), by cell and then path: counted into place.
      std::vector<uint32_t> cellOf(ns, UINT32_MAX), at(size_t(nx) * ny + 1, 0);
      for (uint32_t a = 0; a < ns; ++a)
        if (paths[a].points.size() >= 2) {
          const PointD p0 = paths[a].points.front();
          cellOf[a] = uint32_t(size_t(iy(p0.y)) * nx + ix(p0.x));
          ++at[cellOf[a] + 1];
        }
      for (size_t c = 0; c + 1 < at.size(); ++c) at[c + 1] += at[c];
      std::vector<std::pair<uint32_t, uint32_t>> asked(at.back());
      for (uint32_t a = 0; a < ns; ++a)
        if (cellOf[a] != UINT32_MAX) asked[at[cellOf[a]]++] = {cellOf[a], a};
      std::vector<std::pair<double, uint32_t>> cands;  // area, path
      for (auto [c, a] : asked) {
        const Box ba = boxes[a];
        cands.clear();
        for (uint32_t i = start[c]; i < start[c + 1]; ++i) {
          const Held& h = held[i];
          if (h.q != a && ba.Within(h.box, o.tolerance) && h.box.Area() >= ba.Area()) cands.push_back({h.box.Area(), h.q});
        }
        std::sort(cands.begin(), cands.end());
        for (const auto& [area, q] : cands) {
          const std::vector<PointD>& poly = paths[q].outline.empty() ? paths[q].points : paths[q].outline;
          if (InsideOf(paths[a].points, paths[a].closed, boxes[a], poly, boxes[q], o.tolerance)) {
            srcParent[a] = q;
            break;
          }
        }
      }
    }
  }
  // In pieces: every piece of a path inside another before every piece of it.
  // The input paths are ranked by where their pieces lie and their lists
  // kept flat in that order: looked up per piece, they are then near in
  // memory as the pieces are.
  std::vector<uint32_t> rankOf(ns, UINT32_MAX), srk(n);
  std::vector<int64_t> parentSrc(n, -1);
  uint32_t ranks = 0;
  for (uint32_t u = 0; u < n; ++u) {
    uint32_t& k = rankOf[pieces[u].source];
    if (k == UINT32_MAX) k = ranks++;
    srk[u] = k;
  }
  for (uint32_t u = 0; u < n; ++u) {
    const int64_t p = srcParent[pieces[u].source];
    if (p < 0) continue;
    uint32_t& k = rankOf[p];
    if (k == UINT32_MAX) k = ranks++;  // a part none of whose edges is left
    parentSrc[u] = k;
  }
  // Flat lists by rank, each in the drawing's order.
  struct Lists {
    std::vector<uint32_t> start, items;
    const uint32_t* begin(uint32_t k) const { return items.data() + start[k]; }
    const uint32_t* end(uint32_t k) const { return items.data() + start[k + 1]; }
    size_t size(uint32_t k) const { return start[k + 1] - start[k]; }
  };
  auto flat = [&](auto key) {
    Lists l;
    l.start.assign(ranks + 1, 0);
    for (uint32_t u : docOrder)
      if (key(u) >= 0) ++l.start[key(u) + 1];
    for (uint32_t k = 0; k < ranks; ++k) l.start[k + 1] += l.start[k];
    l.items.resize(l.start[ranks]);
    std::vector<uint32_t> fill(l.start.begin(), l.start.end() - 1);
    for (uint32_t u : docOrder)
      if (key(u) >= 0) l.items[fill[key(u)]++] = u;
    return l;
  };
  const Lists unitsOf = flat([&](uint32_t u) { return int64_t(srk[u]); });
  const Lists kids = flat([&](uint32_t u) { return parentSrc[u]; });
  auto srcOf = [&](uint32_t u) { return srk[u]; };

  std::vector<uint32_t> rot(n, 0);
  // Document order, each path put off until what lies inside it is cut.
  std::vector<uint32_t> baseline;
  {
    std::vector<uint32_t> pending(ranks);
    std::vector<bool> reached(n, false), emitted(n, false);
    for (uint32_t q = 0; q < ranks; ++q) pending[q] = static_cast<uint32_t>(kids.size(q));
    std::vector<uint32_t> stack;
    for (uint32_t u : docOrder) {
      reached[u] = true;
      stack.push_back(u);
      while (!stack.empty()) {
        const uint32_t x = stack.back();
        stack.pop_back();
        if (emitted[x] || !reached[x] || pending[srcOf(x)] != 0) continue;
        baseline.push_back(x);
        emitted[x] = true;
        const int64_t p = parentSrc[x];
        if (p >= 0 && --pending[p] == 0)
          for (auto it = unitsOf.end(uint32_t(p)); it != unitsOf.begin(uint32_t(p));) stack.push_back(*--it);
      }
    }
  }
  auto finish = [&](const std::vector<uint32_t>& order) {
    // Called once, last: the pieces are not wanted after.
    r.paths.reserve(order.size());
    for (uint32_t u : order) r.paths.push_back(Rotated(std::move(pieces[u]), rot[u]));
    r.travelAfter = TravelOf(units, order, rot, head);
  };
  if (o.order == Order::InnerFirst) {
    finish(baseline);
    return r;
  }

  // Nearest neighbour among the paths whose inner paths are all cut: a
  // closed path entered at its vertex nearest the head.
  std::vector<uint32_t> nn;
  nn.reserve(n);
  std::vector<uint32_t> pending(ranks);
  std::vector<uint8_t> done(n, 0);
  PointGrid grid(all, vertexCount);
  for (const Unit& x : units) {
    if (x.closed) {
      for (uint32_t k = 0; k < x.v.size(); ++k) grid.Expect(x.v[k]);
    } else {
      grid.Expect(x.v.front());
      grid.Expect(x.v.back());
    }
  }
  grid.Open();
  auto enter = [&](uint32_t u) {
    const Unit& x = units[u];
    if (x.closed) {
      for (uint32_t k = 0; k < x.v.size(); ++k) grid.Add({u, k, x.v[k]});
    } else {
      grid.Add({u, 0, x.v.front()});
      grid.Add({u, 1, x.v.back()});
    }
  };
  for (uint32_t q = 0; q < ranks; ++q) pending[q] = static_cast<uint32_t>(kids.size(q));
  PointD at = head;
  auto live = [&](uint32_t u) { return !done[u]; };
  // Paths that may be cut next, for when they are few and far apart.
  std::vector<uint32_t> open, where(n, UINT32_MAX);
  auto offer = [&](uint32_t u) {
    where[u] = static_cast<uint32_t>(open.size());
    open.push_back(u);
    enter(u);
  };
  for (uint32_t u = 0; u < n; ++u)
    if (pending[srcOf(u)] == 0) offer(u);
  for (uint32_t step = 0; step < n; ++step) {
    PointGrid::Entry e{UINT32_MAX, UINT32_MAX, {}};
    if (open.empty()) break;  // cannot happen: a parent waits only on its children
    if (!grid.Nearest(at, live, e, 16 + 4 * open.size())) {
      double bestD = kInf;
      for (uint32_t c : open) {
        const Unit& x = units[c];
        for (uint32_t k = 0; k < (x.closed ? x.v.size() : 2); ++k) {
          const PointD pt = x.closed ? x.v[k] : k ? x.v.back() : x.v.front();
          const double d = Dist(at, pt);
          if (d < bestD || (d == bestD && (c < e.unit || (c == e.unit && k < e.vertex)))) bestD = d, e = {c, k, pt};
        }
      }
    }
    const uint32_t u = e.unit;
    done[u] = true;
    where[open.back()] = where[u];
    open[where[u]] = open.back();
    open.pop_back();
    nn.push_back(u);
    const Unit& x = units[u];
    if (x.closed) {
      rot[u] = e.vertex;
      at = x.v[e.vertex];
    } else {
      at = DriverTurns(x, at) ? x.v.front() : x.v.back();
    }
    if (parentSrc[u] >= 0 && --pending[parentSrc[u]] == 0)
      for (auto v = unitsOf.begin(uint32_t(parentSrc[u])); v != unitsOf.end(uint32_t(parentSrc[u])); ++v) offer(*v);
  }
  if (nn.size() != n) {  // a cycle of containment the geometry should not allow
    finish(baseline);
    return r;
  }
  const std::vector<uint32_t> nnRot = rot;

  // Improvement: single paths moved between neighbours of theirs in space,
  // or turned in place, wherever that shortens the travel, keeping every
  // path before the one it lies inside. A linked list with order labels.
  const uint32_t kHead = n, kTail = n + 1;
  std::vector<uint32_t> next(n + 2), prev(n + 2);
  std::vector<double> label(n + 2);
  std::vector<uint8_t> rev(n, 0);  // open path entered at its last vertex
  {
    uint32_t p = kHead;
    PointD h = head;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t u = nn[i];
      next[p] = u, prev[u] = p, label[u] = i + 1;
      p = u;
      const Unit& x = units[u];
      if (!x.closed) {
        rev[u] = DriverTurns(x, h);
        h = rev[u] ? x.v.front() : x.v.back();
      } else {
        h = x.v[rot[u]];
      }
    }
    next[p] = kTail, prev[kTail] = p;
    label[kHead] = -kInf, label[kTail] = kInf;
  }
  // Where the head enters and leaves each path, kept beside the list.
  std::vector<PointD> inPt(n + 2), outPt(n + 2);
  auto place = [&](uint32_t u) {
    const Unit& x = units[u];
    inPt[u] = x.closed ? x.v[rot[u]] : rev[u] ? x.v.back() : x.v.front();
    outPt[u] = x.closed ? inPt[u] : rev[u] ? x.v.front() : x.v.back();
  };
  for (uint32_t u = 0; u < n; ++u) place(u);
  outPt[kHead] = head;
  auto entry = [&](uint32_t u) { return inPt[u]; };
  auto exitOf = [&](uint32_t u) { return outPt[u]; };
  auto link = [&](uint32_t a, uint32_t b) { return b == kTail ? 0.0 : Dist(exitOf(a), entry(b)); };
  // The travel from each path to the next, kept as the list changes.
  std::vector<double> gap(n + 2, 0.0);
  for (uint32_t u = kHead; u != kTail; u = next[u]) gap[u] = link(u, next[u]);
  // The travel from out into b, b taken the way the driver would take it
  // from there; where that turns b round, plus the change in the travel
  // from b on to the path after it (one path further only: enough to weigh
  // a move, and settle then keeps the account exact).
  auto enterCost = [&](PointD out, uint32_t b) {
    if (b == kTail) return 0.0;
    const Unit& y = units[b];
    if (y.closed) return Dist(out, inPt[b]);
    const bool rv = DriverTurns(y, out);
    double c = Dist(out, rv ? y.v.back() : y.v.front());
    if (rv != bool(rev[b])) {
      const uint32_t c2 = next[b];
      const PointD ex = rv ? y.v.front() : y.v.back();
      if (c2 != kTail) {
        const Unit& z = units[c2];
        c += Dist(ex, z.closed ? inPt[c2] : DriverTurns(z, ex) ? z.v.back() : z.v.front());
      }
      c -= gap[b];
    }
    return c;
  };
  // After the path before s has changed: s and the open paths after it
  // turned the way the driver takes them, up to the first that keeps its
  // way or is closed, and the travel between them kept.
  auto settle = [&](uint32_t s) {
    gap[prev[s]] = link(prev[s], s);
    for (; s != kTail; s = next[s]) {
      const Unit& y = units[s];
      bool turned = false;
      if (!y.closed) {
        const bool rv = DriverTurns(y, exitOf(prev[s]));
        turned = rv != bool(rev[s]);
        rev[s] = rv;
      }
      place(s);
      gap[prev[s]] = link(prev[s], s);
      gap[s] = link(s, next[s]);
      if (!turned) break;
    }
  };
  // Each path's nearest others (by first vertex), kNear to a path.
  constexpr size_t kNear = 5;
  std::vector<uint32_t> near(size_t(n) * kNear, UINT32_MAX);
  {
    PointGrid reps(all, n);
    for (uint32_t u = 0; u < n; ++u) reps.Expect(units[u].v.front());
    reps.Open();
    for (uint32_t u = 0; u < n; ++u) reps.Add({u, 0, units[u].v.front()});
    std::vector<uint32_t> found;
    for (uint32_t u = 0; u < n; ++u) {
      reps.Neighbours(units[u].v.front(), u, kNear, found);
      std::copy(found.begin(), found.end(), near.begin() + size_t(u) * kNear);
    }
  }
  auto relabel = [&]() {
    double l = 1;
    for (uint32_t u = next[kHead]; u != kTail; u = next[u]) label[u] = l++;
  };
  int64_t budget = int64_t(o.improveTries) * n;
  for (int pass = 0; pass < 3 && budget > 0; ++pass) {
    bool improved = false;
    std::vector<uint32_t> snapshot;
    snapshot.reserve(n);
    for (uint32_t u = next[kHead]; u != kTail; u = next[u]) snapshot.push_back(u);
    for (uint32_t u : snapshot) {
      if (budget <= 0) break;
      const uint32_t p = prev[u], q = next[u];
      const double pq = enterCost(exitOf(p), q);
      const double gain = gap[p] + gap[u] - pq;
      double lastChild = -kInf, parentAt = kInf;
      for (auto c = kids.begin(srcOf(u)); c != kids.end(srcOf(u)); ++c) lastChild = std::max(lastChild, label[*c]);
      if (parentSrc[u] >= 0)
        for (auto v = unitsOf.begin(uint32_t(parentSrc[u])); v != unitsOf.end(uint32_t(parentSrc[u])); ++v)
          parentAt = std::min(parentAt, label[*v]);
      const Unit& x = units[u];
      double best = 1e-9;
      uint32_t bestA = UINT32_MAX, bestRot = rot[u];
      // u put between a and b, ab apart.
      auto tryAt = [&](uint32_t a, uint32_t b, double ab) {
        if (a == u || b == u || label[a] < lastChild || label[b] > parentAt) return;
        --budget;
        const PointD from = exitOf(a);
        if (x.closed) {
          // The nearest vertex by squared distance: one root, for it alone.
          uint32_t k = 0;
          double dk = Dist2(from, x.v[0]);
          for (uint32_t i = 1; i < x.v.size(); ++i)
            if (const double di = Dist2(from, x.v[i]); di < dk) k = i, dk = di;
          const double add = std::sqrt(dk) + enterCost(x.v[k], b) - ab;
          if (gain - add > best) best = gain - add, bestA = a, bestRot = k;
        } else {
          // Which way the driver takes u is its own choice, from where a
          // leaves the head.
          const bool rv = DriverTurns(x, from);
          const double add = Dist(from, rv ? x.v.back() : x.v.front()) + enterCost(rv ? x.v.front() : x.v.back(), b) - ab;
          if (gain - add > best) best = gain - add, bestA = a, bestRot = 0;
        }
      };
      tryAt(p, q, pq);
      for (size_t j = 0; j < kNear; ++j) {
        const uint32_t v = near[size_t(u) * kNear + j];
        if (v == UINT32_MAX) break;
        tryAt(v, next[v], gap[v]);
        tryAt(prev[v], v, gap[prev[v]]);
      }
      if (bestA == UINT32_MAX) continue;
      // Unlink u, then put it after bestA, each time with the paths after
      // taken the way the driver will take them.
      next[p] = q, prev[q] = p;
      settle(q);
      const uint32_t b = next[bestA];
      next[bestA] = u, prev[u] = bestA, next[u] = b, prev[b] = u;
      rot[u] = bestRot;
      settle(u);
      settle(b);
      const double la = bestA == kHead ? 0 : label[bestA], lb = b == kTail ? la + 2 : label[b];
      label[u] = (la + lb) / 2;
      if (!(label[u] > la && label[u] < lb)) relabel();
      improved = true;
    }
    if (!improved) break;
  }
  // A closed path is left where it was entered: each one started at the
  // vertex that makes the way in and on to the next path shortest, where
  // that shortens the travel as the driver then takes the paths after it.
  for (uint32_t u = next[kHead]; u != kTail && o.improveTries > 0; u = next[u]) {
    const Unit& x = units[u];
    const uint32_t b = next[u];
    if (!x.closed || b == kTail) continue;
    const PointD from = exitOf(prev[u]);
    const Unit& y = units[b];
    uint32_t kb = rot[u];
    double db = gap[prev[u]] + gap[u];
    for (uint32_t i = 0; i < x.v.size(); ++i) {
      const double di = Dist2(from, x.v[i]);
      if (di >= db * db) continue;  // farther from the path before alone
      const PointD to = y.closed ? inPt[b] : DriverTurns(y, x.v[i]) ? y.v.back() : y.v.front();
      if (const double d = std::sqrt(di) + Dist(x.v[i], to); d < db) kb = i, db = d;
    }
    if (kb == rot[u]) continue;
    // The change in travel, open paths after u turning as the driver turns them.
    PointD h = x.v[kb];
    double was = gap[prev[u]], now = Dist(from, h);
    for (uint32_t p = u, s = b;; p = s, s = next[s]) {
      was += gap[p];
      if (s == kTail) break;
      const Unit& z = units[s];
      if (z.closed) {
        now += Dist(h, inPt[s]);
        break;
      }
      const bool rv = DriverTurns(z, h);
      now += Dist(h, rv ? z.v.back() : z.v.front());
      if (rv == bool(rev[s])) break;
      h = rv ? z.v.front() : z.v.back();
    }
    if (now < was - 1e-9) {
      rot[u] = kb;
      settle(u);
      settle(b);
    }
  }
  std::vector<uint32_t> better;
  better.reserve(n);
  for (uint32_t u = next[kHead]; u != kTail; u = next[u]) better.push_back(u);
  const std::vector<uint32_t> betterRot = rot;

  // The driver's own choice of direction can undo a move's gain: keep
  // whichever order runs shortest, the improved one on a tie.
  std::vector<uint32_t> zero(n, 0);
  const double tBetter = TravelOf(units, better, betterRot, head);
  const double tNn = TravelOf(units, nn, nnRot, head);
  const double tBase = TravelOf(units, baseline, zero, head);
  if (tBetter <= tNn && tBetter <= tBase) {
    rot = betterRot;
    finish(better);
  } else if (tNn <= tBase) {
    rot = nnRot;
    finish(nn);
  } else {
    rot = zero;
    finish(baseline);
  }
  return r;
}

}  // namespace lumeric::plan
