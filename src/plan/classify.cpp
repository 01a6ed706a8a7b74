/*
 * Decides for each stroked shape of a drawing whether it is cut or engraved. ParseColorList turns
 * the user's text into the colour choices that StrokeRules holds, and Contradiction looks for a
 * choice listed on both sides. ClassifyStrokes does not call Contradiction itself: given such
 * rules it lets the cut list win. It writes the result into the drawing's shapes and returns the
 * counts, with a warning when nothing is cut though the strokes are thin.
 */
#include "plan/classify.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

namespace lumeric::plan {
namespace {

// The position is the pen number, compared with what penOf returns, so the order must match
// penOf's numbering.
constexpr const char* kPenNames[8] = {"black", "red", "green", "yellow", "blue", "magenta", "cyan", "orange"};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<ColorChoice> ParseColor(std::string_view text) {
  const std::string s = Lower(text);
  for (int i = 0; i < 8; ++i)
    if (s == kPenNames[i]) return ColorChoice{i, 0};
  // Checking the length and digits first means std::stoul cannot throw. "#ff8000" gives the
  // COLORREF 0x000080FF.
  if (s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    const unsigned long v = std::stoul(s.substr(1), nullptr, 16);
    // #rrggbb to COLORREF (red in the low byte).
    return ColorChoice{-1, static_cast<win16::COLORREF>(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16))};
  }
  return std::nullopt;
}

std::string Name(const ColorChoice& c) {
  if (c.pen >= 0) return kPenNames[c.pen];
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.color & 0xFF, (c.color >> 8) & 0xFF, (c.color >> 16) & 0xFF);
  return buf;
}

// With exact set only #rrggbb choices are compared, otherwise only pens; a pen of -1 matches no
// choice.
bool Names(const std::vector<ColorChoice>& list, win16::COLORREF color, bool exact, int pen) {
  return std::any_of(list.begin(), list.end(), [&](const ColorChoice& c) {
    return exact ? c.pen < 0 && c.color == color : c.pen >= 0 && c.pen == pen;
  });
}

}  // namespace

// Stops at the first bad item. Spaces are not trimmed, and an empty list or a trailing comma
// yields an empty item, which is an error, so a returned vector has at least one choice.
std::variant<std::vector<ColorChoice>, std::string> ParseColorList(std::string_view list) {
  std::vector<ColorChoice> out;
  size_t at = 0;
  for (;;) {
    const size_t comma = list.find(',', at);
    std::string_view item = list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    auto c = ParseColor(item);
    if (!c)
      return std::string(item) + ": not a pen (black, red, green, yellow, blue, magenta, cyan, orange) nor #rrggbb";
    out.push_back(*c);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return out;
}

// Compares choices as written: "red" against "#ff0000" is no contradiction, since ClassifyStrokes
// tries exact colours before pens.
std::optional<std::string> Contradiction(const StrokeRules& rules) {
  for (const ColorChoice& c : rules.cut)
    if (std::find(rules.engrave.begin(), rules.engrave.end(), c) != rules.engrave.end())
      return Name(c) + " is given both to cut and to engrave";
  return std::nullopt;
}

Classified ClassifyStrokes(import::Drawing& d, const StrokeRules& rules,
                           const std::function<int(win16::COLORREF)>& penOf) {
  using Kind = import::Shape::Kind;
  Classified out;
  // Engraved widths, to a thousandth of a mm, and how many strokes have each.
  std::map<long long, size_t> widths;
  // Remembers each colour's pen, so penOf runs once per distinct colour; without a penOf the pen
  // stays -1.
  std::map<win16::COLORREF, int> pens;
  for (import::Item& item : d.items) {
    auto* s = std::get_if<import::Shape>(&item);
    if (!s || !s->stroke) continue;
    // The width decides first; a matching colour rule below overrides it. A NaN width fails the
    // comparison and counts as engraving.
    Kind kind = IsHairline(s->strokeWidth, rules.hairline) ? Kind::Cut : Kind::Engrave;
    if (!rules.cut.empty() || !rules.engrave.empty()) {
      auto [it, fresh] = pens.try_emplace(s->strokeColor, -1);
      if (fresh && penOf) it->second = penOf(s->strokeColor);
      const int pen = it->second;
      if (Names(rules.cut, s->strokeColor, true, pen)) kind = Kind::Cut;
      else if (Names(rules.engrave, s->strokeColor, true, pen)) kind = Kind::Engrave;
      else if (Names(rules.cut, s->strokeColor, false, pen)) kind = Kind::Cut;
      else if (Names(rules.engrave, s->strokeColor, false, pen)) kind = Kind::Engrave;
    }
    s->strokeKind = kind;
    if (kind == Kind::Cut) {
      ++out.cuts;
    } else {
      ++out.engraved;
      // White strokes and widths that are not finite are counted as engraved but kept out of the
      // warning's statistics; std::llround has no meaningful result for infinity or NaN.
      if (s->strokeColor != 0x00FFFFFF && std::isfinite(s->strokeWidth))
        ++widths[std::llround(s->strokeWidth * 1000)];
    }
  }
  // Outlines from box and part generators are thin, but not hairlines: say
  // why nothing is cut and how to have it cut.
  if (out.cuts == 0 && rules.cut.empty() && rules.engrave.empty() && !widths.empty()) {
    // On a tie this is the thinnest width, as the map is in ascending order: five strokes each at
    // 0.2 and 0.4 mm give 0.2.
    auto most = std::max_element(widths.begin(), widths.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    const double w = most->first / 1000.0;
    if (w <= 0.5) {
      char buf[320];
      std::snprintf(buf, sizeof buf,
                    "no stroke is a cut: %zu stroke%s %g mm wide %s engraved (cuts are strokes at most %g mm wide); "
                    "to cut them give --hairline %g, or --cut with their colour",
                    most->second, most->second == 1 ? "" : "s", w, most->second == 1 ? "is" : "are", rules.hairline, w);
      out.warning = buf;
    }
  }
  return out;
}

}  // namespace lumeric::plan
