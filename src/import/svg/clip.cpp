/*
 * Turns the clip paths that SVG elements refer to into areas in mm, and puts them, with masks, on
 * the items those elements draw. An Effects object brackets an element: its constructor resolves
 * the references through ClipAreas, and its destructor hands the result to whatever was added
 * meanwhile. ClipAreas reads a clip path by sending its children back through Element with
 * capture_ set, so that CaptureShape collects their outlines, which UnionOf merges. BBox borrows
 * the same capture to measure an element. Both change reader state that the recursion shares, and
 * undo it through a local Restore even when Fail is thrown.
 */
#include "import/svg/clip.h"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>

#include "import/svg/numbers.h"

namespace lumeric::import::svg {
namespace {

namespace cl = ClipperLib;

// Clip paths are combined in units of 1/10,000 mm, far finer than any dot.
constexpr double kUnitsPerMm = 10000;
// Ten of the units above. Rounding to whole units moves a coordinate by half a unit at most, so
// the flattening of curves decides the accuracy.
constexpr double kMmTolerance = 0.001;
// Clip paths within clip paths, deeper than this, are a hostile file.
constexpr size_t kMaxClipDepth = 16;
constexpr size_t kMaxClipReads = 2000;  // for one element

// Integer polygons for Clipper. Sub-paths with fewer than three usable points enclose nothing and
// are left out, so the result can be empty.
cl::Paths ToPaths(const Path& p) {
  cl::Paths out;
  for (const win16::Polyline& l : FlattenMm(p)) {
    cl::Path q;
    for (const win16::PointD& pt : l) {
      // llround has no defined result for NaN or for values beyond its range, hence this test and
      // the clamp below. 2.5 mm becomes 25000 units, and the limit of 1e7 mm becomes 1e11, which
      // fits in 64 bits.
      if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) continue;
      q.push_back({static_cast<cl::cInt>(std::llround(std::clamp(pt.x, -1e7, 1e7) * kUnitsPerMm)),
                   static_cast<cl::cInt>(std::llround(std::clamp(pt.y, -1e7, 1e7) * kUnitsPerMm))});
    }
    if (q.size() >= 3) out.push_back(std::move(q));
  }
  return out;
}

cl::PolyFillType FillOf(FillRule r) { return r == FillRule::Winding ? cl::pftNonZero : cl::pftEvenOdd; }

// The clip rule of n: its own or inherited.
FillRule ClipRule(pugi::xml_node n) {
  // A missing value, or one that is neither keyword, such as inherit, sends the search on to the
  // parent. The document node above the root ends it.
  for (; n && n.type() == pugi::node_element; n = n.parent()) {
    std::string v = Declared(n, "clip-rule");
    if (v == "evenodd") return FillRule::Alternate;
    if (v == "nonzero") return FillRule::Winding;
  }
  return FillRule::Winding;
}

}  // namespace

// Looks at n alone, not at its parents or at style sheets; empty when nothing is declared.
// property must be given in lower case, since only the name found in style= is lowered before they
// are compared.
std::string Declared(pugi::xml_node n, std::string_view property) {
  std::string_view style = n.attribute("style").value();
  std::string found;
  bool have = false;
  // The last declaration of the name in style= wins over the attribute.
  while (!style.empty()) {
    size_t semi = style.find(';');
    std::string_view decl = style.substr(0, semi);
    style = semi == std::string_view::npos ? std::string_view() : style.substr(semi + 1);
    size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    if (Lower(Trim(decl.substr(0, colon))) != property) continue;
    std::string v = Trim(decl.substr(colon + 1));
    // Cuts off a priority: "evenodd !important" gives "evenodd".
    if (size_t bang = v.find('!'); bang != std::string::npos) v = Trim(v.substr(0, bang));
    found = v;
    have = true;
  }
  if (have) return found;
  return Trim(n.attribute(std::string(property).c_str()).value());
}

// The id in a reference within the same document, and empty for everything else: url( '#a' ) gives
// a, while none, url(#) and url(other.svg#a) give nothing.
std::string UrlId(const std::string& v) {
  if (v.size() < 6 || Lower(v.substr(0, 4)) != "url(" || v.back() != ')') return {};
  std::string in = Trim(std::string_view(v).substr(4, v.size() - 5));
  if (in.size() >= 2 && (in.front() == '"' || in.front() == '\'') && in.back() == in.front())
    in = in.substr(1, in.size() - 2);
  if (in.size() < 2 || in[0] != '#') return {};
  return in.substr(1);
}

