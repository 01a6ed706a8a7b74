#include <algorithm>
#include <cmath>

#include "import/svg/gradient.h"
#include "import/svg/paint.h"
#include "import/svg/pattern.h"
#include "import/svg/clip.h"
#include "import/svg/color.h"
#include "import/svg/reader.h"

namespace lumeric::import::svg {
namespace {

// Fountains larger than this are merged into coarser steps; a stroke's
// steps each copy its path, so theirs are fewer for a long path.
constexpr size_t kMaxFountainSteps = 4096;
constexpr size_t kMaxStrokeStepSegments = 1000000;

COLORREF StepColor(const std::array<double, 3>& rgb, double alpha, double ground = 255) {
  int c[3];
  for (int k = 0; k < 3; ++k)
    c[k] = static_cast<int>(std::lround(std::clamp(rgb[k] * alpha + ground * (1 - alpha), 0.0, 255.0)));
  return win16::RGB(static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]));
}

}  // namespace

Box PathBox(const Path& p) {
  Box bx;
  auto add = [&](PointD q) {
    bx.l = std::min(bx.l, q.x), bx.t = std::min(bx.t, q.y), bx.r = std::max(bx.r, q.x), bx.b = std::max(bx.b, q.y);
  };
  for (const SubPath& sp : p.subpaths) {
    add(sp.start);
    PointD cur = sp.start;
    for (const Segment& g : sp.segments) {
      if (g.cubic) {
        win16::Polyline l{cur};
        double span = std::max({std::fabs(g.c1.x - cur.x), std::fabs(g.c1.y - cur.y), std::fabs(g.to.x - cur.x),
                                std::fabs(g.to.y - cur.y), std::fabs(g.c2.x - cur.x), std::fabs(g.c2.y - cur.y)});
        win16::FlattenCubic(cur, g.c1, g.c2, g.to, l, std::max(span * 1e-4, 1e-9));
        for (PointD q : l) add(q);
      }
      add(g.to);
      cur = g.to;
    }
  }
  return bx;
}

bool Invert(const Matrix& m, Matrix& out) {
  double det = m.a * m.d - m.b * m.c;
  if (!(std::fabs(det) > 1e-300) || !std::isfinite(det)) return false;
  out = {m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det, (m.b * m.e - m.a * m.f) / det};
  return true;
}

void TransformPath(Path& p, const Matrix& m) {
  for (SubPath& sp : p.subpaths) {
    sp.start = m.Apply(sp.start);
    for (Segment& seg : sp.segments) {
      seg.to = m.Apply(seg.to);
      if (seg.cubic) seg.c1 = m.Apply(seg.c1), seg.c2 = m.Apply(seg.c2);
    }
  }
}

std::shared_ptr<const Clip> WithArea(const std::shared_ptr<const Clip>& clip, ClipArea area) {
  auto c = std::make_shared<Clip>(clip ? *clip : Clip{});
  c->areas.push_back(std::move(area));
  return c;
}

Path RectPath(const Matrix& m, double x, double y, double w, double h) {
  Path p;
  SubPath sp{m.Apply({x, y}), {}, true};
  for (PointD q : {PointD{x + w, y}, PointD{x + w, y + h}, PointD{x, y + h}}) sp.segments.push_back({false, {}, {}, m.Apply(q)});
  p.subpaths.push_back(std::move(sp));
  return p;
}

Style Reader::StyleOf(pugi::xml_node n) {
  std::vector<pugi::xml_node> up;
  for (pugi::xml_node a = n; a && a.type() == pugi::node_element; a = a.parent()) up.push_back(a);
  Style s;
  for (auto it = up.rbegin(); it != up.rend(); ++it) {
    Style next;
    Css css;
    // display on the element or its ancestors does not hide what is drawn
    // where it is referenced.
    if (ComputeStyle(*it, s, next, css)) s = next;
  }
  return s;
}

bool Reader::ServerColor(pugi::xml_node n, const Paint& p, double alpha, COLORREF& out) {
  Gradient g;
  std::string why;
  if (SvgTag(p.server) != "pattern")
    ResolveGradient(p.server, [this](const std::string& id) { return FindId(id); }, sheets_, vpW_, vpH_, g, why);
  if (g.stops.empty()) {
    Warn("server-text:" + Name(p.server), Name(p.server) + " cannot paint text (" + Name(n) + "); not drawn");
    return false;
  }
  if (g.stops.size() > 1)
    Warn("server-text:" + Name(p.server), "text painted with " + Name(p.server) + " (" + Name(n) +
                                              ") takes the gradient's middle colour");
  out = StepColor(GradientColor(g, 0.5), alpha);
  return true;
}

