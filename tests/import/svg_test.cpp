#include "import/svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "import/picture.h"
#include "ink_bounds.h"
#include "jpeg_writer.h"
#include "svg_read.h"

namespace lumeric::import {
namespace {

using win16::RGB;

// 2 x 1 pixels, red then blue, pHYs of 3937 dots per metre (100 dpi).
const char kPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAACXBIWXMAAA9hAAAPYQGoP6dpAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg==";

using fixtures::Read;

// A document that was read gives an empty string. Searching that for an expected reason finds
// nothing, so a refusal that did not happen fails the test too.
std::string ReadError(const std::string& text) {
  auto r = ReadSvg(text, ".");
  if (auto* e = std::get_if<ImportError>(&r)) return e->message;
  return "";
}

using test::Box;
using test::Bounds;
using test::InkOf;
using test::Shapes;

TEST(Svg, UnitsViewBoxAndAspectRatio) {
  struct Case {
    const char* name;
    std::string attrs, body;
    double w, h;           // drawing size, mm
    double l, t, r, b;     // the first shape's bounds, mm
  } cases[] = {
      {"mm with a viewBox", "width=\"20mm\" height=\"10mm\" viewBox=\"0 0 20 10\"",
       "<rect x=\"1\" y=\"1\" width=\"2\" height=\"3\"/>", 20, 10, 1, 1, 3, 4},
      {"plain numbers are CSS pixels", "width=\"96\" height=\"48\"", "<rect width=\"96\" height=\"48\"/>", 25.4, 12.7,
       0, 0, 25.4, 12.7},
      {"inches and points", "width=\"1in\" height=\"72pt\"", "<rect width=\"1in\" height=\"36pt\"/>", 25.4, 25.4, 0,
       0, 25.4, 12.7},
      {"no size: the viewBox in pixels", "viewBox=\"0 0 960 480\"", "<rect width=\"960\" height=\"10\"/>", 254, 127,
       0, 0, 254, 2.6458},
      {"meet centres", "width=\"200mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
       "<rect width=\"100\" height=\"100\"/>", 200, 100, 50, 0, 150, 100},
      {"xMinYMin meet", "width=\"200mm\" height=\"100mm\" viewBox=\"0 0 100 100\" preserveAspectRatio=\"xMinYMin\"",
       "<rect width=\"100\" height=\"100\"/>", 200, 100, 0, 0, 100, 100},
      {"none stretches", "width=\"200mm\" height=\"100mm\" viewBox=\"0 0 100 100\" preserveAspectRatio=\"none\"",
       "<rect width=\"100\" height=\"100\"/>", 200, 100, 0, 0, 200, 100},
      {"slice covers", "width=\"200mm\" height=\"100mm\" viewBox=\"0 0 100 100\" preserveAspectRatio=\"xMidYMid slice\"",
       "<rect width=\"100\" height=\"100\"/>", 200, 100, 0, -50, 200, 150},
      {"viewBox origin", "width=\"10mm\" height=\"10mm\" viewBox=\"-5 -5 10 10\"", "<rect width=\"5\" height=\"5\"/>",
       10, 10, 5, 5, 10, 10},
      {"nested transforms", "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
       "<g transform=\"translate(10,0)\"><rect transform=\"scale(2)\" x=\"1\" width=\"1\" height=\"1\"/></g>", 100,
       100, 12, 0, 14, 2},
      {"an invalid transform is dropped, the element drawn without it", "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
       "<g transform=\"translate(10,0)\"><rect transform=\"qwe\" x=\"1\" width=\"1\" height=\"1\"/></g>", 100,
       100, 11, 0, 12, 1},
      {"rotate about a point", "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
       "<rect x=\"10\" y=\"10\" width=\"10\" height=\"2\" transform=\"rotate(90 10 10)\"/>", 100, 100, 8, 10, 10, 20},
      {"use places a defined shape", "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
       "<defs><rect id=\"r\" width=\"1\" height=\"1\"/></defs><use xlink:href=\"#r\" x=\"5\" y=\"6\"/>", 100, 100, 5,
       6, 6, 7},
      {"symbol with its viewBox", "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
       "<symbol id=\"s\" viewBox=\"0 0 1 1\"><rect width=\"1\" height=\"1\"/></symbol>"
       "<use href=\"#s\" x=\"10\" y=\"10\" width=\"20\" height=\"20\"/>",
       100, 100, 10, 10, 30, 30},
      {"arc bulges by its radius", "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
       "<path d=\"M10,50 A20,20 0 0,1 50,50\"/>", 100, 100, 10, 30, 50, 50},
      {"relative commands and shorthands", "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
       "<path d=\"m10 10h20v5H10zm0 20l5 5\"/>", 100, 100, 10, 10, 30, 35},
      {"circle", "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"", "<circle cx=\"50\" cy=\"40\" r=\"10\"/>",
       100, 100, 40, 30, 60, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d = Read(c.body, c.attrs);
    EXPECT_NEAR(d.width, c.w, 1e-3);
    EXPECT_NEAR(d.height, c.h, 1e-3);
    auto shapes = Shapes(d);
    ASSERT_EQ(shapes.size(), 1u);
    Box b = Bounds(shapes[0]);
    EXPECT_NEAR(b.l, c.l, 1e-3);
    EXPECT_NEAR(b.t, c.t, 1e-3);
    EXPECT_NEAR(b.r, c.r, 1e-3);
    EXPECT_NEAR(b.b, c.b, 1e-3);
  }
}

TEST(Svg, TransformsTurnAboutTheirOrigin) {
  // A 10 x 10 square at (40, 40), scaled by 2 about the viewport's centre
  // (50, 50): it reaches from 30 to 50. An origin that cannot be read leaves
  // the transform about (0, 0).
  struct Case {
    const char* name;
    std::string body;
    double l, t, r, b;
  } cases[] = {
      {"attribute on a shape",
       "<rect x=\"40\" y=\"40\" width=\"10\" height=\"10\" transform=\"scale(2)\" transform-origin=\"center\"/>", 30,
       30, 50, 50},
      {"the CSS property",
       "<rect x=\"40\" y=\"40\" width=\"10\" height=\"10\" style=\"transform: scale(2); transform-origin: 50% 50px\"/>",
       30, 30, 50, 50},
      {"on a group",
       "<g transform=\"scale(2)\" transform-origin=\"50 50\"><rect x=\"40\" y=\"40\" width=\"10\" height=\"10\"/></g>",
       30, 30, 50, 50},
      {"without a transform it does nothing",
       "<rect x=\"40\" y=\"40\" width=\"10\" height=\"10\" transform-origin=\"center\"/>", 40, 40, 50, 50},
      {"unreadable", "<rect x=\"40\" y=\"40\" width=\"10\" height=\"10\" transform=\"scale(2)\" transform-origin=\"middle\"/>",
       80, 80, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Box b = InkOf(Read(c.body));
    EXPECT_NEAR(b.l, c.l, 1e-3);
    EXPECT_NEAR(b.t, c.t, 1e-3);
    EXPECT_NEAR(b.r, c.r, 1e-3);
    EXPECT_NEAR(b.b, c.b, 1e-3);
  }
}

TEST(Svg, EllipseRadiusNotGivenTakesTheOther) {
  struct Case {
    const char* radii;
    double l, t, r, b;  // bounds, 0 x 0 when nothing is drawn
  } cases[] = {
      {"rx=\"20\" ry=\"10\"", 30, 40, 70, 60}, {"ry=\"10\"", 40, 40, 60, 60},
      {"rx=\"20\"", 30, 30, 70, 70},           {"rx=\"auto\" ry=\"10\"", 40, 40, 60, 60},
      {"rx=\"-5\" ry=\"10\"", 40, 40, 60, 60}, {"rx=\"20%\"", 30, 30, 70, 70},
      {"rx=\"0\" ry=\"10\"", 0, 0, 0, 0},       {"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radii);
    auto shapes = Shapes(Read(std::string("<ellipse cx=\"50\" cy=\"50\" ") + c.radii + "/>"));
    if (c.r == 0) {
      EXPECT_TRUE(shapes.empty());
      continue;
    }
    ASSERT_EQ(shapes.size(), 1u);
    Box b = Bounds(shapes[0]);
    EXPECT_NEAR(b.l, c.l, 1e-3);
    EXPECT_NEAR(b.t, c.t, 1e-3);
    EXPECT_NEAR(b.r, c.r, 1e-3);
    EXPECT_NEAR(b.b, c.b, 1e-3);
  }
}

TEST(Svg, StrokeMiterLimitIsANumberAndDashOffsetMayBeAPercentage) {
  // The viewport is 100 x 100: a percentage of a length that is neither
  // across nor down is of its diagonal over the square root of two, 100.
  struct Case {
    const char* attrs;
    double miterLimit, dashOffset;  // mm, a user unit each
  } cases[] = {
      {"stroke-miterlimit=\"5\"", 5, 0},
      {"stroke-miterlimit=\"5mm\"", 4, 0},
      {"stroke-miterlimit=\"50%\"", 4, 0},
      {"stroke-miterlimit=\"0.5\"", 4, 0},
      {"stroke-dasharray=\"1 1\" stroke-dashoffset=\"20%\"", 4, 20},
      {"stroke-dasharray=\"1 1\" stroke-dashoffset=\"2\"", 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    auto s = Shapes(Read(std::string("<path d=\"M0 0L10 0\" stroke=\"black\" stroke-width=\"2\" ") + c.attrs + "/>"));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0].strokeStyle.miterLimit, c.miterLimit, 1e-9);
    EXPECT_NEAR(s[0].dashOffset, c.dashOffset, 1e-9);
  }
}

TEST(Svg, UseInsideWhatItRefersToDrawsNothing) {
  struct Case {
    const char* body;
    size_t shapes;
  } cases[] = {
      {"<g id=\"g\"><use x=\"5\" href=\"#g\"/><rect width=\"1\" height=\"1\"/></g>", 1},
      {"<g id=\"g\"><g><use x=\"5\" href=\"#g\"/><use x=\"9\" href=\"#g\"/></g><rect width=\"1\" height=\"1\"/></g>", 1},
      {"<g id=\"g\"><rect width=\"1\" height=\"1\"/></g><use x=\"5\" href=\"#g\"/>", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Drawing d = Read(c.body);
    EXPECT_EQ(Shapes(d).size(), c.shapes);
  }
}

TEST(Svg, ContextPaintIsTheUsesOrTheMarkedShapes) {
  const std::string marker =
      "<marker id=\"m\" markerUnits=\"userSpaceOnUse\"><rect width=\"2\" height=\"2\" fill=\"context-stroke\" "
      "stroke=\"context-fill\"/></marker>";
  struct Case {
    std::string body;
    std::vector<std::pair<bool, win16::COLORREF>> fills, strokes;  // per shape: painted, and in what
  } cases[] = {
      {"<defs><rect id=\"r\" width=\"5\" height=\"5\" fill=\"context-fill\" stroke=\"context-stroke\"/></defs>"
       "<use href=\"#r\" fill=\"lime\" stroke=\"blue\"/>",
       {{true, RGB(0, 255, 0)}}, {{true, RGB(0, 0, 255)}}},
      {"<rect width=\"5\" height=\"5\" fill=\"context-fill\" stroke=\"context-stroke\"/>", {}, {}},
      {marker + "<path d=\"M0 0L10 0\" fill=\"red\" stroke=\"blue\" marker-end=\"url(#m)\"/>",
       {{true, RGB(255, 0, 0)}, {true, RGB(0, 0, 255)}}, {{true, RGB(0, 0, 255)}, {true, RGB(255, 0, 0)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto shapes = Shapes(Read(c.body));
    ASSERT_EQ(shapes.size(), c.fills.size());
    for (size_t i = 0; i < shapes.size(); ++i) {
      EXPECT_EQ(shapes[i].fill, c.fills[i].first);
      if (shapes[i].fill) EXPECT_EQ(shapes[i].fillColor, c.fills[i].second);
      EXPECT_EQ(shapes[i].stroke, c.strokes[i].first);
      if (shapes[i].stroke) EXPECT_EQ(shapes[i].strokeColor, c.strokes[i].second);
    }
  }
}

TEST(Svg, OpacityIsANumberOrAPercentage) {
  struct Case {
    const char* opacity;
    win16::COLORREF fill;  // black seen through it, on white
  } cases[] = {{"0.5", RGB(128, 128, 128)}, {"50%", RGB(128, 128, 128)}, {"0.5mm", RGB(0, 0, 0)},
               {"half", RGB(0, 0, 0)},      {"2", RGB(0, 0, 0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opacity);
    auto shapes = Shapes(Read(std::string("<rect width=\"5\" height=\"5\" fill-opacity=\"") + c.opacity + "\"/>"));
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].fillColor, c.fill);
  }
}

// Only rx is given, and ry takes the same value. The outline starts on the top side just past the
// first corner, at (2, 0).
TEST(Svg, RoundedRectKeepsItsCornersOff) {
  auto s = Shapes(Read("<rect width=\"10\" height=\"10\" rx=\"2\"/>"));
  ASSERT_EQ(s.size(), 1u);
  EXPECT_DOUBLE_EQ(s[0].path.subpaths[0].start.x, 2);
  EXPECT_DOUBLE_EQ(s[0].path.subpaths[0].start.y, 0);
  // Four quarter arcs among the straight sides.
  int cubics = 0;
  for (const Segment& g : s[0].path.subpaths[0].segments) cubics += g.cubic;
  EXPECT_EQ(cubics, 4);
  Box b = Bounds(s[0]);
  // The arcs must end on the sides: the right edge is still at 10, neither cut short nor bulging.
  EXPECT_NEAR(b.r, 10, 1e-6);
}

// The group's values are inherited by the shapes inside it. Where one element has both an
// attribute and a style declaration for a property, the declaration wins, so the second rectangle
// is yellow and not green.
TEST(Svg, StyleInheritanceAndPaint) {
  Drawing d = Read(
      "<g style=\"fill:red;stroke:blue\" stroke-width=\"0.5\">"
      "<rect id=\"a\" width=\"1\" height=\"1\"/>"
      "<rect id=\"b\" width=\"1\" height=\"1\" fill=\"green\" style=\"fill:yellow\"/>"
      "<rect id=\"c\" width=\"1\" height=\"1\" fill=\"none\" stroke-dasharray=\"2,1\" stroke-linecap=\"round\"/>"
      "<g opacity=\"0.5\"><rect id=\"d\" width=\"1\" height=\"1\" stroke=\"none\"/></g>"
      "<rect id=\"e\" width=\"1\" height=\"1\" fill=\"#0f0\" fill-opacity=\"0.5\" fill-rule=\"evenodd\"/>"
      "<rect id=\"f\" width=\"1\" height=\"1\" fill=\"rgb(100%, 50%, 0%)\"/>"
      "</g>");
  auto s = Shapes(d);
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0].fillColor, RGB(255, 0, 0));
  EXPECT_TRUE(s[0].stroke);
  EXPECT_EQ(s[0].strokeColor, RGB(0, 0, 255));
  EXPECT_NEAR(s[0].strokeWidth, 0.5, 1e-9);  // user units are mm here
  EXPECT_EQ(s[1].fillColor, RGB(255, 255, 0));
  // A declaration beats an attribute only on the same element. This fill="none" is the element's
  // own value, so it replaces the red inherited from the group's style; stroke="none" on the
  // fourth rectangle does the same to the blue.
  EXPECT_FALSE(s[2].fill);
  ASSERT_EQ(s[2].dashes.size(), 2u);
  EXPECT_NEAR(s[2].dashes[0], 2, 1e-9);
  EXPECT_EQ(s[2].strokeStyle.cap, win16::LineCap::Round);
  EXPECT_FALSE(s[3].stroke);
  // Opacity is mixed into the colour against white: 0.5 * 0 + 0.5 * 255 is 127.5, which rounds to
  // 128. The group's opacity and fill-opacity on the shape itself come out alike.
  EXPECT_EQ(s[3].fillColor, RGB(255, 128, 128));  // half red on white
  EXPECT_EQ(s[4].fillColor, RGB(128, 255, 128));
  EXPECT_EQ(s[4].fillRule, win16::FillRule::Alternate);
  // Nothing sets a rule on this one, so it has SVG's initial value, nonzero.
  EXPECT_EQ(s[0].fillRule, win16::FillRule::Winding);
  EXPECT_EQ(s[5].fillColor, RGB(255, 128, 0));
}

TEST(Svg, StyleDeclarationsOverrideAttributesOfAnyName) {
  // Attributes and declarations of short and long property names, the
  // declarations in any case and spacing; what style= leaves out the
  // attributes give.
  auto s = Shapes(Read(
      "<rect width=\"1\" height=\"1\" fill=\"none\" stroke=\"red\" stroke-width=\"2\" stroke-linejoin=\"bevel\" "
      "stroke-linecap=\"square\" stroke-miterlimit=\"3\" stroke-dasharray=\"4 1\" stroke-dashoffset=\"1\" "
      "style=\"STROKE-LINEJOIN: round; stroke-miterlimit:7;stroke-dasharray : 1,2,3 ;Stroke-Dashoffset:0.5\"/>"
      "<rect width=\"1\" height=\"1\" fill=\"blue\" fill-rule=\"evenodd\" style=\"fill-rule:nonzero\"/>"));
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].strokeColor, RGB(255, 0, 0));
  EXPECT_NEAR(s[0].strokeWidth, 2, 1e-9);
  EXPECT_EQ(s[0].strokeStyle.join, win16::LineJoin::Round);
  // Given by the attribute alone; the style attribute does not mention it and so must not reset
  // it.
  EXPECT_EQ(s[0].strokeStyle.cap, win16::LineCap::Square);
  EXPECT_NEAR(s[0].strokeStyle.miterLimit, 7, 1e-9);
  // Three entries show that the declaration replaced the attribute's two. SVG repeats an odd list
  // to make it even, but the shape holds the numbers just as written.
  ASSERT_EQ(s[0].dashes.size(), 3u);
  EXPECT_NEAR(s[0].dashes[2], 3, 1e-9);
  EXPECT_NEAR(s[0].dashOffset, 0.5, 1e-9);
  EXPECT_FALSE(s[0].fill);
  EXPECT_EQ(s[1].fillColor, RGB(0, 0, 255));
  EXPECT_EQ(s[1].fillRule, win16::FillRule::Winding);
}

// One hard case is 9007199254740993, which is 2^53 + 1 and lies halfway between two doubles: it
// must round to the even one, 9007199254740992. Gathering digits in a double and scaling by powers
// of ten can miss the nearest value by one place in such cases.
TEST(Svg, NumbersAreReadToTheNearestDouble) {
  // Short decimals, long ones, exponents, signs and zeros, each exactly the
  // double strtod makes of it (the drawing's user unit is 1 mm, so the
  // numbers reach the path as they are).
  for (const char* text : {"0.1", "-0.000001", "123456.789012345", "0.30000000000000004", "9007199254740993",
                           "3.14159265358979323846", "-0", "+.5", "5.", "1e-7", "2.5E3", "-7.25e+2",
                           "000000000000000000012.5", "0.0000000000000000000001234", "0.1234567890123456789",
                           "999999999999999", "0.000000000000000000001", "58.3", "353.34", "0.009", "0.07175",
                           "99.0192430"}) {
    auto s = Shapes(Read(std::string("<path d=\"M") + text + " 0 L 1 1\" fill=\"black\"/>"));
    ASSERT_EQ(s.size(), 1u) << text;
    double x = s[0].path.subpaths.at(0).start.x, want = std::strtod(text, nullptr);
    // Compared exactly, since an error in the last place is what the test is after. Negative zero
    // equals zero here, so the sign of "-0" is not checked.
    EXPECT_EQ(x, want) << text;
  }
}

TEST(Svg, SwitchDrawsItsFirstDrawableChild) {
  auto s = Shapes(Read("<switch><foreignObject width=\"5\" height=\"5\"/>"
                       "<rect id=\"first\" width=\"1\" height=\"1\"/><rect id=\"second\" width=\"1\" height=\"1\"/>"
                       "</switch>"));
  ASSERT_EQ(s.size(), 1u);
  // Both rectangles are the same size, so only the id in the element's text tells which one was
  // drawn.
  EXPECT_EQ(s[0].element, "<rect id=\"first\">");
}

// display="none" removes an element with everything in it, while visibility is merely inherited,
// so a child can turn itself visible again inside a hidden group. A shape with neither fill nor
// stroke gives no item at all.
TEST(Svg, HiddenElementsAreNotDrawn) {
  Drawing d = Read(
      "<g display=\"none\"><rect width=\"1\" height=\"1\"/></g>"
      "<g visibility=\"hidden\"><rect width=\"1\" height=\"1\"/>"
      "<rect id=\"shown\" width=\"1\" height=\"1\" visibility=\"visible\"/></g>"
      "<rect width=\"1\" height=\"1\" style=\"display:none\"/>"
      "<rect width=\"1\" height=\"1\" fill=\"none\"/>");
  auto s = Shapes(d);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].element, "<rect id=\"shown\">");
}

TEST(Svg, EmbeddedPictureDataInEitherBase64Alphabet) {
  // The same picture with line breaks and spaces in its data, and in the
  // URL-safe alphabet: red then blue either way.
  std::string wrapped, urlSafe = kPng;
  // Copied from kPng and not from urlSafe, whose characters are being replaced in the same pass.
  for (size_t i = 0; i < urlSafe.size(); ++i) {
    wrapped += kPng[i];
    // Base64 goes in groups of four, and 19 is not a multiple of four, so the breaks also fall
    // inside groups. They alternate: a space after index 18, a line break with two spaces after
    // index 37.
    if (i % 19 == 18) wrapped += i % 2 ? "\n  " : " ";
    if (urlSafe[i] == '+') urlSafe[i] = '-';
    if (urlSafe[i] == '/') urlSafe[i] = '_';
  }
  ASSERT_NE(urlSafe, std::string(kPng));  // the sample has characters that differ
  for (const std::string& data : {wrapped, urlSafe}) {
    Drawing d = Read("<image width=\"20\" height=\"10\" xlink:href=\"data:image/png;base64," + data + "\"/>");
    ASSERT_EQ(d.items.size(), 1u);
    auto* im = std::get_if<ImagePlacement>(&d.items[0]);
    ASSERT_NE(im, nullptr);
    ASSERT_TRUE(im->picture);
    ASSERT_EQ(im->picture->width, 2);
    ASSERT_EQ(im->picture->height, 1);
    EXPECT_EQ(std::vector<uint8_t>(im->picture->rgb.begin(), im->picture->rgb.end()),
              (std::vector<uint8_t>{255, 0, 0, 0, 0, 255}));
  }
  std::string bad = kPng;
  // An asterisk belongs to neither alphabet, so it must be refused and not skipped as the white
  // space is.
  bad[10] = '*';
  std::string why = ReadError(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10mm\" "
      "height=\"10mm\"><image id=\"p\" width=\"5\" height=\"5\" xlink:href=\"data:image/png;base64," +
      bad + "\"/></svg>");
  EXPECT_NE(why.find("not valid base64"), std::string::npos) << why;
}

TEST(Svg, PictureFilesInTheDrawingsFolderOrAboveWhenAllowed) {
  // top/pic.png, top/in/pic.png and the drawing in top/in/draw/; a link
  // there to a device.
  namespace fs = std::filesystem;
  fs::path top = fs::temp_directory_path() / ("lumeric-svg-pictures-" + std::to_string(::getpid()));
  fs::create_directories(top / "in" / "draw");
  std::string png = [&] {
    std::string out;
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t acc = 0;
    int bits = 0;
    for (const char* p = kPng; *p && *p != '='; ++p) {
      acc = acc << 6 | static_cast<uint32_t>(std::strchr(k, *p) - k);
      if ((bits += 6) >= 8) out += static_cast<char>(acc >> (bits -= 8) & 0xFF);
    }
    return out;
  }();
  for (fs::path p : {top / "pic.png", top / "in" / "pic.png", top / "in" / "draw" / "pic.png"})
    std::ofstream(p, std::ios::binary) << png;
  fs::create_symlink("/dev/zero", top / "in" / "draw" / "zero.png");
  struct Case {
    const char* href;
    bool allowAbove;
    const char* error;    // empty: read
    const char* warning;  // said when read
  } cases[] = {
      {"pic.png", false, "", ""},
      {"./sub/../pic.png", false, "", ""},
      {"../pic.png", false, "is not a file beside the drawing", ""},
      {"../pic.png", true, "", "is outside the drawing's folder"},
      {"../../pic.png", true, "", "is outside the drawing's folder"},
      {"sub/../../pic.png", true, "", "is outside the drawing's folder"},
      {"%2e%2e/pic.png", false, "is not a file beside the drawing", ""},
      {"/etc/passwd", true, "is not a file beside the drawing", ""},
      {"file:///etc/passwd", true, "is not a file beside the drawing", ""},
      {"http://example.com/a.png", true, "is not a file beside the drawing", ""},
      {"zero.png", true, "zero.png: not a regular file", ""},
      {"../draw", true, "cannot read the file: Is a directory", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.href) + (c.allowAbove ? " (above allowed)" : ""));
    SvgOptions o;
    o.picturesAboveDrawing = c.allowAbove;
    std::string text = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><image href=\"") +
                       c.href + "\" width=\"2\" height=\"1\"/></svg>";
    auto r = ReadSvg(text, (top / "in" / "draw").string(), o);
    if (*c.error) {
      auto* e = std::get_if<ImportError>(&r);
      ASSERT_NE(e, nullptr);
      EXPECT_NE(e->message.find(c.error), std::string::npos) << e->message;
      continue;
    }
    auto* d = std::get_if<Drawing>(&r);
    ASSERT_NE(d, nullptr) << std::get<ImportError>(r).message;
    ASSERT_EQ(d->items.size(), 1u);
    EXPECT_EQ(std::get<ImagePlacement>(d->items[0]).picture->width, 2);
    ASSERT_EQ(d->warnings.size(), *c.warning ? 1u : 0u);
    if (*c.warning) EXPECT_NE(d->warnings[0].find(c.warning), std::string::npos) << d->warnings[0];
  }
  fs::remove_all(top);
}