// Gives one polyline per sub-path, in the path's own units, beginning with its start point. The
// edge back to the start is not added, even for a closed sub-path.
std::vector<win16::Polyline> FlattenMm(const Path& p) {
  std::vector<win16::Polyline> out;
  for (const SubPath& sp : p.subpaths) {
    win16::Polyline l{sp.start};
    for (const Segment& s : sp.segments) {
      if (s.cubic) win16::FlattenCubic(l.back(), s.c1, s.c2, s.to, l, kMmTolerance);
      else l.push_back(s.to);
    }
    out.push_back(std::move(l));
  }
  return out;
}

// Straight-line sub-paths, all marked closed, so the edge from the last point back to the first is
// implied.
Path FromPolylines(const std::vector<win16::Polyline>& lines) {
  Path p;
  for (const win16::Polyline& l : lines) {
    if (l.size() < 2) continue;
    SubPath sp;
    sp.start = l[0];
    for (size_t i = 1; i < l.size(); ++i) sp.segments.push_back({false, {}, {}, l[i]});
    sp.closed = true;
    p.subpaths.push_back(std::move(sp));
  }
  return p;
}

// The area that at least one figure covers, each figure first cut down to its own within areas.
// The outline returned is flattened and meant for the nonzero rule, whatever rules the figures
// had.
Path UnionOf(const std::vector<Captured>& figures) {
  cl::Paths all;
  for (const Captured& f : figures) {
    cl::Paths own;
    {
      // A union of one figure alone resolves its fill rule now; afterwards figures with different
      // rules can be joined under a single one.
      cl::Clipper c;
      c.AddPaths(ToPaths(f.path), cl::ptSubject, true);
      c.Execute(cl::ctUnion, own, FillOf(f.rule), FillOf(f.rule));
    }
    for (const ClipArea& a : f.within) {
      cl::Clipper c;
      cl::Paths kept;
      c.AddPaths(own, cl::ptSubject, true);
      c.AddPaths(ToPaths(a.path), cl::ptClip, true);
      // own is resolved already, so nonzero reads it correctly, while the area still needs its own
      // rule. Going through the areas in turn leaves only what lies inside all of them.
      c.Execute(cl::ctIntersection, kept, cl::pftNonZero, FillOf(a.rule));
      own = std::move(kept);
    }
    // Each figure's own polygons wind one way, holes the other: summed
    // with others, nonzero keeps what any of them covers.
    all.insert(all.end(), own.begin(), own.end());
  }
  cl::Paths joined;
  cl::Clipper c;
  c.AddPaths(all, cl::ptSubject, true);
  c.Execute(cl::ctUnion, joined, cl::pftNonZero, cl::pftNonZero);
  std::vector<win16::Polyline> lines;
  for (const cl::Path& q : joined) {
    win16::Polyline l;
    for (const cl::IntPoint& pt : q) l.push_back({pt.X / kUnitsPerMm, pt.Y / kUnitsPerMm});
    lines.push_back(std::move(l));
  }
  return FromPolylines(lines);
}

// Box of n as x, y, width and height in its own user space. It draws n into a temporary capture
// and maps the points in mm back through the inverse of ctm. False when ctm cannot be inverted or
// n draws nothing measurable; box is then untouched.
bool Reader::BBox(pugi::xml_node n, const Style& parent, const Matrix& parentCtm, const Matrix& ctm, double box[4]) {
  std::vector<Captured> figures;
  std::vector<Captured>* savedCapture = capture_;
  bool savedNo = noEffects_, savedAhead = ahead_;
  size_t items = drawing_.items.size();
  capture_ = &figures;
  // The box is that of the unclipped element. This also keeps an element whose clip path is sized
  // by its box from asking for that box again while it is being measured.
  noEffects_ = true;
  ahead_ = true;  // says nothing: the element is read for its box alone
  struct Restore {
    Reader& r;
    std::vector<Captured>* capture;
    bool no, ahead;
    size_t items;
    ~Restore() {
      r.capture_ = capture, r.noEffects_ = no, r.ahead_ = ahead;
      r.drawing_.items.erase(r.drawing_.items.begin() + static_cast<ptrdiff_t>(items), r.drawing_.items.end());
    }
  } restore{*this, savedCapture, savedNo, savedAhead, items};
  Element(n, parent, parentCtm, 0);
  // Back from mm into n's user space.
  Matrix m = Matrix::Scaling(kMmPerPx, kMmPerPx) * ctm;
  double det = m.a * m.d - m.b * m.c;
  // Negated so that a NaN determinant is refused as well as a zero one.
  if (!(std::fabs(det) > 1e-300)) return false;
  // For m = {2, 0, 0, 2, 6, 8} det is 4 and the inverse is {0.5, 0, 0, 0.5, -3, -4}, which takes
  // (6, 8) back to (0, 0).
  Matrix inv{m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det, (m.b * m.e - m.a * m.f) / det};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  auto add = [&](PointD p) {
    PointD q = inv.Apply(p);
    x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
  };
  for (const Captured& f : figures)
    for (const win16::Polyline& l : FlattenMm(f.path))
      for (PointD p : l) add(p);
  // Text has no outline here: an estimate of its box.
  for (size_t i = items; i < drawing_.items.size(); ++i)
    if (const TextRun* t = std::get_if<TextRun>(&drawing_.items[i])) {
      // With size 10 and a text size of 4, w is 20: anchored in the middle at (50, 100), the box
      // runs from (40, 92) to (60, 102).
      double w = 0.5 * t->size * static_cast<double>(t->text.size());
      double left = t->anchor == TextRun::Anchor::Start ? 0 : t->anchor == TextRun::Anchor::Middle ? -w / 2 : -w;
      add({t->origin.x + left, t->origin.y - 0.8 * t->size});
      add({t->origin.x + left + w, t->origin.y + 0.2 * t->size});
    }
  // If no point was added, the bounds are still infinite the wrong way round and fail here. A
  // horizontal line passes with a height of 0, so a caller that scales by the box must test for
  // that.
  if (!(x0 <= x1) || !(y0 <= y1)) return false;
  box[0] = x0, box[1] = y0, box[2] = x1 - x0, box[3] = y1 - y0;
  return true;
}

