#include "import/svg/gradient.h"

#include <algorithm>
#include <cmath>

#include "import/svg/color.h"
#include "import/svg/css.h"
#include "import/svg/numbers.h"
#include "import/svg/path_data.h"
#include "import/svg/reader.h"

namespace lumeric::import::svg {
namespace {

std::string Href(pugi::xml_node n) {
  std::string h = n.attribute("xlink:href").value();
  return h.empty() ? n.attribute("href").value() : h;
}

std::array<double, 3> OnGround(const GradientStop& s, double ground) {
  double a = s.alpha;
  return {s.rgb[0] * a + ground * (1 - a), s.rgb[1] * a + ground * (1 - a), s.rgb[2] * a + ground * (1 - a)};
}

bool IsGradient(const std::string& tag) { return tag == "linearGradient" || tag == "radialGradient"; }

// A stop's property: its style declaration, else its attribute.
std::string StopProperty(pugi::xml_node stop, const Css& css, const char* name) {
  if (auto it = css.find(name); it != css.end()) return Trim(it->second);
  return Trim(stop.attribute(name).value());
}

double Opacity(const std::string& t) {
  Scanner sc(t);
  double d;
  if (!sc.Number(d)) return 1;
  return std::clamp(Trim(sc.Rest()) == "%" ? d / 100 : d, 0.0, 1.0);
}

// Largest stretch of a linear map, for how far one unit of gradient space
// can reach on the page.
double MaxScale(const Matrix& m) {
  double t = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d, det = m.a * m.d - m.b * m.c;
  return std::sqrt((t + std::sqrt(std::max(0.0, t * t - 4 * det * det))) / 2);
}

Path Polygon(const Matrix& m, std::initializer_list<PointD> pts) {
  Path p;
  SubPath sp;
  bool first = true;
  for (PointD q : pts) {
    if (first) sp.start = m.Apply(q), first = false;
    else sp.segments.push_back({false, {}, {}, m.Apply(q)});
  }
  sp.closed = true;
  p.subpaths.push_back(std::move(sp));
  return p;
}

void AddCircle(Path& out, const Matrix& m, PointD c, double r) {
  Path circle;
  PathBuilder b(circle, 64);
  Ellipse(b, c.x, c.y, r, r);
  for (SubPath& sp : circle.subpaths) {
    sp.start = m.Apply(sp.start);
    for (Segment& s : sp.segments) {
      s.to = m.Apply(s.to);
      if (s.cubic) s.c1 = m.Apply(s.c1), s.c2 = m.Apply(s.c2);
    }
    out.subpaths.push_back(std::move(sp));
  }
}

}  // namespace

bool ResolveGradient(pugi::xml_node g, const std::function<pugi::xml_node(const std::string&)>& findId,
                     const StyleSheets& sheets, double vpW, double vpH, Gradient& out, std::string& why) {
  std::vector<pugi::xml_node> chain{g};
  for (pugi::xml_node n = g;;) {
    std::string h = Href(n);
    pugi::xml_node next = h.size() > 1 && h[0] == '#' ? findId(h.substr(1)) : pugi::xml_node();
    if (!next || !IsGradient(SvgTag(next))) break;  // a broken reference inherits nothing
    if (std::find(chain.begin(), chain.end(), next) != chain.end() || chain.size() >= 64) {
      why = "refers to itself through href=\"" + h + "\"";
      break;  // what the chain gave up to there is used
    }
    chain.push_back(next);
    n = next;
  }
  const std::string kind = SvgTag(g);
  out = Gradient{};
  out.radial = kind == "radialGradient";
  // The attribute from the first of the chain that has it; the geometry only
  // from gradients of the same kind.
  auto attr = [&](const char* name, bool geometry) -> const char* {
    for (pugi::xml_node n : chain)
      if (!geometry || SvgTag(n) == kind)
        if (pugi::xml_attribute a = n.attribute(name)) return a.value();
    return nullptr;
  };
  if (const char* u = attr("gradientUnits", false)) out.boundingBox = Trim(u) != "userSpaceOnUse";
  if (const char* t = attr("gradientTransform", false)) {
    Matrix m;
    // One that flattens everything away is taken as none, as renderers do.
    if (ParseTransform(t, m) && std::fabs(m.a * m.d - m.b * m.c) > 1e-12) {
      // About the origin the element gives, in the viewport as for a shape.
      PointD o;
      if (const char* origin = attr("transform-origin", false); origin && ParseTransformOrigin(origin, 0, 0, vpW, vpH, o))
        m = About(m, o);
      out.transform = m;
    }
  }
  if (const char* s = attr("spreadMethod", false)) {
    std::string v = Trim(s);
    out.spread = v == "reflect" ? Gradient::Spread::Reflect
                 : v == "repeat" ? Gradient::Spread::Repeat
                                 : Gradient::Spread::Pad;
  }
  double diag = std::sqrt((vpW * vpW + vpH * vpH) / 2);
  auto coord = [&](const char* name, double percentOf, double& v) {
    const char* a = attr(name, true);
    double d;
    if (!a) return false;
    if (Length(Trim(a), d, out.boundingBox ? 1 : percentOf) && std::isfinite(d)) v = d;
    return true;
  };
  if (out.radial) {
    out.cx = out.cy = out.r = out.boundingBox ? 0.5 : 0;
    if (!out.boundingBox) out.cx = vpW / 2, out.cy = vpH / 2, out.r = diag / 2;
    coord("cx", vpW, out.cx);
    coord("cy", vpH, out.cy);
    coord("r", diag, out.r);
    out.fx = out.cx;
    out.fy = out.cy;
    coord("fx", vpW, out.fx);
    coord("fy", vpH, out.fy);
    coord("fr", diag, out.fr);
  } else {
    out.x2 = out.boundingBox ? 1 : vpW;
    coord("x1", vpW, out.x1);
    coord("y1", vpH, out.y1);
    coord("x2", vpW, out.x2);
    coord("y2", vpH, out.y2);
  }
  for (pugi::xml_node n : chain) {
    bool any = false;
    for (pugi::xml_node s = n.first_child(); s; s = s.next_sibling()) {
      if (s.type() != pugi::node_element || SvgTag(s) != "stop") continue;
      any = true;
      Css css;
      sheets.Cascade(s, s.attribute("style").value(), css);
      GradientStop stop;
      std::string off = Trim(s.attribute("offset").value());
      Scanner sc(off);
      double o = 0;
      // A number or a percentage; anything else (a unit, a word) is 0.
      if (sc.Number(o)) {
        std::string unit = Trim(sc.Rest());
        if (unit == "%") o /= 100;
        else if (!unit.empty()) o = 0;
      }
      if (!std::isfinite(o)) o = 0;
      // Offsets never go back: a smaller one is taken as the one before it.
      stop.offset = std::clamp(o, out.stops.empty() ? 0.0 : out.stops.back().offset, 1.0);
      std::string color = StopProperty(s, css, "stop-color");
      if (color == "currentColor") {
        color = StopProperty(s, css, "color");
        if (color.empty()) color = Trim(n.attribute("color").value());
      }
      win16::COLORREF c = 0;
      double alpha = 1;
      if (color.empty() || !ParseColor(color, c, alpha)) c = 0, alpha = 1;
      std::string so = StopProperty(s, css, "stop-opacity");
      alpha *= so.empty() ? 1 : Opacity(so);
      stop.rgb = {double(win16::GetRValue(c)), double(win16::GetGValue(c)), double(win16::GetBValue(c))};
      stop.alpha = alpha;
      out.stops.push_back(stop);
    }
    if (any) break;
  }
  return why.empty();
}

std::array<double, 3> GradientColor(const Gradient& g, double t) {
  if (g.stops.empty()) return {255, 255, 255};
  if (!std::isfinite(t)) t = 0;
  switch (g.spread) {
    case Gradient::Spread::Pad: t = std::clamp(t, 0.0, 1.0); break;
    case Gradient::Spread::Repeat: t -= std::floor(t); break;
    case Gradient::Spread::Reflect:
      t = std::fmod(std::fabs(t), 2.0);
      if (t > 1) t = 2 - t;
      break;
  }
  const auto& s = g.stops;
  if (t <= s.front().offset) return OnGround(s.front(), g.background);
  if (t >= s.back().offset) return OnGround(s.back(), g.background);
  // The last stop at or before t (offsets never go back).
  size_t i = static_cast<size_t>(std::upper_bound(s.begin(), s.end(), t,
                                                  [](double v, const GradientStop& st) { return v < st.offset; }) -
                                 s.begin()) - 1;
  double span = s[i + 1].offset - s[i].offset, k = span > 0 ? (t - s[i].offset) / span : 0;
  std::array<double, 3> c;
  for (int j = 0; j < 3; ++j) c[j] = s[i].rgb[j] + (s[i + 1].rgb[j] - s[i].rgb[j]) * k;
  return OnGround({0, c, s[i].alpha + (s[i + 1].alpha - s[i].alpha) * k}, g.background);
}

std::vector<FountainStep> Fountain(const Gradient& g, const Matrix& toPage, const std::array<PointD, 4>& quad,
                                   double pitchMm, size_t maxSteps, bool& capped) {
  capped = false;
  std::vector<FountainStep> steps;
  if (g.stops.empty()) return steps;
  auto whole = [&](const std::array<double, 3>& rgb) {
    steps.push_back({Polygon(toPage, {quad[0], quad[1], quad[2], quad[3]}), win16::FillRule::Winding, rgb});
    return steps;
  };
  if (g.stops.size() == 1) return whole(OnGround(g.stops[0], g.background));

  // The parameter t over the area, how far one unit of t reaches on the page,
  // and the area of the steps between two values of t.
  double lo = 0, hi = 1, unitMm = 0;
  std::function<void(double, double, FountainStep&)> area;
  PointD p1{g.x1, g.y1}, d{g.x2 - g.x1, g.y2 - g.y1};
  PointD f{g.fx, g.fy}, fc{g.cx - g.fx, g.cy - g.fy};
  double fr = g.fr;
  if (!g.radial) {
    double len2 = d.x * d.x + d.y * d.y;
    if (!(len2 > 1e-18)) return whole(OnGround(g.stops.back(), g.background));  // no direction: the last stop's colour
    double len = std::sqrt(len2);
    PointD nrm{-d.y / len, d.x / len};
    double smin = 1e300, smax = -1e300;
    lo = 1e300, hi = -1e300;
    for (PointD q : quad) {
      double t = ((q.x - p1.x) * d.x + (q.y - p1.y) * d.y) / len2, s = (q.x - p1.x) * nrm.x + (q.y - p1.y) * nrm.y;
      lo = std::min(lo, t), hi = std::max(hi, t), smin = std::min(smin, s), smax = std::max(smax, s);
    }
    // t's rate of change on the page: the inverse transpose maps d.
    double det = toPage.a * toPage.d - toPage.b * toPage.c;
    if (!(std::fabs(det) > 1e-18)) return steps;
    PointD gr{(toPage.d * d.x - toPage.b * d.y) / det / len2, (-toPage.c * d.x + toPage.a * d.y) / det / len2};
    unitMm = 1 / std::hypot(gr.x, gr.y);
    area = [=, &toPage](double ta, double tb, FountainStep& st) {
      auto at = [&](double t, double s) { return PointD{p1.x + t * d.x + s * nrm.x, p1.y + t * d.y + s * nrm.y}; };
      st.area = Polygon(toPage, {at(ta, smin), at(tb, smin), at(tb, smax), at(ta, smax)});
      st.rule = win16::FillRule::Winding;
    };
  } else {
    double r = g.r;
    if (!(r > 0)) return whole(OnGround(g.stops.back(), g.background));
    fr = std::max(0.0, fr);
    const double dr = r - fr;  // the radius's change from t = 0 to 1; circles shrink when it is negative
    auto centre = [=](double t) { return PointD{f.x + t * fc.x, f.y + t * fc.y}; };
    auto radius = [=](double t) { return fr + t * dr; };
    auto outside = [&](double t, const std::array<double, 3>& rgb) {  // the area beyond circle t
      FountainStep st{Polygon(toPage, {quad[0], quad[1], quad[2], quad[3]}), win16::FillRule::Alternate, rgb};
      AddCircle(st.area, toPage, centre(t), radius(t));
      steps.push_back(std::move(st));
    };
    auto disc = [&](double t, const std::array<double, 3>& rgb) {
      if (!(radius(t) > 0)) return;
      FountainStep st{{}, win16::FillRule::Winding, rgb};
      AddCircle(st.area, toPage, centre(t), radius(t));
      steps.push_back(std::move(st));
    };
    if (std::fabs(dr) <= r * 1e-9) {
      // The focal circle is the end circle: the first colour inside it, the
      // last beyond.
      outside(1, OnGround(g.stops.back(), g.background));
      disc(0, OnGround(g.stops.front(), g.background));
      return steps;
    }
    // A focal circle reaching out of the end circle is moved in, so that
    // the circles nest and each point has one t.
    double dist = std::hypot(fc.x, fc.y), maxDist = std::fabs(dr) * 0.999;
    if (dist > maxDist) {
      double k = maxDist / dist;
      f = {g.cx - fc.x * k, g.cy - fc.y * k};
      fc = {fc.x * k, fc.y * k};
      dist = maxDist;
    }
    unitMm = (dist + std::fabs(dr)) * MaxScale(toPage);
    // The t whose circle holds the whole area, on the side where circles grow.
    double cover = 0;
    for (PointD q : quad) cover = std::max(cover, (std::hypot(q.x - f.x, q.y - f.y) - fr) / (std::fabs(dr) - dist));
    const double zero = -fr / dr;  // where the circle has shrunk to a point
    if (g.spread == Gradient::Spread::Pad) {
      lo = 0, hi = 1;
      // Beyond the ends, one colour each: outside the larger end circle and
      // inside the smaller.
      double big = dr > 0 ? 1 : 0, small = 1 - big;
      if (cover > (dr > 0 ? 1 : 0) || dr < 0) outside(big, GradientColor(g, big));
      disc(small, GradientColor(g, small));
    } else if (dr > 0) {
      lo = zero, hi = std::max(cover, lo + 1e-9);
    } else {
      hi = zero, lo = std::min(-cover, hi - 1e-9);
    }
    area = [=, &toPage](double ta, double tb, FountainStep& st) {
      for (double t : {tb, ta})
        if (radius(t) > 0) AddCircle(st.area, toPage, centre(t), radius(t));
      st.rule = win16::FillRule::Alternate;
    };
  }
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(unitMm)) return steps;