TEST(Svg, PicturesPlacedInTheirBox) {
  Drawing d = Read(std::string("<image x=\"0\" y=\"0\" width=\"20\" height=\"20\" xlink:href=\"data:image/png;base64,") +
                   kPng + "\"/>");
  ASSERT_EQ(d.items.size(), 1u);
  auto* im = std::get_if<ImagePlacement>(&d.items[0]);
  ASSERT_NE(im, nullptr);
  // 2:1 picture in a square box, centred: 20 x 10 at y 5.
  EXPECT_NEAR(im->y, 5, 1e-9);
  EXPECT_NEAR(im->height, 10, 1e-9);
  ASSERT_EQ(im->picture->width, 2);
  EXPECT_EQ(im->picture->rgb[0], 255);
  EXPECT_EQ(im->picture->rgb[5], 255);
  EXPECT_NEAR(im->picture->dpiX, 100, 0.01);
}

TEST(Svg, PictureSizeNotGivenFollowsItsProportions) {
  // The picture is 2 x 1 pixels; a user unit is a mm here.
  struct Case {
    const char* size;
    double w, h;
  } cases[] = {{"width=\"20\"", 20, 10},
               {"height=\"10\"", 20, 10},
               {"width=\"20\" height=\"auto\"", 20, 10},
               {"width=\"auto\" height=\"auto\"", 2, 1},
               {"", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Drawing d = Read(std::string("<image ") + c.size + " xlink:href=\"data:image/png;base64," + kPng + "\"/>");
    ASSERT_EQ(d.items.size(), 1u);
    auto& im = std::get<ImagePlacement>(d.items[0]);
    EXPECT_NEAR(im.x, 0, 1e-9);
    EXPECT_NEAR(im.y, 0, 1e-9);
    EXPECT_NEAR(im.width, c.w, 1e-9);
    EXPECT_NEAR(im.height, c.h, 1e-9);
  }
  // A zero size disables the picture: a missing file is not even looked for.
  for (const char* size : {"width=\"0\"", "height=\"0\" width=\"5\"", "width=\"-1\" height=\"auto\""})
    EXPECT_TRUE(Read(std::string("<image ") + size + " href=\"missing.png\"/>").items.empty()) << size;
}

// Text is set as its glyphs' outlines: shapes in the text's colour, in the
// faces fontconfig gives for the family list, placed as the anchor says.
TEST(SvgText, GlyphOutlinesPlacedByTheAnchor) {
  struct Case {
    const char* anchor;
    double inkCentre;  // where the ink's middle falls, mm
  } cases[] = {{"start", 50 + 7.22}, {"middle", 50}, {"end", 50 - 7.22}};
  for (const Case& c : cases) {
    Drawing d = Read(std::string("<text x=\"50\" y=\"50\" font-size=\"10\" font-family=\"Liberation Sans\" "
                                 "fill=\"#808080\" text-anchor=\"") + c.anchor + "\">HH</text>");
    std::vector<Shape> shapes = Shapes(d);
    ASSERT_EQ(shapes.size(), 1u) << c.anchor;
    EXPECT_TRUE(shapes[0].fill);
    EXPECT_FALSE(shapes[0].stroke);
    // A tint like any shape's, to be halftoned as a rectangle of it is.
    EXPECT_EQ(shapes[0].fillColor, RGB(128, 128, 128));
    Box b = InkOf(d);
    // Liberation Sans's H: 1479 of 2048 units wide, its cap 1409 high, its
    // side bearings even (so the ink's middle is the advance's).
    EXPECT_NEAR(b.r - b.l, 2 * 7.22 - 1.6, 0.3) << c.anchor;
    EXPECT_NEAR((b.l + b.r) / 2, c.inkCentre, 0.3) << c.anchor;
    EXPECT_NEAR(b.b, 50, 0.01) << c.anchor;        // on the baseline
    EXPECT_NEAR(b.t, 50 - 6.88, 0.01) << c.anchor;  // the cap height above it
    EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
  }
}

TEST(SvgText, FamiliesWeightsAndSubstitutions) {
  auto width = [](const std::string& attrs, std::vector<std::string>* warnings = nullptr) {
    Drawing d = Read("<text x=\"10\" y=\"50\" font-size=\"10\" " + attrs + ">iiii</text>");
    if (warnings) *warnings = d.warnings;
    Box b = InkOf(d);
    return b.r - b.l;
  };
  std::vector<std::string> w;
  double serif = width("font-family=\"'Liberation Serif', serif\"", &w);
  EXPECT_TRUE(w.empty());
  double mono = width("font-family=\"NoSuchFace, monospace\"", &w);
  EXPECT_TRUE(w.empty()) << w.front();  // a generic family is no substitution
  // Monospaced i are as wide as any letter; a serif face's are narrow.
  EXPECT_GT(mono, serif * 1.5);
  EXPECT_NEAR(width("font-family=\"Liberation Mono\""), mono, 0.6);
  EXPECT_GT(width("font-family=\"Liberation Sans\" font-weight=\"bold\""),
            width("font-family=\"Liberation Sans\"") + 0.3);
  // None of the list installed: the browsers' default, a serif face.
  EXPECT_EQ(width("font-family=\"NoSuchFace\"", &w), width("font-family=\"serif\""));
  ASSERT_EQ(w.size(), 1u);
  EXPECT_NE(w[0].find("font \"NoSuchFace\" is not installed"), std::string::npos) << w[0];
}

// A variable face (Inter, weight axis 100 to 900) set at the coordinates
// the properties ask for: font-weight by itself, font-variation-settings
// over it, on outlines and advances alike.
TEST(SvgText, VariableFacesTakeTheirAxesFromTheStyle) {
  auto width = [](const std::string& attrs) {
    Box b = InkOf(Read("<text x=\"10\" y=\"50\" font-size=\"10\" font-family=\"Inter\" " + attrs + ">nnnn</text>"));
    return b.r - b.l;
  };
  const double plain = width(""), black = width("style=\"font-variation-settings:'wght' 900\"");
  ASSERT_GT(plain, 0);
  EXPECT_GT(black, plain + 1);
  struct Case {
    std::string attrs;
    double as;  // the width it is to have
  } cases[] = {
      {"font-weight=\"900\"", black},
      {"style=\"font-variation-settings:'wght' 2000\"", black},  // held to the axis
      {"font-weight=\"900\" style=\"font-variation-settings:'wght' 400\"", plain},  // the setting wins
      {"style=\"font-variation-settings:'wght' 900 x\"", plain},  // malformed: none
      {"style=\"font-variation-settings:'XXXX' 5\"", plain},      // no such axis
  };
  for (const Case& c : cases) EXPECT_NEAR(width(c.attrs), c.as, 0.05) << c.attrs;
}

// Vertical text: the line runs down the page from y, its glyphs on their
// side (tops to the right) and centred on x; upright glyphs stack.
TEST(SvgText, VerticalLinesRunDownThePage) {
  const std::string font = "font-family=\"Liberation Sans\" font-size=\"10\" ";
  const Box flat = InkOf(Read("<text " + font + "x=\"50\" y=\"20\">HHHH</text>"));
  const Box one = InkOf(Read("<text " + font + "x=\"50\" y=\"20\">H</text>"));
  const double len = flat.r - flat.l, cap = flat.b - flat.t;
  struct Case {
    std::string svg;
    double width, height;  // of the ink
    double centreX;        // of the ink
  } cases[] = {
      {"<text " + font + "x=\"50\" y=\"20\" writing-mode=\"tb\">HHHH</text>", cap, len, 50},
      {"<text " + font + "x=\"50\" y=\"20\" writing-mode=\"vertical-rl\">HHHH</text>", cap, len, 50},
      {"<g writing-mode=\"tb\"><text " + font + "x=\"50\" y=\"20\">HHHH</text></g>", cap, len, 50},
      {"<text " + font + "x=\"40\" y=\"20\" writing-mode=\"tb\" dx=\"10\">HHHH</text>", cap, len, 50},
      // On a tspan alone it changes nothing.
      {"<text " + font + "x=\"50\" y=\"20\"><tspan writing-mode=\"tb\">HHHH</tspan></text>", len, cap,
       (flat.l + flat.r) / 2},
      {"<text " + font + "x=\"50\" y=\"20\" writing-mode=\"lr-tb\">HHHH</text>", len, cap, (flat.l + flat.r) / 2},
      // Upright, one above another: as wide as one H.
      {"<text " + font + "x=\"50\" y=\"20\" writing-mode=\"tb\" glyph-orientation-vertical=\"0\">HH</text>",
       one.r - one.l, -1, 50},
  };
  for (const Case& c : cases) {
    Box b = InkOf(Read(c.svg));
    EXPECT_NEAR(b.r - b.l, c.width, 0.1) << c.svg;
    if (c.height > 0) EXPECT_NEAR(b.b - b.t, c.height, 0.1) << c.svg;
    else EXPECT_GT(b.b - b.t, 2 * cap) << c.svg;
    // Centred on the line as the middle of the face's ascent and descent
    // is: the caps' middle lies near it, not on it.
    EXPECT_NEAR((b.l + b.r) / 2, c.centreX, 1.5) << c.svg;
    if (c.height > 0 && c.width == cap) {
      EXPECT_NEAR(b.t, 20, 1.0) << c.svg;
      // The baseline (the caps' flat side) left of the line by the middle of
      // Liberation Sans's ascent (1854) and descent (434) of 2048 units.
      EXPECT_NEAR(b.l, 50 - 10 * (1854 - 434) / 2.0 / 2048, 0.02) << c.svg;
    }
  }
}

// The length a line is fitted to: textLength on the text or on a tspan,
// by spacing or by stretching the glyphs too; spacing after the last letter
// is no part of an anchored line.
TEST(SvgText, LengthsAndAnchorsOfSpacedLines) {
  const std::string font = "font-family=\"Liberation Sans\" font-size=\"10\" ";
  const Box one = InkOf(Read("<text " + font + "x=\"10\" y=\"50\">H</text>"));
  const double h = one.r - one.l;  // an H's ink
  struct Case {
    std::string svg;
    double l, r;  // the ink's extent, mm
  } cases[] = {
      {"<text " + font + "x=\"10\" y=\"50\" textLength=\"60\">HH</text>", one.l, one.l + 60 - (7.22 - h)},
      {"<text " + font + "x=\"10\" y=\"50\"><tspan textLength=\"60\">HH</tspan></text>", one.l,
       one.l + 60 - (7.22 - h)},
      // What follows a fitted tspan starts where the tspan's length ends.
      {"<text " + font + "x=\"10\" y=\"50\"><tspan textLength=\"60\">HH</tspan>H</text>", one.l,
       one.l + 60 + h},
      // Stretched glyphs: the H's side bearings grow with them.
      {"<text " + font + "x=\"10\" y=\"50\" textLength=\"28.88\" lengthAdjust=\"spacingAndGlyphs\">HH</text>",
       10 + 2 * (one.l - 10), 10 + 28.88 - 2 * (one.l - 10)},
      {"<text " + font + "x=\"60\" y=\"50\" text-anchor=\"end\" letter-spacing=\"5\">H</text>", 60 - 7.22 + (one.l - 10),
       60 - (one.l - 10)},
      // A length of 0: the spacing takes the glyphs' whole advance back.
      {"<text " + font + "x=\"10\" y=\"50\" textLength=\"0\">HH</text>", one.l - 7.22, one.r},
      // A percentage of spacing is of the viewport's width (100).
      {"<text " + font + "x=\"10\" y=\"50\" letter-spacing=\"5%\">HH</text>", one.l, one.l + 7.22 + 5 + h},
  };
  for (const Case& c : cases) {
    Box b = InkOf(Read(c.svg));
    EXPECT_NEAR(b.l, c.l, 0.05) << c.svg;
    EXPECT_NEAR(b.r, c.r, 0.05) << c.svg;
  }
}

// sub and super move by the face's own subscript and superscript offsets
// (Liberation Sans: 283 and 977 of 2048 units), each level by its own size.
TEST(SvgText, BaselineShiftsByTheFacesOffsets) {
  auto bottom = [](const std::string& inner) {
    Drawing d = Read("<text font-family=\"Liberation Sans\" font-size=\"10\" x=\"10\" y=\"50\">H" + inner + "</text>");
    std::vector<Shape> s = Shapes(d);
    return s.empty() ? 0.0 : Bounds(s.back()).b;
  };
  const double middle = 10 * 1082 / 2.0 / 2048;  // half the x-height
  struct Case {
    std::string inner;
    double bottom;  // of the last span's ink, mm
  } cases[] = {
      {"<tspan baseline-shift=\"sub\">H</tspan>", 50 + 10 * 283.0 / 2048},
      {"<tspan baseline-shift=\"super\">H</tspan>", 50 - 10 * 977.0 / 2048},
      {"<tspan baseline-shift=\"super\">H<tspan font-size=\"5\" baseline-shift=\"super\">H</tspan></tspan>",
       50 - 10 * 977.0 / 2048 - 5 * 977.0 / 2048},
      {"<tspan baseline-shift=\"3\">H</tspan>", 47},
      {"<tspan dominant-baseline=\"middle\"><tspan dominant-baseline=\"no-change\">H</tspan></tspan>", 50 + middle},
  };
  for (const Case& c : cases) EXPECT_NEAR(bottom(c.inner), c.bottom, 0.02) << c.inner;
}

// Rotation lists and referenced text: a list with a unit is no list, a
// list's last value stops at its element's end, and tref takes only the
// text of text elements, with its own xml:space.
TEST(SvgText, RotationListsAndReferencedText) {
  const std::string font = "font-family=\"Liberation Sans\" font-size=\"10\" ";
  auto ink = [&](const std::string& body) { return InkOf(Read(body)); };
  const Box flat = ink("<text " + font + "x=\"10\" y=\"50\">HHH</text>");
  const Box tall = ink("<text " + font + "x=\"10\" y=\"50\" rotate=\"90\">HHH</text>");
  ASSERT_GT(tall.b, flat.b + 3);  // turned about the baseline, they reach below it
  struct Case {
    std::string svg;
    Box as;
  } cases[] = {
      {"<text " + font + "x=\"10\" y=\"50\" rotate=\"5mm\">HHH</text>", flat},
      {"<text " + font + "x=\"10\" y=\"50\" rotate=\"90 x\">HHH</text>", flat},
      // The last H is the text's, after the tspan: upright.
      {"<text " + font + "x=\"10\" y=\"50\"><tspan rotate=\"90\">H</tspan>HH</text>",
       ink("<text " + font + "x=\"10\" y=\"50\" rotate=\"90 0\">HHH</text>")},
      {"<defs><text id=\"t\">H   H</text></defs><text " + font +
           "x=\"10\" y=\"50\"><tref xlink:href=\"#t\" xml:space=\"preserve\"/></text>",
       ink("<text " + font + "x=\"10\" y=\"50\" xml:space=\"preserve\">H   H</text>")},
  };
  for (const Case& c : cases) {
    Box b = ink(c.svg);
    EXPECT_NEAR(b.l, c.as.l, 1e-6) << c.svg;
    EXPECT_NEAR(b.r, c.as.r, 1e-6) << c.svg;
    EXPECT_NEAR(b.b, c.as.b, 1e-6) << c.svg;
  }
  Drawing none = Read("<notText id=\"t\">HHH</notText><text " + font + "x=\"10\" y=\"50\"><tref xlink:href=\"#t\"/></text>");
  EXPECT_TRUE(Shapes(none).empty());
}

// Weights as CSS matches them among a family's faces (DejaVu Sans: 200,
// 400, 700): a light weight takes the nearest lighter face, where fontconfig
// would take the nearest; an invalid weight is no weight.
TEST(SvgText, WeightsMatchedAsCssMatchesThem) {
  auto width = [](const std::string& weight) {
    Box b = InkOf(Read("<text x=\"10\" y=\"50\" font-size=\"10\" font-family=\"DejaVu Sans\" font-weight=\"" + weight +
                       "\">llll</text>"));
    return b.r - b.l;
  };
  const double light = width("200"), book = width("400"), bold = width("700");
  ASSERT_LT(light, book - 0.2);
  ASSERT_LT(book, bold - 0.2);
  struct Case {
    const char* weight;
    double as;
  } cases[] = {{"390", light}, {"100", light}, {"450", book}, {"500", book},
               {"550", bold},  {"1500", book}, {"0", book},  {"lighter", light}};
  for (const Case& c : cases) EXPECT_NEAR(width(c.weight), c.as, 1e-6) << c.weight;
}

TEST(SvgText, PositionsSpacingRotationAndPaths) {
  auto ink = [](const std::string& text) { return InkOf(Read(text)); };
  const std::string font = "font-family=\"Liberation Sans\" font-size=\"10\"";
  // A position list places each character.
  Drawing listed = Read("<text " + font + " x=\"10 40\" y=\"50\">IL</text>");
  std::vector<Shape> s = Shapes(listed);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_NEAR(Bounds(s[1]).l, 40 + 0.95, 0.3);
  // Letter spacing opens every gap between characters.
  Box plain = ink("<text " + font + " x=\"10\" y=\"50\">HHH</text>");
  Box spaced = ink("<text " + font + " x=\"10\" y=\"50\" letter-spacing=\"5\">HHH</text>");
  EXPECT_NEAR((spaced.r - spaced.l) - (plain.r - plain.l), 10, 0.01);
  // Text turns with its transform (it used to be set upright).
  Box turned = ink("<text " + font + " x=\"0\" y=\"0\" transform=\"translate(50 20) rotate(90)\">HHHH</text>");
  EXPECT_GT(turned.b - turned.t, 2.5 * (turned.r - turned.l));
  // And follows a path: down a vertical line here.
  Box along = ink("<path id=\"p\" d=\"M 50 10 V 90\"/><text " + font +
                  "><textPath xlink:href=\"#p\">HHHH</textPath></text>");
  EXPECT_GT(along.b - along.t, 2.5 * (along.r - along.l));
  EXPECT_NEAR(along.t, 10, 1);
}

TEST(SvgText, PropertiesReadAsCssReadsThem) {
  auto ink = [](const std::string& attrs) {
    Drawing d = Read("<text font-family=\"Liberation Sans\" x=\"10\" y=\"50\" " + attrs + ">HH</text>");
    return std::make_pair(Shapes(d).size(), InkOf(d));
  };
  const auto plain = ink("font-size=\"10\"");
  struct Case {
    const char* attrs;
    size_t shapes;       // the glyphs, and the lines under and through them
    double height;       // of the ink, mm; 0: as plain text's
  } cases[] = {
      {"font-size=\"10\" text-decoration=\"underline overline\"", 2, 0},  // both lines under the glyphs
      {"font-size=\"10\" text-decoration=\"underlineoverline\"", 1, 0},  // no such word: no lines
      {"font-size=\"10\" text-decoration=\"underline, overline\"", 1, 0},
      {"font-size=\"10\" baseline-shift=\"super\"", 1, 0},  // on the text itself it moves nothing
      {"font-size=\"large\"", 1, 18 * 0.688},             // 18 px, the cap height of its H
      {"font-size=\"0\"", 0, 0},
  };
  for (const Case& c : cases) {
    const auto [shapes, box] = ink(c.attrs);
    EXPECT_EQ(shapes, c.shapes) << c.attrs;
    if (c.shapes == 1 && c.height == 0) {
      EXPECT_NEAR(box.t, plain.second.t, 1e-9) << c.attrs;
      EXPECT_NEAR(box.b, plain.second.b, 1e-9) << c.attrs;
    }
    if (c.height > 0) EXPECT_NEAR(box.b - box.t, c.height, 0.01) << c.attrs;
  }
  // Relative moves keep the pair's kerning: "To" with a dx on its o is the
  // kerned pair moved, not the two letters set apart.
  const Box kerned = InkOf(Read("<text font-family=\"Liberation Sans\" font-size=\"10\" x=\"10\" y=\"50\">To</text>"));
  const Box moved = InkOf(Read("<text font-family=\"Liberation Sans\" font-size=\"10\" x=\"10\" y=\"50\" dx=\"0 3\">To</text>"));
  EXPECT_NEAR(moved.r - kerned.r, 3, 1e-9);
}

TEST(SvgText, DecorationsAreShapesOfTheText) {
  Drawing d = Read("<text font-family=\"Liberation Sans\" font-size=\"10\" x=\"10\" y=\"50\" "
                   "text-decoration=\"underline\" fill=\"red\">HHH</text>");
  std::vector<Shape> s = Shapes(d);
  ASSERT_EQ(s.size(), 2u);  // the line, then the glyphs over it
  Box line = Bounds(s[0]), glyphs = Bounds(s[1]);
  EXPECT_EQ(s[0].fillColor, RGB(255, 0, 0));
  EXPECT_GT((line.t + line.b) / 2, 50);  // centred below the baseline
  EXPECT_LT(line.b - line.t, 1);
  EXPECT_LE(line.l, glyphs.l);
  EXPECT_GE(line.r, glyphs.r);
}

// A line under text that moves glyph by glyph (dy, rotate) follows each
// glyph rather than staying on the first one's baseline.
TEST(SvgText, DecorationsFollowTheGlyphs) {
  const std::string font = "font-family=\"Liberation Sans\" font-size=\"10\" x=\"10\" text-decoration=\"underline\" ";
  struct Case {
    std::string svg;
    double top, bottom;  // of the line's ink, mm
    double height;       // at least
  } cases[] = {
      {"<text " + font + "y=\"50\">HHHH</text>", 49.9, 51.5, 0},
      {"<text " + font + "dy=\"50 10 10 10\">HHHH</text>", 49.9, 81.5, 25},  // under each glyph, down to the last
      // Turned a quarter with each glyph: down the glyph's advance.
      {"<text " + font + "y=\"50\" rotate=\"90\">HHHH</text>", 49.9, 57.5, 7},
  };
  for (const Case& c : cases) {
    std::vector<Shape> s = Shapes(Read(c.svg));
    ASSERT_EQ(s.size(), 2u) << c.svg;
    Box line = Bounds(s[0]);
    EXPECT_GE(line.t, c.top) << c.svg;
    EXPECT_LE(line.b, c.bottom) << c.svg;
    EXPECT_GT(line.b - line.t, c.height) << c.svg;
  }
}

// A picture seen through opacity is blended with white, as a colour is,
// whether it is read ahead (its dots started as it is placed) or in turn.
TEST(Svg, PictureOpacityBlendsWithWhite) {
  const std::string body = std::string("<g opacity=\"0.5\"><image id=\"p\" width=\"20\" height=\"10\" opacity=\"0.5\" "
                                       "href=\"data:image/png;base64,") + kPng + "\"/></g>"
                           "<image opacity=\"0\" width=\"1\" height=\"1\" href=\"gone.png\"/>";
  for (bool ahead : {false, true}) {
    SvgOptions o;
    int placed = 0;
    if (ahead) o.pictureRead = [&](ImagePlacement&, std::shared_ptr<const DecodedRows>) { ++placed; };
    auto r = ReadSvg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">" + body + "</svg>", ".", o);
    ASSERT_TRUE(std::holds_alternative<Drawing>(r)) << std::get<ImportError>(r).message;
    const Drawing& d = std::get<Drawing>(r);
    ASSERT_EQ(d.items.size(), 1u);  // the unseen one neither read nor drawn
    const auto& im = std::get<ImagePlacement>(d.items[0]);
    // Red then blue at a quarter: 255 * 0.25 + 255 * 0.75, 0 * 0.25 + 255 * 0.75.
    EXPECT_EQ(std::vector<uint8_t>(im.picture->rgb.begin(), im.picture->rgb.end()),
              (std::vector<uint8_t>{255, 191, 191, 191, 191, 255}));
    EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
    EXPECT_EQ(placed, ahead ? 1 : 0);
  }
}

