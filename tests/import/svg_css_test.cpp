// Style sheets in SVG drawings: which elements selectors match, and how the
// cascade ranks presentation attributes, sheets and style attributes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "import/svg.h"
#include "import/svg/css.h"

#include "ink_bounds.h"

namespace lumeric::import {
namespace {

using win16::RGB;

// Gives the root 100 by 100 px and no viewBox, so one user unit of the body is one CSS px, 25.4/96
// mm in the drawing. The result holds either a drawing or an error; callers check which before
// they take it apart.
std::variant<Drawing, ImportError> ReadBody(const std::string& body, const SvgOptions& o = {}) {
  return ReadSvg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">" + body + "</svg>", ".", o);
}

// Looks for the id in the element text kept with each shape. The quotes on both sides make it a
// whole match, so "a" does not find id="ab", but the document must write its ids in double quotes.
// The pointer leads into the drawing passed in, which therefore has to outlive it. An element that
// painted nothing yields null, and where several shapes carry the id the first one is returned.
const Shape* ShapeWithId(const Drawing& d, const std::string& id) {
  for (const Item& it : d.items)
    if (const Shape* s = std::get_if<Shape>(&it); s && s->element.find("id=\"" + id + "\"") != std::string::npos)
      return s;
  return nullptr;
}

// Matches a part of a warning, so a test can name the telling words and leave the rest of the
// message free to change.
bool HasWarning(const Drawing& d, const std::string& part) {
  for (const std::string& w : d.warnings)
    if (w.find(part) != std::string::npos) return true;
  return false;
}

// Black is SVG's initial fill: a case that expects it says that no rule reached the element. Red
// is written into the rules and attributes that must lose, so a red result points to a wrong match
// or a wrong rank.
constexpr win16::COLORREF kGreen = RGB(0, 128, 0), kRed = RGB(255, 0, 0), kBlack = RGB(0, 0, 0);

// Each document draws element "a" (with rectangles named r, plus others as
// the case needs); the case gives a's fill as the cascade decides it.
TEST(SvgCss, SelectorsAndCascade) {
  // Gives the rectangles an area, since one without width or height draws nothing. It stands last
  // in each tag, after the attributes a case is about.
  const std::string r = " width=\"1\" height=\"1\"";
  // Some rows hold more than their name tells. In "later rule of equal weight" the class attribute
  // reads "d c", so the order of the sheet decides and not that of the names. In the row for an
  // important style attribute, a later plain fill:red must not undo the important green before it.
  // In the escaped class, \31 followed by a space is the character "1", which makes the name 123;
  // unescaped, an identifier cannot begin with a digit.
  struct Case {
    const char* what;
    std::string doc;
    // When false, the colour beside it is not looked at.
    bool filled;
    win16::COLORREF fill;
  } cases[] = {
      {"type", "<style>rect{fill:green}</style><rect id=\"a\"" + r + "/>", true, kGreen},
      {"class among others", "<style>.c{fill:green}</style><rect id=\"a\" class=\" x  c \"" + r + "/>", true, kGreen},
      {"class names are whole words", "<style>.c{fill:red}</style><rect id=\"a\" class=\"cc\"" + r + "/>", true, kBlack},
      {"universal", "<style>*{fill:green}</style><rect id=\"a\" fill=\"red\"" + r + "/>", true, kGreen},
      {"id beats class whatever the order", "<style>#a{fill:green} .c{fill:red}</style><rect id=\"a\" class=\"c\"" + r + "/>", true, kGreen},
      {"two classes beat one", "<style>.c.d{fill:green} .d{fill:red}</style><rect id=\"a\" class=\"c d\"" + r + "/>", true, kGreen},
      {"later rule of equal weight", "<style>.c{fill:red} .d{fill:green}</style><rect id=\"a\" class=\"d c\"" + r + "/>", true, kGreen},
      {"later sheet of equal weight", "<style>.c{fill:red}</style><style>.c{fill:green}</style><rect id=\"a\" class=\"c\"" + r + "/>", true, kGreen},
      {"sheet beats presentation attribute", "<style>rect{fill:green}</style><rect id=\"a\" fill=\"red\"" + r + "/>", true, kGreen},
      {"style attribute beats sheet", "<style>#a{fill:red}</style><rect id=\"a\" style=\"fill:green\"" + r + "/>", true, kGreen},
      {"important sheet beats style attribute", "<style>.c{fill:green ! important}</style><rect id=\"a\" class=\"c\" style=\"fill:red\"" + r + "/>", true, kGreen},
      {"important beats specificity", "<style>rect{fill:green!important} #a{fill:red}</style><rect id=\"a\"" + r + "/>", true, kGreen},
      {"important style attribute beats important sheet", "<style>#a{fill:red!important}</style><rect id=\"a\" style=\"fill:green!important;fill:red\"" + r + "/>", true, kGreen},
      {"[attr]", "<style>[data-k]{fill:green}</style><rect id=\"a\" data-k=\"\"" + r + "/>", true, kGreen},
      {"[attr=v]", "<style>[data-k=v]{fill:green} [data-k=w]{fill:red}</style><rect id=\"a\" data-k=\"v\"" + r + "/>", true, kGreen},
      {"[attr~=v]", "<style>[data-k~=b]{fill:green}</style><rect id=\"a\" data-k=\"a b c\"" + r + "/>", true, kGreen},
      {"[attr~=v] whole words", "<style>[data-k~=b]{fill:red}</style><rect id=\"a\" data-k=\"ab c\"" + r + "/>", true, kBlack},
      {"[attr|=v]", "<style>[lang|=en]{fill:green}</style><rect id=\"a\" lang=\"en-GB\"" + r + "/>", true, kGreen},
      {"[attr|=v] not a prefix", "<style>[lang|=en]{fill:red}</style><rect id=\"a\" lang=\"eng\"" + r + "/>", true, kBlack},
      {"[attr^=v]", "<style>[data-k^='ht']{fill:green}</style><rect id=\"a\" data-k=\"http\"" + r + "/>", true, kGreen},
      {"[attr$=v]", "<style>[data-k$=\".svg\"]{fill:green}</style><rect id=\"a\" data-k=\"x.svg\"" + r + "/>", true, kGreen},
      {"[attr*=v]", "<style>[data-k*=id]{fill:green}</style><rect id=\"a\" data-k=\"amidst\"" + r + "/>", true, kGreen},
      {"[attr=v i]", "<style>[data-k=\"VAL\" i]{fill:green}</style><rect id=\"a\" data-k=\"vAl\"" + r + "/>", true, kGreen},
      {"descendant", "<style>g rect{fill:green}</style><g><g><rect id=\"a\"" + r + "/></g></g>", true, kGreen},
      {"descendant needs the ancestor", "<style>text rect{fill:red}</style><g><rect id=\"a\"" + r + "/></g>", true, kBlack},
      {"child", "<style>g > rect{fill:green}</style><g><rect id=\"a\"" + r + "/></g>", true, kGreen},
      {"child is not grandchild", "<style>svg>rect{fill:red}</style><g><rect id=\"a\"" + r + "/></g>", true, kBlack},
      {"adjacent sibling", "<style>#p + rect{fill:green}</style><circle id=\"p\" r=\"1\"/><rect id=\"a\"" + r + "/>", true, kGreen},
      {"adjacent is the very next", "<style>#p+rect{fill:red}</style><circle id=\"p\" r=\"1\"/><rect" + r + "/><rect id=\"a\"" + r + "/>", true, kBlack},
      {"general sibling", "<style>#p ~ rect{fill:green}</style><circle id=\"p\" r=\"1\"/><rect" + r + "/><rect id=\"a\"" + r + "/>", true, kGreen},
      {"general sibling comes before", "<style>#p ~ rect{fill:red}</style><rect id=\"a\"" + r + "/><circle id=\"p\" r=\"1\"/>", true, kBlack},
      {":first-child", "<style>rect:first-child{fill:green}</style><g><rect id=\"a\"" + r + "/><rect id=\"b\"" + r + "/></g>", true, kGreen},
      {":first-child only the first", "<style>rect:first-child{fill:red}</style><g><rect id=\"b\"" + r + "/><rect id=\"a\"" + r + "/></g>", true, kBlack},
      {"grouping", "<style>.x, #a {fill:green}</style><rect id=\"a\"" + r + "/>", true, kGreen},
      {"a mixed chain", "<style>g#o > * g.i rect + rect{fill:green}</style><g id=\"o\"><g><g class=\"i\"><rect" + r + "/><rect id=\"a\"" + r + "/></g></g></g>", true, kGreen},
      {"an unsupported pseudo-class drops its rule", "<style>rect:hover{fill:red}</style><rect id=\"a\"" + r + "/>", true, kBlack},
      {"an unsupported selector drops the whole group", "<style>#a, rect::before{fill:red}</style><rect id=\"a\"" + r + "/>", true, kBlack},
      {"inherited from a styled group", "<style>g.c{fill:green}</style><g class=\"c\"><rect id=\"a\"" + r + "/></g>", true, kGreen},
      {"fill none", "<style>.c{fill:none}</style><rect id=\"a\" class=\"c\"" + r + "/>", false, 0},
      {"a sheet in defs, in CDATA, after its use", "<rect id=\"a\" class=\"c\"" + r + "/><defs><style type=\"text/css\"><![CDATA[ .c{fill:green} ]]></style></defs>", true, kGreen},
      {"a sheet of another type", "<style type=\"text/less\">#a{fill:red}</style><rect id=\"a\"" + r + "/>", true, kBlack},
      {"comments", "<style>/* #a{fill:red} */ #a{/*x*/fill:/*y*/green/*z*/}</style><rect id=\"a\"" + r + "/>", true, kGreen},
      {"at-rules skipped, with what follows kept", "<style>@import url(x.css); @media print { #a{fill:red} } #a{fill:green}</style><rect id=\"a\"" + r + "/>", true, kGreen},
      {"a broken declaration only", "<style>#a{fill:; stroke-width:2; fill:green}</style><rect id=\"a\"" + r + "/>", true, kGreen},
      {"a semicolon in a string", "<style>#a{font-family:\"x;fill:red\"; fill:green}</style><rect id=\"a\"" + r + "/>", true, kGreen},
      {"an escaped class", "<style>.\\31 23{fill:green}</style><rect id=\"a\" class=\"123\"" + r + "/>", true, kGreen},
      {"svg: prefix on elements", "<style>rect{fill:green}</style><svg:rect xmlns:svg=\"http://www.w3.org/2000/svg\" id=\"a\"" + r + "/>", true, kGreen},
  };
  for (const Case& c : cases) {
    // The variant stays in a named variable because the drawing and the shape below are a
    // reference and a pointer into it.
    auto read = ReadBody(c.doc);
    ASSERT_TRUE(std::holds_alternative<Drawing>(read)) << c.what;
    const Drawing& d = std::get<Drawing>(read);
    const Shape* s = ShapeWithId(d, "a");
    // For fill:none the reader may leave the shape out or keep it unfilled; both count as right.
    if (!c.filled) {
      EXPECT_TRUE(!s || !s->fill) << c.what;
      continue;
    }
    // Has to stop the test, as the next checks go through the pointer.
    ASSERT_TRUE(s) << c.what;
    // Checked apart from the colour, since a colour value alone does not tell that the shape is
    // painted.
    EXPECT_TRUE(s->fill) << c.what;
    EXPECT_EQ(s->fillColor, c.fill) << c.what;
  }
}

// The transform property (a sheet's or the style attribute's) takes the
// place of the transform attribute, in its own syntax.
TEST(SvgCss, TransformProperty) {
  // Two points are enough to tell place, turn and scale along x. In the second case rotate(90deg)
  // takes (1, 0) to (0, 1), and the translation then moves it to (10, 6); the origin lands on (10,
  // 5). Had scale(3) still been applied as well, the two points would lie three px apart instead
  // of one.
  struct Case {
    const char* what;
    std::string doc;
    PointD start, next;  // px: where (0, 0) and (1, 0) of the rectangle go
  } cases[] = {
      {"the attribute", "<rect id=\"a\" width=\"1\" height=\"1\" transform=\"translate(2 3)\"/>", {2, 3}, {3, 3}},
      {"a sheet over the attribute",
       "<style>#a{transform: translate(10px, 5px) rotate(90deg)}</style><rect id=\"a\" width=\"1\" height=\"1\" "
       "transform=\"scale(3)\"/>",
       {10, 5}, {10, 6}},
      {"none", "<rect id=\"a\" width=\"1\" height=\"1\" transform=\"scale(3)\" style=\"transform:none\"/>", {0, 0}, {1, 0}},
  };
  // Drawings are in mm and CSS has 96 px to the inch, so a px is about 0.2646 mm. This holds
  // because ReadBody sets no viewBox that would scale the content.
  const double mm = 25.4 / 96;
  for (const Case& c : cases) {
    auto read = ReadBody(c.doc);
    ASSERT_TRUE(std::holds_alternative<Drawing>(read)) << c.what;
    const Shape* s = ShapeWithId(std::get<Drawing>(read), "a");
    ASSERT_TRUE(s) << c.what;
    // Access with at() turns a missing path into an exception that the test framework reports,
    // where plain indexing would be undefined.
    const SubPath& sp = s->path.subpaths.at(0);
    EXPECT_NEAR(sp.start.x, c.start.x * mm, 1e-9) << c.what;
    EXPECT_NEAR(sp.start.y, c.start.y * mm, 1e-9) << c.what;
    // The outline starts at the rectangle's origin and its first edge runs along the width of 1,
    // so the end of the first segment is where (1, 0) goes.
    EXPECT_NEAR(sp.segments.at(0).to.x, c.next.x * mm, 1e-9) << c.what;
    EXPECT_NEAR(sp.segments.at(0).to.y, c.next.y * mm, 1e-9) << c.what;
  }
}

// What Illustrator writes: a class that makes an outline to be cut.
TEST(SvgCss, IllustratorClassBecomesARedHairlineStroke) {
  auto read = ReadSvg(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<svg version=\"1.1\" id=\"Layer_1\" xmlns=\"http://www.w3.org/2000/svg\" x=\"0px\" y=\"0px\"\n"
      "\t viewBox=\"0 0 100 100\" style=\"enable-background:new 0 0 100 100;\" xml:space=\"preserve\">\n"
      "<style type=\"text/css\">\n"
      "\t.st0{fill:none;stroke:#FF0000;stroke-miterlimit:10;stroke-width:0.01px}\n"
      "</style>\n"
      "<rect id=\"r\" x=\"10\" y=\"10\" class=\"st0\" width=\"80\" height=\"80\"/>\n"
      "</svg>\n",
      ".");
  ASSERT_TRUE(std::holds_alternative<Drawing>(read));
  const Drawing& d = std::get<Drawing>(read);
  // The message after the check is evaluated only when the check fails, so front() is not called
  // on an empty list. The check also shows that enable-background and xml:space, which the
  // document carries, pass without a warning.
  EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
  const Shape* s = ShapeWithId(d, "r");
  ASSERT_TRUE(s);
  // Without the class the rectangle would be filled black and have no stroke, so these checks show
  // that the whole rule was applied.
  EXPECT_FALSE(s->fill);
  EXPECT_TRUE(s->stroke);
  EXPECT_EQ(s->strokeColor, kRed);
  EXPECT_LT(s->strokeWidth, 0.1);  // thinner than the hairline: a cut
  // The miter limit is a ratio, so it arrives as written while lengths are converted.
  EXPECT_EQ(s->strokeStyle.miterLimit, 10);
}

// The test does not look at parsed font values. It compares the extent of the ink, which changes
// with the family, size, weight and slant that were really used.
TEST(SvgCss, FontShorthand) {
  // Each shorthand sets what its longhands would; text set in the two ways
  // has the same outlines. The parent's font is other in size, weight and
  // family, so a shorthand left unread shows.
  struct Case {
    // The third row shows what a relative size refers to: 2em of the parent's 40px is 80px. The
    // last one shows that order counts: the font-size after the shorthand replaces its 30px by
    // 20px.
    const char* shorthand;
    // Where the shorthand gives no weight, the row spells out normal, because a shorthand resets
    // what it leaves out and the parent's bold must not come through. An empty string stands for a
    // shorthand that is dropped, leaving the parent's font untouched.
    const char* longhands;
  } cases[] = {
      {"font: italic bold 12px/30px 'Liberation Serif', serif",
       "font-style:italic;font-weight:bold;font-size:12px;font-family:'Liberation Serif', serif"},
      {"font: 50px 'Liberation Sans'", "font-style:normal;font-weight:normal;font-size:50px;font-family:'Liberation Sans'"},
      {"font: 600 oblique 2em serif", "font-weight:600;font-style:oblique;font-size:80px;font-family:serif"},
      {"font: small-caps 10pt monospace", "font-variant:small-caps;font-weight:normal;font-size:10pt;font-family:monospace"},
      {"font: bold 12px", ""},  // no family: the declaration is dropped
      {"font: caption", ""},
      {"font: 30px Liberation Mono; font-size: 20px", "font-weight:normal;font-size:20px;font-family:Liberation Mono"},
  };
  // Sets the same two letters with the given style inside the parent group. A document that cannot
  // be read gives a default box.
  auto ink = [](const std::string& style) {
    auto read = ReadBody("<g style=\"font-size:40px;font-weight:bold;font-family:DejaVu Sans\">"
                         "<text y=\"50\" style=\"" + style + "\">Hx</text></g>");
    if (!std::holds_alternative<Drawing>(read)) return test::Box{};
    return test::InkOf(std::get<Drawing>(read));
  };
  // An empty style inherits everything, so this is the ink of the parent's font and the measure
  // for a shorthand that had no effect.
  const test::Box parent = ink("");
  for (const Case& c : cases) {
    const test::Box a = ink(c.shorthand), b = ink(c.longhands);
    // The tolerance is tiny because both ways should pick the same font and size and so give the
    // same outlines, not merely similar ones.
    EXPECT_NEAR(a.l, b.l, 1e-9) << c.shorthand;
    EXPECT_NEAR(a.r, b.r, 1e-9) << c.shorthand;
    EXPECT_NEAR(a.t, b.t, 1e-9) << c.shorthand;
    // Tests for a non-empty string. A dropped shorthand is meant to look like the parent, so the
    // check that the ink moved applies just to the others; without it, a shorthand and longhands
    // both ignored would pass as equal.
    if (*c.longhands) {
      EXPECT_GT(std::fabs(a.r - parent.r), 0.1) << c.shorthand;
    }
  }
}

// No clock is read here. Work that grows out of hand shows as a test that does not finish, while
// the limits of the reader are checked through the warnings they give.
TEST(SvgCss, HostileSheetsTakeBoundedTime) {
  // 100,000 rules, only the last one for the element.
  std::string many = "<style>";
  // The last turn writes .c99999{fill:red}, which matches the element too.
  for (int i = 0; i < 100000; ++i) many += ".c" + std::to_string(i) + "{fill:red}";
  // This rule weighs the same as the red one just before it and wins by coming later, so green
  // also shows that the order survives in a very long sheet.
  many += ".c99999{fill:green}</style><rect id=\"a\" class=\"c99999\" width=\"1\" height=\"1\"/>";
  {
    auto read = ReadBody(many);
    ASSERT_TRUE(std::holds_alternative<Drawing>(read));
    const Shape* s = ShapeWithId(std::get<Drawing>(read), "a");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fillColor, kGreen);
  }
  // 100,000 selectors in one group.
  std::string group = "<style>";
  // Each selector leaves a comma behind it, and #a then completes the list. A list that ended in a
  // comma would be invalid and drop the whole rule.
  for (int i = 0; i < 100000; ++i) group += "#x" + std::to_string(i) + ",";
  group += "#a{fill:green}</style><rect id=\"a\" width=\"1\" height=\"1\"/>";
  {
    auto read = ReadBody(group);
    ASSERT_TRUE(std::holds_alternative<Drawing>(read));
    const Shape* s = ShapeWithId(std::get<Drawing>(read), "a");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fillColor, kGreen);
  }
  // A chain longer than any sheet needs is dropped with a warning.
  std::string chain = "<style>";
  // With the rect at its end the chain has 10,001 parts.
  for (int i = 0; i < 10000; ++i) chain += "g ";
  chain += "rect{fill:red}</style><g><rect id=\"a\" width=\"1\" height=\"1\"/></g>";
  {
    auto read = ReadBody(chain);
    ASSERT_TRUE(std::holds_alternative<Drawing>(read));
    const Drawing& d = std::get<Drawing>(read);
    // The rect has a single g above it, so a plain mismatch would leave it black as well. The
    // warning is what tells that the chain was dropped for its length.
    EXPECT_EQ(ShapeWithId(d, "a")->fillColor, kBlack);
    EXPECT_TRUE(HasWarning(d, "of more than 64 parts"));
  }
  // Chains that would backtrack without end if every way were tried (each
  // "g" could be any of 300 ancestors, or of 50 siblings) match in time
  // proportional to their length and the depth.
  std::string deep = "<style>x ";
  // The first chain has 62 parts, x, sixty g and the rect, and so stays under the limit of 64. No
  // element is called x, which means that it fails at its far end, where a naive matcher would go
  // back and try another choice of ancestors.
  for (int i = 0; i < 60; ++i) deep += "g ";
  deep += "rect{fill:red} x > ";
  // The second chain, of 32 parts, does the same with siblings: its leftmost g would have to be
  // the child of an x.
  for (int i = 0; i < 30; ++i) deep += "g ~ ";
  deep += "rect{fill:red}</style>";
  // Opens 300 nested groups, each with a circle before the next group. The rect ends up in the
  // innermost, behind fifty empty groups that serve as its siblings.
  for (int i = 0; i < 300; ++i) deep += "<g><circle r=\"1\"/>";
  for (int i = 0; i < 50; ++i) deep += "<g/>";
  deep += "<rect id=\"a\" width=\"1\" height=\"1\"/>";
  for (int i = 0; i < 300; ++i) deep += "</g>";
  {
    SvgOptions o;
    // Leaves room for work in proportion to length and depth, but not for trying the ways to
    // choose 60 of 300 ancestors.
    o.maxStyleMatching = 10'000'000;
    auto read = ReadBody(deep, o);
    ASSERT_TRUE(std::holds_alternative<Drawing>(read));
    const Drawing& d = std::get<Drawing>(read);
    EXPECT_EQ(ShapeWithId(d, "a")->fillColor, kBlack);
    // Neither limit may have been hit; otherwise the black fill would come from sheets that were
    // given up and would say nothing about the matching.
    EXPECT_FALSE(HasWarning(d, "too long to match"));
    EXPECT_FALSE(HasWarning(d, "parts"));
  }
  // Past the matching budget, the sheets stop applying, with a warning.
  std::string costly = "<style>";
  // A thousand rules for each of 101 rects make 101,000 pairs to try, far over the budget of
  // 20,000 set below.
  for (int i = 0; i < 1000; ++i) costly += "rect{fill:green}";
  costly += "</style>";
  for (int i = 0; i < 100; ++i) costly += "<rect width=\"1\" height=\"1\"/>";
  // The element looked at comes last, when the budget has been used up by the rects before it.
  costly += "<rect id=\"a\" width=\"1\" height=\"1\"/>";
  {
    SvgOptions o;
    o.maxStyleMatching = 20000;
    auto read = ReadBody(costly, o);
    ASSERT_TRUE(std::holds_alternative<Drawing>(read));
    const Drawing& d = std::get<Drawing>(read);
    EXPECT_EQ(ShapeWithId(d, "a")->fillColor, kBlack);
    EXPECT_TRUE(HasWarning(d, "too long to match"));
  }
}

