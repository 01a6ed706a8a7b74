// The static profile beyond shapes: conditional processing, links, display
// and visibility, opacity, paint order, currentColor, inherit and
// compressed drawings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/svg.h"

#include "ink_bounds.h"
#include "support/gzip.h"

namespace lumeric::import {
namespace {

using win16::RGB;

// Wraps the body in a root of 100 by 100 px without a viewBox, so a unit in the body is one pixel.
// The "." is the folder handed to the reader along with the text.
std::variant<Drawing, ImportError> ReadBody(const std::string& body, const SvgOptions& o = {}) {
  return ReadSvg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">" + body + "</svg>", ".", o);
}

// A refused drawing is recorded as a failure, but the test carries on with an empty Drawing.
// Callers that index into the items therefore have to check them first.
Drawing Read(const std::string& body, const SvgOptions& o = {}) {
  auto r = ReadBody(body, o);
  if (auto* e = std::get_if<ImportError>(&r)) {
    ADD_FAILURE() << e->message;
    return {};
  }
  return std::get<Drawing>(r);
}

// The ids of the drawn shapes and text runs (a run by its text), in order.
std::string Drawn(const Drawing& d) {
  // Builds one string with a name for each item, so that a single comparison checks what was
  // drawn, how often and in which order.
  std::string s;
  for (const Item& it : d.items) {
    std::string name;
    // An item that is not a Shape keeps an empty name and so adds no more than a space to the
    // result.
    if (const Shape* sh = std::get_if<Shape>(&it)) {
      // Text's shapes are named by their element and their characters.
      size_t at = sh->element.find("id=\"");
      // For an element such as <text> "one" the match is at 5 and the size is 12: three characters
      // are skipped to reach the text, and the length 12 - 5 - 4 = 3 drops the closing quote. This
      // is tried before the id, so text with an id is still named by its characters.
      if (size_t q = sh->element.find("> \""); q != std::string::npos)
        name = "'" + sh->element.substr(q + 3, sh->element.size() - q - 4) + "'";
      else
        name = at == std::string::npos ? "?" : sh->element.substr(at + 4, sh->element.find('"', at + 4) - at - 4);
    }
    s += (s.empty() ? "" : " ") + name;
  }
  return s;
}

// The attributes are pasted in as they are. They must not repeat id, width or height, since XML
// does not allow an attribute twice on one element.
std::string Rect(const std::string& id, const std::string& attrs = "") {
  return "<rect id=\"" + id + "\" width=\"1\" height=\"1\" " + attrs + "/>";
}

// A switch draws the first child that can be drawn and whose conditions hold; outside a switch an
// element is judged by itself and siblings do not matter. Languages match by their leading part in
// both directions: "en-GB" serves a reader of "en", and "ru" serves a reader of "ru-RU". An empty
// systemLanguage or requiredExtensions does not hold. The choice is made before display is looked
// at, so a chosen child with display none leaves the switch empty.
TEST(SvgProfile, ConditionalProcessing) {
  struct Case {
    const char* what;
    std::string body;
    const char* drawn;
    const char* language = "en";
  } cases[] = {
      {"a region of the language", "<switch>" + Rect("a", "systemLanguage=\"en-GB\"") + Rect("b") + "</switch>", "a"},
      {"another language", "<switch>" + Rect("a", "systemLanguage=\"ru-RU\"") + Rect("b") + "</switch>", "b"},
      {"one of a list", "<switch>" + Rect("a", "systemLanguage=\"ru, EN\"") + Rect("b") + "</switch>", "a"},
      {"an empty list", "<switch>" + Rect("a", "systemLanguage=\"\"") + Rect("b") + "</switch>", "b"},
      {"the reader's language", "<switch>" + Rect("a", "systemLanguage=\"en\"") + Rect("b", "systemLanguage=\"ru\"") + "</switch>", "b", "ru-RU"},
      {"features hold", "<switch>" + Rect("a", "requiredFeatures=\"http://www.w3.org/TR/SVG11/feature#Shape\"") + Rect("b") + "</switch>", "a"},
      {"no extension is supported", "<switch>" + Rect("a", "requiredExtensions=\"\"") + Rect("b") + "</switch>", "b"},
      {"only the first that holds", "<switch>" + Rect("a") + Rect("b") + "</switch>", "a"},
      {"what cannot be drawn is passed over",
       "<switch><foreignObject width=\"1\" height=\"1\"/><random/><!-- c -->text" + Rect("a") + "</switch>", "a"},
      {"a hidden choice still chosen", "<switch>" + Rect("a", "display=\"none\"") + Rect("b") + "</switch>", ""},
      {"a group chosen", "<switch><g systemLanguage=\"en\">" + Rect("a") + Rect("b") + "</g>" + Rect("c") + "</switch>", "a b"},
      {"outside a switch", Rect("a", "systemLanguage=\"fr\"") + Rect("b", "systemLanguage=\"en-US\"") + Rect("c", "requiredExtensions=\"x\""), "b"},
      {"on spans", "<text>one<tspan systemLanguage=\"fr\">two</tspan><tspan systemLanguage=\"en\">three</tspan></text>", "'one' 'three'"},
  };
  for (const Case& c : cases) {
    // Fresh options for each row keep one row's language from reaching the next.
    SvgOptions o;
    o.language = c.language;
    EXPECT_EQ(Drawn(Read(c.body, o)), c.drawn) << c.what;
  }
}

// The rows set two kinds of hiding against each other: display none removes a subtree whatever its
// children say, while a child can undo an inherited visibility. An element named like one of SVG's
// but in another namespace is dropped with its content, so neither the "two" in such a link nor
// the rect in such a group is drawn.
TEST(SvgProfile, LinksDisplayAndVisibility) {
  struct Case {
    const char* what;
    std::string body;
    const char* drawn;
  } cases[] = {
      {"a link is a group", "<a href=\"https://example.org\" fill=\"red\">" + Rect("a") + "</a>", "a"},
      {"links in text", "<text>one <a href=\"#x\">two</a></text>", "'one ' 'two'"},
      {"another vocabulary's link", "<text>one<a xmlns=\"http://example.org/x\">two</a></text>", "'one'"},
      {"another vocabulary's group", "<g xmlns=\"http://example.org/x\">" + Rect("a") + "</g>" + Rect("b"), "b"},
      {"display none takes the subtree", "<g display=\"none\">" + Rect("a", "display=\"inline\"") + "</g>" + Rect("b"), "b"},
      {"visibility is inherited", "<g visibility=\"hidden\">" + Rect("a") + Rect("b", "visibility=\"visible\"") + "</g>", "b"},
      {"visibility inherit", "<g visibility=\"hidden\">" + Rect("a", "visibility=\"inherit\"") + "</g>", ""},
      {"collapse hides", Rect("a", "visibility=\"collapse\"") + Rect("b"), "b"},
      {"hidden text spans", "<text visibility=\"hidden\">one<tspan visibility=\"visible\">two</tspan></text>", "'two'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Drawn(Read(c.body)), c.drawn) << c.what;
}

TEST(SvgProfile, WhiteSpaceAloneBetweenSpansIsASpace) {
  // Between two tspans, a line break and indent is one space, hidden spans
  // keeping their place: the last span ends a space further than when the
  // spans touch.
  auto right = [](const std::string& between, const char* hidden) {
    // The same text goes between both pairs of spans, and the second argument is the visibility of
    // the middle span alone. The result is the right edge of the ink, which "three" sets, so
    // anything that shifts the last span shows in it.
    return test::InkOf(Read(std::string("<text x=\"10\" y=\"50\"><tspan>one</tspan>") + between +
                            "<tspan visibility=\"" + hidden + "\">two</tspan>" + between + "<tspan>three</tspan></text>"))
        .r;
  };
  const double tight = right("", "visible");
  EXPECT_GT(right("\n    ", "visible") - tight, 1.0);  // two spaces of 16 px, 0.26 mm a pixel
  // If a hidden span were left out of the layout instead of only not being painted, "three" would
  // move left and the two edges would differ.
  EXPECT_NEAR(right("\n    ", "hidden"), right("\n    ", "visible"), 1e-9);
  // The line break with its four blanks must collapse to exactly the width of one typed space.
  EXPECT_NEAR(right("\n    ", "visible"), right(" ", "visible"), 1e-9);
}

TEST(SvgProfile, OpacityCurrentColorAndInherit) {
  struct Case {
    const char* what;
    std::string body;
    bool filled;
    win16::COLORREF fill;
  } cases[] = {
      {"group opacity blends with white", "<g opacity=\"0.5\"><g opacity=\"0.5\">" + Rect("a") + "</g></g>", true, RGB(191, 191, 191)},
      {"with the shape's own", "<g opacity=\"0.5\">" + Rect("a", "fill=\"#000\" fill-opacity=\"0.5\"") + "</g>", true, RGB(191, 191, 191)},
      {"an unseen shape is not painted", Rect("a", "opacity=\"0\""), false, 0},
      {"a clamped opacity", Rect("a", "opacity=\"-5\""), false, 0},
      {"transparent", Rect("a", "fill=\"transparent\""), false, 0},
      {"a zero alpha", Rect("a", "fill=\"#ff000000\""), false, 0},
      {"currentColor", "<g color=\"red\">" + Rect("a", "fill=\"currentColor\"") + "</g>", true, RGB(255, 0, 0)},
      {"currentcolor in any case", Rect("a", "color=\"blue\" fill=\"CURRENTCOLOR\""), true, RGB(0, 0, 255)},
      {"currentColor takes the element's colour", "<g color=\"red\" fill=\"currentColor\">" + Rect("a", "color=\"lime\"") + "</g>", true, RGB(0, 255, 0)},
      {"fill inherit", "<g fill=\"blue\">" + Rect("a", "fill=\"inherit\"") + "</g>", true, RGB(0, 0, 255)},
      {"inherit in a sheet beats an attribute", "<style>#a{fill:inherit}</style><g fill=\"blue\">" + Rect("a", "fill=\"red\"") + "</g>", true, RGB(0, 0, 255)},
      {"opacity inherit takes the parent's own", "<g opacity=\"0.5\">" + Rect("a", "opacity=\"inherit\"") + "</g>", true, RGB(191, 191, 191)},
      {"hsl", Rect("a", "fill=\"hsl(120, 100%, 25%)\""), true, RGB(0, 128, 0)},
      {"hsla on white", Rect("a", "fill=\"hsla(240 100% 50% / 50%)\""), true, RGB(128, 128, 255)},
      {"a system colour", Rect("a", "fill=\"WindowText\""), true, RGB(0, 0, 0)},
  };
  for (const Case& c : cases) {
    Drawing d = Read(c.body);
    // A null pointer stands for both an empty drawing and a first item that is no Shape; the
    // assertion further down catches either before the pointer is used.
    const Shape* s = d.items.empty() ? nullptr : std::get_if<Shape>(&d.items[0]);
    if (!c.filled) {
      // A shape with nothing to paint must be missing from the items, not present with its fill
      // off.
      EXPECT_TRUE(d.items.empty()) << c.what;
      continue;
    }
    ASSERT_TRUE(s) << c.what;
    EXPECT_TRUE(s->fill) << c.what;
    EXPECT_EQ(s->fillColor, c.fill) << c.what;
  }
  // A stroke that cannot be seen is no cut.
  Drawing d = Read(Rect("a", "fill=\"red\" stroke=\"rgba(0,0,0,0)\" stroke-width=\"0.01\""));
  ASSERT_EQ(d.items.size(), 1u);
  // The fill keeps the shape in the drawing, so the single item proves that only the invisible
  // stroke was dropped.
  EXPECT_FALSE(std::get<Shape>(d.items[0]).stroke);
  // font-style: inherit keeps the parent's italics.
  // A slanted l is wider than an upright one.
  auto width = [](const std::string& body) {
    // Measures the ink, not the advance of the text, because a slant widens the ink of a letter.
    test::Box b = test::InkOf(Read(body));
    return b.r - b.l;
  };
  const std::string inherited = "<text y=\"90\" font-family=\"Liberation Sans\" font-size=\"80\" font-style=\"italic\">"
                                "<tspan font-style=\"inherit\">l</tspan></text>";
  // Matching the plain italic text is not enough by itself: it would also hold if italics had no
  // effect at all. The comparison with the upright letter below rules that out.
  EXPECT_NEAR(width(inherited),
              width("<text y=\"90\" font-family=\"Liberation Sans\" font-size=\"80\" font-style=\"italic\">l</text>"), 1e-9);
  EXPECT_GT(width(inherited), width("<text y=\"90\" font-family=\"Liberation Sans\" font-size=\"80\">l</text>") + 1);
}

// A Shape with both fill and stroke stands for the usual order, fill first. When the stroke has to
// come first the reader splits the rect into two shapes. Parts that are not named follow in their
// normal order, so "markers stroke" still puts the stroke before the fill. Rows whose group says
// "stroke" but expect false show that a valid value on the element overrides the inherited one.
TEST(SvgProfile, PaintOrder) {
  struct Case {
    const char* order;
    bool strokeFirst;
    const char* group = "normal";
  } cases[] = {
      {"normal", false, "stroke"}, {"stroke", true},          {"fill", false, "stroke"},
      {"markers", false, "stroke"}, {"markers stroke", true}, {"stroke markers fill", true},
      {"fill markers stroke", false, "stroke"},
      {"stroke invalid", false},  // ignored: the group's
      {"stroke stroke", false},   {"inherit", true, "stroke"},
  };
  for (const Case& c : cases) {
    // The second rect has a paint-order but no stroke, so it must stay one item. That makes three
    // items in all for a split rect and two otherwise.
    Drawing d = Read(std::string("<g paint-order=\"") + c.group + "\"><rect id=\"a\" width=\"1\" height=\"1\" " +
                     "fill=\"red\" stroke=\"blue\" paint-order=\"" + c.order + "\"/></g>" +
                     Rect("plain", "paint-order=\"stroke\""));
    if (c.strokeFirst) {
      ASSERT_EQ(d.items.size(), 3u) << c.order;
      // Items are in painting order, so the stroke has to be the first of the pair for the fill to
      // cover its inner half.
      const Shape &first = std::get<Shape>(d.items[0]), &second = std::get<Shape>(d.items[1]);
      EXPECT_TRUE(first.stroke && !first.fill) << c.order;
      EXPECT_TRUE(second.fill && !second.stroke) << c.order;
      // Both halves must carry the outline; a split that moved the path into one of them would
      // leave the other empty.
      EXPECT_EQ(first.path.subpaths.size(), second.path.subpaths.size());
    } else {
      ASSERT_EQ(d.items.size(), 2u) << c.order;
      const Shape& s = std::get<Shape>(d.items[0]);
      EXPECT_TRUE(s.fill && s.stroke) << c.order;
    }
    // Without a stroke there is nothing to reorder.
    EXPECT_TRUE(std::get<Shape>(d.items.back()).fill) << c.order;
  }
}

using lumeric::test::Gzip;

TEST(SvgProfile, CompressedDrawings) {
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10mm\" height=\"10mm\">" + Rect("a", "fill=\"red\"") + "</svg>";
  auto plain = ReadSvg(svg, ".");
  auto packed = ReadSvg(Gzip(svg), ".");
  // The message after the assertion is evaluated only when it fails. Otherwise std::get would
  // throw, as the variant then holds a Drawing.
  ASSERT_TRUE(std::holds_alternative<Drawing>(packed)) << std::get<ImportError>(packed).message;
  EXPECT_EQ(Drawn(std::get<Drawing>(packed)), "a");
  EXPECT_EQ(std::get<Drawing>(packed).width, std::get<Drawing>(plain).width);
  // Two members, as concatenated gzip files are.
  std::string half = svg.substr(0, 40);
  // The cut after 40 bytes falls inside the opening svg tag, so neither half is XML by itself. The
  // reader has to join the contents of both members before it parses; stopping after the first
  // would refuse the drawing.
  auto two = ReadSvg(Gzip(half) + Gzip(svg.substr(40)), ".");
  ASSERT_TRUE(std::holds_alternative<Drawing>(two));
  EXPECT_EQ(Drawn(std::get<Drawing>(two)), "a");

  // 2 << 20 is 2 MB of blanks, twice the limit set below. They sit inside a well-formed svg
  // element and pack down to very little, so it is the inflated size that gets the drawing
  // refused, not its content or its packed size.
  std::string big(2 << 20, ' ');
  big = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\">" + big + "</svg>";
  SvgOptions small;
  small.maxInflatedBytes = 1 << 20;
  // The "damaged" row keeps the ten bytes of gzip's fixed header and overwrites the next twenty
  // with 0xFF, leaving the length as it was. The input is thus still recognised as gzip and fails
  // while inflating. The "cut short" row has intact data that simply stops, which must give a
  // different message.
  std::string z = Gzip(svg);
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
    SvgOptions options = {};
  } cases[] = {
      {"cut short", z.substr(0, z.size() / 2), "the compressed drawing ends early"},
      {"damaged", z.substr(0, 10) + std::string(20, '\xFF') + z.substr(30), "the compressed drawing is damaged"},
      {"inflates too far", Gzip(big, 9), "the compressed drawing inflates to more than 1 MB; refused", small},
  };
  for (const Case& c : cases) {
    auto r = ReadSvg(c.bytes, ".", c.options);
    ASSERT_TRUE(std::holds_alternative<ImportError>(r)) << c.what;
    // rfind with position 0 can only match at the very start, so this tests that the message
    // begins with the expected words and lets more follow.
    EXPECT_EQ(std::get<ImportError>(r).message.rfind(c.error, 0), 0u) << c.what << ": " << std::get<ImportError>(r).message;
  }
}

}  // namespace
}  // namespace lumeric::import