TEST(Svg, UnsupportedFeaturesAreReportedOnceEach) {
  Drawing d = Read(
      "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#00f\"/></linearGradient></defs>"
      "<style>@media print { rect { fill: red } } @import url(x.css);</style>"
      "<rect width=\"1\" height=\"1\" fill=\"url(#g)\"/><rect width=\"1\" height=\"1\" fill=\"url(#g)\"/>"
      "<rect width=\"1\" height=\"1\" filter=\"url(#blur)\"/><foo/>");
  ASSERT_EQ(d.warnings.size(), 3u);
  auto has = [&](const std::string& s) {
    for (const auto& w : d.warnings)
      if (w.find(s) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("CSS at-rules (@media) are not supported"));
  EXPECT_TRUE(has("filter is not supported"));
  EXPECT_TRUE(has("unknown element <foo>"));
  // A gradient of one stop paints the shape in its colour.
  EXPECT_EQ(Shapes(d)[0].fillColor, RGB(0, 0, 255));
}

// A picture a drawing names must be a file: a pipe or a directory of that
// name is refused at once (reading a pipe would wait for a writer for ever).
TEST(Svg, PicturesThatAreNoFilesAreRefusedWithTheReason) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("lumeric-pictures-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "folder.png");
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  struct Case {
    const char* href;
    const char* expect;
  } cases[] = {{"pipe.png", "pipe.png: not a regular file"}, {"folder.png", "folder.png: cannot read the file: Is a directory"}};
  for (const Case& c : cases) {
    auto r = ReadSvg(std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><image href=\"") +
                         c.href + "\" width=\"1\" height=\"1\"/></svg>",
                     dir.string());
    ASSERT_TRUE(std::holds_alternative<ImportError>(r)) << c.href;
    EXPECT_NE(std::get<ImportError>(r).message.find(c.expect), std::string::npos) << std::get<ImportError>(r).message;
  }
  std::filesystem::remove_all(dir);
}