// Appends the areas that ref stands for; a point must lie in all of them to show. True with
// nothing appended means unclipped, whereas false means that n is refused. Clip paths on the
// figures inside come back here through Element and Effects.
bool Reader::ClipAreas(pugi::xml_node n, const std::string& ref, const Style& parent, const Matrix& parentCtm,
                       const Matrix& ctm, std::vector<ClipArea>& areas) {
  std::string id = UrlId(ref);
  pugi::xml_node target = id.empty() ? pugi::xml_node() : FindId(id);
  if (!target || SvgTag(target) != "clipPath") {
    Warn("clip-ref:" + ref, Name(n) + ": clip-path=\"" + ref + "\" names no clipPath; drawn unclipped");
    return true;
  }
  // Clip paths clipped by clip paths of several figures each multiply:
  // an element whose clip needs more of them than this is refused.
  if (clipStack_.empty()) clipReads_ = 0;
  // The count restarts only while clipStack_ is empty, so it covers the outermost clip path and
  // all those read on its behalf.
  if (++clipReads_ > kMaxClipReads)
    throw Fail{Name(n) + ": clip-path=\"" + ref + "\": more than " + std::to_string(kMaxClipReads) +
               " clip paths to read, nested in one another"};
  if (std::find(clipStack_.begin(), clipStack_.end(), target) != clipStack_.end() ||
      clipStack_.size() >= kMaxClipDepth) {
    Warn("clip-cycle:" + id, Name(n) + ": clip-path=\"" + ref + "\" refers back to " + Name(target) +
                                 ", which it is part of; that reference is ignored");
    return true;
  }
  Matrix m = ctm;
  if (const char* t = target.attribute("transform").value(); *t) {
    Matrix local;
    if (!ParseTransform(t, local)) {
      Warn("clip-transform:" + id, Name(target) + ": bad transform=\"" + std::string(t) + "\"; not drawn");
      return false;
    }
    // About its transform-origin in the viewport, as any element's.
    PointD o;
    if (const std::string origin = TransformOriginOf(target, Css{});
        !origin.empty() && ParseTransformOrigin(origin, 0, 0, vpW_, vpH_, o))
      local = About(local, o);
    // The right-hand matrix acts first: points go through the clip path's transform, then through
    // ctm.
    m = m * local;
  }
  if (Trim(target.attribute("clipPathUnits").value()) == "objectBoundingBox") {
    // Tells Effects, which compares this count before and after, that the result depends on the
    // element's box and must not be shared.
    ++boxedClips_;
    double box[4];
    if (!BBox(n, parent, parentCtm, ctm, box) || !(box[2] > 0) || !(box[3] > 0)) return false;
    // Maps the unit square onto the box: for a box at (10, 20) of 200 x 100, the point (0.5, 0.5)
    // lands at (110, 70).
    m = m * Matrix{box[2], 0, 0, box[3], box[0], box[1]};
  }
  std::vector<Captured> figures;
  std::vector<Captured>* saved = capture_;
  bool savedNo = noEffects_;
  size_t items = drawing_.items.size();
  capture_ = &figures;
  // Figures inside the clip path may be clipped themselves; their Effects add those areas to
  // within.
  noEffects_ = false;
  clipStack_.push_back(target);
  // Declared after figures, so it is destroyed first and capture_ never points at a vector that is
  // gone. It also removes the text runs placed below only to be outlined.
  struct Restore {
    Reader& r;
    std::vector<Captured>* capture;
    bool no;
    size_t items;
    ~Restore() {
      r.capture_ = capture, r.noEffects_ = no;
      r.clipStack_.pop_back();
      r.drawing_.items.erase(r.drawing_.items.begin() + static_cast<ptrdiff_t>(items), r.drawing_.items.end());
    }
  } restore{*this, saved, savedNo, items};
  Style cs;
  Css css;
  // Starts from a default Style rather than parent, so the clip path takes nothing from the style
  // of the element it clips.
  if (!ComputeStyle(target, Style{}, cs, css)) {
    // display does not apply to a clip path: it clips all the same.
    cs = Style{};
    cs.clipPath = Declared(target, "clip-path");
  }
  static const std::set<std::string> figuresOnly = {"path", "rect", "circle", "ellipse", "line",
                                                    "polyline", "polygon", "text", "use"};
  for (pugi::xml_node c = target.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string tag = SvgTag(c);
    if (!figuresOnly.count(tag)) continue;  // only figures make a clip path
    if (tag == "text") {
      // Its runs as they would be set, then outlined: a line of runs is
      // placed as a whole by its first run's anchor.
      const size_t before = drawing_.items.size();
      Element(c, cs, m, 0);
      std::vector<const TextRun*> runs;
      for (size_t i = before; i < drawing_.items.size(); ++i)
        if (const TextRun* t = std::get_if<TextRun>(&drawing_.items[i])) runs.push_back(t);
      for (size_t i = 0; i < runs.size();) {
        size_t j = i + 1;
        while (j < runs.size() && runs[j]->follows) ++j;
        std::vector<Path> outlines(j - i);
        // With a first origin at 10, an advance of 6, a shift of 1 and a second advance of 4, x
        // ends at 21 and width is 11. The whole line then moves by -5.5 for a middle anchor, or by
        // -11 for an end anchor.
        double x = runs[i]->origin.x;
        for (size_t r = i; r < j; ++r) {
          if (r > i) x += runs[r]->shift;
          x += TextOutline(*runs[r], {x, runs[r]->origin.y}, outlines[r - i]);
        }
        double width = x - runs[i]->origin.x;
        double dx = runs[i]->anchor == TextRun::Anchor::Middle ? -width / 2
                    : runs[i]->anchor == TextRun::Anchor::End  ? -width
                                                               : 0;
        Captured figure{{}, ClipRule(c), {}};
        for (Path& p : outlines)
          for (SubPath& sp : p.subpaths) {
            sp.start.x += dx;
            for (Segment& g : sp.segments) g.to.x += dx, g.c1.x += dx, g.c2.x += dx;
            figure.path.subpaths.push_back(std::move(sp));
          }
        if (!figure.path.subpaths.empty()) figures.push_back(std::move(figure));
        i = j;
      }
      continue;
    }
    if (tag == "use") {
      // A use in a clip path stands for one figure, never a group.
      std::string href = c.attribute("xlink:href").value();
      if (href.empty()) href = c.attribute("href").value();
      pugi::xml_node to = href.size() > 1 && href[0] == '#' ? FindId(href.substr(1)) : pugi::xml_node();
      if (!to || !figuresOnly.count(SvgTag(to)) || SvgTag(to) == "use" || SvgTag(to) == "text") continue;
    }
    Element(c, cs, m, 0);
  }
  // The clip path's own clip path, in the same user space as itself.
  std::vector<ClipArea> outer;
  const std::string& own = cs.clipPath;
  // target is still on clipStack_ here, so a chain of clip paths that leads back to it is caught
  // as a cycle.
  if (!own.empty() && own != "none" && !ClipAreas(n, own, parent, parentCtm, ctm, outer)) return false;
  if (figures.empty()) {
    // An area with an empty path hides everything, unlike an empty list of areas, which clips
    // nothing.
    areas.push_back({});  // nothing shows
  } else if (figures.size() == 1 && figures[0].within.empty()) {
    // A single unclipped figure keeps its curves and its own rule; the other branch flattens them.
    areas.push_back({std::move(figures[0].path), figures[0].rule});
  } else {
    areas.push_back({UnionOf(figures), FillRule::Winding});
  }
  areas.insert(areas.end(), outer.begin(), outer.end());
  return true;
}