void Reader::PaintServer(pugi::xml_node n, const Shape& sh, const Paint& p, double alpha, const Box& ownBox,
                         const Matrix& ownCtm, bool stroke, double strokeWidth) {
  pugi::xml_node server = p.server;
  Box box = ownBox, area = ownBox;
  Matrix ctm = ownCtm;
  if (p.context) {
    // Laid out where the context element is: the shape's area seen from there.
    Matrix back;
    if (!Invert(Matrix::Scaling(kMmPerPx, kMmPerPx) * p.contextCtm, back)) return;
    Path there = sh.path;
    TransformPath(there, back);
    area = PathBox(there);
    box = {p.contextBox[0], p.contextBox[1], p.contextBox[2], p.contextBox[3]};
    if (box.empty()) box = area;  // a context without a box of its own
    ctm = p.contextCtm;
    if (ctm.Scale() > 0) strokeWidth *= ownCtm.Scale() / ctm.Scale();
  }
  Matrix toMm = Matrix::Scaling(kMmPerPx, kMmPerPx) * ctm;
  // The stroke reaches beyond the outline: by half its width, more at miters.
  if (stroke && !area.empty()) {
    double m = strokeWidth * std::max(2.0, sh.strokeStyle.miterLimit);
    area.l -= m, area.t -= m, area.r += m, area.b += m;
  }
  // A server measured by a box without area (a horizontal or vertical line)
  // cannot paint: the fallback colour paints instead, where there is one.
  auto fallback = [&] {
    if (!p.fallback) return;
    Shape c = sh;
    double a = alpha * p.fallbackAlpha;
    if (!(a > 0)) return;
    COLORREF color = maskContent_ ? OnBlack(maskAlpha_ ? win16::RGB(255, 255, 255) : p.fallbackColor, a)
                                  : OnWhite(p.fallbackColor, a);
    (stroke ? c.stroke : c.fill) = true;
    (stroke ? c.strokeColor : c.fillColor) = color;
    drawing_.items.push_back(std::move(c));
  };
  const bool flat = box.empty() || !(box.width() > 0) || !(box.height() > 0);
  if (SvgTag(server) == "pattern") {
    if (flat && p.fallback) {
      Pattern pt;
      std::string why;
      ResolvePattern(server, [this](const std::string& id) { return FindId(id); }, vpW_, vpH_, pt, why);
      if (pt.boundingBox) return fallback();
    }
    if (!stroke) {
      PaintPattern(n, server, WithArea(clip_, {sh.path, sh.fillRule}), box, area, ctm, alpha);
      return;
    }
    // On a stroke, each filled shape of the tiles becomes the stroke in its
    // colour, clipped to that shape; what has no area of its own (strokes,
    // text, pictures in the tiles) cannot be told apart from the stroke and
    // is left out.
    const size_t before = drawing_.items.size(), segmentsBefore = segments_;
    PaintPattern(n, server, clip_, box, area, ctm, alpha);
    std::vector<Item> tiles(std::make_move_iterator(drawing_.items.begin() + static_cast<ptrdiff_t>(before)),
                            std::make_move_iterator(drawing_.items.end()));
    drawing_.items.resize(before);
    segments_ = segmentsBefore;
    bool left = false;
    for (Item& it : tiles) {
      Shape* s = std::get_if<Shape>(&it);
      left |= !s || s->stroke;
      if (!s || !s->fill) continue;
      segments_ += sh.path.segmentCount();
      if (segments_ > opt_.maxDocumentSegments) {
        Warn("pattern-stroke:" + Name(server), Name(server) + " on the stroke of " + Name(n) +
                                                   " takes more path segments than a drawing may have; not drawn");
        drawing_.items.resize(before);
        segments_ = segmentsBefore;
        return;
      }
      Shape c = sh;
      c.fill = false;
      c.strokeColor = s->fillColor;
      c.clip = WithArea(s->clip, {std::move(s->path), s->fillRule});
      drawing_.items.push_back(std::move(c));
    }
    if (left)
      Warn("pattern-stroke:" + Name(server), Name(server) + " paints the stroke of " + Name(n) +
                                                 " with the filled shapes of its tiles only");
    return;
  }
  Gradient g;
  std::string why;
  if (!ResolveGradient(server, [this](const std::string& id) { return FindId(id); }, sheets_, vpW_, vpH_, g, why))
    Warn("gradient:" + Name(server), Name(server) + " " + why + "; what it has up to there is used");
  if (maskContent_) {
    // A mask's items are painted on black; in an alpha mask only their
    // opacity counts.
    g.background = 0;
    if (maskAlpha_)
      for (GradientStop& st : g.stops) st.rgb = {255, 255, 255};
  }
  const double ground = g.background;
  Matrix space = g.transform;  // gradient space to user space
  if (g.boundingBox) {
    // A box without area is no unit to measure the gradient in.
    if (flat) return fallback();
    space = Matrix::Translate(box.l, box.t) * Matrix::Scaling(box.width(), box.height()) * g.transform;
  }
  Matrix inv;
  if (box.empty() || !Invert(space, inv)) return;
  std::array<PointD, 4> quad = area.corners();
  for (PointD& q : quad) q = inv.Apply(q);
  size_t maxSteps = kMaxFountainSteps;
  if (stroke) maxSteps = std::clamp<size_t>(kMaxStrokeStepSegments / std::max<size_t>(1, sh.path.segmentCount()), 1, maxSteps);
  bool capped = false;
  std::vector<FountainStep> steps = Fountain(g, toMm * space, quad, kFountainPitchMm, maxSteps, capped);
  if (capped)
    Warn("fountain:" + Name(server), Name(server) + " on " + Name(n) + " needs more than " + std::to_string(maxSteps) +
                                         " steps; coarser steps are used");
  std::shared_ptr<const Clip> inside = stroke ? nullptr : WithArea(clip_, {sh.path, sh.fillRule});
  for (FountainStep& st : steps) {
    Shape step;
    step.element = sh.element;
    if (stroke) {
      step = sh;
      step.fill = false;
      step.strokeColor = StepColor(st.rgb, alpha, ground);
      step.clip = WithArea(clip_, {std::move(st.area), st.rule});
    } else {
      step.fill = true;
      step.fillColor = StepColor(st.rgb, alpha, ground);
      step.fillRule = st.rule;
      step.path = std::move(st.area);
      step.clip = inside;
    }
    segments_ += step.path.segmentCount();
    if (segments_ > opt_.maxDocumentSegments)
      throw Fail{"the drawing has more than " + std::to_string(opt_.maxDocumentSegments) + " path segments"};
    drawing_.items.push_back(std::move(step));
  }
}

}  // namespace lumeric::import::svg