TEST(Svg, BlendModesAreDrawnNormallyWithAWarning) {
  struct Case {
    const char* style;
    bool warned;
  } cases[] = {{"mix-blend-mode: multiply", true}, {"mix-blend-mode:normal", false}, {"isolation: isolate", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Drawing d = Read(std::string("<rect width=\"10\" height=\"10\" fill=\"green\"/><rect x=\"5\" width=\"10\" height=\"10\" style=\"") +
                     c.style + "\"/>");
    EXPECT_EQ(Shapes(d).size(), 2u);
    ASSERT_EQ(d.warnings.size(), c.warned ? 1u : 0u);
    if (c.warned) EXPECT_NE(d.warnings[0].find("mix-blend-mode is not supported"), std::string::npos);
  }
}

TEST(Svg, BadDocumentsAreRefusedWithTheReason) {
  std::string bigPath = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><path d=\"M0 0";
  for (int i = 0; i < 1000000; ++i) bigPath += " L1 1";
  bigPath += "\"/></svg>";
  struct Case {
    std::string text, expect;
  } cases[] = {
      {"<svg xmlns=\"http://www.w3.org/2000/svg\">\n<rect>\n</svg>", "line 3: not well-formed XML"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect", "not well-formed XML"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1e30\" height=\"10\"/>", "is absurd"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 0 10\"/>", "no area"},
      {"<html/>", "not an SVG drawing"},
      {bigPath, "more than 250000 segments"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><image href=\"nothere.png\" "
       "width=\"1\" height=\"1\"/></svg>",
       "the picture ./nothere.png: cannot open the file: No such file or directory"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><image href=\"../etc/x.png\" "
       "width=\"1\" height=\"1\"/></svg>",
       "is not a file beside the drawing"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><image href=\"/etc/passwd\" "
       "width=\"1\" height=\"1\"/></svg>",
       "is not a file beside the drawing"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><image "
       "href=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAAB\" width=\"1\" height=\"1\"/></svg>",
       "the PNG data"},
  };
  std::string deep = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">";
  for (int i = 0; i < 100000; ++i) deep += "<g>";
  deep += "<rect width=\"1\" height=\"1\"/>";
  for (int i = 0; i < 100000; ++i) deep += "</g>";
  deep += "</svg>";
  std::vector<Case> more = {{deep, "nested more than 500 deep"}};
  for (const Case& c : more) {
    std::string e = ReadError(c.text);
    EXPECT_NE(e.find(c.expect), std::string::npos) << "got \"" << e << "\"";
  }
  for (const Case& c : cases) {
    std::string e = ReadError(c.text);
    EXPECT_NE(e.find(c.expect), std::string::npos) << "got \"" << e << "\" for " << c.text.substr(0, 120);
  }
}

// A JPEG of a pattern, stating 300 dpi.
std::string MakeJpeg(int w, int h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) rgb[static_cast<size_t>(y) * w * 3 + x] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
  return lumeric::test::EncodeJpeg(rgb, w, h, {false, 300});
}