// Takes over the path, converts it in place from user units to mm and adds it to the current
// capture, so capture_ must be set. within starts empty and is filled as the enclosing Effects
// end.
void Reader::CaptureShape(pugi::xml_node n, Path&& user, const Matrix& ctm) {
  Matrix toMm = Matrix::Scaling(kMmPerPx, kMmPerPx) * ctm;
  for (SubPath& sp : user.subpaths) {
    sp.start = toMm.Apply(sp.start);
    for (Segment& seg : sp.segments) {
      seg.to = toMm.Apply(seg.to);
      if (seg.cubic) seg.c1 = toMm.Apply(seg.c1), seg.c2 = toMm.Apply(seg.c2);
    }
  }
  capture_->push_back({std::move(user), ClipRule(n), {}});
}

// Must be made before the element's content is drawn: the two counts taken here mark where that
// content begins, and the destructor works from them to the end.
Reader::Effects::Effects(Reader& r, pugi::xml_node n, const Style& parent, const Style& s, const Matrix& parentCtm,
                         const Matrix& ctm)
    : r_(r) {
  firstItem_ = r.drawing_.items.size();
  firstCaptured_ = r.capture_ ? r.capture_->size() : 0;
  if (r.noEffects_) return;
  const std::string& cp = s.clipPath;
  if (!cp.empty() && cp != "none") {
    // Shared by the elements under the same clip path in the same place;
    // one whose clip path is measured by its own box has its own.
    const std::pair<std::string, std::array<double, 10>> key{cp, {ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f, r.vpW_, r.vpH_}};
    // The viewport size is part of the key because a transform-origin may depend on it. While
    // capturing, nothing is looked up or stored, since areas then go into within instead of a
    // shared Clip.
    auto known = r.capture_ ? r.clips_.end() : r.clips_.find(key);
    if (known != r.clips_.end()) {
      clip_ = known->second;
      areas_ = clip_->areas;
    } else {
      const size_t boxed = r.boxedClips_;
      if (!r.ClipAreas(n, cp, parent, parentCtm, ctm, areas_)) {
        refused_ = true;
        return;
      }
      if (!areas_.empty() && !r.capture_) {
        clip_ = std::make_shared<const Clip>(Clip{areas_});
        // Kept only if no box was measured on the way, including by nested clip paths.
        if (r.boxedClips_ == boxed) r.clips_[key] = clip_;
      }
    }
  }
  if (r.capture_) return;  // a mask has no effect in a clip path
  const std::string& mk = s.mask;
  if (!mk.empty() && mk != "none" && !r.MaskOf(n, mk, parent, parentCtm, ctm, mask_)) refused_ = true;
}