  // Where the colour changes slope: the stops, and for repeat and reflect
  // their copies in every period.
  std::vector<double> cuts{lo, hi};
  double periods = std::floor(hi) - std::floor(lo) + 1;
  if (periods * static_cast<double>(g.stops.size() + 1) > static_cast<double>(maxSteps)) {
    capped = true;  // more periods than steps: sampled evenly
    for (size_t i = 1; i < maxSteps; ++i) cuts.push_back(lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(maxSteps));
  } else if (g.spread == Gradient::Spread::Pad) {
    for (const GradientStop& s : g.stops) cuts.push_back(s.offset);
  } else {
    for (double k = std::floor(lo); k <= std::floor(hi); ++k) {
      cuts.push_back(k);
      bool mirrored = g.spread == Gradient::Spread::Reflect && std::fmod(std::fabs(k), 2.0) == 1;
      for (const GradientStop& s : g.stops) cuts.push_back(mirrored ? k + 1 - s.offset : k + s.offset);
    }
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [&](double c) { return c < lo || c > hi; }), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  if (cuts.size() > maxSteps + 1) {
    capped = true;  // more stops than steps: sampled evenly
    cuts.clear();
    for (size_t i = 0; i <= maxSteps; ++i) cuts.push_back(lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(maxSteps));
  }

