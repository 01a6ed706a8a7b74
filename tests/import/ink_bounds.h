// Where a drawing's shapes put their ink: bounds in the drawing's mm.
#pragma once

#include <algorithm>
#include <variant>
#include <vector>

#include "import/drawing.h"
#include "platform/gdi/geometry.h"

namespace lumeric::import::test {

struct Box {
  double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
};

// Bounds of the end points (and, for curves, of the flattened curve).
inline Box Bounds(const Shape& s) {
  Box bx;
  auto add = [&](PointD p) {
    bx.l = std::min(bx.l, p.x), bx.t = std::min(bx.t, p.y), bx.r = std::max(bx.r, p.x), bx.b = std::max(bx.b, p.y);
  };
  for (const SubPath& sp : s.path.subpaths) {
    add(sp.start);
    PointD cur = sp.start;
    for (const Segment& g : sp.segments) {
      if (g.cubic) {
        win16::Polyline l{cur};
        win16::FlattenCubic(cur, g.c1, g.c2, g.to, l, 1e-4);
        for (PointD p : l) add(p);
      }
      add(g.to);
      cur = g.to;
    }
  }
  return bx;
}

inline std::vector<Shape> Shapes(const Drawing& d) {
  std::vector<Shape> v;
  for (const Item& i : d.items)
    if (auto* s = std::get_if<Shape>(&i)) v.push_back(*s);
  return v;
}

// The bounds of all the shapes a drawing made.
inline Box InkOf(const Drawing& d) {
  Box all;
  for (const Shape& s : Shapes(d)) {
    Box b = Bounds(s);
    all.l = std::min(all.l, b.l), all.t = std::min(all.t, b.t), all.r = std::max(all.r, b.r), all.b = std::max(all.b, b.b);
  }
  return all;
}

}  // namespace lumeric::import::test
