/*
 * Builds an element's Style from its parent's and its own declarations. ComputeStyle copies the
 * parent first, runs the stylesheet cascade into css, then reads the properties one after another,
 * so for most of them a missing or invalid value leaves the inherited one standing. The order
 * counts: color is settled before fill and stroke, and font-size before the stroke lengths
 * measured by it. ParsePaint serves fill and stroke, turning a colour, a keyword or a url()
 * reference into a Paint. A false result from ComputeStyle means display is none, and Text then
 * skips the element with everything in it.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "import/svg/color.h"
#include "import/svg/css.h"
#include "import/svg/gradient.h"
#include "import/svg/numbers.h"
#include "import/svg/reader.h"

namespace lumeric::import::svg {

// On false p is left untouched, so the inherited paint stays. Every url() value returns true, if
// need be with a paint of None.
bool Reader::ParsePaint(pugi::xml_node n, const std::string& raw, Paint& p, const char* prop, COLORREF currentColor) {
  std::string v = Trim(raw);
  if (v.empty() || v == "inherit") return false;
  if (v == "none") {
    p = {Paint::None};
    return true;
  }
  if (Lower(v) == "currentcolor") {
    // Only the keyword is kept here, not a colour, whereas a Server's currentColor fallback below
    // is fixed at once from the colour passed in.
    p = {Paint::Current};
    return true;
  }
  if (v.rfind("url(", 0) == 0) {
    // For url("#g") red, close is 8, ref becomes "#g" with its quotes and then #g without them,
    // FindId looks for g, and fallback is red. Without a closing parenthesis both strings are
    // empty, no target is found, and the paint ends as None after a warning.
    size_t close = v.find(')');
    std::string ref = close == std::string::npos ? "" : Trim(v.substr(4, close - 4));
    if (!ref.empty() && (ref.front() == '"' || ref.front() == '\'')) ref = ref.substr(1, ref.size() - 2);
    std::string fallback = close == std::string::npos ? "" : Trim(v.substr(close + 1));
    pugi::xml_node target = ref.size() > 1 && ref[0] == '#' ? FindId(ref.substr(1)) : pugi::xml_node();
    std::string kind = target ? target.name() : "";
    COLORREF c;
    double a;
    // A gradient without stops paints nothing; where a fallback is
    // written, it paints instead, as renderers do.
    auto stopless = [&] {
      // A gradient is resolved here only when a fallback could take its place. Patterns, and
      // gradients without a fallback, stay Servers unexamined.
      if (fallback.empty() || kind == "pattern") return false;
      Gradient g;
      std::string why;
      ResolveGradient(target, [this](const std::string& id) { return FindId(id); }, sheets_, vpW_, vpH_, g, why);
      return g.stops.empty();
    };
    if ((kind == "linearGradient" || kind == "radialGradient" || kind == "pattern") && !stopless()) {
      p = {Paint::Server};
      p.server = target;
      if (Lower(fallback) == "currentcolor") {
        p.fallback = true;
        p.fallbackColor = currentColor;
      } else if (ParseColor(fallback, c, a)) {
        p.fallback = true;
        p.fallbackColor = c;
        p.fallbackAlpha = a;
      }
      return true;
    } else if (kind == "linearGradient" || kind == "radialGradient") {
      // Its fallback, below.
    } else {
      Warn("paint:" + kind, (kind.empty() ? "paint " + v : "<" + kind + "> paint") + " in " + Name(n) +
                                " is not supported; " +
                                (fallback.empty() ? std::string("nothing is painted") : "its fallback is used"));
    }
    // Reached by gradients without stops and by references that cannot be used: the fallback
    // becomes the paint itself instead of riding along with a Server.
    if (Lower(fallback) == "currentcolor") {
      p = {Paint::Current};
      return true;
    }
    if (!fallback.empty() && ParseColor(fallback, c, a)) {
      p = {Paint::Color, c, a};
      return true;
    }
    p = {Paint::None};
    return true;
  }
  COLORREF c;
  double a;
  if (!ParseColor(v, c, a)) {
    Warn(std::string("color:") + v, "unknown colour \"" + v + "\" for " + prop + " in " + Name(n) + "; ignored");
    return false;
  }
  p = {Paint::Color, c, a};
  return true;
}

bool Reader::ComputeStyle(pugi::xml_node n, const Style& parent, Style& s, Css& css) {
  s = parent;
  s.opacity = parent.opacity;
  // The style attribute overrides presentation attributes.
  sheets_.Cascade(n, n.attribute("style").value(), css);
  const Presentation pres(n);
  // The style attribute's declaration of property i, else the attribute.
  // The cascade's winners by property, one pass over them.
  std::array<const std::string*, kProperties.size()> cascaded{};
  // These point into css, which must therefore stay unchanged as long as prop and declared are in
  // use.
  for (const auto& [name, value] : css)
    for (size_t i = 0; i < kProperties.size(); ++i)
      if (kProperties[i].size() == name.size() && kProperties[i] == name) {
        cascaded[i] = &value;
        break;
      }
  // A cascaded value wins even when it is empty; the attribute is looked at only where the cascade
  // has nothing for the property.
  auto declared = [&](size_t i) -> std::string_view {
    if (cascaded[i]) return *cascaded[i];
    return pres.value[i] ? pres.value[i] : "";
  };
  auto inherit = [](std::string_view v) {
    while (!v.empty() && IsSpace(v.front())) v.remove_prefix(1);
    while (!v.empty() && IsSpace(v.back())) v.remove_suffix(1);
    // The length is compared first because this form of std::equal reads as many characters of the
    // literal as v has.
    return v.size() == 7 && std::equal(v.begin(), v.end(), "inherit", [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  // "inherit" takes the parent's value, which s holds already: as if the
  // property were not given (opacity, which is not inherited, aside).
  auto prop = [&](size_t i) -> std::string_view {
    std::string_view v = declared(i);
    return inherit(v) ? std::string_view() : v;
  };
  std::string v;
  if (!(v = Trim(prop(Property("display")))).empty() && v == "none") return false;
  // Any word but visible hides the element. Unlike display, this does not end the computation, so
  // a descendant can set visible again.
  if (!(v = Trim(prop(Property("visibility")))).empty() && v != "inherit") s.visible = v == "visible";
  // Must come before fill and stroke, since paint hands s.color to ParsePaint for currentColor
  // fallbacks.
  if (!(v = prop(Property("color"))).empty()) {
    double a;
    COLORREF c;
    if (ParseColor(v, c, a)) s.color = c;
  }
  // Reads the value from the shared v, so it has to be called right after v is set to the property
  // concerned. The context keywords copy the whole Paint, server and context box included.
  auto paint = [&](const char* name, Paint& out) {
    std::string t = Lower(Trim(v));
    if (t == "context-fill") out = s.contextFill;
    else if (t == "context-stroke") out = s.contextStroke;
    else ParsePaint(n, v, out, name, s.color);
  };
  if (!(v = prop(Property("fill"))).empty()) paint("fill", s.fill);
  if (!(v = prop(Property("stroke"))).empty()) paint("stroke", s.stroke);
  // 50% gives 0.5 and 1.5 is clamped to 1. A value that is not valid leaves out as it was: the
  // inherited figure for fill and stroke, 1 for the element's own opacity.
  auto opacity = [&](size_t k, double& out) {
    std::string t = Trim(prop(k));
    if (t.empty() || t == "inherit") return;
    Scanner sc(t);
    double d;
    std::string unit;
    // A number or a percentage; with a unit it is invalid and ignored.
    if (sc.Number(d) && ((unit = Trim(sc.Rest())).empty() || unit == "%"))
      out = std::clamp(unit == "%" ? d / 100 : d, 0.0, 1.0);
  };
  opacity(Property("fill-opacity"), s.fillOpacity);
  opacity(Property("stroke-opacity"), s.strokeOpacity);
  double own = 1;
  // Tested on the declared value, because prop turns "inherit" into an empty string and the
  // keyword would be lost.
  if (inherit(declared(Property("opacity")))) own = parent.ownOpacity;
  else opacity(Property("opacity"), own);
  s.ownOpacity = own;
  // Assigned even when empty, which clears the references copied from the parent: neither property
  // is inherited.
  s.clipPath = Trim(prop(Property("clip-path")));
  s.mask = Trim(prop(Property("mask")));
  // Group opacities multiply on the way down: 0.5 inside 0.5 gives 0.25.
  s.opacity = parent.opacity * own;
  if (!(v = Trim(prop(Property("fill-rule")))).empty()) {
    if (v == "evenodd") s.fillRule = FillRule::Alternate;
    else if (v == "nonzero") s.fillRule = FillRule::Winding;
  }
  // Percentages and font-relative units refer to the parent's size here, so 150% of 16 is 24. The
  // lengths further down use the size settled by this step.
  if (!(v = prop(Property("font-size"))).empty()) {
    double fs;
    std::string t = Lower(Trim(v));
    // The absolute sizes as browsers step them from medium's 16 px; the
    // relative ones a step from the parent's.
    static const std::pair<const char*, double> kSizes[] = {{"xx-small", 9},  {"x-small", 10}, {"small", 13},
                                                            {"medium", 16},   {"large", 18},   {"x-large", 24},
                                                            {"xx-large", 32}, {"xxx-large", 48}};
    bool named = false;
    for (auto& [name, px] : kSizes)
      if (t == name) s.fontSize = px, named = true;
    if (t == "larger") s.fontSize = parent.fontSize * 1.2, named = true;
    if (t == "smaller") s.fontSize = parent.fontSize / 1.2, named = true;
    // Zero draws no text; a negative size is ignored.
    if (!named && Length(t, fs, parent.fontSize, parent.fontSize) && fs >= 0) s.fontSize = fs;
  }
  if (!(v = Trim(prop(Property("stroke-width")))).empty() && v != "inherit") {
    double w;
    // Percentages of a stroke width refer to the viewport's diagonal divided by the square root of
    // two: for 300 by 400 that is about 353.6, so 10% is about 35.4.
    double diag = std::sqrt((vpW_ * vpW_ + vpH_ * vpH_) / 2);
    if (Length(v, w, diag, s.fontSize) && w >= 0) s.strokeWidth = w;
  }
  if (!(v = Trim(prop(Property("stroke-linejoin")))).empty()) {
    if (v == "miter" || v == "arcs") s.join = LineJoin::Miter;
    else if (v == "miter-clip") s.join = LineJoin::MiterClip;
    else if (v == "round") s.join = LineJoin::Round;
    else if (v == "bevel") s.join = LineJoin::Bevel;
  }
  if (!(v = Trim(prop(Property("stroke-linecap")))).empty()) {
    if (v == "butt") s.cap = LineCap::Butt;
    else if (v == "round") s.cap = LineCap::Round;
    else if (v == "square") s.cap = LineCap::Square;
  }
  if (!(v = Trim(prop(Property("stroke-miterlimit")))).empty()) {
    Scanner sc(v);
    double m;
    // A number: with a unit it is invalid and ignored.
    if (sc.Number(m) && Trim(sc.Rest()).empty() && m >= 1) s.miterLimit = m;
  }
  if (!(v = Trim(prop(Property("stroke-dasharray")))).empty() && v != "inherit") {
    // The inherited pattern goes first, so that "none" and a rejected list both end as a solid
    // line.
    s.dashes.clear();
    if (v != "none") {
      std::string t = v;
      std::replace(t.begin(), t.end(), ',', ' ');
      std::istringstream is(t);
      bool bad = false;
      for (std::string part; is >> part;) {
        double d;
        // One bad entry condemns the whole list: 4 -1 stores the 4, sets bad, and is cleared
        // below.
        if (!Length(part, d, std::sqrt((vpW_ * vpW_ + vpH_ * vpH_) / 2), s.fontSize) || d < 0) bad = true;
        else s.dashes.push_back(d);
      }
      double sum = 0;
      for (double d : s.dashes) sum += d;
      if (bad || sum <= 0) s.dashes.clear();  // an invalid or all-zero pattern draws solid
    }
  }
  if (!(v = Trim(prop(Property("stroke-dashoffset")))).empty()) {
    double d;
    // Negative offsets are accepted, unlike negative widths and dashes.
    if (Length(v, d, std::sqrt((vpW_ * vpW_ + vpH_ * vpH_) / 2), s.fontSize)) s.dashOffset = d;
  }
  if (!(v = Trim(prop(Property("font-family")))).empty() && v != "inherit") s.fontFamily = v;
  if (!(v = Trim(prop(Property("font-weight")))).empty()) {
    // From a parent at 400 bolder gives 700, and from 600 it gives 900; lighter takes 700 down to
    // 400.
    if (v == "bold") s.fontWeight = 700;
    else if (v == "normal") s.fontWeight = 400;
    // Relative weights as CSS steps them from the parent's.
    else if (v == "bolder") s.fontWeight = parent.fontWeight < 350 ? 400 : parent.fontWeight < 550 ? 700 : 900;
    else if (v == "lighter") s.fontWeight = parent.fontWeight < 550 ? 100 : parent.fontWeight < 750 ? 400 : 700;
    // A number out of 1 to 1000 is invalid, and the declaration dropped.
    else if (std::isdigit(static_cast<unsigned char>(v[0])) && std::atof(v.c_str()) >= 1 && std::atof(v.c_str()) <= 1000)
      s.fontWeight = std::atoi(v.c_str());
  }
  if (!(v = Trim(prop(Property("font-style")))).empty()) {
    // An oblique value may carry an angle, hence the prefix test. It sets both flags, and any word
    // other than italic or oblique clears both.
    s.italic = v == "italic" || v.starts_with("oblique");
    s.oblique = v.starts_with("oblique");
  }
  if (!(v = Trim(prop(Property("text-anchor")))).empty()) {
    // Start and End follow the reading direction: closeChunk in Text swaps them for right-to-left
    // text.
    if (v == "middle") s.anchor = TextRun::Anchor::Middle;
    else if (v == "end") s.anchor = TextRun::Anchor::End;
    else if (v == "start") s.anchor = TextRun::Anchor::Start;
  }
  if (!(v = Lower(Trim(prop(Property("paint-order"))))).empty()) {
    // "normal", or each of fill, stroke and markers at most once, the rest
    // following in their usual order; anything else is ignored.
    std::istringstream is(v);
    std::vector<std::string> layers;
    bool valid = true;
    for (std::string w; is >> w;) {
      valid = valid && (w == "fill" || w == "stroke" || w == "markers") &&
              std::find(layers.begin(), layers.end(), w) == layers.end();
      layers.push_back(w);
    }
    if (v == "normal") {
      s.strokeFirst = false;
    } else if (valid) {
      // A layer not named gets the position after the last. "stroke" alone puts stroke at 0 and
      // fill at 1, so the stroke goes first; "markers" alone puts both at 1, which keeps the fill
      // first.
      auto at = [&](const char* w) { return std::find(layers.begin(), layers.end(), w) - layers.begin(); };
      s.strokeFirst = at("stroke") < at("fill");
    }
  }
  TextProperties(n, parent, s, prop);
  // The attribute pointers are null where the element does not have the attribute.
  MarkerProperties(css, pres.value[Property("marker-start")], pres.value[Property("marker-mid")],
                   pres.value[Property("marker-end")], s);
  // Depends on the order of kProperties: whatever stands from filter up to marker-start is
  // reported as unsupported unless skipped here.
  for (size_t i = Property("filter"); i < Property("marker-start"); ++i) {  // the unsupported ones
    if (i == Property("mask") || i == Property("clip-path")) continue;  // read where they are applied
    // The table's views cover string literals, so data() ends in a null character and can be used
    // as a C string.
    const char* k = kProperties[i].data();
    std::string t = Trim(prop(i));
    // Blending needs the colours already laid down; an engraver burns each
    // shape at its own pen's power, whatever lies under it.
    if (i == Property("mix-blend-mode") && Lower(t) == "normal") continue;
    if (!t.empty() && t != "none")
      Warn(std::string("attr:") + k, std::string(k) + " is not supported (" + Name(n) + "); drawn without it");
  }
  return true;
}

}  // namespace lumeric::import::svg
