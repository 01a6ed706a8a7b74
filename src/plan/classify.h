// Which strokes are cuts. Decided once on the drawing as read, on each
// stroke's width as drawn (mm in the document, before any scaling to the
// page), or by its colour where the user names it: scaling the drawing
// never turns a cut into engraving or back.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "import/drawing.h"

namespace lumeric::plan {

// Widths come out of unit conversions (px, pt, viewBox scales) with rounding
// noise: a stroke drawn at the hairline's own width is a cut.
inline constexpr double kWidthTolerance = 1e-6;  // mm

inline bool IsHairline(double widthMm, double hairlineMm) { return widthMm <= hairlineMm + kWidthTolerance; }

// A colour the user names: one of the engraver's pens (every colour the
// driver maps to it) or an exact #rrggbb.
struct ColorChoice {
  int pen = -1;  // PenIndex, or -1 for an exact colour
  win16::COLORREF color = 0;
  bool operator==(const ColorChoice&) const = default;
};

// "red", "Blue", "#ff0000"; a list is comma-separated. The error names the
// item that is neither.
std::variant<std::vector<ColorChoice>, std::string> ParseColorList(std::string_view list);

struct StrokeRules {
  double hairline = 0.1;  // mm: strokes this thin or thinner are cuts
  std::vector<ColorChoice> cut, engrave;  // whatever their width
};

// The rules' own contradiction (a colour both cut and engraved), or nothing.
std::optional<std::string> Contradiction(const StrokeRules& rules);

struct Classified {
  size_t cuts = 0, engraved = 0;  // stroked shapes
  std::optional<std::string> warning;  // a drawing that looks meant to be cut but has no cuts
};

// Sets the strokeKind of every stroked shape. penOf maps a colour to the
// driver's pen (-1 for white). An exact colour named wins over a pen.
Classified ClassifyStrokes(import::Drawing& d, const StrokeRules& rules,
                           const std::function<int(win16::COLORREF)>& penOf);

}  // namespace lumeric::plan
