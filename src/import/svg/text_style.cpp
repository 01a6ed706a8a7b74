// The properties of text layout: spacing, direction, decorations, baselines.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "import/svg/numbers.h"
#include "import/svg/reader.h"

namespace lumeric::import::svg {

// The tag comes back packed into 32 bits with its first character highest, and the value as a
// float. The one way out with a result is reaching the end of the text right after an item, so an
// empty value or a trailing comma gives nullopt.
std::optional<std::vector<std::pair<uint32_t, float>>> VariationSettings(std::string_view v) {
  // 'tag' number, apart by commas; a malformed item spoils the whole value,
  // as CSS drops an invalid declaration.
  std::vector<std::pair<uint32_t, float>> out;
  size_t i = 0;
  auto skip = [&] {
    while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i]))) ++i;
  };
  while (true) {
    skip();
    if (i >= v.size() || (v[i] != '\'' && v[i] != '"')) return std::nullopt;
    char q = v[i];
    // The tag must be exactly four characters: the closing quote has to stand five places after
    // the opening one. The bounds test also covers the four reads below.
    if (i + 5 >= v.size() || v[i + 5] != q) return std::nullopt;
    uint32_t tag = 0;
    for (size_t k = 1; k <= 4; ++k) {
      unsigned char c = static_cast<unsigned char>(v[i + k]);
      if (c < 0x20 || c > 0x7E) return std::nullopt;
      // 'wght' becomes 0x77676874, the same packing as HarfBuzz's HB_TAG.
      tag = tag << 8 | c;
    }
    i += 6;
    skip();
    std::string num;
    while (i < v.size() && v[i] != ',' && !std::isspace(static_cast<unsigned char>(v[i]))) num.push_back(v[i++]);
    char* end = nullptr;
    double d = std::strtod(num.c_str(), &end);
    // strtod has to use up the whole word, so "600x" fails. An empty word needs its own test,
    // since strtod stops at its terminator and would pass it as 0.
    if (num.empty() || *end || !std::isfinite(d)) return std::nullopt;
    // A later setting of the same axis wins.
    std::erase_if(out, [&](const auto& e) { return e.first == tag; });
    out.push_back({tag, static_cast<float>(d)});
    skip();
    if (i >= v.size()) return out;
    // After a comma the loop asks for another quoted tag. Two items with only a space between them
    // fail here.
    if (v[i++] != ',') return std::nullopt;
  }
}

