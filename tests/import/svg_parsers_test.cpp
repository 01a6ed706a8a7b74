// The SVG reader's parsers on their own: numbers and lengths, transforms,
// colours and path data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "import/svg/color.h"
#include "import/svg/numbers.h"
#include "import/svg/path_data.h"
#include "import/svg/style.h"
#include "import/svg/transform.h"

namespace lumeric::import::svg {
namespace {

using win16::RGB;

// Number takes the longest prefix that is a number and leaves the scanner just behind it, which
// Rest then shows. For "  -.5e2px" the blanks are skipped, -.5 times 100 gives -50, and "px"
// stays. Too large a value is still a success and gives an infinity, while "inf" as a word is
// refused.
TEST(SvgNumbers, NumbersAndWhatFollowsThem) {
  struct Case {
    const char* text;
    bool ok;
    double value;
    const char* rest;
  } cases[] = {
      {"1.5", true, 1.5, ""},
      {"  -.5e2px", true, -50, "px"},
      {"+3", true, 3, ""},
      {"0.1", true, 0.1, ""},  // the nearest double, as a compiler reads it
      {"1e-3", true, 0.001, ""},
      {"1e", true, 1, "e"},      // an exponent needs digits; the "e" is left
      {"1.2.3", true, 1.2, ".3"},  // a second point starts the next number
      {"12345678901234567890", true, 12345678901234567890.0, ""},
      {"1e400", true, HUGE_VAL, ""},
      {"-1e400", true, -HUGE_VAL, ""},
      {".", false, 0, ""},
      {"-", false, 0, ""},
      {"inf", false, 0, ""},
      {"0x10", true, 0, "x10"},
  };
  for (const Case& c : cases) {
    Scanner sc(c.text);
    double v = 0;
    // A wrong result here ends the test, so the rows after it do not run; the EXPECT lines below
    // let the loop go on.
    ASSERT_EQ(sc.Number(v), c.ok) << c.text;
    // For text that is refused, neither the value nor the place where the scanner stops is pinned
    // down.
    if (!c.ok) continue;
    // Compared exactly on purpose: 0.1 must be the nearest double, and an infinity equals itself,
    // whereas a tolerance would have to subtract two infinities and get a NaN.
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(std::string(sc.Rest()), c.rest) << c.text;
  }
  // Lists run numbers together wherever a sign or a second point allows.
  EXPECT_EQ(NumberList("10-5,3 .5.5"), (std::vector<double>{10, -5, 3, 0.5, 0.5}));
  // The list ends at the first thing that is no number and keeps what came before, so the 3 behind
  // the "x" is lost without an error.
  EXPECT_EQ(NumberList("1, 2 x 3"), (std::vector<double>{1, 2}));
}

// Absolute units come out at 96 to the inch: 72pt is one inch, so 96, and 2pc is 2 x 16 = 32.
// Units match in any case, and a blank may stand before one.
TEST(SvgNumbers, LengthsInUserUnits) {
  struct Case {
    const char* text;
    bool ok;
    double px;
  } cases[] = {
      {"12", true, 12},       {"3 px", true, 3},        {"25.4mm", true, 96},     {"1cm", true, 96 / 2.54},
      {"1in", true, 96},      {"72pt", true, 96},       {"2pc", true, 32},        {"2em", true, 20},
      {"1ex", true, 5},       {"50%", true, 100},       {"1IN", true, 96},        {"5 furlongs", false, 0},
      {"", false, 0},         {"mm", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects -1, so a Length that reports success without storing a result is caught
    // below.
    double px = -1;
    // The 200 is what a percentage is taken of and the 10 is the font size: 50% gives 100, 2em
    // gives 20 and 1ex, half the font size, gives 5.
    ASSERT_EQ(Length(c.text, px, 200, 10), c.ok) << c.text;
    if (c.ok) {
      EXPECT_NEAR(px, c.px, 1e-12) << c.text;
    }
  }
}

// In "translate(10,0) scale(2)" the point (1,1) is first doubled to (2,2), then moved to (12,2);
// with the two swapped it moves to (11,1) and doubles to (22,2). The matrix row takes its numbers
// column by column: x is 1 + 3 + 5 = 9 and y is 2 + 4 + 6 = 12. A wrong count of arguments refuses
// the whole list.
TEST(SvgTransform, TransformListsApplyRightToLeft) {
  struct Case {
    const char* text;
    bool ok;
    PointD from, to;  // a point and where the transform takes it
  } cases[] = {
      {"translate(10)", true, {1, 1}, {11, 1}},
      {"translate(10,-2)", true, {1, 1}, {11, -1}},
      {"scale(2)", true, {1, 3}, {2, 6}},
      {"scale(2 3)", true, {1, 1}, {2, 3}},
      {"rotate(90)", true, {1, 0}, {0, 1}},
      {"rotate(90 10 10)", true, {20, 10}, {10, 20}},
      {"skewX(45)", true, {0, 2}, {2, 2}},
      {"skewY(45)", true, {2, 0}, {2, 2}},
      {"matrix(1 2 3 4 5 6)", true, {1, 1}, {9, 12}},
      {"translate(10,0) scale(2)", true, {1, 1}, {12, 2}},  // scaled first
      {"scale(2),translate(10,0)", true, {1, 1}, {22, 2}},
      {" ", true, {3, 4}, {3, 4}},
      {"translate(1,2,3)", false, {}, {}},
      {"rotate(10", false, {}, {}},
      {"spin(10)", false, {}, {}},
      {"scale()", false, {}, {}},
      {"translate 10", false, {}, {}},
  };
  for (const Case& c : cases) {
    // The blank row needs m to be the identity after parsing, as its point (3,4) must stay where
    // it is.
    Matrix m;
    ASSERT_EQ(ParseTransform(c.text, m), c.ok) << c.text;
    if (!c.ok) continue;
    PointD p = m.Apply(c.from);
    // Turns by 90 degrees go through a sine and cosine that are not exactly 1 and 0 in a double,
    // hence the tolerance.
    EXPECT_NEAR(p.x, c.to.x, 1e-12) << c.text;
    EXPECT_NEAR(p.y, c.to.y, 1e-12) << c.text;
  }
}

// Percentages and lengths count from the corner of the box: "25% top" is 10 + 0.25 x 200 = 60
// across and 20 down. A single value leaves the other axis at the centre. Two keywords may come in
// either order, but beside a number the horizontal part must be first, so "top 25%" and "10 left"
// fail. A third value must be a length, not a percentage.
TEST(SvgTransform, TransformOriginInItsBox) {
  // The box is 200 x 100 from (10, 20).
  struct Case {
    const char* text;
    bool ok;
    PointD at;
  } cases[] = {
      {"center", true, {110, 70}},
      {"left", true, {10, 70}},
      {"bottom", true, {110, 120}},
      {"top left", true, {10, 20}},
      {"left top", true, {10, 20}},
      {"right bottom", true, {210, 120}},
      {"25% top", true, {60, 20}},
      {"50% 50%", true, {110, 70}},
      {"100px 10", true, {110, 30}},
      {"5px", true, {15, 70}},
      {"Center 0 7px", true, {110, 20}},  // z is ignored
      {"", false, {}},
      {"top top", false, {}},
      {"left right", false, {}},
      {"10 left", false, {}},
      {"top 25%", false, {}},
      {"1 2 3 4", false, {}},
      {"1 2 50%", false, {}},
      {"middle", false, {}},
  };
  for (const Case& c : cases) {
    PointD o;
    // The box goes in as x, y, width and height, in that order.
    ASSERT_EQ(ParseTransformOrigin(c.text, 10, 20, 200, 100, o), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_NEAR(o.x, c.at.x, 1e-12) << c.text;
    EXPECT_NEAR(o.y, c.at.y, 1e-12) << c.text;
  }
}

// Channels are clamped and then rounded with halves going up: 50% of 255 is 127.5 and gives 128,
// and 30% is 76.5 and gives 77. In the short form each digit is doubled, the alpha too, so the
// last 8 of "#f808" means 0x88. Alpha comes back apart from the colour, which is not yet blended
// with white.
TEST(SvgColor, ColourFormsAndOpacityOnWhite) {
  struct Case {
    const char* text;
    bool ok;
    win16::COLORREF color;
    double alpha;
  } cases[] = {
      {"#f80", true, RGB(0xFF, 0x88, 0x00), 1},
      {"#FF8001", true, RGB(0xFF, 0x80, 0x01), 1},
      {" Blue ", true, RGB(0, 0, 0xFF), 1},
      {"lightgoldenrodyellow", true, RGB(0xFA, 0xFA, 0xD2), 1},
      {"rgb(255, 128, 0)", true, RGB(255, 128, 0), 1},
      {"rgb(100%, 50%, 0%)", true, RGB(255, 128, 0), 1},
      {"rgb(1 2 3)", true, RGB(1, 2, 3), 1},
      {"rgb(300,-5,0)", true, RGB(255, 0, 0), 1},
      {"rgba(0,0,255,0.5)", true, RGB(0, 0, 255), 0.5},
      {"rgba(0,0,255,2)", true, RGB(0, 0, 255), 1},
      {"#f808", true, RGB(0xFF, 0x88, 0x00), 0x88 / 255.0},
      {"#FF800140", true, RGB(0xFF, 0x80, 0x01), 0x40 / 255.0},
      {"rgb(255 128 0 / 25%)", true, RGB(255, 128, 0), 0.25},
      {"rgba(10%, 20%, 30%, 0.5)", true, RGB(26, 51, 77), 0.5},
      {"hsl(0, 100%, 50%)", true, RGB(255, 0, 0), 1},
      {"hsl(120, 100%, 25%)", true, RGB(0, 128, 0), 1},
      {"hsl(-120deg 100% 50%)", true, RGB(0, 0, 255), 1},  // hue wraps
      {"hsl(0.5turn, 100%, 50%)", true, RGB(0, 255, 255), 1},
      {"hsl(60, 200%, 50%)", true, RGB(255, 255, 0), 1},  // saturation clamps
      {"hsla(0, 0%, 50%, 0.3)", true, RGB(128, 128, 128), 0.3},
      {"hsl(30, 100%, 50%)", true, RGB(255, 128, 0), 1},
      {"transparent", true, RGB(0, 0, 0), 0},
      {"ButtonFace", true, RGB(0xC0, 0xC0, 0xC0), 1},
      {"hsl(10px, 1%, 1%)", false, 0, 1},
      {"#ff", false, 0, 1},
      {"#fffff", false, 0, 1},
      {"#ggg", false, 0, 1},
      {"reddish", false, 0, 1},
      {"rgb(1,2)", false, 0, 1},
      {"rgb(1,2,3", false, 0, 1},
      {"", false, 0, 1},
  };
  for (const Case& c : cases) {
    // Neither start value is expected by a row, so an output the parser forgets to set shows up.
    // "transparent" in particular must store both a black colour and a zero alpha.
    win16::COLORREF color = 0x123456;
    double alpha = -1;
    ASSERT_EQ(ParseColor(c.text, color, alpha), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(color, c.color) << c.text;
    EXPECT_EQ(alpha, c.alpha) << c.text;
  }
  EXPECT_EQ(OnWhite(RGB(0, 0, 0), 0.5), RGB(128, 128, 128));  // 127.5 rounds up
  // Each channel is c x alpha + 255 x (1 - alpha): 0 gives 191.25, 100 gives 25 + 191.25 = 216.25,
  // and 255 stays as it is.
  EXPECT_EQ(OnWhite(RGB(0, 100, 255), 0.25), RGB(191, 216, 255));
  EXPECT_EQ(OnWhite(RGB(1, 2, 3), 1), RGB(1, 2, 3));
  // An alpha below zero counts as zero, which leaves plain white.
  EXPECT_EQ(OnWhite(RGB(1, 2, 3), -1), RGB(255, 255, 255));
}

// A path as text: every point, or only the end points of each segment.
std::string Describe(const Path& p, bool endsOnly) {
  std::string s;
  char buf[96];
  auto pt = [&](PointD q) {
    // Adding the test for zero turns -0 into 0, which would otherwise print as "-0" and fail the
    // comparison. Six significant digits hide the rounding left by arcs and by thirds.
    std::snprintf(buf, sizeof buf, "%.6g,%.6g", q.x == 0 ? 0.0 : q.x, q.y == 0 ? 0.0 : q.y);
    return std::string(buf);
  };
  for (const SubPath& sp : p.subpaths) {
    s += (s.empty() ? "M" : " M") + pt(sp.start);
    for (const Segment& g : sp.segments) {
      // For a line only the end point is printed; the control points count just for cubics.
      if (!g.cubic) s += " L" + pt(g.to);
      else if (endsOnly) s += " C" + pt(g.to);
      else s += " C" + pt(g.c1) + " " + pt(g.c2) + " " + pt(g.to);
    }
    if (sp.closed) s += " Z";
  }
  return s;
}

TEST(SvgStyle, VariationSettingsAsCssReadsThem) {
  using List = std::vector<std::pair<uint32_t, float>>;
  // A tag is its four characters as ASCII bytes, the first in the highest byte: 'w' is 0x77, 'g'
  // 0x67, 'h' 0x68 and 't' 0x74.
  constexpr uint32_t wght = 0x77676874, wdth = 0x77647468;
  struct Case {
    const char* text;
    bool ok;
    List axes;
  } cases[] = {
      {"'wght' 700", true, {{wght, 700}}},
      {"\"wght\" 650.5 , 'wdth' 80", true, {{wght, 650.5f}, {wdth, 80}}},
      {"'wght' 100, 'wght' 900", true, {{wght, 900}}},  // the later setting of an axis wins
      {"'wght' -1e2", true, {{wght, -100}}},
      {"'wght'", false, {}},            // a tag needs its value
      {"'wgh' 700", false, {}},         // tags are four characters
      {"'wght' 700,", false, {}},       // nothing after the comma
      {"'wght' 700 'wdth' 80", false, {}},  // items apart by commas only
      {"'wght' bold", false, {}},
      {"wght 700", false, {}},          // the tag is a string
  };
  for (const Case& c : cases) {
    auto got = VariationSettings(c.text);
    // This must stop the test on a mismatch, because the next line dereferences the optional.
    ASSERT_EQ(got.has_value(), c.ok) << c.text;
    // The comparison covers order and length as well, so an axis set twice must leave a single
    // entry, here wght at 900.
    if (c.ok) EXPECT_EQ(*got, c.axes) << c.text;
  }
}

// Curves are stored as cubics. For "Q3,3 6,0" from the origin the controls lie two thirds of the
// way from each end to (3,3), at (2,2) and (4,2). S mirrors the last control about the current
// point: (2,1) about (3,0) gives (4,-1). An arc with radii of 1 over a chord of 10 has them
// enlarged to 5, so it matches the row above it.
TEST(SvgPathData, CommandsAndErrors) {
  struct Case {
    const char* d;
    bool ok;
    const char* path;
    const char* why;
    bool endsOnly = false;
  } cases[] = {
      {"M10 20 L30 40", true, "M10,20 L30,40", ""},
      {"m10 20 10 0 0 10z", true, "M10,20 L20,20 L20,30 Z", ""},  // pairs after a move are lines
      {"M0 0H10V10h-5v-5", true, "M0,0 L10,0 L10,10 L5,10 L5,5", ""},
      {"M1.5.5L-1-2", true, "M1.5,0.5 L-1,-2", ""},
      {"M0,0Q3,3 6,0", true, "M0,0 C2,2 4,2 6,0", ""},
      {"M0 0C1 1 2 1 3 0S5-1 6 0", true, "M0,0 C1,1 2,1 3,0 C4,-1 5,-1 6,0", ""},
      {"M0 0L3 0S5 1 6 0", true, "M0,0 L3,0 C3,0 5,1 6,0", ""},  // no curve before: no reflection
      {"M0 0Q1 1 2 0T4 0", true, "M0,0 C0.666667,0.666667 1.33333,0.666667 2,0 C2.66667,-0.666667 3.33333,-0.666667 4,0", ""},
      {"M0 0L1 1ZL2 2", true, "M0,0 L1,1 Z M0,0 L2,2", ""},  // after a close, from the start point
      {"M0 0a5 5 0 1010 0", true, "M0,0 C5,5 C10,0", "", true},  // flags need no separator
      {"M0 0A5 5 0 0 1 10 0", true, "M0,0 C5,-5 C10,0", "", true},
      {"M0 0A1 1 0 0 1 10 0", true, "M0,0 C5,-5 C10,0", "", true},  // radii scaled up to reach
      {"M0 0A0 5 0 0 1 10 0", true, "M0,0 L10,0", ""},  // a zero radius is a line
      {"M10 1e3850A20 21 0 0 0 50 50", true, "M10,inf L50,50", ""},  // from past any double: a line too
      {"L1 1", false, "", "path data does not start with a moveto"},
      {"10 10", false, "", "path data does not start with a command"},
      {"M0 0L1", false, "M0,0", "bad numbers after path command 'L'"},
      {"M0 0L5 5A1 1 0 0 1", false, "M0,0 L5,5", "path data ends inside an arc"},
      {"M0 0L1 1X1", false, "M0,0 L1,1", "unknown path command 'X'"},
      {"M0 0L1 1z1 1", false, "M0,0 L1,1 Z", "numbers after a close command"},
  };
  for (const Case& c : cases) {
    Path path;
    // The limit of 1000 segments is far beyond these rows, so it plays no part here.
    PathBuilder b(path, 1000);
    std::string why;
    EXPECT_EQ(ParsePathData(c.d, b, why), c.ok) << c.d;
    // Checked for failing rows too: what was read before the error stays in the path, so "M0 0L1"
    // still leaves "M0,0".
    EXPECT_EQ(Describe(path, c.endsOnly), c.path) << c.d;
    // On success the message must stay empty, as it was before the call.
    EXPECT_EQ(why, c.why) << c.d;
  }
}

// The limit counts segments, not the move: with 2 allowed, the start point and two lines are kept,
// and the third line makes parsing fail and sets overflow.
TEST(SvgPathData, SegmentLimitStopsThePath) {
  Path path;
  PathBuilder b(path, 2);
  std::string why;
  EXPECT_FALSE(ParsePathData("M0 0L1 1L2 2L3 3", b, why));
  EXPECT_TRUE(b.overflow());
  EXPECT_EQ(Describe(path, false), "M0,0 L1,1 L2,2");
}

}  // namespace
}  // namespace lumeric::import::svg
