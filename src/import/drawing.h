// A document as the importers read it: figures, text and pictures in
// millimetres from the drawing's top-left corner, in the order they are
// painted. Curves stay curves here; they are flattened once the device's
// resolution is known.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/gdi/geometry.h"
#include "platform/gdi/scanconvert.h"
#include "platform/win16/types.h"

namespace lumeric::import {

using win16::PointD;

struct Segment {
  bool cubic = false;
  PointD c1, c2;  // control points of a cubic
  PointD to;
};

struct SubPath {
  PointD start;
  std::vector<Segment> segments;
  bool closed = false;
};

struct Path {
  std::vector<SubPath> subpaths;
  size_t segmentCount() const {
    size_t n = 0;
    for (const auto& s : subpaths) n += s.segments.size();
    return n;
  }
};

// Where an item may leave ink: inside every one of its areas at once, each
// filled by its own rule, in the drawing's millimetres. Readers build it from
// clip paths (SVG clipPath, PDF W/W*) and viewports; shared by the items
// under one clip. An item without one is clipped only by the page.
struct ClipArea {
  Path path;
  win16::FillRule rule = win16::FillRule::Winding;
};
struct Clip {
  std::vector<ClipArea> areas;  // intersected
};

// A luminance mask (SVG mask): its own items, painted on black, whose
// luminance times their cover at each point is how much of an item under
// the mask shows there, as opacity shows (the item's colour blended with
// white). Readers give the mask's items their colours blended with black by
// their opacity. Shared by the items under one mask.
struct Mask;

struct Shape {
  Path path;
  std::string element;  // the element it came from, for messages
  bool fill = false;
  win16::COLORREF fillColor = 0;
  win16::FillRule fillRule = win16::FillRule::Winding;
  bool stroke = false;
  win16::COLORREF strokeColor = 0;
  double strokeWidth = 1;  // mm
  win16::StrokeStyle strokeStyle;  // width unused here: strokeWidth holds it
  std::vector<double> dashes;      // mm
  double dashOffset = 0;           // mm
  // Under a transform that does not scale evenly, the stroke's outline made
  // where it was drawn: parts each filled on their own by the winding rule,
  // in the stroke colour, instead of an even pen (strokeWidth is then the
  // stroke's widest extent on the page, which decides whether it is a cut).
  std::vector<Path> strokeOutline;
  std::shared_ptr<const Clip> clip;
  std::shared_ptr<const Mask> mask;
  // A stroke is a vector cut or engraved, decided once on the stroke as
  // drawn (plan/classify.h), so that scaling the drawing never changes it.
  // Undecided: by its width against the hairline as it is placed.
  enum class Kind : uint8_t { Undecided, Cut, Engrave } strokeKind = Kind::Undecided;
};

struct TextRun {
  PointD origin;  // mm, on the baseline where the anchor puts it
  std::string text;  // UTF-8
  std::string family = "sans-serif";
  double size = 4.2333;  // em height, mm (16 px)
  int weight = 400;
  bool italic = false;
  enum class Anchor { Start, Middle, End } anchor = Anchor::Start;
  win16::COLORREF color = 0;
  // The run goes on where the previous one ended (a tspan without x), moved
  // by shift mm; origin.x is then only an estimate.
  bool follows = false;
  double shift = 0;
  std::shared_ptr<const Clip> clip;
  std::shared_ptr<const Mask> mask;
};

// Pixels of a picture, 8-bit RGB with white under transparent parts.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top-down, 3 bytes per pixel
  double dpiX = 0, dpiY = 0;  // from the file, 0 when it says nothing
};

struct StartedDots;  // render.h

struct ImagePlacement {
  double x = 0, y = 0, width = 0, height = 0;  // mm, axis-aligned
  std::shared_ptr<const Picture> picture;
  bool photo = true;  // dithered on a 1-bit surface
  // Its dots when they were started as the picture was read.
  std::shared_ptr<const StartedDots> dots;
  std::shared_ptr<const Clip> clip;
  std::shared_ptr<const Mask> mask;
};

using Item = std::variant<Shape, TextRun, ImagePlacement>;

struct Mask {
  std::vector<Item> items;
  std::shared_ptr<const Clip> clip;  // the mask's own area: nothing shows outside it
};

struct Drawing {
  double width = 0, height = 0;  // mm
  std::vector<Item> items;
  std::vector<std::string> warnings;  // each said once
};

// A failure to read: the reason (without the file name, which the caller adds).
struct ImportError {
  std::string message;
};

}  // namespace lumeric::import