// An empty string from prop means the property is not given, and most fields of s then keep the
// value they came in with; unicodeBidi and the three shifts are set afresh. The font size, fill
// and stroke of s are read here, so they must be settled before the call.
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
    // The relative keywords step 25 points from the parent's width, not from s: a parent at 100
    // gives 125 or 75, and one at 190 stops at 200.
    if (v == "wider") s.fontStretch = std::min(200, parent.fontStretch + 25);
    if (v == "narrower") s.fontStretch = std::max(50, parent.fontStretch - 25);
    // atoi stops at the first character that is no digit, so "87.5%" counts as 87; "30%" is raised
    // to 50.
    if (!v.empty() && v.back() == '%') s.fontStretch = std::clamp(std::atoi(v.c_str()), 50, 200);
  }
  // Leaves out alone when the value is missing, "inherit" or not a readable length; only "normal"
  // sets it back to 0.
  auto spacing = [&](size_t k, double& out) {
    std::string t = Trim(prop(k));
    if (t.empty() || t == "inherit") return;
    if (t == "normal") {
      out = 0;
      return;
    }
    // A percentage is of the viewport's width, as SVG renderers take it.
    double d;
    if (Length(t, d, vpW_, s.fontSize)) out = d;
  };
  spacing(Property("letter-spacing"), s.letterSpacing);
  spacing(Property("word-spacing"), s.wordSpacing);
  if (!(v = Trim(prop(Property("direction")))).empty()) {
    if (v == "rtl") s.rightToLeft = true;
    else if (v == "ltr") s.rightToLeft = false;
  }
  // unicode-bidi does not inherit by itself, so each element starts from normal and takes the
  // parent's value only when told to.
  s.unicodeBidi = Style::kBidiNormal;
  if (!(v = Lower(Trim(prop(Property("unicode-bidi"))))).empty()) {
    if (v == "inherit") s.unicodeBidi = parent.unicodeBidi;
    else if (v == "embed") s.unicodeBidi = Style::kBidiEmbed;
    else if (v == "bidi-override") s.unicodeBidi = Style::kBidiOverride;
    else if (v == "isolate") s.unicodeBidi = Style::kBidiIsolate;
    else if (v == "isolate-override") s.unicodeBidi = Style::kBidiIsolateOverride;
    else if (v == "plaintext") s.unicodeBidi = Style::kBidiPlaintext;
  }
  if (!(v = Trim(prop(Property("font-kerning")))).empty()) s.kerning = v != "none";
  // Read after font-kerning, so the attribute wins where both are given. "0" turns kerning off;
  // "auto" or another number turns it on.
  if (const char* k = n.attribute("kerning").value(); *k) s.kerning = std::string(k) == "auto" || std::atof(k) != 0;
  if (!(v = Trim(prop(Property("font-variant")))).empty()) s.smallCaps = v.find("small-caps") != std::string::npos;
  // SVG 1.1's no-change, reset-size and use-script keep the parent's baseline.
  if (!(v = Trim(prop(Property("dominant-baseline")))).empty() && v != "inherit" && v != "no-change" &&
      v != "reset-size" && v != "use-script")
    s.dominantBaseline = v;
  // Shares the field with dominant-baseline and is read after it, so it takes precedence; "auto"
  // and "baseline" leave the dominant one standing.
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
      // Lines are added to those s already has, so "none", which ends with d at 0, takes nothing
      // away. The paints are stored beside them because CSS colours a decoration by the element
      // that declares it, not by the text inside.
      s.decoration |= d;
      s.decorationFill = s.fill;
      s.decorationStroke = s.stroke;
    }
  }
  if (!(v = Trim(prop(Property("font-variation-settings")))).empty()) {
    // A list that cannot be read leaves the earlier settings in place.
    if (v == "normal") s.variations.clear();
    else if (auto list = VariationSettings(v)) s.variations = std::move(*list);
  }
  if (!(v = Lower(Trim(prop(Property("writing-mode"))))).empty()) {
    if (v == "tb" || v == "tb-rl" || v == "vertical-rl" || v == "vertical-lr") s.vertical = true;
    else if (v == "lr" || v == "lr-tb" || v == "rl" || v == "rl-tb" || v == "horizontal-tb") s.vertical = false;
  }
  if (!(v = Lower(Trim(prop(Property("glyph-orientation-vertical"))))).empty()) {
    if (v == "auto") s.glyphOrientation = -1;
    else if (v == "0" || v == "0deg") s.glyphOrientation = 0;
    else if (v == "90" || v == "90deg") s.glyphOrientation = 90;
  }
  // Shifts add up through nesting, so each element starts from its parent's totals: 2 inside 3
  // gives 5. "baseline" adds nothing and keeps those totals.
  s.baselineShift = parent.baselineShift;
  s.subShift = parent.subShift;
  s.superShift = parent.superShift;
  if (!(v = Trim(prop(Property("baseline-shift")))).empty() && v != "baseline" && v != "inherit") {
    double d;
    // Sub and super sum font sizes, not distances: a sub at size 20 holding one at size 10 gives
    // 30. A percentage, by contrast, is taken of the font size and goes straight into
    // baselineShift.
    if (v == "sub") s.subShift += s.fontSize;
    else if (v == "super") s.superShift += s.fontSize;
    else if (Length(v, d, s.fontSize, s.fontSize)) s.baselineShift += d;
  }
}

}  // namespace lumeric::import::svg
