// The properties of text layout: spacing, direction, decorations, baselines.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "import/svg/numbers.h"
#include "import/svg/reader.h"

namespace lumeric::import::svg {

void Reader::TextProperties(pugi::xml_node n, const Style& parent, Style& s,
                            const std::function<std::string_view(size_t)>& prop) {
  std::string v;
  if (!(v = Lower(Trim(prop(Property("font-stretch"))))).empty()) {
    static const std::pair<const char*, int> kNames[] = {
        {"ultra-condensed", 50}, {"extra-condensed", 62}, {"condensed", 75}, {"semi-condensed", 87},
        {"normal", 100},         {"semi-expanded", 112},  {"expanded", 125}, {"extra-expanded", 150},
        {"ultra-expanded", 200}};
    for (auto& [name, pct] : kNames)
      if (v == name) s.fontStretch = pct;
    if (v == "wider") s.fontStretch = std::min(200, parent.fontStretch + 25);
    if (v == "narrower") s.fontStretch = std::max(50, parent.fontStretch - 25);
    if (!v.empty() && v.back() == '%') s.fontStretch = std::clamp(std::atoi(v.c_str()), 50, 200);
  }
  auto spacing = [&](size_t k, double& out) {
    std::string t = Trim(prop(k));
    if (t.empty() || t == "inherit") return;
    if (t == "normal") {
      out = 0;
      return;
    }
    double d;
    if (Length(t, d, s.fontSize, s.fontSize)) out = d;
  };
  spacing(Property("letter-spacing"), s.letterSpacing);
  spacing(Property("word-spacing"), s.wordSpacing);
  if (!(v = Trim(prop(Property("direction")))).empty()) {
    if (v == "rtl") s.rightToLeft = true;
    else if (v == "ltr") s.rightToLeft = false;
  }
  if (!(v = Trim(prop(Property("font-kerning")))).empty()) s.kerning = v != "none";
  if (const char* k = n.attribute("kerning").value(); *k) s.kerning = std::string(k) == "auto" || std::atof(k) != 0;
  if (!(v = Trim(prop(Property("font-variant")))).empty()) s.smallCaps = v.find("small-caps") != std::string::npos;
  if (!(v = Trim(prop(Property("dominant-baseline")))).empty() && v != "inherit") s.dominantBaseline = v;
  if (!(v = Trim(prop(Property("alignment-baseline")))).empty() && v != "inherit" && v != "auto" && v != "baseline")
    s.dominantBaseline = v;
  if (!(v = Trim(prop(Property("text-decoration")))).empty() && v != "inherit") {
    int d = 0;
    // Words apart by spaces; a word that is none of them spoils the value.
    std::istringstream is(v);
    for (std::string w; is >> w;) {
      if (w == "underline") d |= Style::kUnderline;
      else if (w == "overline") d |= Style::kOverline;
      else if (w == "line-through") d |= Style::kLineThrough;
      else {
        d = 0;
        break;
      }
    }
    if (d) {
      s.decoration |= d;
      s.decorationFill = s.fill;
      s.decorationStroke = s.stroke;
    }
  }
  s.baselineShift = parent.baselineShift;
  if (!(v = Trim(prop(Property("baseline-shift")))).empty() && v != "baseline" && v != "inherit") {
    double d;
    if (v == "sub") s.baselineShift -= 0.2 * s.fontSize;
    else if (v == "super") s.baselineShift += 0.4 * s.fontSize;
    else if (Length(v, d, s.fontSize, s.fontSize)) s.baselineShift += d;
  }
}

}  // namespace lumeric::import::svg
