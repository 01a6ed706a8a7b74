/*
 * Collects a drawing's solid, non-white cut strokes, has PlanCuts order them group by group, and
 * rebuilds the item list around the result. Each subpath becomes a CutPath, with a Source at the
 * same index so that a planned path can find the segments it came from. The head position carries
 * over from one group to the next. Items are only read until planning is done, because the Source
 * indices point into d.items; the final pass then moves them out.
 */
#include "plan/drawing_cuts.h"

#include <cmath>
#include <map>

namespace lumeric::plan {
namespace {

using import::Segment;
using import::Shape;
using import::SubPath;

// Enough of a curve to tell what lies inside it.
void AddCurve(std::vector<PointD>& out, PointD p0, const Segment& s) {
  for (int i = 1; i <= 8; ++i) {
    const double t = i / 8.0, u = 1 - t;
    // Cubic Bézier weights: at i = 4 they are 1/8, 3/8, 3/8 and 1/8. The start point is not
    // emitted, since the caller's outline already ends with it.
    out.push_back(p0 * (u * u * u) + s.c1 * (3 * u * u * t) + s.c2 * (3 * u * t * t) + s.to * (t * t * t));
  }
}

struct Source {
  size_t item;
  size_t subpath;
};

}  // namespace

DrawingPlan PlanDrawingCuts(import::Drawing& d, const PlanOptions& o,
                            const std::function<int(win16::COLORREF)>& penOf) {
  DrawingPlan out;
  if (o.order == Order::Document && o.keepDuplicates) return out;
  // Groups of one pen under one clip, in the order they first appear.
  struct Group {
    std::vector<CutPath> paths;
    std::vector<Source> sources;
  };
  std::vector<Group> groups;
  // Clips are told apart by pointer, so equal clips held in separate objects are planned apart.
  // The map is only for lookup; planning order comes from the vector.
  std::map<std::pair<int, const import::Clip*>, size_t> groupOf;
  std::map<win16::COLORREF, int> pens;
  std::vector<bool> taken(d.items.size(), false);
  size_t last = d.items.size();
  for (size_t i = 0; i < d.items.size(); ++i) {
    const Shape* s = std::get_if<Shape>(&d.items[i]);
    if (!s || !s->stroke || s->strokeKind != Shape::Kind::Cut || !s->dashes.empty() || s->strokeColor == 0x00FFFFFF)
      continue;
    // penOf is asked once per colour. A negative pen leaves those strokes untouched in the
    // drawing.
    auto [pit, fresh] = pens.try_emplace(s->strokeColor, -1);
    if (fresh) pit->second = penOf ? penOf(s->strokeColor) : 0;
    if (pit->second < 0) continue;
    auto [git, added] = groupOf.try_emplace({pit->second, s->clip.get()}, groups.size());
    if (added) groups.emplace_back();
    Group& g = groups[git->second];
    taken[i] = true;
    last = i;
    for (size_t k = 0; k < s->path.subpaths.size(); ++k) {
      const SubPath& sp = s->path.subpaths[k];
      if (sp.segments.empty()) continue;
      CutPath c;
      const PointD end = sp.segments.back().to;
      // With a tolerance of 0.02, a path ending 0.015 from its start counts as closed even if not
      // flagged so.
      const bool backAtStart = std::hypot(end.x - sp.start.x, end.y - sp.start.y) <= o.tolerance;
      c.closed = sp.closed || backAtStart;
      c.points.push_back(sp.start);
      c.outline.push_back(sp.start);
      for (size_t e = 0; e < sp.segments.size(); ++e) {
        const Segment& seg = sp.segments[e];
        // The curve starts at points.back(), so this must run before the segment's own end is
        // pushed.
        if (seg.cubic) AddCurve(c.outline, c.points.back(), seg);
        else c.outline.push_back(seg.to);
        c.curved.push_back(seg.cubic);
        c.points.push_back(seg.to);
      }
      // A closed path's last vertex is its first again: the closing edge
      // is the last segment (or, where it stops short, one of its own).
      if (c.closed && backAtStart) c.points.pop_back();
      // Keeps one flag per edge: three segments closed by flag give four points and four edges,
      // the last one straight.
      if (c.closed && !backAtStart) c.curved.push_back(false);
      if (!c.closed) c.outline.clear();
      g.paths.push_back(std::move(c));
      g.sources.push_back({i, k});
    }
  }
  if (groups.empty()) return out;

  std::vector<Shape> planned;
  PointD head{0, 0};
  for (Group& g : groups) {
    PlanResult r = PlanCuts(g.paths, head, o);
    out.travelBefore += r.travelBefore;
    out.travelAfter += r.travelAfter;
    out.edgesDropped += r.edgesDropped;
    out.paths += r.paths.size();
    for (const PlannedPath& p : r.paths) {
      const Source src = g.sources[p.source];
      const Shape& from = std::get<Shape>(d.items[src.item]);
      const SubPath& sp = from.path.subpaths[src.subpath];
      Shape s;
      s.element = from.element;
      s.stroke = true;
      s.strokeColor = from.strokeColor;
      s.strokeWidth = from.strokeWidth;
      s.strokeStyle = from.strokeStyle;
      s.clip = from.clip;
      s.strokeKind = Shape::Kind::Cut;
      SubPath q;
      q.start = p.start;
      q.closed = p.closed && sp.closed;
      for (const PlannedEdge& e : p.edges) {
        // An implied closing edge has the index segments.size() and no segment to copy, so it is
        // drawn as a line, as are partial edges.
        if (e.whole && e.source < sp.segments.size()) {
          q.segments.push_back(sp.segments[e.source]);
        } else {
          Segment line;
          line.to = e.to;
          q.segments.push_back(line);
        }
      }
      s.path.subpaths.push_back(std::move(q));
      planned.push_back(std::move(s));
    }
    if (!r.paths.empty()) {
      const PlannedPath& endPath = r.paths.back();
      // A closed path leaves the head where it began.
      head = endPath.closed ? endPath.start : endPath.edges.back().to;
    }
  }

  // The drawing again: cut strokes out, the planned cuts where the last was.
  std::vector<import::Item> items;
  items.reserve(d.items.size() + planned.size());
  for (size_t i = 0; i < d.items.size(); ++i) {
    if (taken[i]) {
      Shape& s = std::get<Shape>(d.items[i]);
      // A filled shape stays, minus its stroke; an unfilled one is dropped, as its cuts are in
      // planned.
      if (s.fill) {
        s.stroke = false;
        items.push_back(std::move(d.items[i]));
      }
    } else {
      items.push_back(std::move(d.items[i]));
    }
    // Checked after the item itself is handled, so the cuts paint over that item's fill.
    if (i == last)
      for (Shape& s : planned) items.push_back(std::move(s));
  }
  d.items = std::move(items);
  return out;
}

}  // namespace lumeric::plan