Reader::Effects::~Effects() {
  if (refused_) return;
  // An exception leaving a destructor would end the program.
  try {
    if (r_.capture_) {
      // Inner elements finish first, so a figure collects the areas of its nearest ancestor before
      // those further out.
      for (size_t k = firstCaptured_; k < r_.capture_->size(); ++k) {
        auto& within = (*r_.capture_)[k].within;
        within.insert(within.end(), areas_.begin(), areas_.end());
      }
      return;
    }
    if (!clip_ && !mask_) return;
    // Items clipped already (by an element inside this one) are clipped by
    // both; those under one clip share one.
    std::map<const Clip*, std::shared_ptr<const Clip>> both;
    bool nested = false;
    for (size_t i = firstItem_; i < r_.drawing_.items.size(); ++i) {
      std::visit(
          [&](auto& item) {
            if (clip_) {
              if (!item.clip) {
                item.clip = clip_;
              } else if (item.clip != clip_) {
                // Looked up by the clip the item had before, so items that shared an inner clip go
                // on sharing one combined clip. Items already under clip_ itself need no second
                // copy of its areas.
                std::shared_ptr<const Clip>& c = both[item.clip.get()];
                if (!c) {
                  Clip x = *item.clip;
                  x.areas.insert(x.areas.end(), areas_.begin(), areas_.end());
                  c = std::make_shared<const Clip>(std::move(x));
                }
                item.clip = c;
              }
            }
            if (mask_) {
              // The inner element's destructor has run already, so a mask found here is the
              // innermost and stays.
              if (!item.mask) item.mask = mask_;
              else nested = true;
            }
          },
          r_.drawing_.items[i]);
    }
    if (nested)
      r_.Warn("mask-nested", "masks within masked groups: only the innermost mask is applied to what it covers");
  } catch (...) {
    // Out of memory: the items stay as they were made.
  }
}

}  // namespace lumeric::import::svg