  struct Piece {
    double a, b;
    size_t n;
  };
  std::vector<Piece> pieces;
  size_t total = 0;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    double a = cuts[i], b = cuts[i + 1], eps = (b - a) * 1e-9;
    if (!(b > a)) continue;
    // Levels crossed: with opacity changing too, the colour on white is not
    // linear in t and may turn back within the piece.
    double levels = 0;
    for (int k = 0; k < 3; ++k) {
      double run = 0;
      auto prev = GradientColor(g, a + eps);
      for (int j = 1; j <= 8; ++j) {
        auto next = GradientColor(g, j == 8 ? b - eps : a + (b - a) * j / 8);
        run += std::fabs(next[k] - prev[k]);
        prev = next;
      }
      levels = std::max(levels, run);
    }
    double byPitch = std::ceil((b - a) * unitMm / pitchMm), byColor = std::ceil(levels - 1e-9);
    size_t n = static_cast<size_t>(std::clamp(std::min(byPitch, byColor), 1.0, 1e9));
    pieces.push_back({a, b, n});
    total += n;
  }
  if (total > maxSteps) {
    capped = true;
    for (Piece& p : pieces)
      p.n = std::max<size_t>(1, p.n * maxSteps / total);
  }
  for (const Piece& p : pieces)
    for (size_t i = 0; i < p.n; ++i) {
      double ta = p.a + (p.b - p.a) * static_cast<double>(i) / static_cast<double>(p.n);
      double tb = i + 1 == p.n ? p.b : p.a + (p.b - p.a) * static_cast<double>(i + 1) / static_cast<double>(p.n);
      FountainStep st;
      st.rgb = GradientColor(g, (ta + tb) / 2);
      area(ta, tb, st);
      steps.push_back(std::move(st));
    }
  return steps;
}

}  // namespace lumeric::import::svg
