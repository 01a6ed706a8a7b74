// Text layout: which characters a text holds, how its chunks are anchored,
// how runs of mixed direction are ordered and how glyphs follow a path.
#include <gtest/gtest.h>

#include <string>

#include "import/svg.h"
#include "import/typeset/shaper.h"
#include "ink_bounds.h"
#include "svg_read.h"

namespace lumeric::import {
namespace {

using fixtures::Read;
using test::Box;
using test::Bounds;
using test::InkOf;
using test::Shapes;

const std::string kFont = "font-family=\"Liberation Sans\" font-size=\"10\" ";

Box Ink(const std::string& body) { return InkOf(Read(body)); }

// White space between the elements of a text is text too: the space
// between two tspans on separate lines is set as one space.
TEST(SvgTextLayout, SpacesBetweenElementsAreKept) {
  struct Case {
    std::string svg, as;
  } cases[] = {
      {"<text " + kFont + "x=\"10\" y=\"50\"><tspan>H</tspan>\n   <tspan>H</tspan></text>",
       "<text " + kFont + "x=\"10\" y=\"50\">H H</text>"},
      {"<text " + kFont + "x=\"10\" y=\"50\">H<tspan> </tspan>\n<tspan>H</tspan></text>",
       "<text " + kFont + "x=\"10\" y=\"50\">H H</text>"},
      {"<text " + kFont + "x=\"10\" y=\"50\" xml:space=\"preserve\"><tspan>H</tspan>\n \n<tspan>H</tspan></text>",
       "<text " + kFont + "x=\"10\" y=\"50\" xml:space=\"preserve\">H   H</text>"},
      // Leading and trailing white space of the whole text is not set.
      {"<text " + kFont + "x=\"10\" y=\"50\" text-anchor=\"end\">\n  <tspan>HH</tspan>\n</text>",
       "<text " + kFont + "x=\"10\" y=\"50\" text-anchor=\"end\">HH</text>"},
  };
  for (const Case& c : cases) {
    Box b = Ink(c.svg), want = Ink(c.as);
    EXPECT_NEAR(b.l, want.l, 1e-6) << c.svg;
    EXPECT_NEAR(b.r, want.r, 1e-6) << c.svg;
  }
}

// Each chunk is anchored by its first character's text-anchor, and text
// that follows with no x of its own starts where the anchored chunk ends.
TEST(SvgTextLayout, ChunksAnchoredInTurn) {
  const double h = 7.22;  // Liberation Sans's H at 10 px: its advance
  const Box one = Ink("<text " + kFont + "x=\"10\" y=\"50\">H</text>");
  const double bearing = one.l - 10;
  struct Case {
    std::string body;
    double left, right;  // the ink of the glyphs on the line at y = 70
  } cases[] = {
      // "H" centred on 50, then "HH" from a new y centred where it ended.
      {"<text " + kFont + "x=\"50\" y=\"50\" text-anchor=\"middle\">H<tspan y=\"70\">HH</tspan></text>",
       50 + h / 2 - h + bearing, 50 + h / 2 + h - bearing},
      {"<text " + kFont + "x=\"50\" y=\"50 70\" text-anchor=\"middle\">HHH</text>", 50 + h / 2 - h + bearing,
       50 + h / 2 + h - bearing},
      // The anchor is the chunk's first character's.
      {"<text " + kFont + "x=\"50\" y=\"50\" text-anchor=\"end\">H<tspan x=\"50\" y=\"70\" "
       "text-anchor=\"start\">HH</tspan></text>",
       50 + bearing, 50 + 2 * h - bearing},
      {"<text " + kFont + "x=\"50\" y=\"50\" text-anchor=\"end\">H<tspan x=\"50\" y=\"70\">H<tspan "
       "text-anchor=\"start\">H</tspan></tspan></text>",
       50 - 2 * h + bearing, 50 - bearing},
      {"<text " + kFont + "x=\"50\" y=\"50\" text-anchor=\"end\">H<tspan y=\"70\">HH</tspan></text>",
       50 - 2 * h + bearing, 50 - bearing},
  };
  for (const Case& c : cases) {
    Box line;
    for (const Shape& s : Shapes(Read(c.body))) {
      Box b = Bounds(s);
      if (b.b < 60) continue;
      line.l = std::min(line.l, b.l), line.r = std::max(line.r, b.r);
    }
    EXPECT_NEAR(line.l, c.left, 0.02) << c.body;
    EXPECT_NEAR(line.r, c.right, 0.02) << c.body;
  }
}

// Kerning: a change of size alone keeps the run, so the pair "To" stays
// kerned when its o is larger, the kerning scaled by the T's size as its
// advance is; font-kerning as CSS sets it.
TEST(SvgTextLayout, SizesShapeInOneRun) {
  auto redLeft = [](const std::string& body) {
    double l = 1e300;
    for (const Shape& s : Shapes(Read(body)))
      if (s.fillColor == win16::RGB(255, 0, 0)) l = std::min(l, Bounds(s).l);
    return l;
  };
  const std::string font = "font-family=\"Liberation Sans\" font-size=\"10\" ";
  const double same = redLeft("<text " + font + "x=\"10\" y=\"50\">T<tspan fill=\"red\">o</tspan></text>");
  const double large = redLeft("<text " + font + "x=\"10\" y=\"50\">T<tspan fill=\"red\" font-size=\"20\">o</tspan></text>");
  const double unkerned =
      redLeft("<text " + font + "x=\"10\" y=\"50\" style=\"font-kerning: none\">T<tspan fill=\"red\">o</tspan></text>");
  const double bearing10 = redLeft("<text " + font + "x=\"0\" y=\"50\" fill=\"red\">o</text>");
  const double bearing20 = redLeft("<text font-family=\"Liberation Sans\" font-size=\"20\" x=\"0\" y=\"50\" fill=\"red\">o</text>");
  ASSERT_LT(same, unkerned - 0.1);  // the pair is kerned
  // font-kerning is a CSS property only: as an attribute it is nothing.
  EXPECT_EQ(redLeft("<text " + font + "x=\"10\" y=\"50\" font-kerning=\"none\">T<tspan fill=\"red\">o</tspan></text>"),
            same);
  // The font shorthand sets kerning back to auto.
  EXPECT_EQ(redLeft("<g style=\"font-kerning: none\"><text x=\"10\" y=\"50\" style=\"font: 10px 'Liberation Sans'\">"
                    "T<tspan fill=\"red\">o</tspan></text></g>"),
            same);
  EXPECT_NEAR(large, same - bearing10 + bearing20, 1e-6);
}

// A rotation turns a base and its marks as one, about the cluster's place
// on the line: x with an acute accent, turned a quarter, is the upright
// pair's ink turned a quarter about the text's origin.
TEST(SvgTextLayout, MarksTurnWithTheirBase) {
  const std::string accented = "x\xCC\x81";
  for (const char* family : {"Liberation Sans", "DejaVu Sans"}) {
    const std::string font = std::string("font-family=\"") + family + "\" font-size=\"10\" ";
    const Box up = Ink("<text " + font + "x=\"10\" y=\"50\">" + accented + "</text>");
    const Box turned = Ink("<text " + font + "x=\"10\" y=\"50\" rotate=\"90\">" + accented + "</text>");
    ASSERT_LT(up.t, 50 - 7) << family;  // the accent stands above the x's height
    EXPECT_NEAR(turned.l, 10 - (up.b - 50), 1e-6) << family;
    EXPECT_NEAR(turned.r, 10 - (up.t - 50), 1e-6) << family;
    EXPECT_NEAR(turned.t, 50 + (up.l - 10), 1e-6) << family;
    EXPECT_NEAR(turned.b, 50 + (up.r - 10), 1e-6) << family;
  }
}

// Text on a path: a basic shape is a path too, starting where its outline
// starts; an x on the text or a tspan is a distance along the path, one on
// the textPath itself is no attribute of it.
TEST(SvgTextLayout, PositionsAlongAPath) {
  const Box one = Ink("<text " + kFont + "x=\"10\" y=\"50\">H</text>");
  const double bearing = one.l - 10, h = 7.22;
  const std::string line = "<defs><path id=\"p\" d=\"M 10 50 H 90\"/></defs>";
  struct Case {
    std::string body;
    double left, right, bottom;
  } cases[] = {
      {line + "<text " + kFont + "><textPath href=\"#p\">HH</textPath></text>", 10 + bearing, 10 + 2 * h - bearing, 50},
      {line + "<text " + kFont + "x=\"30\" y=\"5\"><textPath href=\"#p\">HH</textPath></text>", 40 + bearing,
       40 + 2 * h - bearing, 50},
      {line + "<text " + kFont + "><textPath href=\"#p\" x=\"30\">HH</textPath></text>", 10 + bearing,
       10 + 2 * h - bearing, 50},
      {line + "<text " + kFont + "><textPath href=\"#p\">H<tspan x=\"40\" y=\"9\">H</tspan></textPath></text>",
       10 + bearing, 50 + h - bearing, 50},
      // Along the top of a rectangle from its corner, and of a rounded one
      // from where its corner's curve ends.
      {"<defs><rect id=\"r\" x=\"20\" y=\"30\" width=\"60\" height=\"40\"/></defs><text " + kFont +
           "><textPath href=\"#r\">HH</textPath></text>",
       20 + bearing, 20 + 2 * h - bearing, 30},
      {"<defs><rect id=\"r\" x=\"20\" y=\"30\" width=\"60\" height=\"40\" rx=\"5\"/></defs><text " + kFont +
           "><textPath href=\"#r\">HH</textPath></text>",
       25 + bearing, 25 + 2 * h - bearing, 30},
      {"<defs><line id=\"r\" x1=\"20\" y1=\"30\" x2=\"80\" y2=\"30\"/></defs><text " + kFont +
           "><textPath href=\"#r\">HH</textPath></text>",
       20 + bearing, 20 + 2 * h - bearing, 30},
  };
  for (const Case& c : cases) {
    Box b = Ink(c.body);
    EXPECT_NEAR(b.l, c.left, 0.05) << c.body;
    EXPECT_NEAR(b.r, c.right, 0.05) << c.body;
    EXPECT_NEAR(b.b, c.bottom, 0.05) << c.body;
  }
  // A circle's path starts at its right and runs down first (clockwise):
  // the first glyphs stand to the right of the centre, below it.
  Box round = Ink("<defs><circle id=\"c\" cx=\"50\" cy=\"50\" r=\"30\"/></defs><text " + kFont +
                  "><textPath href=\"#c\">HH</textPath></text>");
  EXPECT_GT(round.l, 60);
  EXPECT_LT(round.r, 90);
  EXPECT_GT(round.t, 45);
}

// textLength on the text spreads its difference over the characters that
// no tspan fits to a length of its own.
TEST(SvgTextLayout, LengthsOfTextAndTspans) {
  const Box one = Ink("<text " + kFont + "x=\"10\" y=\"50\">H</text>");
  const double h = one.r - one.l;
  struct Case {
    std::string body;
    double right;
  } cases[] = {
      {"<text " + kFont + "x=\"10\" y=\"50\" textLength=\"60\">HHHH</text>", one.l + 60 - (7.22 - h)},
      {"<text " + kFont + "x=\"10\" y=\"50\" textLength=\"60\"><tspan textLength=\"20\">HH</tspan>HH</text>",
       one.l + 60 - (7.22 - h)},
      {"<text " + kFont + "x=\"10\" y=\"50\" textLength=\"80\"><tspan textLength=\"20\">HH</tspan></text>",
       one.l + 20 - (7.22 - h)},
      // One character left free has no spacing to take it up.
      {"<text " + kFont + "x=\"10\" y=\"50\" textLength=\"80\"><tspan textLength=\"20\">HH</tspan>H</text>",
       one.l + 20 + h},
  };
  for (const Case& c : cases) EXPECT_NEAR(Ink(c.body).r, c.right, 0.02) << c.body;
  // The fitted tspan keeps its own spacing: its second H is where the
  // tspan alone puts it.
  Drawing d = Read("<text " + kFont + "x=\"10\" y=\"50\" textLength=\"60\"><tspan fill=\"red\" "
                   "textLength=\"20\">HH</tspan>HH</text>");
  Box red;
  for (const Shape& s : Shapes(d))
    if (s.fillColor == win16::RGB(255, 0, 0)) red = Bounds(s);
  EXPECT_NEAR(red.r, one.l + 20 - (7.22 - h), 0.02);
}

// Small capitals in a face without its own (Liberation Sans): the
// lowercase letters are capitals at 0.8 of the size, the capitals as they
// are. (None of the faces installed for the tests has small capitals; a face
// that has them sets its own.)
TEST(SvgTextLayout, SmallCapitals) {
  auto width = [](const std::string& family, double size, const std::string& variant, const std::string& text) {
    Box b = Ink("<text font-family=\"" + family + "\" font-size=\"" + std::to_string(size) + "\" x=\"10\" y=\"50\" " +
                variant + ">" + text + "</text>");
    return b.r - b.l;
  };
  const std::string sc = "font-variant=\"small-caps\"";
  EXPECT_NEAR(width("Liberation Sans", 10, sc, "x"), width("Liberation Sans", 8, "", "X"), 1e-6);
  EXPECT_NEAR(width("Liberation Sans", 10, sc, "X"), width("Liberation Sans", 10, "", "X"), 1e-6);
}

// Levels and visual order as the bidirectional algorithm gives them:
// letters a and b stand for Hebrew ones (right to left), digits are weak.
TEST(SvgTextLayout, BidiLevelsAndVisualOrder) {
  auto hebrew = [](const std::string& s) {
    std::u32string t;
    for (char c : s) t.push_back(c == 'a' ? U'\u05D0' : c == 'b' ? U'\u05D1' : char32_t(c));
    return t;
  };
  struct Case {
    const char* text;
    bool rtl;
    std::vector<int> levels;
  } cases[] = {
      {"xy ab", false, {0, 0, 0, 1, 1}},
      {"ab xy", false, {1, 1, 0, 0, 0}},
      {"ab xy", true, {1, 1, 1, 2, 2}},
      {"ab 12", true, {1, 1, 1, 2, 2}},
      {"xy ab.", false, {0, 0, 0, 1, 1, 0}},
      {"ab.", true, {1, 1, 1}},
      {"x(ab)", true, {2, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(typeset::BidiLevels(hebrew(c.text), c.rtl), c.levels) << c.text << c.rtl;
  // A control in the text overrides the letters' own direction.
  EXPECT_EQ(typeset::BidiLevels(U"\u202Exy\u202C", false)[1], 1);

  struct Order {
    std::vector<int> levels;
    std::vector<size_t> order;
  } orders[] = {
      {{0, 1, 0}, {0, 1, 2}},
      {{0, 1, 1, 0}, {0, 2, 1, 3}},
      {{1, 2, 1}, {2, 1, 0}},
      {{0, 1, 2, 1}, {0, 3, 2, 1}},
      {{2, 2}, {0, 1}},
      {{}, {}},
  };
  for (const Order& o : orders) EXPECT_EQ(typeset::VisualOrder(o.levels), o.order);
}

// Mixed directions in a text: the runs of Hebrew and Latin letters stand in
// the order the paragraph's direction gives, whatever element holds them.
TEST(SvgTextLayout, MixedDirectionsInVisualOrder) {
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // shalom
  struct Case {
    std::string body;
    bool latinLeft;  // the red (Latin) shape's ink left of the black (Hebrew)
  } cases[] = {
      {"<text " + kFont + "x=\"10\" y=\"50\">" + hebrew + " <tspan fill=\"red\">AB</tspan></text>", false},
      {"<text " + kFont + "x=\"10\" y=\"50\"><tspan fill=\"red\">AB</tspan> " + hebrew + "</text>", true},
      {"<text " + kFont + "x=\"90\" y=\"50\" direction=\"rtl\">" + hebrew + " <tspan fill=\"red\">AB</tspan></text>",
       true},
      {"<text " + kFont + "x=\"90\" y=\"50\" direction=\"rtl\"><tspan fill=\"red\">AB</tspan> " + hebrew + "</text>",
       false},
      // Overridden, the Latin letters are right to left too, and keep
      // their place in the paragraph.
      {"<text " + kFont + "x=\"90\" y=\"50\" direction=\"rtl\" unicode-bidi=\"bidi-override\"><tspan "
       "fill=\"red\">AB</tspan> " + hebrew + "</text>",
       false},
  };
  for (const Case& c : cases) {
    Drawing d = Read(c.body);
    Box latin, other;
    for (const Shape& s : Shapes(d)) {
      Box b = Bounds(s);
      Box& into = s.fillColor == win16::RGB(255, 0, 0) ? latin : other;
      into.l = std::min(into.l, b.l), into.r = std::max(into.r, b.r);
    }
    ASSERT_LT(latin.l, latin.r) << c.body;
    ASSERT_LT(other.l, other.r) << c.body;
    if (c.latinLeft) EXPECT_LT(latin.r, other.l) << c.body;
    else EXPECT_GT(latin.l, other.r) << c.body;
  }
  // Overridden, "AB" is set as "BA": B's bowls then stand left.
  Box ab = Ink("<text " + kFont + "x=\"10\" y=\"50\" fill=\"red\">AB</text>");
  Box ba = Ink("<text " + kFont + "x=\"10\" y=\"50\" fill=\"red\">BA</text>");
  Box over = Ink("<text " + kFont + "x=\"10\" y=\"50\" fill=\"red\" direction=\"rtl\" "
                 "unicode-bidi=\"bidi-override\" text-anchor=\"end\">AB</text>");
  ASSERT_GT(std::abs((ab.r - ab.l) - (ba.r - ba.l)), 1e-3);  // kerned apart
  EXPECT_NEAR(over.r - over.l, ba.r - ba.l, 1e-6);
  // An override on a tspan turns its own letters only, and one that spans
  // two chunks holds in each.
  auto red = [](const std::string& body) {
    Box b;
    for (const Shape& s : Shapes(Read(body)))
      if (s.fillColor == win16::RGB(255, 0, 0)) {
        Box g = Bounds(s);
        b.l = std::min(b.l, g.l), b.r = std::max(b.r, g.r);
      }
    return b;
  };
  Box inner = red("<text " + kFont + "x=\"10\" y=\"50\">HH<tspan fill=\"red\" direction=\"rtl\" "
                  "unicode-bidi=\"bidi-override\">AB</tspan>HH</text>");
  Box plainAB = red("<text " + kFont + "x=\"10\" y=\"50\">HH<tspan fill=\"red\">AB</tspan>HH</text>");
  EXPECT_NEAR(inner.r - inner.l, ba.r - ba.l, 1e-6);
  EXPECT_NEAR(inner.l, plainAB.l - (ab.l - ba.l), 1e-6);
  Box spanning = red("<text " + kFont + "x=\"10\" y=\"50\"><tspan fill=\"red\" direction=\"rtl\" "
                     "unicode-bidi=\"bidi-override\">H<tspan x=\"40\">AB</tspan></tspan></text>");
  // (Right to left, the chunk at 40 ends there.)
  Box baTo40 = red("<text " + kFont + "x=\"10\" y=\"50\"><tspan fill=\"red\">H<tspan x=\"40\" "
                   "text-anchor=\"end\">BA</tspan></tspan></text>");
  EXPECT_NEAR(spanning.r, baTo40.r, 1e-6);
}

// An Arabic word keeps its joined forms when a tspan changes the colour of
// part of it, and letter spacing does not pull its letters apart; text
// set apart by a position does not join.
TEST(SvgTextLayout, CursiveWordsShapeAcrossElements) {
  const std::string font = "font-family=\"DejaVu Sans\" font-size=\"10\" ";
  // "salam": seen, lam, alef, meem.
  const std::string s = "\xD8\xB3", l = "\xD9\x84", a = "\xD8\xA7", m = "\xD9\x85";
  const Box whole = Ink("<text " + font + "x=\"10\" y=\"50\">" + s + l + a + m + "</text>");
  struct Case {
    std::string body;
    bool joined;
  } cases[] = {
      {"<text " + font + "x=\"10\" y=\"50\">" + s + "<tspan fill=\"red\">" + l + "</tspan>" + a + m + "</text>", true},
      {"<text " + font + "x=\"10\" y=\"50\" letter-spacing=\"3\">" + s + l + a + m + "</text>", true},
      {"<text " + font + "x=\"10\" y=\"50\">" + s + "<tspan font-size=\"10px\">" + l + a + "</tspan>" + m + "</text>",
       true},
      // Another face: the word is set in two runs.
      {"<text " + font + "x=\"10\" y=\"50\">" + s + "<tspan font-weight=\"bold\">" + l + "</tspan>" + a + m + "</text>",
       false},
      {"<text " + font + "x=\"10\" y=\"50\">" + s + "<tspan dy=\"0\">" + l + "</tspan>" + a + m + "</text>", true},
  };
  for (const Case& c : cases) {
    Box b = Ink(c.body);
    if (c.joined) EXPECT_NEAR(b.r - b.l, whole.r - whole.l, 1e-6) << c.body;
    else EXPECT_GT(std::abs((b.r - b.l) - (whole.r - whole.l)), 0.05) << c.body;
  }
}

}  // namespace
}  // namespace lumeric::import
