// Text layout: which characters a text holds, how its chunks are anchored,
// how runs of mixed direction are ordered and how glyphs follow a path.
#include <gtest/gtest.h>

#include <string>

#include "import/svg.h"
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

}  // namespace
}  // namespace lumeric::import
