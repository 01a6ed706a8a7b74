// The user's rules applied to a drawing as read: colours named to be cut or
// engraved whatever their width, and what is said when nothing is a cut.
#include <gtest/gtest.h>

#include <string>

#include "plan/classify.h"

namespace lumeric::plan {
namespace {

using import::Shape;

// The pens these drawings use, as the driver maps their colours.
int PenOf(win16::COLORREF c) {
  switch (c) {
    case 0x000000: return 0;  // black
    case 0x0000FF: return 1;  // red
    case 0xFF0000: return 4;  // blue
    default: return -1;
  }
}

import::Drawing Strokes(std::initializer_list<std::pair<double, win16::COLORREF>> strokes) {
  import::Drawing d;
  for (auto [width, colour] : strokes) {
    Shape s;
    s.path.subpaths.push_back({{0, 0}, {{false, {}, {}, {10, 0}}}, false});
    s.stroke = true;
    s.strokeWidth = width;
    s.strokeColor = colour;
    d.items.push_back(s);
  }
  return d;
}

Shape::Kind KindOf(const import::Drawing& d, size_t i) { return std::get<Shape>(d.items[i]).strokeKind; }

TEST(StrokeRules, PenZeroIsAPenLikeAnyOther) {
  // Black is pen 0: named, it takes its strokes as every other pen does.
  import::Drawing d = Strokes({{2, 0x000000}, {2, 0x0000FF}});
  ClassifyStrokes(d, {0.1, {{0, 0}}, {}}, PenOf);
  EXPECT_EQ(KindOf(d, 0), Shape::Kind::Cut);
  EXPECT_EQ(KindOf(d, 1), Shape::Kind::Engrave);
  // And the contradiction names it as the user does.
  EXPECT_EQ(Contradiction({0.1, {{0, 0}}, {{0, 0}}}).value_or(""), "black is given both to cut and to engrave");
}

TEST(StrokeRules, OutlinesHalfAMillimetreWideStillSayWhyNothingIsCut) {
  import::Drawing d = Strokes({{0.5, 0x0000FF}});
  const Classified c = ClassifyStrokes(d, {}, PenOf);
  EXPECT_EQ(c.cuts, 0u);
  ASSERT_TRUE(c.warning);
  EXPECT_NE(c.warning->find("1 stroke 0.5 mm wide is engraved"), std::string::npos) << *c.warning;
}

}  // namespace
}  // namespace lumeric::plan
