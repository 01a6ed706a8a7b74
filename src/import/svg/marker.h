// Markers: where a path's vertices are and which way the path runs there.
#pragma once

#include <vector>

#include "import/drawing.h"

namespace lumeric::import::svg {

struct MarkerVertex {
  PointD at;
  double angle = 0;  // degrees, the direction the path runs at the vertex (orient="auto")
  enum Kind { Start, Mid, End } kind = Mid;
};

// Every vertex of the path, as markers see them: the start and end of each
// segment, closing segments included; at a vertex between two segments the
// direction bisects theirs. A subpath's start and end take the first and
// last segment's direction, closed or not, as renderers draw them.
std::vector<MarkerVertex> MarkerVertices(const Path& p);

}  // namespace lumeric::import::svg
