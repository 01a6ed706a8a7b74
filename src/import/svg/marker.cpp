#include "import/svg/marker.h"

#include <cmath>
#include <map>
#include <numbers>

#include "import/svg/numbers.h"
#include "import/svg/paint.h"
#include "import/svg/reader.h"

namespace lumeric::import::svg {
namespace {

constexpr double kDeg = 180 / std::numbers::pi;
// Markers drawn inside markers and patterns, at most this deep.
constexpr size_t kMaxPaintNesting = 4;

struct Dir {
  double x = 0, y = 0;
  bool zero() const { return std::fabs(x) < 1e-12 && std::fabs(y) < 1e-12; }
};
Dir Sub(PointD a, PointD b) { return {a.x - b.x, a.y - b.y}; }

// A segment's direction where it leaves its start and where it reaches its end.
struct Run {
  Dir out, in;
};
Run SegmentRun(PointD from, const Segment& s) {
  if (!s.cubic) return {Sub(s.to, from), Sub(s.to, from)};
  Run r;
  r.out = Sub(s.c1, from);
  if (r.out.zero()) r.out = Sub(s.c2, from);
  if (r.out.zero()) r.out = Sub(s.to, from);
  r.in = Sub(s.to, s.c2);
  if (r.in.zero()) r.in = Sub(s.to, s.c1);
  if (r.in.zero()) r.in = Sub(s.to, from);
  return r;
}

double Angle(Dir d) { return std::atan2(d.y, d.x) * kDeg; }

// The bisector the short way round; where the path turns straight back
// (a cusp), the way the half turn from the incoming direction leads,
// counted clockwise from 0 to 360 degrees.
double Bisect(Dir in, Dir out) {
  if (in.zero()) return out.zero() ? 0 : Angle(out);
  if (out.zero()) return Angle(in);
  auto turn = [](double a) { return a < 0 ? a + 360 : a; };
  double a = turn(Angle(in)), d = (turn(Angle(out)) - a) / 2, at = a + d;
  if (std::fabs(d) > 90) at -= 180;
  return at;
}

// The value of a marker property: the id it names, "" for none; false when
// it says nothing the property can take (inherit, junk).
bool MarkerRef(std::string v, std::string& id) {
  v = Trim(v);
  if (v == "none") {
    id.clear();
    return true;
  }
  if (v.rfind("url(", 0) != 0) return false;
  size_t close = v.find(')');
  if (close == std::string::npos) return false;
  std::string ref = Trim(v.substr(4, close - 4));
  if (ref.size() >= 2 && (ref.front() == '"' || ref.front() == '\'')) ref = ref.substr(1, ref.size() - 2);
  if (ref.size() < 2 || ref[0] != '#') return false;
  id = ref.substr(1);
  return true;
}

// orient as an angle in degrees: deg, grad, rad, turn or a bare number.
bool OrientAngle(const std::string& v, double& deg) {
  Scanner sc(v);
  double d;
  if (!sc.Number(d)) return false;
  std::string unit = Trim(sc.Rest());
  if (unit.empty() || unit == "deg") deg = d;
  else if (unit == "grad") deg = d * 0.9;
  else if (unit == "rad") deg = d * kDeg;
  else if (unit == "turn") deg = d * 360;
  else return false;
  return std::isfinite(deg);
}

}  // namespace

std::vector<MarkerVertex> MarkerVertices(const Path& p) {
  std::vector<MarkerVertex> out;
  for (const SubPath& sp : p.subpaths) {
    std::vector<PointD> at{sp.start};
    std::vector<Run> runs;
    PointD cur = sp.start;
    for (const Segment& s : sp.segments) {
      runs.push_back(SegmentRun(cur, s));
      at.push_back(s.to);
      cur = s.to;
    }
    if (sp.closed) {  // the closing segment is one, even when it has no length
      Segment close{false, {}, {}, sp.start};
      runs.push_back(SegmentRun(cur, close));
      at.push_back(sp.start);
    }
    const size_t n = runs.size();
    // A segment without length takes the direction of its neighbours.
    auto inAt = [&](size_t i) {  // arriving at vertex i (i >= 1)
      for (size_t j = i; j-- > 0;)
        if (!runs[j].in.zero()) return runs[j].in;
      for (size_t j = i; j < n; ++j)
        if (!runs[j].out.zero()) return runs[j].out;
      return Dir{};
    };
    auto outAt = [&](size_t i) {  // leaving vertex i (i < n)
      for (size_t j = i; j < n; ++j)
        if (!runs[j].out.zero()) return runs[j].out;
      for (size_t j = i; j-- > 0;)
        if (!runs[j].in.zero()) return runs[j].in;
      return Dir{};
    };
    for (size_t i = 0; i <= n; ++i) {
      double a = 0;
      if (n == 0) a = 0;
      else if (i == 0) a = Angle(outAt(0));
      else if (i == n) a = Angle(inAt(n));
      else a = Bisect(inAt(i), outAt(i));
      out.push_back({at[i], a, MarkerVertex::Mid});
    }
  }
  if (!out.empty()) {
    out.front().kind = MarkerVertex::Start;
    out.back().kind = MarkerVertex::End;
  }
  return out;
}

void Reader::MarkerProperties(const Css& css, const char* start, const char* mid, const char* end, Style& s) {
  // The shorthand is CSS only; as an attribute it means nothing.
  auto shorthand = css.find("marker");
  auto one = [&](const char* name, const char* attr, std::string& id) {
    if (auto it = css.find(name); it != css.end()) MarkerRef(it->second, id);
    else if (shorthand != css.end()) MarkerRef(shorthand->second, id);
    else if (attr) MarkerRef(attr, id);
  };
  one("marker-start", start, s.markerStart);
  one("marker-mid", mid, s.markerMid);
  one("marker-end", end, s.markerEnd);
}

void Reader::SetContext(const Style& s, const Matrix& ctm, const Box& box, Style& content) {
  content.contextFill = s.fill;
  content.contextStroke = s.stroke;
  for (Paint* p : {&content.contextFill, &content.contextStroke})
    if (p->kind == Paint::Server && !p->context) {
      p->context = true;
      p->contextCtm = ctm;
      p->contextBox = {box.l, box.t, box.r, box.b};
    }
}

void Reader::Markers(pugi::xml_node n, const std::vector<MarkerVertex>& vertices, const Style& s, const Matrix& ctm,
                     const Box& box) {
  std::map<const void*, Style> styles;
  for (const MarkerVertex& v : vertices) {
    const std::string& id = v.kind == MarkerVertex::Start ? s.markerStart
                            : v.kind == MarkerVertex::Mid ? s.markerMid
                                                          : s.markerEnd;
    if (id.empty()) continue;
    pugi::xml_node m = FindId(id);
    if (!m || SvgTag(m) != "marker") {
      Warn("marker-missing:" + id, Name(n) + " refers to a missing marker #" + id + "; not drawn");
      continue;
    }
    if (std::find(paintStack_.begin(), paintStack_.end(), m) != paintStack_.end() ||
        paintStack_.size() >= kMaxPaintNesting) {
      Warn("marker-loop:" + Name(m), Name(m) + " is drawn inside itself (through " + Name(n) + "); not drawn there");
      continue;
    }
    if (++tiles_ > kMaxDrawnCopies) {
      Warn("markers", "the drawing has more than " + std::to_string(kMaxDrawnCopies) +
                          " pattern tiles and markers; the markers from " + Name(n) + " on are not drawn");
      return;
    }
    Style defaults;
    double scale = 1;
    if (Trim(m.attribute("markerUnits").value()) != "userSpaceOnUse") scale = s.strokeWidth;
    double mw = Len(m, "markerWidth", vpW_, 3, defaults), mh = Len(m, "markerHeight", vpH_, 3, defaults);
    if (!(mw > 0) || !(mh > 0) || !(scale > 0)) continue;
    Matrix vb;
    const char* viewBox = m.attribute("viewBox").value();
    if (*viewBox) {
      std::string why;
      if (!ViewBoxTransform(viewBox, m.attribute("preserveAspectRatio").value(), mw, mh, vb, why)) {
        Warn("vb:" + why, why + " (" + Name(m) + "); not drawn");
        continue;
      }
    }
    double angle = 0;
    std::string orient = Trim(m.attribute("orient").value());
    if (orient == "auto") angle = v.angle;
    else if (orient == "auto-start-reverse") angle = v.kind == MarkerVertex::Start ? v.angle + 180 : v.angle;
    else if (!orient.empty() && !OrientAngle(orient, angle)) angle = 0;
    double rad = angle / kDeg;
    Matrix place = ctm * Matrix::Translate(v.at.x, v.at.y) *
                   Matrix{std::cos(rad), std::sin(rad), -std::sin(rad), std::cos(rad), 0, 0} *
                   Matrix::Scaling(scale, scale);
    PointD ref = vb.Apply({Len(m, "refX", vpW_, 0, defaults), Len(m, "refY", vpH_, 0, defaults)});
    Matrix viewport = place * Matrix::Translate(-ref.x, -ref.y);
    auto [it, fresh] = styles.try_emplace(m.internal_object());
    if (fresh) it->second = StyleOf(m);
    std::shared_ptr<const Clip> saved = clip_;
    Css css;
    sheets_.Cascade(m, m.attribute("style").value(), css);
    std::string overflow = css.count("overflow") ? Trim(css.find("overflow")->second) : Trim(m.attribute("overflow").value());
    // inherit takes the parent's, where it says one; the property's own
    // initial value is visible.
    for (pugi::xml_node up = m.parent(); overflow == "inherit";) {
      if (!up || up.type() != pugi::node_element) {
        overflow = "visible";
        break;
      }
      Css upCss;
      sheets_.Cascade(up, up.attribute("style").value(), upCss);
      overflow = upCss.count("overflow") ? Trim(upCss.find("overflow")->second) : Trim(up.attribute("overflow").value());
      if (overflow.empty()) overflow = "visible";
      up = up.parent();
    }
    if (overflow != "visible" && overflow != "auto")
      clip_ = WithArea(clip_, {RectPath(Matrix::Scaling(kMmPerPx, kMmPerPx) * viewport, 0, 0, mw, mh)});
    double sw = vpW_, sh = vpH_;
    if (*viewBox) {
      std::vector<double> b = NumberList(viewBox);
      vpW_ = b[2], vpH_ = b[3];
    } else {
      vpW_ = mw, vpH_ = mh;
    }
    // The shape is the context of its markers.
    Style content = it->second;
    SetContext(s, ctm, box, content);
    // A marker's content is drawn afresh: what uses it refer to may be on
    // the way here (a path whose marker draws the path again), and loops
    // end on the marker met again.
    std::vector<pugi::xml_node> uses;
    std::swap(uses, useStack_);
    paintStack_.push_back(m);
    Children(m, content, viewport * vb, 0);
    paintStack_.pop_back();
    std::swap(uses, useStack_);
    vpW_ = sw, vpH_ = sh;
    clip_ = saved;
  }
}

}  // namespace lumeric::import::svg
