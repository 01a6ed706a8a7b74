// The computed style of an element: the properties the reader draws with.
#pragma once

#include <pugixml.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/drawing.h"
#include "import/svg/transform.h"

namespace lumeric::import::svg {

using win16::COLORREF;
using win16::FillRule;
using win16::LineCap;
using win16::LineJoin;

struct Paint {
  enum Kind { None, Color, Current, Server } kind = None;
  COLORREF color = 0;
  double alpha = 1;
  pugi::xml_node server = {};  // the gradient or pattern of a Server
  // A Server's fallback colour (after url(...)), where it has one: painted
  // where the server cannot paint.
  bool fallback = false;
  COLORREF fallbackColor = 0;
  double fallbackAlpha = 1;
  // A server named through context-fill or context-stroke is laid out in
  // the context element's user space (contextCtm) and measured by its box
  // there (left, top, right, bottom; empty when left > right).
  bool context = false;
  Matrix contextCtm;
  std::array<double, 4> contextBox{1, 1, 0, 0};
};

struct Style {
  Paint fill{Paint::Color, 0, 1};
  Paint stroke;
  COLORREF color = 0;  // currentColor
  FillRule fillRule = FillRule::Winding;
  double fillOpacity = 1, strokeOpacity = 1;
  double strokeWidth = 1;
  LineJoin join = LineJoin::Miter;
  LineCap cap = LineCap::Butt;
  double miterLimit = 4;
  std::vector<double> dashes;
  double dashOffset = 0;
  bool visible = true;
  std::string fontFamily = "serif";  // the whole family list, as written; browsers default to a serif face
  double fontSize = 16;
  int fontWeight = 400;
  bool italic = false;
  bool oblique = false;  // font-style: oblique, a slant rather than italic letters
  TextRun::Anchor anchor = TextRun::Anchor::Start;
  bool strokeFirst = false;  // paint-order puts the stroke under the fill
  // Text layout.
  int fontStretch = 100;  // percent
  double letterSpacing = 0, wordSpacing = 0;  // user units
  bool rightToLeft = false;  // direction: rtl
  // Not inherited: unicode-bidi, the element's own embedding or override.
  enum Bidi { kBidiNormal, kBidiEmbed, kBidiOverride, kBidiIsolate, kBidiIsolateOverride, kBidiPlaintext };
  Bidi unicodeBidi = kBidiNormal;
  bool kerning = true;
  bool smallCaps = false;
  std::string dominantBaseline;  // auto when empty
  bool vertical = false;  // writing-mode: lines top to bottom
  int glyphOrientation = -1;  // glyph-orientation-vertical in degrees, -1 for auto
  // font-variation-settings: axis tags and values, over those that weight,
  // stretch, style and size set by themselves.
  std::vector<std::pair<uint32_t, float>> variations;
  // Lines through the text, from the element that asks for them down (the
  // paint is that element's, as CSS draws decorations).
  enum Decoration { kUnderline = 1, kOverline = 2, kLineThrough = 4 };
  int decoration = 0;
  Paint decorationFill{Paint::Color, 0, 1}, decorationStroke;
  double baselineShift = 0;  // user units up, the sum down to here
  // The font sizes of the sub and super shifts down to here: how far each
  // moves is the face's own subscript or superscript offset.
  double subShift = 0, superShift = 0;
  std::string markerStart, markerMid, markerEnd;  // ids of the markers
  // What context-fill and context-stroke name: the fill and stroke of the
  // use that draws the element, or of the shape a marker stands on; none
  // without one.
  Paint contextFill{Paint::None}, contextStroke{Paint::None};
  // Not inherited: the product of the group opacities down to here, and the
  // element's own.
  double opacity = 1, ownOpacity = 1;
  // Not inherited: the element's clip-path and mask references.
  std::string clipPath, mask;
};

// The properties a style is computed from, presentation attributes of the
// same names.
constexpr std::array<std::string_view, 43> kProperties = {"display", "visibility", "color", "fill", "stroke", "fill-opacity", "stroke-opacity", "opacity", "fill-rule", "font-size", "stroke-width", "stroke-linejoin", "stroke-linecap", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "font-family", "font-weight", "font-style", "text-anchor", "font-stretch", "letter-spacing", "word-spacing", "direction", "font-kerning", "font-variant", "dominant-baseline", "alignment-baseline", "text-decoration", "baseline-shift", "paint-order", "filter", "mix-blend-mode", "mask", "clip-path", "marker-start", "marker-mid", "marker-end", "marker", "font-variation-settings", "writing-mode", "glyph-orientation-vertical", "unicode-bidi"};

// A font-variation-settings list ('wght' 700, 'wdth' 80); none when malformed.
std::optional<std::vector<std::pair<uint32_t, float>>> VariationSettings(std::string_view v);

consteval size_t Property(std::string_view name) {
  for (size_t i = 0; i < kProperties.size(); ++i)
    if (kProperties[i] == name) return i;
  throw "not a property";  // at compile time: a name missing from the table
}

// The presentation attributes of an element, read in one pass over them (the
// first of a name counts, as a lookup by name finds it).
struct Presentation {
  std::array<const char*, kProperties.size()> value{};
  explicit Presentation(pugi::xml_node n) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      std::string_view name = a.name();
      if (name == "font-kerning") continue;  // CSS only: no attribute of that name sets it
      for (size_t i = 0; i < kProperties.size(); ++i)
        if (kProperties[i].size() == name.size() && kProperties[i] == name) {
          if (!value[i]) value[i] = a.value();
          break;
        }
    }
  }
};

}  // namespace lumeric::import::svg
