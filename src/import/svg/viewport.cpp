#include <algorithm>
#include <cmath>
#include <map>

#include "import/svg/clip.h"
#include "import/svg/numbers.h"

namespace lumeric::import::svg {
namespace {

// Whether everything an item may ink lies inside the convex quad q (mm,
// in order around it). Curves lie within their control points' hull, so
// the points of a path are enough; a stroke reaches out as far as its
// joins may, which the margin stands for.
struct Quad {
  PointD p[4];
  double orient = 0;  // sign of the quad's winding
  bool Holds(PointD a, double margin) const {
    for (int i = 0; i < 4; ++i) {
      PointD u = p[i], v = p[(i + 1) % 4];
      double len = std::hypot(v.x - u.x, v.y - u.y);
      if (!(len > 0)) return false;
      double side = ((v.x - u.x) * (a.y - u.y) - (v.y - u.y) * (a.x - u.x)) / len * orient;
      if (!(side >= margin - 1e-9)) return false;
    }
    return true;
  }
};

bool Inside(const Item& item, const Quad& q) {
  if (const Shape* s = std::get_if<Shape>(&item)) {
    double margin = 0;
    if (s->stroke) {
      double reach = s->strokeStyle.join == win16::LineJoin::Miter || s->strokeStyle.join == win16::LineJoin::MiterClip ? std::max(1.0, s->strokeStyle.miterLimit) : 1.0;
      if (s->strokeStyle.cap == win16::LineCap::Square) reach = std::max(reach, std::sqrt(2.0));
      margin = s->strokeWidth / 2 * reach;
    }
    for (const SubPath& sp : s->path.subpaths) {
      if (!q.Holds(sp.start, margin)) return false;
      for (const Segment& g : sp.segments)
        if (!q.Holds(g.to, margin) || (g.cubic && (!q.Holds(g.c1, margin) || !q.Holds(g.c2, margin)))) return false;
    }
    for (const Path& part : s->strokeOutline)
      for (const SubPath& sp : part.subpaths) {
        if (!q.Holds(sp.start, 0)) return false;
        for (const Segment& g : sp.segments)
          if (!q.Holds(g.to, 0)) return false;
      }
    return true;
  }
  if (const TextRun* t = std::get_if<TextRun>(&item)) {
    if (t->follows) return false;  // where it starts is known only when it is set
    // Generous: an em above and below, and an em per character either way.
    double w = t->size * (static_cast<double>(t->text.size()) + 1);
    for (PointD p : {PointD{t->origin.x - w, t->origin.y - t->size}, PointD{t->origin.x + w, t->origin.y - t->size},
                     PointD{t->origin.x - w, t->origin.y + t->size}, PointD{t->origin.x + w, t->origin.y + t->size}})
      if (!q.Holds(p, 0)) return false;
    return true;
  }
  const ImagePlacement& im = std::get<ImagePlacement>(item);
  for (PointD p : {PointD{im.x, im.y}, PointD{im.x + im.width, im.y}, PointD{im.x, im.y + im.height},
                   PointD{im.x + im.width, im.y + im.height}})
    if (!q.Holds(p, 0)) return false;
  return true;
}

}  // namespace

void Reader::ClipToViewport(size_t first, const Matrix& ctm, double x, double y, double w, double h) {
  if (first >= drawing_.items.size() || capture_) return;
  Matrix toMm = Matrix::Scaling(kMmPerPx, kMmPerPx) * ctm;
  Quad q;
  q.p[0] = toMm.Apply({x, y});
  q.p[1] = toMm.Apply({x + w, y});
  q.p[2] = toMm.Apply({x + w, y + h});
  q.p[3] = toMm.Apply({x, y + h});
  double det = toMm.a * toMm.d - toMm.b * toMm.c;
  q.orient = det > 0 ? 1 : -1;
  if (!(w > 0) || !(h > 0) || det == 0) q.orient = 0;  // holds nothing
  // Only what reaches outside is clipped: a drawing within its viewports is
  // made exactly as it would be without them.
  ClipArea area;
  SubPath sp;
  sp.start = q.p[0];
  for (int i = 1; i < 4; ++i) sp.segments.push_back({false, {}, {}, q.p[i]});
  sp.closed = true;
  area.path.subpaths.push_back(std::move(sp));
  std::map<const Clip*, std::shared_ptr<const Clip>> clipped;
  for (size_t i = first; i < drawing_.items.size(); ++i) {
    Item& item = drawing_.items[i];
    if (q.orient != 0 && Inside(item, q)) continue;
    std::visit(
        [&](auto& it) {
          std::shared_ptr<const Clip>& c = clipped[it.clip.get()];
          if (!c) {
            Clip made = it.clip ? *it.clip : Clip{};
            made.areas.push_back(area);
            c = std::make_shared<const Clip>(std::move(made));
          }
          it.clip = c;
        },
        item);
  }
}

bool Reader::ClipsOverflow(pugi::xml_node n) {
  std::string v = Lower(Declared(n, "overflow"));
  return v != "visible" && v != "auto";
}

bool Reader::RootPercent(const char* v, const std::vector<double>& vb, int axis, double& out) {
  std::string t = Trim(v);
  if (t.empty() || t.back() != '%') return false;
  std::vector<double> n = NumberList(std::string_view(t).substr(0, t.size() - 1));
  if (n.size() != 1 || !(n[0] > 0)) return false;
  const char* name = axis == 0 ? "width" : "height";
  if (vb.size() == 4 && vb[2] > 0 && vb[3] > 0) {
    // As a drawing on its own, the size its viewBox gives.
    out = n[0] / 100 * vb[2 + axis];
    return true;
  }
  double page = (axis == 0 ? opt_.pageWidth : opt_.pageHeight) / kMmPerPx;
  out = n[0] / 100 * page;
  Warn(std::string("root-percent:") + name, std::string("the drawing's ") + name + "=\"" + t +
                                                "\" has no viewBox to size it by; taken of the page's " + name +
                                                ", a guess");
  return true;
}

}  // namespace lumeric::import::svg
