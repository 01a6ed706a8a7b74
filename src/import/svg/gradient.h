// Linear and radial gradients, painted as a fountain: solid steps, each an
// ordinary brush, so that the driver's own colour-to-pen mapping and tints
// apply to every one of them, as drawing programs did for banding printers.
#pragma once

#include <pugixml.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "import/drawing.h"
#include "import/svg/css.h"
#include "import/svg/transform.h"

namespace lumeric::import::svg {

// A stop's colour, 0 to 255 per channel, and its opacity. Colour and
// opacity are interpolated each on its own, as SVG renderers do, and the
// result is seen on white, as solid opacity is.
struct GradientStop {
  double offset = 0;
  std::array<double, 3> rgb{};
  double alpha = 1;
};

struct Gradient {
  bool radial = false;
  bool boundingBox = true;  // gradientUnits
  Matrix transform;         // gradientTransform
  enum class Spread { Pad, Reflect, Repeat } spread = Spread::Pad;
  double x1 = 0, y1 = 0, x2 = 1, y2 = 0;  // linear, in gradient space
  double cx = 0.5, cy = 0.5, r = 0.5, fx = 0.5, fy = 0.5, fr = 0;  // radial
  std::vector<GradientStop> stops;
  // What a stop's transparency lets show: the white of the material, or the
  // black a mask's items are painted on.
  double background = 255;
};

// The element's gradient with what it inherits through href (attributes
// from the first element of the chain that has them, stops from the first
// that has any). Lengths in user space resolve against a viewport of
// vpW x vpH, the stops styled as sheets cascade them. False with the reason
// when the chain loops; what it gave before the loop is in out then.
bool ResolveGradient(pugi::xml_node g, const std::function<pugi::xml_node(const std::string&)>& findId,
                     const StyleSheets& sheets, double vpW, double vpH, Gradient& out, std::string& why);

// The colour at t (0 to 1 along the gradient), spread applied, on the
// gradient's background.
std::array<double, 3> GradientColor(const Gradient& g, double t);

struct FountainStep {
  Path area;  // on the page, mm
  win16::FillRule rule = win16::FillRule::Winding;
  std::array<double, 3> rgb{};  // on white, 0 to 255
};

// Steps far enough apart to show no seams: a step spans at most pitchMm on
// the page, or one level (1/256) of the colour range, whichever makes fewer.
constexpr double kFountainPitchMm = 25.4 / 1000 / 2;  // half a scan line at the finest resolution

// The fountain over the area whose corners (in gradient space) are quad,
// in order around it; toPage maps gradient space to the page. Steps beyond
// maxSteps are merged (capped is set then).
std::vector<FountainStep> Fountain(const Gradient& g, const Matrix& toPage, const std::array<PointD, 4>& quad,
                                   double pitchMm, size_t maxSteps, bool& capped);

}  // namespace lumeric::import::svg