TEST(Picture, JpegWholeAndTruncated) {
  std::string jpeg = MakeJpeg(64, 48);
  auto r = DecodePicture(jpeg);
  // The message after an ASSERT is built only when it fails, so std::get<ImportError> does not
  // throw when a picture was decoded.
  ASSERT_TRUE(std::holds_alternative<Picture>(r)) << std::get<ImportError>(r).message;
  EXPECT_EQ(std::get<Picture>(r).width, 64);
  EXPECT_EQ(std::get<Picture>(r).height, 48);
  EXPECT_DOUBLE_EQ(std::get<Picture>(r).dpiX, 300);
  // Half the file still has its header, so the size is known and the data runs out among the
  // pixels. With libjpeg's standard handlers that is only a warning and the rest is filled in,
  // whereas here it must be an error.
  auto t = DecodePicture(jpeg.substr(0, jpeg.size() / 2));
  ASSERT_TRUE(std::holds_alternative<ImportError>(t));
  EXPECT_NE(std::get<ImportError>(t).message.find("ends early"), std::string::npos) << std::get<ImportError>(t).message;
}

TEST(Picture, HugeDeclaredSizeIsRefusedBeforeDecoding) {
  // A PNG header claiming 10^9 x 1 pixels, and nothing behind it.
  std::string png("\x89PNG\r\n\x1a\n", 8);
  // PNG stores its integers with the high byte first.
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  // The explicit length is needed because the bytes contain zeros, at which a plain literal would
  // end. They state 8 bits a channel and RGB, so the claimed picture would take 3 GB.
  std::string ihdr = "IHDR" + be32(1000000000) + be32(1) + std::string("\x08\x02\x00\x00\x00", 5);
  // The length counts only the chunk's data, 4 + 4 + 5 = 13 bytes, and not the four letters of its
  // type.
  png += be32(13) + ihdr + be32(0);  // CRC wrong on purpose: either way it must be refused
  auto r = DecodePicture(png);
  ASSERT_TRUE(std::holds_alternative<ImportError>(r));
  // The opening bytes are those of a JPEG, so the data is taken for one and the message must say
  // so, though nothing usable follows.
  auto j = DecodePicture(std::string("\xFF\xD8\xFF\xE0garbage", 11));
  ASSERT_TRUE(std::holds_alternative<ImportError>(j));
  EXPECT_NE(std::get<ImportError>(j).message.find("JPEG"), std::string::npos);
}

}  // namespace
}  // namespace lumeric::import
