// The order the cuts of one pen run in. A part must not drop out of the
// sheet before its holes are cut, so a path inside a closed path is cut
// before it; within that order the head's travel between cuts is kept short
// (nearest neighbour, then moves of single paths that shorten it); and an
// edge that two parts share, or a line drawn twice, is cut once.
//
// Travel is counted as the driver moves: each open path is cut from the end
// nearer the head (by the larger of the two axis distances, ties keeping the
// drawn order), a closed path from where it starts; the planner picks where
// each closed path starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/geometry.h"

namespace lumeric::plan {

using win16::PointD;

// One path to cut: vertices joined by edges; a closed path has an edge from
// its last vertex back to the first. Curved edges (their shape is the
// caller's) are never merged with another; outline, when given, is the
// closed path flattened, for telling what lies inside it.
struct CutPath {
  std::vector<PointD> points;
  std::vector<bool> curved;  // per edge; empty: all straight
  bool closed = false;
  std::vector<PointD> outline;
  size_t edgeCount() const { return points.empty() ? 0 : closed ? points.size() : points.size() - 1; }
};

enum class Order { Document, InnerFirst, Optimize };

struct PlanOptions {
  Order order = Order::Optimize;
  bool keepDuplicates = false;
  double tolerance = 0.02;  // mm: edges this close are one edge
  // Moves tried per path in the improvement; a bound on its time that keeps
  // the result the same on every machine.
  int improveTries = 24;
};

// An edge of a planned path: the whole edge `source` of the input path, or
// a straight part of it ending at `to`.
struct PlannedEdge {
  uint32_t source = 0;
  bool whole = true;
  PointD to;
};

struct PlannedPath {
  uint32_t source = 0;  // index of the input path
  PointD start;
  std::vector<PlannedEdge> edges;
  bool closed = false;  // the whole closed input path, started at `start`
};

struct PlanResult {
  std::vector<PlannedPath> paths;
  double travelBefore = 0;  // mm, the input paths in their order
  double travelAfter = 0;   // mm, as planned
  size_t edgesDropped = 0;  // wholly covered by an edge cut already
};

// Plans the cuts of one pen, the head starting at head.
PlanResult PlanCuts(const std::vector<CutPath>& paths, PointD head, const PlanOptions& options);

// The head's travel between cuts (mm) when the driver cuts paths in turn.
double CutTravel(const std::vector<PlannedPath>& paths, PointD head);

// Whether a lies inside the closed path b, as the planner decides it.
bool Inside(const CutPath& a, const CutPath& b, double tolerance);

}  // namespace lumeric::plan