// Specificity is packed into one number so that a plain comparison ranks it: 0x10000 for an id,
// 0x100 for a class, an attribute or a pseudo-class, 1 for an element name. "#a.b[c]:first-child"
// has one id and three of the middle kind, hence 0x010300. Combinators, the universal selector and
// a namespace prefix add nothing.
TEST(SvgCss, SelectorParsingAndSpecificity) {
  struct Case {
    const char* selector;
    // False means that the parser returns an empty list. One bad selector empties the whole list,
    // as "a," shows, where the first selector is good.
    bool ok;
    uint32_t specificity;  // of the first selector
  } cases[] = {
      {"*", true, 0},
      {"rect", true, 1},
      {"g > rect.c", true, 0x0102},
      {"#a.b[c]:first-child", true, 0x010300},
      {"svg|rect", true, 1},
      {"a ~ b + c", true, 3},
      {"rect::before", false, 0},
      {"rect:nth-child(2)", false, 0},
      {"rect >", false, 0},
      {"> rect", false, 0},
      {"[=x]", false, 0},
      {"[a=]", false, 0},
      {"[a", false, 0},
      {"a,", false, 0},
      {"", false, 0},
      {"a$b", false, 0},
  };
  for (const Case& c : cases) {
    auto list = svg::ParseSelectors(c.selector);
    // Stops the test on a mismatch, which keeps list[0] below from being read from an empty list.
    ASSERT_EQ(!list.empty(), c.ok) << c.selector;
    if (c.ok) {
      EXPECT_EQ(svg::Specificity(list[0]), c.specificity) << c.selector;
    }
  }
}

}  // namespace
}  // namespace lumeric::import
