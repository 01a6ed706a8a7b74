// The document as a whole: which elements are SVG's by their namespace,
// conditions and a background on the root, legacy encodings, and
// transform-origin on the elements that take it from elsewhere.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "import/svg.h"
#include "ink_bounds.h"
#include "svg_read.h"

namespace lumeric::import {
namespace {

using fixtures::Read;
using test::Bounds;
using test::Shapes;
using win16::RGB;

TEST(SvgStructure, ElementsAreSvgsByTheNamespaceTheirPrefixIsBoundTo) {
  struct Case {
    const char* body;
    size_t shapes;
  } cases[] = {
      {"<rect width=\"1\" height=\"1\"/>", 1},
      {"<svg:rect width=\"1\" height=\"1\"/>", 1},  // undeclared svg: is taken as SVG's
      {"<g xmlns=\"http://example.org/other\"><rect width=\"1\" height=\"1\"/></g>", 0},
      {"<s:g xmlns=\"http://example.org/other\" xmlns:s=\"http://www.w3.org/2000/svg\">"
       "<s:rect width=\"1\" height=\"1\"/><rect width=\"1\" height=\"1\"/></s:g>",
       1},
      {"<o:rect xmlns:o=\"http://example.org/other\" width=\"1\" height=\"1\"/>", 0},
      {"<x:rect width=\"1\" height=\"1\"/>", 0},  // an unbound prefix is no vocabulary of ours
      {"<g xmlns:s=\"http://example.org/other\"><g xmlns:s=\"http://www.w3.org/2000/svg\">"
       "<s:rect width=\"1\" height=\"1\"/></g></g>",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Shapes(Read(c.body)).size(), c.shapes);
  }
}

TEST(SvgStructure, RootConditionsAndBackground) {
  Drawing d = Read("<rect width=\"1\" height=\"1\"/>",
                   "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\" systemLanguage=\"ru-RU\"");
  EXPECT_TRUE(d.items.empty());
  ASSERT_EQ(d.warnings.size(), 1u);
  EXPECT_NE(d.warnings[0].find("nothing of it is drawn"), std::string::npos);
  EXPECT_NEAR(d.width, 100, 1e-9);
  // The background fills the root's viewport, under everything, blended
  // with white as any colour's alpha is.
  d = Read("<rect width=\"1\" height=\"1\"/>",
           "width=\"100mm\" height=\"50mm\" viewBox=\"-10 -10 20 10\" style=\"background-color: #0000ff80\"");
  std::vector<Shape> shapes = Shapes(d);
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].fillColor, RGB(127, 127, 255));
  test::Box b = Bounds(shapes[0]);
  EXPECT_NEAR(b.l, 0, 1e-9);
  EXPECT_NEAR(b.t, 0, 1e-9);
  EXPECT_NEAR(b.r, 100, 1e-9);
  EXPECT_NEAR(b.b, 50, 1e-9);
  EXPECT_EQ(d.warnings.size(), 1u);
  EXPECT_TRUE(Shapes(Read("", "width=\"10mm\" height=\"10mm\" style=\"background-color: transparent\"")).empty());
}

TEST(SvgStructure, DocumentsInADeclaredEncodingAreRecoded) {
  // "Привет" in Windows-1251, and "é" in Latin-1.
  struct Case {
    std::string encoding, bytes, utf8;
  } cases[] = {
      {"Windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::string text = "<?xml version=\"1.0\" encoding=\"" + c.encoding +
                             "\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10mm\" height=\"10mm\">"
                             "<title id=\"" + c.bytes + "\">" + c.bytes + "</title><text id=\"" + c.bytes +
                             "\" x=\"1\" y=\"5\">" + c.bytes + "</text></svg>";
    auto r = ReadSvg(text, ".");
    ASSERT_TRUE(std::holds_alternative<Drawing>(r)) << std::get<ImportError>(r).message;
    // The text's element is named in UTF-8 wherever it is named.
    bool named = false;
    for (const Item& i : std::get<Drawing>(r).items)
      if (auto* s = std::get_if<Shape>(&i)) named |= s->element.find(c.utf8) != std::string::npos;
      else if (auto* t = std::get_if<TextRun>(&i)) named |= t->text == c.utf8;
    EXPECT_TRUE(named);
  }
  auto r = ReadSvg("<?xml version=\"1.0\" encoding=\"x-no-such\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", ".");
  ASSERT_TRUE(std::holds_alternative<ImportError>(r));
  EXPECT_NE(std::get<ImportError>(r).message.find("encoding \"x-no-such\" is not known"), std::string::npos);
}

TEST(SvgStructure, ClipPathsTurnAboutTheirTransformOrigin) {
  // A 20-unit square scaled twice about the viewport's centre (50, 50).
  Drawing d = Read("<clipPath id=\"c\" transform=\"scale(2)\" transform-origin=\"center\">"
                   "<rect x=\"40\" y=\"40\" width=\"20\" height=\"20\"/></clipPath>"
                   "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>");
  std::vector<Shape> shapes = Shapes(d);
  ASSERT_EQ(shapes.size(), 1u);
  ASSERT_TRUE(shapes[0].clip);
  ASSERT_FALSE(shapes[0].clip->areas.empty());
  Shape area;
  area.path = shapes[0].clip->areas.back().path;
  test::Box b = Bounds(area);
  EXPECT_NEAR(b.l, 30, 1e-6);
  EXPECT_NEAR(b.r, 70, 1e-6);
}

}  // namespace
}  // namespace lumeric::import
