// Gradients, patterns and markers: what the reader makes of them in the
// drawing model (steps, tiles and marker shapes, their colours and clips).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "import/svg.h"
#include "import/svg/gradient.h"
#include "import/svg/marker.h"
#include "import/svg/paint.h"
#include "import/svg/pattern.h"
#include "import/svg/css.h"

namespace lumeric::import {
namespace {

using svg::Gradient;
using svg::GradientStop;
using svg::Matrix;
using win16::GetBValue;
using win16::GetGValue;
using win16::GetRValue;
using win16::COLORREF;
using win16::RGB;

// The page is 100 mm wide and so is the viewBox in user units. One unit is therefore one mm, and
// the tests can compare the numbers in the drawing with those in the source. A document that fails
// to read marks the test as failed and gives an empty drawing, so that a caller goes on without
// touching an error.
Drawing Read(const std::string& body) {
  std::string text =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100mm\" "
      "height=\"100mm\" viewBox=\"0 0 100 100\">" +
      body + "</svg>";
  auto r = ReadSvg(text, ".");
  if (auto* e = std::get_if<ImportError>(&r)) {
    ADD_FAILURE() << e->message;
    return {};
  }
  return std::get<Drawing>(r);
}

// Copies the shapes, so the result may outlive the drawing, even one that is a temporary. Their
// order stays that of the drawing, which several tests read as the order of painting.
std::vector<Shape> Shapes(const Drawing& d) {
  std::vector<Shape> v;
  for (const Item& i : d.items)
    if (auto* s = std::get_if<Shape>(&i)) v.push_back(*s);
  return v;
}

// Finds a part of a warning's text, in any of the warnings.
bool Warned(const Drawing& d, const std::string& s) {
  for (const auto& w : d.warnings)
    if (w.find(s) != std::string::npos) return true;
  return false;
}

// The mean of a path's points: the middle of a strip, the centre of a ring.
PointD Middle(const Path& p) {
  // Takes the start of each subpath and the ends of its segments, leaving control points out. A
  // rectangle stored as a start and three segments counts each corner once, so the mean is its
  // centre. A path without points would give not-a-number, as the sum is divided by zero.
  PointD m{0, 0};
  int n = 0;
  for (const SubPath& sp : p.subpaths) {
    m.x += sp.start.x, m.y += sp.start.y, ++n;
    for (const Segment& s : sp.segments) m.x += s.to.x, m.y += s.to.y, ++n;
  }
  return {m.x / n, m.y / n};
}

// From 0 to 255 in each channel, so a channel's value at t is 255 t. Over the whole length that
// makes 255 levels, the count which the expected numbers of steps are built on.
Gradient BlackToWhite(Gradient::Spread spread = Gradient::Spread::Pad) {
  Gradient g;
  g.spread = spread;
  g.stops = {GradientStop{0, {0, 0, 0}}, GradientStop{1, {255, 255, 255}}};
  return g;
}

// The corners of the area to paint, in gradient space: t runs along x, and the height is one unit.
// Fountain gets the matrix to the page separately.
std::array<PointD, 4> Quad(double x0, double x1) { return {PointD{x0, 0}, PointD{x1, 0}, PointD{x1, 1}, PointD{x0, 1}}; }

// Two limits set the number of steps, and the one that asks for fewer wins: a step need not be
// finer than one colour level, nor narrower than the pitch. The rows pick lengths at which one or
// the other decides.
TEST(SvgGradient, StepsAreOneColourLevelOrHalfAScanLineApart) {
  struct Case {
    const char* name;
    double lengthMm;  // of t from 0 to 1 on the page
    // Values outside 0 to 1 let the area reach past the gradient's ends, where the spread takes
    // over. From 0.5 to 1.5 a reflected gradient climbs through 127.5 levels and comes back down
    // through as many; each half is rounded up to 128 steps.
    double x0, x1;    // the area, in t
    Gradient::Spread spread;
    // The repeated row has 255 steps in each of its three periods.
    size_t steps;
  } cases[] = {
      // 255 levels over 100 mm: the colour decides.
      {"long, by colour", 100, 0, 1, Gradient::Spread::Pad, 255},
      // 1 mm at 0.0127 mm a step: 79 steps, fewer than 255 levels.
      {"short, by pitch", 1, 0, 1, Gradient::Spread::Pad, 79},
      // Padded ends are one step each.
      {"padded both ends", 100, -1, 2, Gradient::Spread::Pad, 257},
      {"repeated three times", 100, 0, 3, Gradient::Spread::Repeat, 3 * 255},
      {"reflected over half a period", 100, 0.5, 1.5, Gradient::Spread::Reflect, 2 * 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as true so that the check below also shows that Fountain clears it.
    bool capped = true;
    // 4096 is the most steps allowed, well above what each row needs.
    auto steps = svg::Fountain(BlackToWhite(c.spread), Matrix::Scaling(c.lengthMm, c.lengthMm), Quad(c.x0, c.x1),
                               svg::kFountainPitchMm, 4096, capped);
    EXPECT_FALSE(capped);
    // Stops here on a wrong count, as the expectations below depend on it.
    ASSERT_EQ(steps.size(), c.steps);
    // Side by side, covering the area, each a level or less from the next
    // (a repeat starts over from black).
    double x = c.x0 * c.lengthMm;
    for (size_t i = 0; i < steps.size(); ++i) {
      const Path& a = steps[i].area;
      ASSERT_EQ(a.subpaths.size(), 1u);
      // The left edge of each strip must be the right edge of the one before. A gap would leave an
      // unpainted line and an overlap would paint twice.
      EXPECT_NEAR(a.subpaths[0].start.x, x, 1e-9);
      x = a.subpaths[0].segments[0].to.x;
      // In the repeated row the steps 255 and 510 begin a new period, where the colour falls from
      // white to black. They are left out of the comparison.
      if (i > 0 && !(c.spread == Gradient::Spread::Repeat && i % 255 == 0)) {
        // The row with 79 steps has to spread 255 levels over them, about 3.2 each. In the other
        // rows a step may differ from its neighbour by one level at most. The small addition
        // allows for rounding.
        EXPECT_LE(std::fabs(steps[i].rgb[0] - steps[i - 1].rgb[0]), c.steps == 79 ? 255.0 / 79 + 1e-9 : 1 + 1e-9);
      }
    }
    // The last strip has to end at the far side of the area; with the check on the left edges this
    // shows that the area is covered.
    EXPECT_NEAR(x, c.x1 * c.lengthMm, 1e-9);
  }
}

// The three colours are black, red and white, so red rises in the first half while green and blue
// rise in the second. The pair of values then tells which half an offset was mapped to.
TEST(SvgGradient, ColourAtKnownOffsetsForEachSpread) {
  Gradient g = BlackToWhite();
  // Goes in between the two others, which keeps the stops in order of offset.
  g.stops.insert(g.stops.begin() + 1, GradientStop{0.5, {255, 0, 0}});
  struct Case {
    Gradient::Spread spread;
    // Repeat drops the whole part: 1.25 and -0.75 both become 0.25. Reflect runs backwards in odd
    // periods: 1.25 becomes 0.75, while -0.25 and 2.25 become 0.25. At 0.25 the colour is halfway
    // from black to red, 127.5.
    double t, r, gb;
  } cases[] = {
      {Gradient::Spread::Pad, -0.5, 0, 0},        {Gradient::Spread::Pad, 0.25, 127.5, 0},
      {Gradient::Spread::Pad, 0.5, 255, 0},       {Gradient::Spread::Pad, 0.75, 255, 127.5},
      {Gradient::Spread::Pad, 1.5, 255, 255},     {Gradient::Spread::Repeat, 1.25, 127.5, 0},
      {Gradient::Spread::Repeat, -0.75, 127.5, 0}, {Gradient::Spread::Reflect, 1.25, 255, 127.5},
      {Gradient::Spread::Reflect, -0.25, 127.5, 0}, {Gradient::Spread::Reflect, 2.25, 127.5, 0},
  };
  for (const Case& c : cases) {
    g.spread = c.spread;
    auto rgb = svg::GradientColor(g, c.t);
    // Green stands for blue as well, since the stops have the two equal.
    EXPECT_NEAR(rgb[0], c.r, 1e-9) << static_cast<int>(c.spread) << " at " << c.t;
    EXPECT_NEAR(rgb[1], c.gb, 1e-9) << static_cast<int>(c.spread) << " at " << c.t;
  }
}

// Colour and opacity are interpolated each on its own and then laid over white, so the result is
// quadratic in t and not a straight line between the end colours.
TEST(SvgGradient, OpacityIsInterpolatedApartFromColour) {
  // White to black at 0.2 opacity: on white, 255 (1 - t + 0.8 t^2), darker
  // in between (175.3 at t = 0.625) than at either end; the steps follow it
  // down and back up.
  Gradient g;
  g.stops = {GradientStop{0, {255, 255, 255}, 1}, GradientStop{1, {0, 0, 0}, 0.2}};
  // Halfway the colour is 127.5 and the opacity 0.6, which leaves 0.4 of the white page: 178.5.
  // Mixing the two finished end colours instead would give 229.5.
  EXPECT_NEAR(svg::GradientColor(g, 0.5)[0], 127.5 * 0.6 + 255 * 0.4, 1e-9);
  // At the end black covers a fifth of the white: 255 times 0.8 is 204.
  EXPECT_NEAR(svg::GradientColor(g, 1)[0], 204, 1e-9);
  bool capped;
  auto steps = svg::Fountain(g, Matrix::Scaling(100, 100), Quad(0, 1), svg::kFountainPitchMm, 4096, capped);
  // 79.7 levels down, 28.7 back up.
  EXPECT_NEAR(static_cast<double>(steps.size()), 109, 1);
  // Looks for the lowest value among the steps. At t = 0.625 the formula gives 255 times 0.6875,
  // which is 175.3. Steps placed by the end colours alone, 255 and 204, would not go down that
  // far.
  double darkest = 255;
  for (const auto& st : steps) darkest = std::min(darkest, st.rgb[0]);
  EXPECT_NEAR(darkest, 175.3, 0.5);
}

// The circles grow from the focus to the end circle, and their centres move along with them. The
// area is a square of 100 mm.
TEST(SvgGradient, RadialStepsAreRingsAroundTheFocus) {
  Gradient g = BlackToWhite();
  g.radial = true;
  // The end circle touches the sides of the unit square, and the focus lies off its centre, at 30
  // mm across the page, so that rings around the wrong point would be noticed.
  g.cx = g.cy = 0.5, g.r = 0.5, g.fx = 0.3, g.fy = 0.5;
  bool capped;
  auto steps = svg::Fountain(g, Matrix::Scaling(100, 100), {PointD{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                             svg::kFountainPitchMm, 4096, capped);
  // The corners lie beyond the end circle: one padded area outside it, then
  // 255 rings.
  ASSERT_EQ(steps.size(), 256u);
  // Beyond the end circle padding continues the last stop, here white.
  EXPECT_EQ(steps[0].rgb[0], 255);
  EXPECT_EQ(steps[0].area.subpaths.size(), 2u);  // the box less the end circle
  // With the alternate rule a point inside both outlines is outside the fill. That makes the
  // second outline a hole, whichever way it runs.
  EXPECT_EQ(steps[0].rule, win16::FillRule::Alternate);
  // The innermost ring is a disc at the focus; the outermost's outline is
  // the end circle.
  EXPECT_EQ(steps[1].area.subpaths.size(), 1u);
  // Uses the first outline of a step only, which is its outer one here, so a hole with another
  // centre does not shift the result.
  auto centre = [](const Path& p) {
    Path outer;
    outer.subpaths.push_back(p.subpaths[0]);
    svg::Box b = svg::PathBox(outer);
    return PointD{(b.l + b.r) / 2, (b.t + b.b) / 2};
  };
  // The disc's edge is the circle at t = 1/255, whose centre has already moved by 20/255 mm, about
  // 0.08, from the focus towards the middle. Hence the wider tolerance; in y the two points agree,
  // so there it is strict.
  EXPECT_NEAR(centre(steps[1].area).x, 30, 0.1);
  EXPECT_NEAR(centre(steps[1].area).y, 50, 1e-9);
  // The last ring has a hole where the rings before it lie.
  EXPECT_EQ(steps.back().area.subpaths.size(), 2u);
  EXPECT_NEAR(centre(steps.back().area).x, 50, 1e-6);
  // Starts at 2 to compare rings with rings: step 0 is the white area outside, and step 1 is the
  // darkest ring, which has none before it.
  for (size_t i = 2; i < steps.size(); ++i) EXPECT_GT(steps[i].rgb[0], steps[i - 1].rgb[0]);
}

// A focal circle that is not smaller than the end circle leaves no growing rings, so what lies
// inside and outside has to be decided separately.
TEST(SvgGradient, FocalCircleAsLargeAsTheEndCircleOrLarger) {
  Gradient g = BlackToWhite();
  g.radial = true;
  bool capped;
  const std::array<PointD, 4> box{PointD{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Measures one outline of an area as half the width of its box. The caller picks the outline,
  // since in an area with a hole the circle may be the second.
  auto radiusMm = [](const Path& p, size_t i) {
    Path one;
    one.subpaths.push_back(p.subpaths[i]);
    return svg::PathBox(one).width() / 2;
  };
  // Equal: black inside, white beyond.
  g.fr = 0.5;
  auto steps = svg::Fountain(g, Matrix::Scaling(100, 100), box, svg::kFountainPitchMm, 4096, capped);
  // Equal circles with the same centre leave no room for rings: the colour jumps at the circle,
  // and two areas do for the whole square.
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].rgb[0], 255);
  EXPECT_EQ(steps[0].area.subpaths.size(), 2u);
  // Inside lies the start colour, as if the focal circle were filled with the first stop.
  EXPECT_EQ(steps[1].rgb[0], 0);
  EXPECT_NEAR(radiusMm(steps[1].area, 0), 50, 1e-6);
  // Larger: the circles shrink towards the end; black beyond the focal
  // circle, white inside the end circle, rings between.
  g.fr = 0.7;
  steps = svg::Fountain(g, Matrix::Scaling(100, 100), box, svg::kFountainPitchMm, 4096, capped);
  // The square's corners are 70.7 mm from its centre and so just outside the focal circle of 70
  // mm. That is why there is still an area beyond it; with the disc inside the end circle it makes
  // the two steps besides the rings.
  ASSERT_EQ(steps.size(), 2u + 255);
  // The sides are swapped against the equal case: the start colour now lies outside, as the focal
  // circle is the larger one.
  EXPECT_EQ(steps[0].rgb[0], 0);
  // Outline 0 of this area is the square, so the circle is outline 1.
  EXPECT_NEAR(radiusMm(steps[0].area, 1), 70, 1e-6);
  EXPECT_EQ(steps[1].rgb[0], 255);
  EXPECT_NEAR(radiusMm(steps[1].area, 0), 50, 1e-6);
  // The rings follow the two padded areas and start at the focal circle, going inwards.
  EXPECT_NEAR(radiusMm(steps[2].area, 0), 70, 0.1);
  // Less than one level, because a step takes the colour of its middle and not that of its edge:
  // the first one lies half a level from black.
  EXPECT_LT(steps[2].rgb[0], 1);
}

// The same rectangle is painted each time, and the outermost steps tell which part of the gradient
// it received.
TEST(SvgGradient, UnitsHrefAndOpacityInTheReader) {
  // A 50 x 20 rect at (10, 10); the drawing is 1 mm a user unit.
  struct Case {
    const char* name;
    std::string defs;
    // In user space the rect covers t from 0.1 to 0.6: 255 times 0.1 is 25.5, rounded to 26, and
    // 255 times 0.6 is 153. In the row with href the vector runs from right to left, so the first
    // stop is on the right; half opaque red on white gives 128 in green and blue.
    COLORREF first, last;  // colours of the leftmost and rightmost step
    double left, right;    // their middles, mm
  } cases[] = {
      {"bounding box: the gradient spans the rect",
       "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#000\"/><stop offset=\"1\" stop-color=\"#fff\"/>"
       "</linearGradient>",
       RGB(0, 0, 0), RGB(255, 255, 255), 10, 60},
      {"user space: the rect sees 10 to 60 % of it",
       "<linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x2=\"100\"><stop offset=\"0\" stop-color=\"#000\"/>"
       "<stop offset=\"1\" stop-color=\"#fff\"/></linearGradient>",
       RGB(26, 26, 26), RGB(153, 153, 153), 10, 60},
      {"stops and attributes through href, stop-opacity on white",
       "<linearGradient id=\"base\" x1=\"1\" x2=\"0\"><stop offset=\"0\" stop-color=\"red\" stop-opacity=\"0.5\"/>"
       "<stop offset=\"1\" style=\"stop-color:blue\"/></linearGradient><linearGradient id=\"g\" xlink:href=\"#base\"/>",
       RGB(0, 0, 255), RGB(255, 128, 128), 10, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d = Read("<defs>" + c.defs + "</defs><rect x=\"10\" y=\"10\" width=\"50\" height=\"20\" fill=\"url(#g)\"/>");
    std::vector<Shape> s = Shapes(d);
    // Guards front() and back() below and shows that the gradient was not replaced by a single
    // colour.
    ASSERT_GT(s.size(), 50u);
    EXPECT_TRUE(d.warnings.empty());
    auto byX = [](const Shape& a, const Shape& b) { return Middle(a.path).x < Middle(b.path).x; };
    // Sorts by place, since the vector of one row runs from right to left and its steps need not
    // come in page order.
    std::sort(s.begin(), s.end(), byX);
    // Red and blue at the left end and red and green at the right end suffice to tell apart the
    // colours in the rows. The tolerance of one covers the half level between an edge and the
    // middle of its step.
    EXPECT_NEAR(GetRValue(s.front().fillColor), GetRValue(c.first), 1);
    EXPECT_NEAR(GetBValue(s.front().fillColor), GetBValue(c.first), 1);
    EXPECT_NEAR(GetRValue(s.back().fillColor), GetRValue(c.last), 1);
    EXPECT_NEAR(GetGValue(s.back().fillColor), GetGValue(c.last), 1);
    EXPECT_NEAR(Middle(s.front().path).x, c.left, 0.5);
    EXPECT_NEAR(Middle(s.back().path).x, c.right, 0.5);
    // Every step is an ordinary solid fill, clipped to the rect (one clip,
    // shared).
    for (const Shape& st : s) {
      EXPECT_TRUE(st.fill);
      EXPECT_FALSE(st.stroke);
      ASSERT_TRUE(st.clip);
      EXPECT_EQ(st.clip, s[0].clip);
    }
    ASSERT_EQ(s[0].clip->areas.size(), 1u);
    // The clip is the rectangle itself. Its closing edge is not stored, so it has three segments
    // for four sides.
    EXPECT_EQ(s[0].clip->areas[0].path.subpaths[0].start.x, 10);
    EXPECT_EQ(s[0].clip->areas[0].path.segmentCount(), 3u);
  }
}

// The colour after url() is for a reference that cannot paint: one to an id that is not there or
// to a gradient without stops. A gradient with a single stop is good and paints that colour, so
// green must not appear in the last row.
TEST(SvgGradient, FallbackPaintsWhereTheServerCannot) {
  struct Case {
    const char* fill;
    // False means that no shape at all is expected: the rectangle has no stroke that could keep
    // it.
    bool painted;
    COLORREF color;
  } cases[] = {
      {"url(#none) green", true, RGB(0, 128, 0)},
      {"url(#none) currentColor", true, RGB(0, 0, 255)},
      {"url(#empty) green", true, RGB(0, 128, 0)},
      {"url(#empty) currentColor", true, RGB(0, 0, 255)},
      {"url(#empty)", false, 0},
      {"url(#empty) none", false, 0},
      {"url(#one) green", true, RGB(255, 0, 0)},  // a stop: the gradient paints
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill);
    // The colour attribute is what currentColor stands for, hence blue in those rows.
    Drawing d = Read(std::string("<defs><linearGradient id=\"empty\"/><linearGradient id=\"one\"><stop stop-color=\"red\"/>"
                                 "</linearGradient></defs><rect width=\"10\" height=\"10\" color=\"blue\" fill=\"") +
                     c.fill + "\"/>");
    std::vector<Shape> s = Shapes(d);
    ASSERT_EQ(s.size(), c.painted ? 1u : 0u);
    if (c.painted) EXPECT_EQ(s[0].fillColor, c.color);
  }
}

// A horizontal line has a bounding box without height, so units relative to the box have no
// meaning and neither the gradient nor the pattern can be laid out. They are valid in themselves;
// it is the shape that rules them out.
TEST(SvgGradient, FallbackPaintsALineWithoutABox) {
  const std::string defs =
      "<defs><linearGradient id=\"g\"><stop stop-color=\"red\"/><stop offset=\"1\" stop-color=\"blue\"/>"
      "</linearGradient><pattern id=\"p\" width=\"1\" height=\"1\"><rect width=\"1\" height=\"1\" fill=\"red\"/>"
      "</pattern></defs>";
  struct Case {
    const char* stroke;
    // With no fallback colour the stroke paints nothing and the line leaves no shape.
    size_t shapes;
    COLORREF color;  // of the first
  } cases[] = {
      {"url(#g) lime", 1, RGB(0, 255, 0)},
      {"url(#g) currentColor", 1, RGB(0, 0, 255)},
      {"url(#p) lime", 1, RGB(0, 255, 0)},
      {"url(#g)", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stroke);
    // The drawing is a temporary, which works because Shapes returns copies.
    std::vector<Shape> s =
        Shapes(Read(defs + "<line x1=\"10\" y1=\"10\" x2=\"50\" y2=\"10\" stroke-width=\"2\" color=\"blue\" stroke=\"" +
                    c.stroke + "\"/>"));
    ASSERT_EQ(s.size(), c.shapes);
    if (!c.shapes) continue;
    EXPECT_TRUE(s[0].stroke);
    // A line has no inside, so the fallback colour must not turn up as a fill.
    EXPECT_FALSE(s[0].fill);
    EXPECT_EQ(s[0].strokeColor, c.color);
  }
}

// Calls the resolver directly on a small document, so that the offset can be read as a number
// instead of from painted steps.
TEST(SvgGradient, StopOffsetsAsWrittenAndInvalidOnes) {
  struct Case {
    const char* offset;
    // Out of range values are clamped to 0 or 1, while text that is not a plain number or
    // percentage counts as 0, even if it starts with a number, like 5mm.
    double expected;
  } cases[] = {{"0.25", 0.25}, {"25%", 0.25}, {" 0.5 ", 0.5}, {"2", 1}, {"-1", 0},
               {"5mm", 0},     {"0.5px", 0},  {"abc", 0},    {"", 0}};
  // Stands in for the lookup of references and finds nothing; an empty node is pugixml's way to
  // say so. These elements have no href.
  auto none = [](const std::string&) { return pugi::xml_node(); };
  // No sheet is added to it, so the attributes alone decide; its messages are discarded.
  svg::StyleSheets sheets([](const std::string&, const std::string&) {}, 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // Nodes in pugixml are handles into their document, so the document has to live as long as the
    // gradient is being resolved.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(
        (std::string("<linearGradient><stop offset=\"") + c.offset + "\" stop-color=\"red\"/></linearGradient>").c_str()));
    Gradient g;
    std::string why;
    ASSERT_TRUE(svg::ResolveGradient(doc.first_child(), none, sheets, 100, 100, g, why));
    // An invalid offset does not remove the stop: it stays in the gradient, at 0.
    ASSERT_EQ(g.stops.size(), 1u);
    EXPECT_DOUBLE_EQ(g.stops[0].offset, c.expected);
  }
}

// A transform about an origin moves the origin to zero, applies the transform and moves back, so
// the origin is the point that stays put.
TEST(SvgGradient, PaintTransformsTurnAboutTheirOrigin) {
  // scale(2) about the 100 x 50 viewport's centre keeps (50, 25) where it is.
  struct Case {
    const char* element;
    // Keywords refer to the viewport: right bottom is (100, 50). Plain numbers are taken as they
    // are, so 0.5 0.5 means that point and not the centre. Without an origin the fixed point is
    // (0, 0).
    PointD fixed;
  } cases[] = {
      {"<linearGradient gradientTransform=\"scale(2)\" transform-origin=\"center\"/>", {50, 25}},
      {"<radialGradient gradientTransform=\"scale(2)\" transform-origin=\"0.5 0.5\"/>", {0.5, 0.5}},
      {"<linearGradient gradientTransform=\"scale(2)\"/>", {0, 0}},
      {"<pattern patternTransform=\"scale(2)\" transform-origin=\"right bottom\"/>", {100, 50}},
  };
  auto none = [](const std::string&) { return pugi::xml_node(); };
  svg::StyleSheets sheets([](const std::string&, const std::string&) {}, 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(c.element));
    Matrix m;
    std::string why;
    // Patterns have a resolver of their own, which takes no style sheets. Both branches leave the
    // transform in the same variable for the checks.
    if (std::string(doc.first_child().name()) == "pattern") {
      svg::Pattern p;
      ASSERT_TRUE(svg::ResolvePattern(doc.first_child(), none, 100, 50, p, why));
      m = p.transform;
    } else {
      Gradient g;
      ASSERT_TRUE(svg::ResolveGradient(doc.first_child(), none, sheets, 100, 50, g, why));
      m = g.transform;
    }
    // An identity matrix would keep the point too, so the last check makes sure that scale(2) was
    // applied.
    PointD p = m.Apply(c.fixed);
    EXPECT_NEAR(p.x, c.fixed.x, 1e-12);
    EXPECT_NEAR(p.y, c.fixed.y, 1e-12);
    EXPECT_NEAR(m.a, 2, 1e-12);
  }
}

// A solid stroke cannot change its colour along the way, so the whole outline is stroked once for
// each step and clipped to that step's strip.
TEST(SvgGradient, StrokeStepsAreTheStrokeClippedToEachStep) {
  Drawing d = Read(
      "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#000\"/><stop offset=\"1\" stop-color=\"#fff\"/>"
      "</linearGradient><rect x=\"10\" y=\"10\" width=\"50\" height=\"20\" fill=\"#f00\" stroke=\"url(#g)\" "
      "stroke-width=\"2\" fill-opacity=\"0.5\" stroke-opacity=\"0.5\"/>");
  std::vector<Shape> s = Shapes(d);
  // More than the single fill; the rest are the steps of the stroke, spread over the rectangle's
  // width.
  ASSERT_GT(s.size(), 100u);
  // The fill first, then the stroke's steps.
  EXPECT_TRUE(s[0].fill);
  EXPECT_FALSE(s[0].stroke);
  // Half opaque red on white: green and blue are 127.5, rounded to 128.
  EXPECT_EQ(s[0].fillColor, RGB(255, 128, 128));
  for (size_t i = 1; i < s.size(); ++i) {
    EXPECT_FALSE(s[i].fill);
    EXPECT_TRUE(s[i].stroke);
    EXPECT_NEAR(s[i].strokeWidth, 2, 1e-9);
    // Three segments are the complete rectangle, not a piece of it cut to the strip.
    EXPECT_EQ(s[i].path.segmentCount(), 3u);
    ASSERT_TRUE(s[i].clip);
    // The strip is the only clip here, in contrast to a gradient fill, where the roles are
    // reversed: there the step is the path and the shape is the clip.
    ASSERT_EQ(s[i].clip->areas.size(), 1u);
    // On white at half opacity: from mid grey to white.
    EXPECT_GE(GetRValue(s[i].strokeColor), 127);
  }
}

// Covers gradients from which no steps can be made and those that keep working in spite of an
// error.
TEST(SvgGradient, BrokenGradientsPaintNothingOrOneColour) {
  struct Case {
    const char* name;
    std::string defs;
    // With lime to red the colour decides, which gives 255 steps over the 50 mm.
    size_t shapes;
    // The first step lies half a level into the gradient: red 0.5 is rounded to 1 and green 254.5
    // to 255, hence (1, 255, 0) and not pure lime.
    COLORREF color;
    // Null means that the drawing must have no warning. A gradient without stops is one such case:
    // it paints nothing and that is no error.
    const char* warning;
  } cases[] = {
      {"no stops", "<linearGradient id=\"g\"/>", 0, 0, nullptr},
      {"one stop", "<linearGradient id=\"g\"><stop stop-color=\"lime\"/></linearGradient>", 1, RGB(0, 255, 0),
       nullptr},
      {"no direction: the last stop",
       "<linearGradient id=\"g\" x2=\"0\"><stop stop-color=\"lime\"/><stop offset=\"1\" stop-color=\"red\"/>"
       "</linearGradient>",
       1, RGB(255, 0, 0), nullptr},
      {"href cycle",
       "<linearGradient id=\"g\" xlink:href=\"#h\"/><radialGradient id=\"h\" xlink:href=\"#g\"/>", 0, 0,
       "<linearGradient id=\"g\"> refers to itself"},
      {"href cycle: what came before it",
       "<linearGradient id=\"g\" xlink:href=\"#h\"><stop stop-color=\"lime\"/><stop offset=\"1\" stop-color=\"red\"/>"
       "</linearGradient><linearGradient id=\"h\" xlink:href=\"#g\"/>",
       255, RGB(1, 255, 0), "<linearGradient id=\"g\"> refers to itself"},
      {"a transform without an inverse is none",
       "<linearGradient id=\"g\" gradientTransform=\"matrix(0 0 0 0 0 0)\"><stop stop-color=\"lime\"/>"
       "<stop offset=\"1\" stop-color=\"red\"/></linearGradient>",
       255, RGB(1, 255, 0), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The defs string has to define the id g, which the rectangle refers to. A cycle in the
    // references ends with a warning, and what was gathered before it stays in use.
    Drawing d = Read(c.defs + "<rect x=\"10\" y=\"10\" width=\"50\" height=\"20\" fill=\"url(#g)\"/>");
    std::vector<Shape> s = Shapes(d);
    ASSERT_EQ(s.size(), c.shapes);
    if (c.shapes) {
      EXPECT_EQ(s[0].fillColor, c.color);
    }
    if (c.warning) {
      EXPECT_TRUE(Warned(d, c.warning)) << (d.warnings.empty() ? "" : d.warnings[0]);
    } else {
      EXPECT_TRUE(d.warnings.empty());
    }
  }
}

TEST(SvgGradient, TextIsPaintedInStepsAndPatternsClipIt) {
  // Text is its glyphs' outlines: a gradient paints it in steps clipped to
  // them, as it paints any shape, and a pattern's tiles clip the text in them.
  Drawing d = Read(
      "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#000\"/><stop offset=\"1\" stop-color=\"#fff\"/>"
      "</linearGradient><pattern id=\"p\" patternUnits=\"userSpaceOnUse\" width=\"50\" height=\"50\">"
      "<text y=\"10\" font-size=\"10\" fill=\"url(#g)\">A</text></pattern><rect width=\"100\" height=\"50\" fill=\"url(#p)\"/>");
  // Shapes that come from the text are recognised by "A" in their element text.
  std::vector<Shape> glyphs;
  for (const Shape& s : Shapes(d))
    if (s.element.find("\"A\"") != std::string::npos) glyphs.push_back(s);
  ASSERT_GT(glyphs.size(), 4u);  // steps in two tiles
  // The two start at opposite ends of the range, so the first shape replaces both.
  COLORREF darkest = 0xFFFFFF, lightest = 0;
  bool secondTile = false;
  for (const Shape& s : glyphs) {
    // The low byte of a COLORREF is red. The gradient is grey, so one channel tells the
    // brightness.
    darkest = std::min(darkest, s.fillColor & 0xFF), lightest = std::max(lightest, s.fillColor & 0xFF);
    ASSERT_TRUE(s.clip);
    // The pattern is 50 mm wide on a rectangle of 100 mm, so the second tile begins at x = 50. A
    // clip area that starts there shows that the text was repeated and not just drawn once.
    for (const ClipArea& a : s.clip->areas) secondTile |= std::fabs(svg::PathBox(a.path).l - 50) < 1e-9;
  }
  // A quarter of the range from each end: the glyphs have to show the gradient from dark to light,
  // which one average colour would not.
  EXPECT_LT(darkest, 64u);
  EXPECT_GT(lightest, 192u);
  EXPECT_TRUE(secondTile);
  EXPECT_FALSE(Warned(d, "middle colour"));
}

// Each tile is a copy of the pattern's content, placed on the page and clipped twice: by the shape
// being painted and by the tile's own rectangle.
TEST(SvgPattern, TilesCoverTheShapeEachClippedToItsTile) {
  struct Case {
    const char* name;
    std::string pattern;
    // The count is columns times rows. Quarters of 30 and halves of 20 make 4 by 2. In the last
    // row the tiles begin at x = 5 and are 10 wide, so one more at -5 is needed to cover the left
    // edge: -5, 5, 15 and 25.
    size_t tiles;
    // In bounding box units 0.1 of 30 mm is 3 mm. With the viewBox, 2 units fill a tile of 10 mm,
    // so the content of width 1 becomes 5 mm wide.
    double firstX, firstW;  // the first tile's content rect, mm
  } cases[] = {
      {"user space 10 x 10 over 30 x 20",
       "<pattern id=\"p\" patternUnits=\"userSpaceOnUse\" width=\"10\" height=\"10\"><rect width=\"5\" height=\"5\" "
       "fill=\"red\"/></pattern>",
       6, 0, 5},
      {"bounding box quarters, content in user space",
       "<pattern id=\"p\" width=\"0.25\" height=\"0.5\"><rect width=\"5\" height=\"5\" fill=\"red\"/></pattern>", 8,
       0, 5},
      {"content in bounding box units",
       "<pattern id=\"p\" width=\"0.5\" height=\"1\" patternContentUnits=\"objectBoundingBox\"><rect width=\"0.1\" "
       "height=\"0.1\" fill=\"red\"/></pattern>",
       2, 0, 3},
      {"a viewBox, content through href",
       "<pattern id=\"q\"><rect width=\"1\" height=\"1\" fill=\"red\"/></pattern><pattern id=\"p\" "
       "xlink:href=\"#q\" patternUnits=\"userSpaceOnUse\" x=\"5\" width=\"10\" height=\"20\" viewBox=\"0 0 2 2\" "
       "preserveAspectRatio=\"none\"/>",
       4, -5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d = Read("<defs>" + c.pattern + "</defs><rect width=\"30\" height=\"20\" fill=\"url(#p)\"/>");
    std::vector<Shape> s = Shapes(d);
    EXPECT_TRUE(d.warnings.empty()) << d.warnings[0];
    ASSERT_EQ(s.size(), c.tiles);
    // The first shape belongs to the leftmost tile, which the row with a negative start depends
    // on.
    svg::Box first = svg::PathBox(s[0].path);
    EXPECT_NEAR(first.l, c.firstX, 1e-9);
    EXPECT_NEAR(first.width(), c.firstW, 1e-9);
    for (const Shape& t : s) {
      EXPECT_EQ(t.fillColor, RGB(255, 0, 0));
      ASSERT_TRUE(t.clip);
      ASSERT_GE(t.clip->areas.size(), 2u);  // the shape, then the tile (and a viewBox's viewport)
      // The order matters: area 0 is the rectangle of 30 by 20 and area 1 the tile. The guard
      // above makes both indices valid.
      svg::Box shape = svg::PathBox(t.clip->areas[0].path), tile = svg::PathBox(t.clip->areas[1].path);
      EXPECT_EQ(shape.r, 30);
      EXPECT_NEAR(tile.l, svg::PathBox(t.path).l, 1e-9);  // the content starts at the tile's corner
    }
  }
}

// A stroke's area is not available as a clip, so the roles are turned round: the rectangle's own
// stroke is painted in the colour of the tile's shape, clipped to that shape.
TEST(SvgPattern, OnAStrokeEachFilledShapeOfTheTilesPaintsTheStroke) {
  Drawing d = Read(
      "<pattern id=\"p\" patternUnits=\"userSpaceOnUse\" width=\"10\" height=\"10\"><rect width=\"5\" "
      "height=\"5\" fill=\"red\"/><path d=\"M0 0 L 10 10\" fill=\"none\" stroke=\"blue\"/></pattern>"
      "<rect width=\"30\" height=\"20\" fill=\"none\" stroke=\"url(#p)\" stroke-width=\"2\"/>");
  std::vector<Shape> s = Shapes(d);
  // Tiles over the stroke's reach (8 beyond the outline at the miter
  // limit): 5 x 4, one red square each; the blue lines are left out.
  ASSERT_EQ(s.size(), 20u);
  // The path has to remain the full outline that reaches to 30, while the clip narrows to the
  // square of 5 mm. If the square were the path, its edges would be stroked instead.
  for (const Shape& c : s) {
    EXPECT_TRUE(c.stroke);
    EXPECT_FALSE(c.fill);
    EXPECT_EQ(c.strokeColor, RGB(255, 0, 0));
    EXPECT_EQ(c.strokeWidth, 2);
    EXPECT_EQ(svg::PathBox(c.path).r, 30);
    ASSERT_TRUE(c.clip);
    ASSERT_GE(c.clip->areas.size(), 2u);  // the tile, then the square in it (then the root viewport)
    EXPECT_NEAR(svg::PathBox(c.clip->areas[1].path).width(), 5, 1e-9);
  }
  // A tile's strokes cannot serve as such a clip, and the user is told that they are missing.
  EXPECT_TRUE(Warned(d, "<pattern id=\"p\"> paints the stroke of <rect> with the filled shapes of its tiles only"));
}

// Each row would need endless or excessive work if it were carried out as written. The reader has
// to stop, say why and still return a drawing.
TEST(SvgPattern, CyclesNestingAndTinyTilesAreBounded) {
  struct Case {
    const char* name;
    std::string defs;
    // The tiny tiles would be a million across and as many down. In the costly row 100 by 100
    // tiles of 2,000 segments each would make 20 million segments.
    const char* warning;
  } cases[] = {
      {"painted with itself",
       "<pattern id=\"p\" patternUnits=\"userSpaceOnUse\" width=\"50\" height=\"50\"><rect width=\"5\" "
       "height=\"5\" fill=\"url(#p)\"/></pattern>",
       "<pattern id=\"p\"> is painted inside itself"},
      {"nested three deep",
       "<pattern id=\"p\" patternUnits=\"userSpaceOnUse\" width=\"50\" height=\"50\"><rect width=\"5\" "
       "height=\"5\" fill=\"url(#q)\"/></pattern><pattern id=\"q\" patternUnits=\"userSpaceOnUse\" width=\"50\" "
       "height=\"50\"><rect width=\"5\" height=\"5\" fill=\"url(#r)\"/></pattern><pattern id=\"r\" "
       "patternUnits=\"userSpaceOnUse\" width=\"50\" height=\"50\"><rect width=\"5\" height=\"5\"/></pattern>",
       "<pattern id=\"r\"> is nested in patterns"},
      {"href cycle", "<pattern id=\"p\" xlink:href=\"#q\"/><pattern id=\"q\" xlink:href=\"#p\"/>",
       "<pattern id=\"p\"> refers to itself"},
      {"tiles too small to count",
       "<pattern id=\"p\" patternUnits=\"userSpaceOnUse\" width=\"0.0001\" height=\"0.0001\"><rect width=\"1\" "
       "height=\"1\"/></pattern>",
       "<pattern id=\"p\">: its tiles are too small to count"},
      {"too costly",
       "<pattern id=\"p\" patternUnits=\"userSpaceOnUse\" width=\"1\" height=\"1\"><path d=\"M0 0" +
           [] {
             // Builds the long path in place: a single small shape with 2,000 segments, so that
             // the number of tiles alone would not look large.
             std::string s;
             for (int i = 0; i < 2000; ++i) s += " L1 1";
             return s;
           }() +
           "\"/></pattern>",
       "take more path segments than a drawing may have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d = Read(c.defs + "<rect width=\"100\" height=\"100\" fill=\"url(#p)\"/>");
    EXPECT_TRUE(Warned(d, c.warning)) << (d.warnings.empty() ? "no warning" : d.warnings[0]);
    // The warning alone would not do: the work has to be left out as well, and not just reported.
    EXPECT_LT(d.items.size(), 1000u);
  }
}

// Here each element is simple but there are very many of them, so the total has to be capped.
TEST(SvgPaint, StopsAndMarkersWithoutEndAreBounded) {
  std::string stops, d = "M0 0";
  // Red and blue alternate from stop to stop, which means that no two neighbours can be joined
  // into one smooth run.
  for (int i = 0; i < 200000; ++i) stops += "<stop offset=\"" + std::to_string(i / 200000.0) + "\" stop-color=\"" +
                                           (i % 2 ? "red" : "blue") + "\"/>";
  // Each point except the first and the last is a mid vertex and asks for a copy of the marker.
  for (int i = 0; i < 110000; ++i) d += " L" + std::to_string(i % 100) + " 1";
  Drawing g = Read("<linearGradient id=\"g\">" + stops + "</linearGradient><rect width=\"10\" height=\"10\" fill=\"url(#g)\"/>");
  // The gradient is still painted, with as many steps as the cap allows or fewer.
  EXPECT_LE(g.items.size(), 4096u);
  EXPECT_TRUE(Warned(g, "<linearGradient id=\"g\"> on <rect> needs more than 4096 steps"));
  Drawing m = Read("<marker id=\"m\"><rect width=\"1\" height=\"1\"/></marker><path d=\"" + d +
                   "\" fill=\"none\" stroke=\"black\" marker-mid=\"url(#m)\"/>");
  // The path itself and then exactly the permitted number of copies: markers are drawn up to the
  // cap and not dropped altogether.
  EXPECT_EQ(m.items.size(), 1 + svg::kMaxDrawnCopies);
  EXPECT_TRUE(Warned(m, "the markers from <path> on are not drawn"));
}

// Angles are in degrees and grow clockwise on the page, since y points down: 90 is downwards. The
// first marker test stores the vertex itself, the later one the tip of the marker drawn there.
struct Vertex {
  double x, y, angle;
};

// In the closed triangle the way into (10, 10) is 90 degrees and the closing edge leaves at 225,
// which gives a bisector of 157.5. A closed path has its starting point twice, with a direction of
// its own each time.
TEST(SvgMarker, VerticesAndTheirDirections) {
  struct Case {
    const char* d;
    std::vector<Vertex> want;
  } cases[] = {
      {"M 0 0 L 10 0", {{0, 0, 0}, {10, 0, 0}}},
      // A corner: the bisector of the two directions.
      {"M 0 0 L 10 0 L 10 10", {{0, 0, 0}, {10, 0, 45}, {10, 10, 90}}},
      // Closed: the start runs along the first segment, the end along the
      // closing one.
      {"M 0 0 L 10 0 L 10 10 Z", {{0, 0, 0}, {10, 0, 45}, {10, 10, 157.5}, {0, 0, -135}}},
      {"M 0 0 L 10 0 Z", {{0, 0, 0}, {10, 0, 90}, {0, 0, 180}}},
      // Turning straight back: a half turn clockwise from the way in.
      {"M 0 0 L 10 0 L 0 0", {{0, 0, 0}, {10, 0, 90}, {0, 0, 180}}},
      {"M 0 10 L 0 0 L 0 10", {{0, 10, -90}, {0, 0, 180}, {0, 10, 90}}},
      // A curve leaves along its first control point, arrives from its last.
      {"M 0 0 C 0 10 10 10 10 0", {{0, 0, 90}, {10, 0, -90}}},
      // Control points on the end points: the chord.
      {"M 0 0 C 0 0 10 10 10 10", {{0, 0, 45}, {10, 10, 45}}},
      // A segment without length takes its neighbours' direction.
      {"M 0 0 L 10 0 L 10 0 L 10 10", {{0, 0, 0}, {10, 0, 45}, {10, 0, 45}, {10, 10, 90}}},
      // Two subpaths: one start, one end, the rest are mid vertices.
      {"M 0 0 L 0 10 M 20 0 L 30 0", {{0, 0, 90}, {0, 10, 90}, {20, 0, 0}, {30, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    // The path goes through the reader first, so the vertices are those of the outline as stored
    // in the drawing.
    Drawing d = Read(std::string("<path d=\"") + c.d + "\" stroke=\"black\" fill=\"none\"/>");
    ASSERT_EQ(d.items.size(), 1u);
    // Back in user units (1 mm each here).
    std::vector<svg::MarkerVertex> v = svg::MarkerVertices(std::get<Shape>(d.items[0]).path);
    // Stops on a wrong count, as the loop indexes the expected list by the same number.
    ASSERT_EQ(v.size(), c.want.size());
    for (size_t i = 0; i < v.size(); ++i) {
      EXPECT_NEAR(v[i].at.x, c.want[i].x, 1e-9) << i;
      EXPECT_NEAR(v[i].at.y, c.want[i].y, 1e-9) << i;
      // Compares directions and not numbers: -135 and 225 differ by a full turn, and the remainder
      // is 0.
      EXPECT_NEAR(std::remainder(v[i].angle - c.want[i].angle, 360), 0, 1e-9) << i;
      // The kind follows from the place in the whole path. The end of one subpath and the start of
      // the next are both mid vertices.
      EXPECT_EQ(v[i].kind, i == 0 ? svg::MarkerVertex::Start
                           : i + 1 == v.size() ? svg::MarkerVertex::End
                                               : svg::MarkerVertex::Mid);
    }
  }
}

// Looks at where the drawn shapes end up, which tests vertex, direction, scale and reference point
// together.
TEST(SvgMarker, PlacedTurnedAndScaledAtEachVertex) {
  // A marker that is a 4 x 2 rect pointing along +x from its reference point.
  auto doc = [](const std::string& attrs, const std::string& path) {
    // With refY 1 the middle of the rect's left edge sits on the vertex, and the middle of its
    // right edge, (4, 1), is the tip. Visible overflow is needed because half of the rect may lie
    // outside the viewport otherwise, and it keeps the shapes free of clips.
    return "<marker id=\"m\" markerWidth=\"10\" markerHeight=\"10\" refX=\"0\" refY=\"1\" overflow=\"visible\" " +
           attrs + "><rect width=\"4\" height=\"2\" fill=\"blue\"/></marker>" + path;
  };
  struct Case {
    const char* name;
    std::string svg;
    // A marker in stroke widths doubles with a stroke of 2, so its tip is 8 and not 4 from the
    // vertex: 10 + 8 = 18. At the corner it turns by 45 degrees and reaches 4/√2 along both axes.
    // With auto-start-reverse the first marker points backwards, from 10 to 6. A quarter turn
    // makes it point down, from y = 10 to 14.
    std::vector<Vertex> want;  // the far end of each marker's axis: where (4, 1) lands
  } cases[] = {
      {"start, mid and end, unturned, in stroke widths",
       doc("", "<path d=\"M 10 10 L 50 10 L 50 50\" stroke=\"black\" stroke-width=\"2\" marker-start=\"url(#m)\" "
               "marker-mid=\"url(#m)\" marker-end=\"url(#m)\"/>"),
       {{18, 10, 0}, {58, 10, 0}, {58, 50, 0}}},
      {"orient auto",
       doc("orient=\"auto\" markerUnits=\"userSpaceOnUse\"",
           "<path d=\"M 10 10 L 50 10 L 50 50\" stroke=\"black\" marker-start=\"url(#m)\" marker-mid=\"url(#m)\" "
           "marker-end=\"url(#m)\"/>"),
       {{14, 10, 0}, {50 + 4 / std::sqrt(2.0), 10 + 4 / std::sqrt(2.0), 45}, {50, 54, 90}}},
      {"auto-start-reverse, only the ends, through the style attribute",
       doc("orient=\"auto-start-reverse\" markerUnits=\"userSpaceOnUse\"",
           "<polyline points=\"10 10 50 10 50 50\" stroke=\"black\" style=\"marker-start:url(#m);marker-end:url(#m)\"/>"),
       {{6, 10, 180}, {50, 54, 90}}},
      {"an angle, the shorthand in CSS, a line",
       doc("orient=\"0.25turn\" markerUnits=\"userSpaceOnUse\"",
           "<line x1=\"10\" y1=\"10\" x2=\"50\" y2=\"10\" stroke=\"black\" style=\"marker:url(#m)\"/>"),
       {{10, 14, 90}, {50, 14, 90}}},
      {"on a rect, as on its outline: the corners, the first twice",
       doc("", "<rect x=\"10\" y=\"10\" width=\"40\" height=\"40\" stroke=\"black\" fill=\"none\" "
               "style=\"marker:url(#m)\"/>"),
       {{14, 10, 0}, {54, 10, 0}, {54, 50, 0}, {14, 50, 0}, {14, 10, 0}}},
      {"the shorthand as an attribute means nothing",
       doc("", "<line x1=\"10\" y1=\"10\" x2=\"50\" y2=\"10\" stroke=\"black\" marker=\"url(#m)\"/>"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d = Read(c.svg);
    std::vector<Shape> s = Shapes(d);
    // The path is painted first and its markers follow in the order of the vertices. With none
    // expected, one shape is left.
    ASSERT_EQ(s.size(), 1 + c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      const Shape& m = s[1 + i];
      EXPECT_EQ(m.fillColor, RGB(0, 0, 255));
      // The rect's corners as drawn: (0,0) (4,0) (4,2) (0,2) of the marker.
      const SubPath& sp = m.path.subpaths[0];
      // The ends of the first two edges are the right hand corners; the point halfway between them
      // is the tip.
      PointD p40 = sp.segments[0].to, p42 = sp.segments[1].to;
      PointD tip{(p40.x + p42.x) / 2, (p40.y + p42.y) / 2};
      EXPECT_NEAR(tip.x, c.want[i].x, 1e-6) << i;
      EXPECT_NEAR(tip.y, c.want[i].y, 1e-6) << i;
      // Taken from the top edge of the rect, so a marker at the right place with a wrong turn is
      // found as well.
      double angle = std::atan2(p40.y - sp.start.y, p40.x - sp.start.x) * 180 / 3.141592653589793;
      EXPECT_NEAR(std::remainder(angle - c.want[i].angle, 360), 0, 1e-6) << i;
      EXPECT_FALSE(m.clip);  // overflow="visible"
    }
  }
}

// The second path in the marker carries the marker itself, which would go on for ever; that inner
// copy is left out and the rest is drawn.
TEST(SvgMarker, ViewBoxClipHairlinesAndLoops) {
  // A viewBox of 0 0 20 20 into 10 x 10: half size; the reference point in
  // viewBox units. The content is a hairline: it stays one, a cut.
  Drawing d = Read(
      "<marker id=\"m\" markerWidth=\"10\" markerHeight=\"10\" viewBox=\"0 0 20 20\" refX=\"10\" refY=\"10\" "
      "markerUnits=\"userSpaceOnUse\"><path d=\"M 0 10 L 20 10\" fill=\"none\" stroke=\"red\" stroke-width=\"0.05\"/>"
      "<path d=\"M 0 0 L 20 20\" stroke=\"blue\" marker-end=\"url(#m)\"/></marker>"
      "<path d=\"M 30 30 L 60 30\" stroke=\"black\" stroke-width=\"0.1\" marker-end=\"url(#m)\"/>");
  std::vector<Shape> s = Shapes(d);
  ASSERT_EQ(s.size(), 3u);  // the path, then the marker's two paths; not the marker in itself
  const Shape& cut = s[1];
  EXPECT_TRUE(cut.stroke);
  EXPECT_FALSE(cut.fill);
  // The scale of one half applies to stroke widths too: 0.05 becomes 0.025. The width of the outer
  // path plays no part with user space units.
  EXPECT_NEAR(cut.strokeWidth, 0.025, 1e-12);
  // The line is 20 units long, 10 mm after scaling, and its middle is the reference point. Placed
  // on the end of the path at x = 60, it runs from 55 to 65.
  EXPECT_NEAR(cut.path.subpaths[0].start.x, 55, 1e-9);
  EXPECT_NEAR(cut.path.subpaths[0].segments[0].to.x, 65, 1e-9);
  EXPECT_NEAR(cut.path.subpaths[0].start.y, 30, 1e-9);
  // Clipped to the marker's viewport: 10 x 10 around the reference point.
  ASSERT_TRUE(cut.clip);
  // One area only: the viewport of the marker, as the outer path has no clip to pass on.
  ASSERT_EQ(cut.clip->areas.size(), 1u);
  svg::Box vp = svg::PathBox(cut.clip->areas[0].path);
  EXPECT_NEAR(vp.l, 55, 1e-9);
  EXPECT_NEAR(vp.r, 65, 1e-9);
  EXPECT_NEAR(vp.t, 25, 1e-9);
  EXPECT_NEAR(vp.b, 35, 1e-9);
  EXPECT_TRUE(Warned(d, "<marker id=\"m\"> is drawn inside itself"));
}

// A shape with a context paint borrows the paint of the element that uses it, and the gradient has
// to keep the box and the user space of that element. In each row the wrong frame would give
// another grey at the same place.
TEST(SvgPaint, ContextPaintServersAreLaidOutWhereTheContextIs) {
  const std::string gradients =
      "<linearGradient id=\"u\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" x2=\"100\"><stop offset=\"0\" "
      "stop-color=\"black\"/><stop offset=\"1\" stop-color=\"white\"/></linearGradient>"
      "<linearGradient id=\"b\"><stop offset=\"0\" stop-color=\"black\"/><stop offset=\"1\" "
      "stop-color=\"white\"/></linearGradient>";
  struct Case {
    const char* name;
    std::string body;
    // The borrowed shape has to cover this place, and it is painted last.
    double x;  // mm, where the last item painted is looked at
    // The grey is 255 times the offset: 0.45 gives 115, 0.05 gives 13 and 0.52 gives 133. In the
    // first row the rect's own space would put the place at 5 instead of 45 and give 13.
    int gray;  // its colour there
  } cases[] = {
      {"in a use: the use's user space, not the element's own",
       "<defs><rect id=\"r\" transform=\"translate(40 0)\" width=\"20\" height=\"10\" fill=\"context-fill\"/></defs>"
       "<use xlink:href=\"#r\" fill=\"url(#u)\"/>",
       45, 115},
      {"on a marker: the shape's box, not the marker's",
       "<marker id=\"m\" markerWidth=\"10\" markerHeight=\"10\" markerUnits=\"userSpaceOnUse\" refY=\"5\">"
       "<rect width=\"10\" height=\"10\" fill=\"context-fill\"/></marker>"
       "<path d=\"M 0 40 L 100 40 L 100 60 L 0 60 Z\" fill=\"url(#b)\" marker-start=\"url(#m)\"/>",
       5, 13},
      {"on a marker's stroke: the shape's user space, not the marker's turned one",
       "<marker id=\"m\" markerWidth=\"10\" markerHeight=\"10\" markerUnits=\"userSpaceOnUse\" orient=\"90\" "
       "overflow=\"visible\"><rect x=\"-3\" y=\"-3\" width=\"6\" height=\"6\" fill=\"context-stroke\"/></marker>"
       "<path d=\"M 50 40 L 50 60\" stroke=\"url(#u)\" marker-start=\"url(#m)\"/>",
       52, 133},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d = Read(gradients + c.body);
    // The last shape painted over x.
    int gray = -1;
    // Later shapes cover earlier ones, so the last one that spans the place decides. Shapes
    // without a fill are passed over, and -1 stays if none is found.
    for (const Shape& s : Shapes(d)) {
      svg::Box b = svg::PathBox(s.path);
      if (s.fill && b.l <= c.x && c.x <= b.r) gray = GetRValue(s.fillColor);
    }
    // The tolerance allows for the place falling anywhere within a step.
    EXPECT_NEAR(gray, c.gray, 3);
  }
}

TEST(SvgMarker, APathDrawnInItsOwnMarkersDrawsTheOtherMarkerOnce) {
  // Marker a draws path p, which carries a and b: inside a, p draws b (a is
  // being drawn), and inside b, p draws neither.
  Drawing d = Read(
      "<marker id=\"a\" markerWidth=\"10\" markerHeight=\"10\" markerUnits=\"userSpaceOnUse\" overflow=\"visible\">"
      "<use xlink:href=\"#p\"/></marker>"
      "<marker id=\"b\" markerWidth=\"10\" markerHeight=\"10\" markerUnits=\"userSpaceOnUse\" overflow=\"visible\">"
      "<use xlink:href=\"#p\"/></marker>"
      "<defs><path id=\"p\" d=\"M 0 0 L 2 0\" stroke=\"blue\" marker-start=\"url(#a)\" marker-end=\"url(#b)\"/></defs>"
      "<path d=\"M 10 10 L 50 10\" stroke=\"black\" marker-start=\"url(#a)\"/>");
  std::vector<Shape> s = Shapes(d);
  // The black path, p in marker a and p in marker b. A guard that forbade just direct repetition
  // would go on from b to a again; one that refused p inside itself would lose the third shape.
  ASSERT_EQ(s.size(), 3u);
  // p begins at the vertex, where the marker's reference point is.
  EXPECT_NEAR(s[1].path.subpaths[0].start.x, 10, 1e-9);  // p in a, at the start of the path
  // Marker b sits on the end of the inner p, 2 mm further on, so the placements add up.
  EXPECT_NEAR(s[2].path.subpaths[0].start.x, 12, 1e-9);  // p in b, at the end of p
  EXPECT_TRUE(Warned(d, "<marker id=\"a\"> is drawn inside itself"));
}

// A marker clips by default, unlike a group, where the initial value is visible. The word inherit
// therefore is not the same as leaving the attribute out.
TEST(SvgMarker, OverflowInheritTakesTheParentsOrVisible) {
  struct Case {
    const char* name;
    const char* group;     // the attributes of the marker's parent
    // Null leaves the attribute out entirely, which differs from an empty value.
    const char* overflow;  // the marker's
    bool clipped;
  } cases[] = {
      {"no overflow: hidden", "", nullptr, true},
      {"inherit from a parent that says nothing: visible", "", "inherit", false},
      {"inherit from a hidden parent", "overflow=\"hidden\"", "inherit", true},
      {"inherit from a parent in its style", "style=\"overflow:visible\"", "inherit", false},
      {"inherit through a parent that inherits", "overflow=\"inherit\"", "inherit", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string marker = "<marker id=\"m\" markerWidth=\"4\" markerHeight=\"4\"";
    if (c.overflow) marker += std::string(" overflow=\"") + c.overflow + "\"";
    marker += "><circle r=\"3\" fill=\"blue\"/></marker>";
    // The group is the parent of the marker and not of the path, so the value is taken from where
    // the marker is defined.
    Drawing d = Read(std::string("<g ") + c.group + ">" + marker +
                     "</g><path d=\"M 10 10 L 50 10\" stroke=\"black\" marker-end=\"url(#m)\"/>");
    std::vector<Shape> s = Shapes(d);
    ASSERT_EQ(s.size(), 2u);
    // The marker's circle is the second shape; whether it has a clip tells which value of overflow
    // was used.
    EXPECT_EQ(static_cast<bool>(s[1].clip), c.clipped);
  }
}

}  // namespace
}  // namespace lumeric::import
