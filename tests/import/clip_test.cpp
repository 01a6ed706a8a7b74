// Clip paths, masks and viewports: what the reader makes of them, and how
// they come out on the device (raster as regions, cuts cut geometrically).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "import/clipping.h"
#include "import/svg.h"
#include "svg_read.h"

namespace lumeric::import {
namespace {

using win16::PointD;
using win16::Polyline;
using win16::RGB;

using fixtures::Read;

// Keeps the drawing's order and skips items of other kinds, such as pictures. The pointers go into
// d.items, so they are good only while that Drawing lives unchanged: after a new drawing is
// assigned to d, call this again.
std::vector<const Shape*> Shapes(const Drawing& d) {
  std::vector<const Shape*> v;
  for (const Item& i : d.items)
    if (auto* s = std::get_if<Shape>(&i)) v.push_back(s);
  return v;
}

// Looks for s anywhere inside a warning, so a test can give just the part of the message it cares
// about.
bool Warned(const Drawing& d, const std::string& s) {
  for (const auto& w : d.warnings)
    if (w.find(s) != std::string::npos) return true;
  return false;
}

// Starts inside out, so the first point added sets all four edges. A Box that got no point keeps l
// at 1e300, and the tests use that to mean an empty path.
struct Box {
  double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
};
Box BoxOf(const Path& p) {
  Box bx;
  // Widens the box to take in one point. Each edge moves on its own, so the order of the points
  // does not matter.
  auto add = [&](PointD q) {
    bx.l = std::min(bx.l, q.x), bx.t = std::min(bx.t, q.y), bx.r = std::max(bx.r, q.x), bx.b = std::max(bx.b, q.y);
  };
  for (const SubPath& sp : p.subpaths) {
    add(sp.start);
    // Counts where each segment ends, not what lies between the ends. For straight lines that is
    // the exact box; a curve bulging past its ends would reach beyond it.
    for (const Segment& g : sp.segments) add(g.to);
  }
  return bx;
}

// A Path of straight lines through points, closed.
Path Poly(std::vector<PointD> pts) {
  // The points become one subpath: the first is its start, each further one ends a straight
  // segment. Four corners thus give three segments, and the edge back to the start exists only
  // through the closed flag.
  Path p;
  SubPath sp;
  // Reads pts[0] unchecked, so the list must hold at least one point.
  sp.start = pts[0];
  for (size_t i = 1; i < pts.size(); ++i) sp.segments.push_back({false, {}, {}, pts[i]});
  sp.closed = true;
  p.subpaths.push_back(sp);
  return p;
}

// A polygon of 96 corners on the circle. At radius 40 its edges lie at most about 0.02 inside the
// true circle, well within the 0.5 the lengths below are allowed. Corners 0 and 48 lie level with
// the centre, so a horizontal line through it meets the outline at the full radius.
Path Circle(double cx, double cy, double r) {
  std::vector<PointD> pts;
  for (int i = 0; i < 96; ++i) pts.push_back({cx + r * std::cos(2 * M_PI * i / 96), cy + r * std::sin(2 * M_PI * i / 96)});
  return Poly(pts);
}

// Adds up the distances between neighbouring points of each line. No edge from the last point back
// to the first is counted, and a line of fewer than two points adds nothing.
double Length(const std::vector<Polyline>& lines) {
  double n = 0;
  for (const auto& l : lines)
    for (size_t i = 1; i < l.size(); ++i) n += std::hypot(l[i].x - l[i - 1].x, l[i].y - l[i - 1].y);
  return n;
}

// Device pixels are drawing mm here.
DeviceClips Clips() {
  return DeviceClips(
      [](const Path& p) {
        // Stands in for curve flattening: each subpath becomes one polyline through its segments'
        // ends. That loses nothing here, as the paths given to it are built by Poly from straight
        // lines. The closing edge is not added.
        std::vector<Polyline> out;
        for (const SubPath& sp : p.subpaths) {
          Polyline l{sp.start};
          for (const Segment& g : sp.segments) l.push_back(g.to);
          out.push_back(l);
        }
        return out;
      },
      {0, 0, 200, 200}, 1);
}

TEST(DeviceClips, CutsKeepOnlyWhatShows) {
  // One area, from 10 to 90 both ways, so a horizontal line through it keeps 80.
  auto square = std::make_shared<Clip>(Clip{{{Poly({{10, 10}, {90, 10}, {90, 90}, {10, 90}}), win16::FillRule::Winding}}});
  // Both circles run the same way round. With the Alternate rule the inner one is a hole; under
  // Winding it would count as inside and the ring would be a full disc.
  auto ring = std::make_shared<Clip>(Clip{{{[] {
                                              Path p = Circle(50, 50, 40);
                                              Path hole = Circle(50, 50, 20);
                                              // The inner circle must join the same path as a
                                              // second subpath. As an area of its own it would
                                              // intersect with the outer circle instead of being
                                              // taken out of it.
                                              p.subpaths.push_back(hole.subpaths[0]);
                                              return p;
                                            }(),
                                            win16::FillRule::Alternate}}});
  // The half-in outline has x from 50 to 150 and y from 20 to 60. It keeps 40 along the top, 40
  // along the bottom and the 40 of its closing left edge, in one piece although the outline's
  // start lies in the middle of it. The line through the ring keeps x 10 to 30 and 70 to 90: 40 in
  // two pieces.
  struct Case {
    const char* name;
    std::shared_ptr<Clip> clip;
    std::vector<Polyline> lines;
    std::vector<bool> closed;
    double length;  // of what is kept
    // Checked besides the length, since a line wrongly split or joined could still have the right
    // total.
    size_t pieces;
  } cases[] = {
      {"across the square", square, {{{0, 50}, {100, 50}}}, {false}, 80, 1},
      {"wholly inside", square, {{{20, 20}, {30, 70}, {60, 40}}}, {false}, std::hypot(10, 50) + std::hypot(30, 30), 1},
      {"wholly outside", square, {{{0, 0}, {100, 0}, {100, 5}}}, {false}, 0, 0},
      {"a closed outline around it", square, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, {true}, 0, 0},
      {"a closed outline half in", square, {{{50, 20}, {150, 20}, {150, 60}, {50, 60}}}, {true}, 40 + 40 + 40, 1},
      {"through the ring and its hole", ring, {{{0, 50}, {100, 50}}}, {false}, 40, 2},
      {"inside the hole", ring, {{{45, 50}, {55, 50}}}, {false}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so nothing one case worked out can carry over into the next.
    DeviceClips clips = Clips();
    auto kept = clips.Cut(c.lines, c.closed, c.clip.get(), nullptr);
    EXPECT_EQ(kept.size(), c.pieces);
    EXPECT_NEAR(Length(kept), c.length, 0.5);
  }
  // Inside a viewport, a cut comes out exactly as it went in.
  DeviceClips clips = Clips();
  // Coordinates that are no whole device pixels, so any rounding or snapping on the way would
  // show.
  Polyline l{{20.123, 20.456}, {30.789, 70.001}};
  auto kept = clips.Cut({l}, {false}, square.get(), nullptr);
  ASSERT_EQ(kept.size(), 1u);
  // Compared exactly, not within a tolerance: an untouched cut must not be recomputed, even to
  // almost the same number. The ASSERT before it keeps kept[0] from being read when nothing came
  // back.
  EXPECT_EQ(kept[0][0].x, l[0].x);
  EXPECT_EQ(kept[0][1].y, l[1].y);
}

// The same mask serves two uses: raster gets it as levels, each a region with its cover, while a
// cut can only be there or not and so is kept or dropped at one half.
TEST(DeviceClips, MaskGivesCoverAndCutsWhereItIsAtLeastHalf) {
  // Two bands of light on black: 60 % (shows more than half) and 40 %.
  auto mask = std::make_shared<Mask>();
  // Adds a filled band across the full 200 of the width, from y0 down to y1. The bands do not
  // overlap, so each color reaches the levels as it is.
  auto band = [&](double y0, double y1, win16::COLORREF c) {
    Shape s;
    s.path = Poly({{0, y0}, {200, y0}, {200, y1}, {0, y1}});
    s.fill = true;
    s.fillColor = c;
    mask->items.push_back(s);
  };
  // The three colors are neutral grays, so their light is the channel value over 255: 153 gives
  // 0.6, 102 gives 0.4 and 255 gives 1.
  band(0, 50, RGB(153, 153, 153));
  band(50, 100, RGB(102, 102, 102));
  band(100, 120, RGB(255, 255, 255));
  DeviceClips clips = Clips();
  const auto& levels = clips.LevelsOf(*mask, nullptr);
  // Three bands, three levels: the rows from 120 down, where nothing is painted and the mask is
  // black, get no level of their own.
  ASSERT_EQ(levels.size(), 3u);
  // A set, so the test does not depend on the order in which the levels come.
  std::set<int> covers;
  for (const auto& l : levels) {
    // 0.4 * 64 is 25.6 and rounds to 26; 0.6 * 64 is 38.4 and rounds to 38.
    covers.insert(static_cast<int>(std::lround(l.cover * 64)));
    // Every level lies on the rows of its band, the whole width.
    EXPECT_EQ(l.region->bounds().left, 0);
    EXPECT_EQ(l.region->bounds().right, 200);
  }
  EXPECT_EQ(covers, (std::set<int>{26, 38, 64}));  // 0.4, 0.6 and 1 in 64ths
  // The cut down the page: kept over the 60 % and the white band.
  auto kept = clips.Cut({{{100, 0}, {100, 200}}}, {false}, nullptr, mask.get());
  // 50 from the first band and 20 from the white one. The 40 % band between them falls below one
  // half and leaves the gap that makes two pieces.
  EXPECT_NEAR(Length(kept), 70, 0.5);
  EXPECT_EQ(kept.size(), 2u);
  // Under a clip as well: only where both let it show.
  auto top = std::make_shared<Clip>(Clip{{{Poly({{0, 0}, {200, 0}, {200, 110}, {0, 110}}), win16::FillRule::Winding}}});
  kept = clips.Cut({{{100, 0}, {100, 200}}}, {false}, top.get(), mask.get());
  // The clip ends at 110, so the white band gives only its first 10: 50 + 10.
  EXPECT_NEAR(Length(kept), 60, 0.5);
  // Black at half cover lets half of the white through: 127.5 in each channel, rounded up to 128.
  EXPECT_EQ(OnWhiteColor(RGB(0, 0, 0), 0.5), RGB(128, 128, 128));
}

// Pictures in a mask go through the same levels as shapes: each pixel's light is its cover, over
// the part of the placed box that the pixel fills.
TEST(DeviceClips, PicturesInAMaskGiveTheLightOfTheirPixels) {
  // A picture of two pixels, white then gray (40 %), placed 100 x 50 at
  // (0, 10), over a white band along the bottom; black elsewhere.
  auto pic = std::make_shared<Picture>();
  pic->width = 2;
  pic->height = 1;
  // Three bytes a pixel, red, green, blue, in rows of width pixels: 2 x 1 pixels need exactly
  // these six.
  pic->rgb = {255, 255, 255, 102, 102, 102};
  auto mask = std::make_shared<Mask>();
  ImagePlacement im;
  // Stretched to 100 wide, each of the two pixels covers 50 across: white from x 0 to 50, gray
  // from 50 to 100, both from y 10 to 60.
  im.x = 0, im.y = 10, im.width = 100, im.height = 50;
  im.picture = pic;
  mask->items.push_back(im);
  Shape band;
  band.path = Poly({{0, 100}, {200, 100}, {200, 120}, {0, 120}});
  band.fill = true;
  band.fillColor = RGB(255, 255, 255);
  mask->items.push_back(band);
  DeviceClips clips = Clips();
  // Keyed by cover, so two levels of equal cover would fall into one entry. The expected number of
  // entries then tells how many different covers there are.
  std::map<int, win16::PixelBounds> at;  // by cover, in 64ths
  for (const auto& l : clips.LevelsOf(*mask, nullptr)) at[static_cast<int>(std::lround(l.cover * 64))] = l.region->bounds();
  ASSERT_EQ(at.size(), 2u);
  // Has to come before at[26] and at[64] are read: the index operator of a map would quietly add a
  // missing entry, with bounds nobody computed.
  ASSERT_TRUE(at.count(64) && at.count(26));
  EXPECT_EQ(at[26].left, 50);
  EXPECT_EQ(at[26].right, 100);
  EXPECT_EQ(at[26].top, 10);
  EXPECT_EQ(at[26].bottom, 60);
  // The white pixel and the band have the same cover and share a level, so its bounds run from the
  // picture's top at 10 to the band's bottom at 120, across the gap between them.
  EXPECT_EQ(at[64].top, 10);  // the picture's white half and the band
  EXPECT_EQ(at[64].bottom, 120);
  // A cut shows where the picture is at least half light.
  auto kept = clips.Cut({{{0, 30}, {200, 30}}}, {false}, nullptr, mask.get());
  // At y 30 the line runs through the white pixel for 50, then through the gray one at 0.4, which
  // is under half, then over black.
  EXPECT_NEAR(Length(kept), 50, 0.5);
}

// Each case reads a small drawing and looks at the clip its one visible shape ends up with: how
// many areas, the fill rule and the box of the first. The boxes are in page mm, after all
// transforms; one user unit of these drawings is one mm.
TEST(SvgClip, ClipPathsBecomeTheItemsClips) {
  struct Case {
    const char* name;
    std::string body;
    // Areas intersect: a point shows where every one of them lets it. Two children of one clip
    // path are a union and so stay in one area, while a clip path put on the clip path adds a
    // second.
    size_t areas;  // of the first shape's clip (0: none)
    win16::FillRule rule;
    // Left at its default {}, it stands for an area without any outline. With two areas the first
    // is the clip path's own: the case of the 5 mm path on the 10 mm one expects 10.
    Box box;  // of the first area, mm
  } cases[] = {
      {"on a shape", "<clipPath id=\"c\"><rect x=\"10\" y=\"20\" width=\"30\" height=\"40\"/></clipPath>"
                     "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>",
       1, win16::FillRule::Winding, {10, 20, 40, 60}},
      {"clip-rule on the child, in style=", "<clipPath id=\"c\"><rect style=\"clip-rule:evenodd\" width=\"5\" height=\"5\"/></clipPath>"
                     "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>",
       1, win16::FillRule::Alternate, {0, 0, 5, 5}},
      {"clip-rule from the clip path", "<clipPath id=\"c\" clip-rule=\"evenodd\"><rect width=\"5\" height=\"5\"/></clipPath>"
                     "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>",
       1, win16::FillRule::Alternate, {0, 0, 5, 5}},
      {"in the element's user space", "<clipPath id=\"c\" transform=\"translate(5 0)\"><rect width=\"10\" height=\"10\"/></clipPath>"
                     "<rect transform=\"scale(2)\" width=\"50\" height=\"50\" clip-path=\"url(#c)\"/>",
       1, win16::FillRule::Winding, {10, 0, 30, 20}},
      {"objectBoundingBox", "<clipPath id=\"c\" clipPathUnits=\"objectBoundingBox\"><rect x=\".5\" width=\".5\" height=\".5\"/></clipPath>"
                     "<rect x=\"20\" y=\"20\" width=\"40\" height=\"60\" clip-path=\"url(#c)\"/>",
       1, win16::FillRule::Winding, {40, 20, 60, 50}},
      {"two children: their union", "<clipPath id=\"c\"><rect width=\"10\" height=\"10\"/><rect x=\"50\" width=\"10\" height=\"10\"/></clipPath>"
                     "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>",
       1, win16::FillRule::Winding, {0, 0, 60, 10}},
      {"a clip path on the clip path", "<clipPath id=\"d\"><rect width=\"5\" height=\"5\"/></clipPath>"
                     "<clipPath id=\"c\" clip-path=\"url(#d)\"><rect width=\"10\" height=\"10\"/></clipPath>"
                     "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>",
       2, win16::FillRule::Winding, {0, 0, 10, 10}},
      {"use of a figure", "<defs><rect id=\"r\" width=\"7\" height=\"7\"/></defs><clipPath id=\"c\"><use xlink:href=\"#r\" x=\"1\"/></clipPath>"
                     "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>",
       1, win16::FillRule::Winding, {1, 0, 8, 7}},
      {"a group is no part of a clip path", "<clipPath id=\"c\"><g><rect width=\"7\" height=\"7\"/></g></clipPath>"
                     "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>",
       1, win16::FillRule::Winding, {}},
      {"from a style sheet", "<style>.k { clip-path: url(#c) }</style><clipPath id=\"c\"><rect width=\"5\" height=\"6\"/></clipPath>"
                             "<rect class=\"k\" width=\"100\" height=\"100\"/>",
       1, win16::FillRule::Winding, {0, 0, 5, 6}},
      {"display=none on the clip path: it clips all the same",
       "<clipPath id=\"c\" display=\"none\"><rect width=\"5\" height=\"6\"/></clipPath>"
       "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>",
       1, win16::FillRule::Winding, {0, 0, 5, 6}},
      {"objectBoundingBox of a group: its hidden shapes count",
       "<clipPath id=\"c\" clipPathUnits=\"objectBoundingBox\"><rect width=\"1\" height=\"1\"/></clipPath>"
       "<g clip-path=\"url(#c)\"><rect x=\"10\" y=\"10\" width=\"80\" height=\"80\" visibility=\"hidden\"/>"
       "<rect x=\"20\" y=\"20\" width=\"60\" height=\"60\"/></g>",
       1, win16::FillRule::Winding, {10, 10, 90, 90}},
      {"a missing clip path: unclipped", "<rect width=\"100\" height=\"100\" clip-path=\"url(#nothing)\"/>", 0,
       win16::FillRule::Winding, {}},
  };
  // Two boxes worked out: in user space, x 0 to 10 moves by 5 to 5 to 15, then doubles with the
  // element to 10 to 30. In box units, half of a width of 40 from x 20 gives 40 to 60, and half of
  // a height of 60 from y 20 gives 20 to 50.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d = Read(c.body);
    auto shapes = Shapes(d);
    // The figures in clipPath and defs must not turn up as shapes to engrave, nor may the hidden
    // rectangle of the group, though it counts for the group's box.
    ASSERT_EQ(shapes.size(), 1u);
    const Shape& s = *shapes[0];
    // No clip at all is the result for a reference to nothing. It must be handled before the
    // pointer is followed below.
    if (c.areas == 0) {
      EXPECT_FALSE(s.clip);
      continue;
    }
    ASSERT_TRUE(s.clip);
    ASSERT_EQ(s.clip->areas.size(), c.areas);
    EXPECT_EQ(s.clip->areas[0].rule, c.rule);
    Box b = BoxOf(s.clip->areas[0].path);
    // An empty area is not the same as no clip: the clip is there and hides the whole shape. BoxOf
    // would give no usable edges for it, so the path itself is checked.
    if (c.box.l > 1e299) {
      EXPECT_TRUE(s.clip->areas[0].path.subpaths.empty());  // nothing shows
      continue;
    }
    EXPECT_NEAR(b.l, c.box.l, 1e-3);
    EXPECT_NEAR(b.t, c.box.t, 1e-3);
    EXPECT_NEAR(b.r, c.box.r, 1e-3);
    EXPECT_NEAR(b.b, c.box.b, 1e-3);
  }
}

TEST(SvgClip, TextClipsByItsGlyphs) {
  Drawing d = Read("<clipPath id=\"c\"><text x=\"10\" y=\"50\" font-size=\"20\">Il</text></clipPath>"
                   "<clipPath id=\"e\"><text x=\"50\" y=\"50\" font-size=\"20\" text-anchor=\"end\">Il</text></clipPath>"
                   "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/><rect width=\"100\" height=\"100\" clip-path=\"url(#e)\"/>");
  auto s = Shapes(d);
  ASSERT_EQ(s.size(), 2u);
  ASSERT_TRUE(s[0]->clip && s[1]->clip);
  Box b = BoxOf(s[0]->clip->areas[0].path), e = BoxOf(s[1]->clip->areas[0].path);
  // Two glyphs standing on the baseline, about as tall as the capitals.
  EXPECT_GE(s[0]->clip->areas[0].path.subpaths.size(), 2u);
  // The ink starts a little right of the text's x, by the blank space a glyph has on its left.
  EXPECT_GT(b.l, 10);
  EXPECT_LT(b.r, 10 + 20);
  EXPECT_NEAR(b.b, 50, 0.5);
  // With a font size of 20, the tops must lie between 10 and 20 above the baseline. A range, so
  // that the test does not hang on one face's exact capital height.
  EXPECT_GT(b.t, 50 - 20);
  EXPECT_LT(b.t, 50 - 10);
  // Anchored at its end: the same glyphs, ending at 50.
  EXPECT_LT(e.r, 50);
  // Anchoring may move the glyphs but not change them, so the width has to be the same to within
  // rounding.
  EXPECT_NEAR(e.r - e.l, b.r - b.l, 1e-6);
  EXPECT_FALSE(Warned(d, "text"));
}

TEST(SvgClip, TextIsMeasuredByItsGlyphCells) {
  // The box of text, for a clip path in its units, is its line: the
  // advances by the face's ascent and descent, whatever ink the glyphs
  // have; hidden text has its place in it too.
  auto clipOf = [](const std::string& text) {
    // A unit square in objectBoundingBox units is stretched to the box of the group, so the clip's
    // own box gives the measured box of the text.
    Drawing d = Read("<clipPath id=\"c\" clipPathUnits=\"objectBoundingBox\"><rect width=\"1\" height=\"1\"/></clipPath>"
                     "<g clip-path=\"url(#c)\">" + text + "</g>");
    auto s = Shapes(d);
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and this lambda has
    // to return one.
    EXPECT_FALSE(s.empty());
    // Returns a copy of four numbers, as the drawing and its shapes end with the lambda. Without a
    // clip the default Box comes back, whose edges of 1e300 make the checks below fail rather than
    // crash.
    return s.empty() || !s[0]->clip ? Box{} : BoxOf(s[0]->clip->areas[0].path);
  };
  Box low = clipOf("<text x=\"10\" y=\"50\" font-size=\"20\">xo</text>");
  Box tall = clipOf("<text x=\"10\" y=\"50\" font-size=\"20\">Il</text>");
  // xo has no tall letters and Il has no others, so equal tops and bottoms show that the ink does
  // not enter into it.
  EXPECT_NEAR(low.t, tall.t, 1e-6);
  EXPECT_NEAR(low.b, tall.b, 1e-6);
  EXPECT_LT(low.t, 50 - 14);  // above the capitals
  EXPECT_GT(low.b, 50 + 2);   // below the baseline
  EXPECT_NEAR(low.l, 10, 1e-6);
  Box hidden = clipOf("<text x=\"10\" y=\"50\" font-size=\"20\">xo</text>"
                      "<text x=\"60\" y=\"50\" font-size=\"20\" visibility=\"hidden\">xo</text>");
  // The hidden text starts at x 60, so the box can pass 60 only if that text was measured too.
  EXPECT_GT(hidden.r, 60);
}

TEST(SvgClip, GroupsShareTheirClipAndNestedClipsIntersect) {
  Drawing d = Read(
      "<clipPath id=\"a\"><rect width=\"50\" height=\"50\"/></clipPath>"
      "<clipPath id=\"b\"><circle cx=\"25\" cy=\"25\" r=\"20\"/></clipPath>"
      "<g clip-path=\"url(#a)\"><rect width=\"100\" height=\"10\"/><rect width=\"10\" height=\"100\"/>"
      "<rect width=\"100\" height=\"100\" clip-path=\"url(#b)\"/><text x=\"30\" y=\"30\" font-size=\"2\">t</text></g>");
  // The text counts as one item beside the three rectangles.
  ASSERT_EQ(d.items.size(), 4u);
  auto shapes = Shapes(d);
  ASSERT_TRUE(shapes[0]->clip);
  // Compares the pointers: both shapes must hold the very same Clip, not two clips with equal
  // areas.
  EXPECT_EQ(shapes[0]->clip, shapes[1]->clip);
  ASSERT_TRUE(shapes[2]->clip);
  // The group's square and the circle. The rectangle reaches just to the root's edge and not
  // beyond, so the root viewport adds no third area.
  EXPECT_EQ(shapes[2]->clip->areas.size(), 2u);
  // The glyphs arrive as an ordinary Shape and share the group's clip like the rectangles do.
  EXPECT_EQ(std::get<Shape>(d.items[3]).clip, shapes[0]->clip);  // the text's glyphs
}

// Covers three ways in which references could run away: true cycles, a chain without a cycle that
// is very deep, and a tree that is not deep but multiplies. The first two leave a usable drawing
// with a warning, the last is refused as an error.
TEST(SvgClip, ReferenceCyclesAreRefusedBoundedAndNamed) {
  // Each reference that closes a cycle is dropped, with a warning naming
  // the element; the rest of the clip stands.
  Drawing d = Read(
      "<clipPath id=\"c1\"><path id=\"p1\" d=\"M0 0H50V50z\" clip-path=\"url(#c2)\"/></clipPath>"
      "<clipPath id=\"c2\"><path id=\"p2\" d=\"M0 0H50V50z\" clip-path=\"url(#c1)\"/></clipPath>"
      "<clipPath id=\"self\" clip-path=\"url(#self)\"><rect width=\"5\" height=\"5\"/></clipPath>"
      "<rect id=\"r1\" width=\"100\" height=\"100\" clip-path=\"url(#c1)\"/>"
      "<rect id=\"r2\" width=\"100\" height=\"100\" clip-path=\"url(#self)\"/>");
  auto shapes = Shapes(d);
  ASSERT_EQ(shapes.size(), 2u);
  // Dropping the one reference that closes the cycle must not take the clip off the shapes that
  // use it.
  EXPECT_TRUE(shapes[0]->clip && shapes[1]->clip);
  // Following r1 leads to c1, its p1, c2 and its p2, which asks for c1 again. So p2 is the element
  // named, not r1 where the reading began.
  EXPECT_TRUE(Warned(d, "<path id=\"p2\">: clip-path=\"url(#c1)\" refers back to <clipPath id=\"c1\">"));
  EXPECT_TRUE(Warned(d, "refers back to <clipPath id=\"self\">"));
  // A long chain of clip paths, each clipped by the next: bounded.
  std::string chain;
  // k0 refers to k1 and so on to k199, whose reference to k200 finds nothing. No id comes up
  // twice, so looking for repeated ids alone would not stop this chain.
  for (int i = 0; i < 200; ++i)
    chain += "<clipPath id=\"k" + std::to_string(i) + "\" clip-path=\"url(#k" + std::to_string(i + 1) +
             ")\"><rect width=\"9\" height=\"9\"/></clipPath>";
  d = Read(chain + "<rect width=\"100\" height=\"100\" clip-path=\"url(#k0)\"/>");
  ASSERT_EQ(Shapes(d).size(), 1u);
  // Asks for a bound, not an exact depth, so the reader's limit can change below 20 without
  // touching the test.
  EXPECT_LE(Shapes(d)[0]->clip->areas.size(), 20u);
  EXPECT_TRUE(Warned(d, "refers back"));
  // Clip paths of several figures each clipped by the next multiply: refused
  // once that takes too many, naming where.
  std::string bomb = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\">";
  // Each level has three figures that all refer to the next, so b1 is read 3 times, b2 9 times and
  // b15 3 to the 15th, over 14 million times. A limit on depth alone would not catch it, at only
  // 16 levels.
  for (int i = 0; i < 16; ++i)
    bomb += "<clipPath id=\"b" + std::to_string(i) + "\"><rect width=\"9\" height=\"9\" clip-path=\"url(#b" + std::to_string(i + 1) +
              ")\"/><rect width=\"8\" height=\"9\" clip-path=\"url(#b" + std::to_string(i + 1) +
              ")\"/><rect width=\"7\" height=\"9\" clip-path=\"url(#b" + std::to_string(i + 1) + ")\"/></clipPath>";
  bomb += "<rect width=\"10\" height=\"10\" clip-path=\"url(#b0)\"/></svg>";
  auto refused = ReadSvg(bomb, ".");
  // Must hold before std::get is used on the result, which throws when the variant holds the other
  // type.
  ASSERT_TRUE(std::holds_alternative<ImportError>(refused));
  EXPECT_NE(std::get<ImportError>(refused).message.find("clip paths to read, nested in one another"), std::string::npos);
  // A mask whose content or which itself is masked by it: that reference
  // is dropped, the rest stands.
  d = Read("<mask id=\"m\"><rect id=\"in\" width=\"10\" height=\"10\" fill=\"white\" mask=\"url(#m)\"/></mask>"
           "<rect width=\"10\" height=\"10\" mask=\"url(#m)\"/>");
  EXPECT_TRUE(Warned(d, "<rect id=\"in\">: mask=\"url(#m)\" refers back to <mask id=\"m\">"));
  ASSERT_EQ(Shapes(d).size(), 1u);
  ASSERT_EQ(Shapes(d)[0]->mask->items.size(), 1u);
  // The item in the mask is kept and merely loses its own mask, so it counts in full.
  EXPECT_FALSE(std::get<Shape>(Shapes(d)[0]->mask->items[0]).mask);
  d = Read("<mask id=\"m\" mask=\"url(#m)\"><rect width=\"10\" height=\"10\" fill=\"white\"/></mask>"
           "<rect id=\"r\" width=\"10\" height=\"10\" mask=\"url(#m)\"/>");
  // When the mask itself carries the reference, the warning names the element that uses the mask,
  // not the mask's content.
  EXPECT_TRUE(Warned(d, "<rect id=\"r\">: mask=\"url(#m)\" refers back to <mask id=\"m\">"));
  ASSERT_EQ(Shapes(d).size(), 1u);
  EXPECT_EQ(Shapes(d)[0]->mask->items.size(), 1u);
  // Two masks each masked by the other: the one used is drawn without its
  // own mask, not with the other's cut short.
  d = Read("<mask id=\"a\" mask=\"url(#b)\"><rect width=\"10\" height=\"10\" fill=\"white\"/></mask>"
           "<mask id=\"b\" mask=\"url(#a)\"><rect width=\"5\" height=\"10\" fill=\"white\"/></mask>"
           "<rect id=\"r\" width=\"10\" height=\"10\" mask=\"url(#b)\"/>");
  // r uses b, b is masked by a, and a by b again, which closes the cycle.
  EXPECT_TRUE(Warned(d, "<rect id=\"r\">: mask=\"url(#b)\" refers back to <mask id=\"b\">"));
  ASSERT_EQ(Shapes(d).size(), 1u);
  ASSERT_EQ(Shapes(d)[0]->mask->items.size(), 1u);
  // The item of b has to be there without a mask. Had a been applied after losing its own
  // reference to b, a mask would be found here.
  EXPECT_FALSE(std::get<Shape>(Shapes(d)[0]->mask->items[0]).mask);
}

// A mask holds its items with their light already worked out as if painted on black, and its area
// as a clip. The three masks differ in units: the defaults, an area in user space, and content
// measured in the box of the masked element.
TEST(SvgMask, MaskItemsOnBlackWithTheirArea) {
  Drawing d = Read(
      "<mask id=\"m\"><rect width=\"100\" height=\"100\" fill=\"white\" fill-opacity=\"0.5\"/></mask>"
      "<mask id=\"u\" maskUnits=\"userSpaceOnUse\" x=\"10\" y=\"10\" width=\"20\" height=\"20\">"
      "<rect width=\"1\" height=\"1\" fill=\"white\"/></mask>"
      "<mask id=\"b\" maskContentUnits=\"objectBoundingBox\"><rect width=\".5\" height=\".5\" fill=\"white\"/></mask>"
      "<rect x=\"20\" y=\"20\" width=\"50\" height=\"50\" mask=\"url(#m)\"/>"
      "<rect x=\"20\" y=\"20\" width=\"50\" height=\"50\" mask=\"url(#u)\"/>"
      "<rect x=\"20\" y=\"20\" width=\"50\" height=\"50\" mask=\"url(#b)\"/>");
  auto shapes = Shapes(d);
  ASSERT_EQ(shapes.size(), 3u);
  ASSERT_TRUE(shapes[0]->mask && shapes[1]->mask && shapes[2]->mask);
  const Mask& m = *shapes[0]->mask;
  ASSERT_EQ(m.items.size(), 1u);
  // 255 * 0.5 is 127.5 and becomes 128. The opacity is gone into the color, so later steps need
  // look at nothing else.
  EXPECT_EQ(std::get<Shape>(m.items[0]).fillColor, RGB(128, 128, 128));  // half of white, on black
  // The default area: 10 % beyond the box on every side.
  Box a = BoxOf(m.clip->areas[0].path);
  // The box runs from 20 to 70; a tenth of its width of 50 is 5, which gives 15 to 75.
  EXPECT_NEAR(a.l, 15, 1e-9);
  EXPECT_NEAR(a.r, 75, 1e-9);
  // In user space the area does not depend on the masked element: x 10 plus 20 wide, y 10 plus 20
  // high.
  Box u = BoxOf(shapes[1]->mask->clip->areas[0].path);
  EXPECT_NEAR(u.l, 10, 1e-9);
  EXPECT_NEAR(u.b, 30, 1e-9);
  Box c = BoxOf(std::get<Shape>(shapes[2]->mask->items[0]).path);
  EXPECT_NEAR(c.l, 20, 1e-9);
  // Half of the 50 wide box, from its left edge: 20 + 25.
  EXPECT_NEAR(c.r, 45, 1e-9);
  EXPECT_FALSE(Warned(d, "not supported"));
  // Gradients in a mask are on black too: a half-transparent white stop is
  // half light, whatever the mask type counts.
  for (const char* type : {"luminance", "alpha"}) {
    SCOPED_TRACE(type);
    // Assigning d ends the drawing that m and shapes point into, so from here on the shapes are
    // fetched anew each time.
    d = Read(std::string("<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"") +
             (type[0] == 'a' ? "#000" : "#fff") + "\" stop-opacity=\"0.5\"/></linearGradient><mask id=\"k\" mask-type=\"" +
             type + "\"><rect width=\"9\" height=\"9\" fill=\"url(#g)\"/></mask><rect width=\"9\" height=\"9\" mask=\"url(#k)\"/>");
    ASSERT_EQ(Shapes(d).size(), 1u);
    ASSERT_FALSE(Shapes(d)[0]->mask->items.empty());
    EXPECT_EQ(std::get<Shape>(Shapes(d)[0]->mask->items[0]).fillColor, RGB(128, 128, 128));
  }
  // mask-type alpha: only how opaque the mask's items are counts.
  d = Read("<mask id=\"a\" style=\"mask-type:alpha\"><rect width=\"9\" height=\"9\" fill=\"#000\" opacity=\"0.5\"/></mask>"
           "<rect width=\"9\" height=\"9\" mask=\"url(#a)\"/>");
  ASSERT_EQ(Shapes(d).size(), 1u);
  // Black at half opacity would be 0 by its light; counted by how opaque it is, it comes out as
  // 128.
  EXPECT_EQ(std::get<Shape>(Shapes(d)[0]->mask->items[0]).fillColor, RGB(128, 128, 128));
}

// A viewport gives a clip just to the items that reach past it, and the others keep a null
// pointer. In the stroke case the fill ends exactly on the root's edge, and half of the stroke's
// width is what lies outside.
TEST(SvgViewport, WhatReachesOutsideAViewportIsClipped) {
  struct Case {
    const char* name;
    std::string body;
    // In the symbol case the view box of 10 is shown at 20, so the rectangle 20 wide becomes 40
    // and passes the viewport.
    std::vector<bool> clipped;  // per item
  } cases[] = {
      {"inside the root", "<rect x=\"10\" y=\"10\" width=\"80\" height=\"80\" stroke=\"black\"/>", {false}},
      {"beyond the root", "<rect x=\"50\" width=\"80\" height=\"10\"/><rect width=\"10\" height=\"10\"/>", {true, false}},
      {"a stroke across the root's edge", "<rect width=\"100\" height=\"10\" stroke=\"black\"/>", {true}},
      {"beyond a nested svg", "<svg x=\"10\" y=\"10\" width=\"20\" height=\"20\"><rect width=\"30\" height=\"5\"/>"
                              "<rect width=\"5\" height=\"5\"/></svg>", {true, false}},
      {"overflow visible", "<svg width=\"20\" height=\"20\" overflow=\"visible\"><rect width=\"30\" height=\"5\"/></svg>", {false}},
      {"a symbol", "<symbol id=\"s\" viewBox=\"0 0 10 10\"><rect width=\"20\" height=\"5\"/></symbol>"
                   "<use xlink:href=\"#s\" width=\"20\" height=\"20\"/>", {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d = Read(c.body);
    // The sizes have to match before the loop takes items by index.
    ASSERT_EQ(d.items.size(), c.clipped.size());
    // Item and expectation are paired by position; the index is added to the message because one
    // case can hold several items.
    for (size_t i = 0; i < c.clipped.size(); ++i) EXPECT_EQ(std::get<Shape>(d.items[i]).clip != nullptr, c.clipped[i]) << i;
  }
}

TEST(SvgViewport, RootClipsUsedSvgsAndSlicedPictures) {
  // A clip path on the root clips everything in it.
  Drawing d = Read("<clipPath id=\"c\"><rect width=\"10\" height=\"10\"/></clipPath><rect width=\"50\" height=\"50\"/>",
                   "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\" clip-path=\"url(#c)\"");
  ASSERT_EQ(Shapes(d).size(), 1u);
  ASSERT_TRUE(Shapes(d)[0]->clip);
  EXPECT_NEAR(BoxOf(Shapes(d)[0]->clip->areas[0].path).r, 10, 1e-9);
  // A used svg sits at its own x and y, its viewport there.
  d = Read("<defs><svg id=\"s\" x=\"40\" y=\"30\" width=\"10\" height=\"10\"><rect width=\"20\" height=\"5\"/></svg></defs>"
           "<use xlink:href=\"#s\" x=\"5\"/>");
  ASSERT_EQ(Shapes(d).size(), 1u);
  // The svg's own x of 40 and the 5 of the use add up to 45.
  EXPECT_NEAR(BoxOf(Shapes(d)[0]->path).l, 45, 1e-9);
  ASSERT_TRUE(Shapes(d)[0]->clip);
  // The rectangle is 20 wide in a viewport of 10, which is what makes a clip appear, and its box
  // is the viewport as placed: 45 to 55.
  Box vp = BoxOf(Shapes(d)[0]->clip->areas[0].path);
  EXPECT_NEAR(vp.l, 45, 1e-9);
  EXPECT_NEAR(vp.r, 55, 1e-9);
  EXPECT_NEAR(vp.t, 30, 1e-9);
  // A sliced picture (2 x 1 pixels) covers its square box and is cut to it.
  d = Read("<image x=\"10\" y=\"10\" width=\"20\" height=\"20\" preserveAspectRatio=\"xMidYMid slice\" "
           "href=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAACXBIWXMAAA9hAAAPYQGoP6dpAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg==\"/>");
  ASSERT_EQ(d.items.size(), 1u);
  const auto& im = std::get<ImagePlacement>(d.items[0]);
  // To cover 20 x 20 a picture twice as wide as high must be 40 x 20. Centred on the box, the
  // extra 20 is split evenly, so it starts at 10 - 10 = 0.
  EXPECT_NEAR(im.width, 40, 1e-9);
  EXPECT_NEAR(im.x, 0, 1e-9);
  ASSERT_TRUE(im.clip);
  // The placement keeps the picture whole and reaches past the box; the clip alone brings it back
  // to x 10 to 30.
  Box b = BoxOf(im.clip->areas[0].path);
  EXPECT_NEAR(b.l, 10, 1e-9);
  EXPECT_NEAR(b.r, 30, 1e-9);
}

TEST(SvgViewport, RootPercentagesAreOfTheViewBox) {
  Drawing d = Read("<rect width=\"1\" height=\"1\"/>", "width=\"100%\" height=\"50%\" viewBox=\"0 0 200 100\"");
  // 100 % of the view box's 200 is 200 CSS pixels, at 96 to the inch about 52.9 mm; the height is
  // half of 100, 50 pixels or about 13.2 mm.
  EXPECT_NEAR(d.width, 200 * 25.4 / 96, 1e-9);
  EXPECT_NEAR(d.height, 50 * 25.4 / 96, 1e-9);
  EXPECT_TRUE(d.warnings.empty());
  d = Read("<rect width=\"1\" height=\"1\"/>", "width=\"50%\" height=\"100mm\"");
  // Without a view box there is nothing in the document to take the percentage of. Half of 431.8
  // mm is 215.9 mm.
  EXPECT_NEAR(d.width, 431.8 / 2, 1e-9);  // of the page: a guess, and said
  EXPECT_TRUE(Warned(d, "width=\"50%\" has no viewBox"));
}

// A pen has one width in all directions, so it can draw a stroke only if the transform scales
// evenly. For uneven ones the reader gives the stroke's outline to be filled instead.
TEST(SvgStroke, UnevenTransformsOutlineTheStroke) {
  Drawing d = Read(
      "<path d=\"M10 10H40\" stroke=\"black\" stroke-width=\"2\" transform=\"scale(1 3)\"/>"
      "<path d=\"M10 10H40\" stroke=\"black\" stroke-width=\"2\" transform=\"scale(2)\"/>"
      "<path d=\"M10 10H40\" stroke=\"black\" stroke-width=\"2\" transform=\"skewX(30)\"/>"
      "<path d=\"M10 10H40\" stroke=\"black\" stroke-width=\"0.1\" transform=\"scale(20 1)\" "
      "vector-effect=\"non-scaling-stroke\"/>");
  auto s = Shapes(d);
  ASSERT_EQ(s.size(), 4u);
  // Stretched across the line: the outline is 6 mm tall, 30 mm long.
  ASSERT_EQ(s[0]->strokeOutline.size(), 1u);
  // The line moves from y 10 to 30 and its width from 2 to 6, so the outline runs from 27 to 33.
  // Its length of 30 is not stretched.
  Box b = BoxOf(s[0]->strokeOutline[0]);
  EXPECT_NEAR(b.t, 27, 1e-6);
  EXPECT_NEAR(b.b, 33, 1e-6);
  EXPECT_NEAR(b.r - b.l, 30, 1e-6);
  EXPECT_NEAR(s[0]->strokeWidth, 6, 1e-9);  // its widest on the page
  EXPECT_TRUE(s[1]->strokeOutline.empty());  // even: a pen draws it
  EXPECT_NEAR(s[1]->strokeWidth, 4, 1e-9);
  // A skew too makes the width depend on the direction, so it needs an outline although neither
  // axis is scaled.
  EXPECT_FALSE(s[2]->strokeOutline.empty());
  // The transform is as uneven as can be, but the stroke does not take part in it, so a pen will
  // do.
  EXPECT_TRUE(s[3]->strokeOutline.empty());
  EXPECT_NEAR(s[3]->strokeWidth, 0.1 * 25.4 / 96, 1e-9);  // in the page's CSS pixels, unstretched
}

}  // namespace
}  // namespace lumeric::import

#include <png.h>

#include <cstdio>

#include "import/printjob.h"
#include "support/temp_home.h"

namespace lumeric::import {
namespace {

// The engraver's own oracle: a clipped or masked drawing makes the very job
// its visible part drawn directly makes.
std::string Job(const test::TempHome& home, const std::string& name, const std::string& body) {
  // Writes the drawing to a file, prints it into another and returns the bytes of the job. The
  // files are named after name, so two jobs that are compared need different names; a later call
  // with the same name overwrites them.
  test::WriteFile(home.file(name + ".svg"),
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\">" +
                      body + "</svg>");
  PrintRequest req;
  req.inputs = {home.file(name + ".svg")};
  req.output = home.file(name + ".prn");
  // The same title for each job, so that it cannot be what makes two of them differ.
  req.title = "clip";
  req.driverPath = LUMERIC_DRIVER_MODULE;
  std::string error;
  // A failure is noted with its message, but the function goes on, as one that returns a string
  // cannot use ASSERT. Callers check the size of the result before they compare.
  EXPECT_TRUE(RunPrintJob(req, error)) << error;
  return test::ReadFile(req.output);
}

// An RGB PNG of the given pixels, rows top down.
void WritePng(const std::string& path, int w, int h, std::vector<uint8_t> rgb) {
  // Binary mode, so that no byte of the picture is changed as a line ending.
  FILE* f = std::fopen(path.c_str(), "wb");
  // Leaves this function only; the test that called it goes on, marked as failed.
  ASSERT_NE(f, nullptr) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_bytep> rows(h);
  // rows holds pointers into rgb, not copies, so rgb must stay as it is until the image is
  // written. It must hold w * h * 3 bytes: row y starts at y * w * 3. The cast comes first so that
  // the product is computed in size_t and not in int.
  for (int y = 0; y < h; ++y) rows[y] = rgb.data() + static_cast<size_t>(y) * w * 3;
  png_write_image(png, rows.data());
  // The end has to be written before the structs are destroyed, and the file closed after both:
  // libpng writes through f but does not close a file given to png_init_io.
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

TEST(ClipJobs, MaskedPicturesEngraveAsThePictureBlendedWithWhite) {
  test::TempHome home;
  // Red, blue; green, black. Half of each on white, rounded as the mask's
  // 64ths are: 0 becomes 128.
  WritePng(home.file("p.png"), 2, 2, {255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0});
  // A mask of 128 / 255 is 32.1 in 64ths and counts as 32, exactly one half, so 0 becomes 127.5
  // and rounds to 128. Blended with 128 / 255 itself it would be 127, and the jobs would differ.
  // Channels at 255 stay, as white on white does.
  WritePng(home.file("half.png"), 2, 2, {255, 128, 128, 128, 128, 255, 128, 255, 128, 128, 128, 128});
  // Left without its end, so that each case can add a mask attribute or close the element at once.
  // The href is relative, so the picture has to lie beside the drawings in the temporary home.
  const std::string picture = "<image href=\"p.png\" x=\"10\" y=\"10\" width=\"40\" height=\"40\"";
  const struct {
    const char* name;
    std::string masked, direct;
  } cases[] = {
      {"a white mask", "<mask id=\"m\"><rect width=\"100\" height=\"100\" fill=\"#fff\"/></mask>" + picture +
                           " mask=\"url(#m)\"/>",
       picture + "/>"},
      {"a half mask", "<mask id=\"m\"><rect width=\"100\" height=\"100\" fill=\"#808080\"/></mask>" + picture +
                          " mask=\"url(#m)\"/>",
       "<image href=\"half.png\" x=\"10\" y=\"10\" width=\"40\" height=\"40\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both jobs go through the whole print path, so a difference anywhere in it shows, without the
    // test knowing the job's format.
    std::string a = Job(home, "masked", c.masked), b = Job(home, "direct", c.direct);
    // Two empty results would be equal too, so there must be a real job before equality means
    // anything.
    ASSERT_GT(a.size(), 100u);
    // Compared inside EXPECT_TRUE, so that a failure prints the two sizes and not the binary jobs
    // themselves.
    EXPECT_TRUE(a == b) << "the jobs differ (" << a.size() << " and " << b.size() << " bytes)";
  }
}

// Each case pairs a clipped or masked drawing with one that needs neither, and the bytes of the
// jobs must agree. That covers fills, wide strokes and cuts, which are clipped in different ways
// on their way to the device.
TEST(ClipJobs, ClippedDrawingsEngraveAsTheirVisiblePart) {
  test::TempHome home;
  const std::string circle = "<clipPath id=\"c\"><circle cx=\"50\" cy=\"50\" r=\"30\"/></clipPath>";
  // The band spans x 20 to 80 and y 10 to 90. A stroke 4 wide at y 50 therefore shows as the
  // rectangle from 20 to 80 and 48 to 52, and a cut at y 95 misses it altogether.
  const std::string band = "<clipPath id=\"b\"><rect x=\"20\" y=\"10\" width=\"60\" height=\"80\"/></clipPath>";
  // The direct side has to be worked out by hand for each case. For the mask's area, x 0 to 30
  // meets the rectangle's 10 to 60 in 10 to 30, a width of 20. For the masks on masks, full white
  // times one half is one half, so opacity 0.5 says the same.
  const struct {
    const char* name;
    std::string clipped, direct;
  } cases[] = {
      {"a fill in a circle", circle + "<rect width=\"100\" height=\"100\" fill=\"#000\" clip-path=\"url(#c)\"/>",
       "<circle cx=\"50\" cy=\"50\" r=\"30\" fill=\"#000\"/>"},
      {"a wide stroke in a band",
       band + "<path d=\"M0 50H100\" stroke=\"#000\" stroke-width=\"4\" clip-path=\"url(#b)\"/>",
       "<rect x=\"20\" y=\"48\" width=\"60\" height=\"4\" fill=\"#000\"/>"},
      {"a cut in a band", band + "<path d=\"M0 50H100\" stroke=\"#f00\" stroke-width=\"0.05\" clip-path=\"url(#b)\"/>",
       "<path d=\"M20 50H80\" stroke=\"#f00\" stroke-width=\"0.05\"/>"},
      {"a cut wholly outside", band + "<path d=\"M0 95H100\" stroke=\"#f00\" stroke-width=\"0.05\" clip-path=\"url(#b)\"/>"
                               "<rect x=\"1\" y=\"1\" width=\"2\" height=\"2\"/>",
       "<rect x=\"1\" y=\"1\" width=\"2\" height=\"2\"/>"},
      {"a white mask", "<mask id=\"m\"><rect width=\"100\" height=\"100\" fill=\"#fff\"/></mask>"
                       "<rect x=\"10\" y=\"10\" width=\"50\" height=\"50\" fill=\"#000\" mask=\"url(#m)\"/>",
       "<rect x=\"10\" y=\"10\" width=\"50\" height=\"50\" fill=\"#000\"/>"},
      {"a half mask is half opacity", "<mask id=\"m\"><rect width=\"100\" height=\"100\" fill=\"#808080\"/></mask>"
                                      "<rect x=\"10\" y=\"10\" width=\"50\" height=\"50\" fill=\"#000\" mask=\"url(#m)\"/>",
       "<rect x=\"10\" y=\"10\" width=\"50\" height=\"50\" fill=\"#000\" opacity=\"0.5\"/>"},
      {"a mask on the mask", "<mask id=\"h\"><rect width=\"100\" height=\"100\" fill=\"#808080\"/></mask>"
                             "<mask id=\"m\" mask=\"url(#h)\"><rect width=\"100\" height=\"100\" fill=\"#fff\"/></mask>"
                             "<rect x=\"10\" y=\"10\" width=\"50\" height=\"50\" fill=\"#000\" mask=\"url(#m)\"/>",
       "<rect x=\"10\" y=\"10\" width=\"50\" height=\"50\" fill=\"#000\" opacity=\"0.5\"/>"},
      {"a masked item in a mask", "<mask id=\"h\"><rect width=\"100\" height=\"100\" fill=\"#808080\"/></mask>"
                                  "<mask id=\"m\"><rect width=\"100\" height=\"100\" fill=\"#fff\" mask=\"url(#h)\"/></mask>"
                                  "<rect x=\"10\" y=\"10\" width=\"50\" height=\"50\" fill=\"#000\" mask=\"url(#m)\"/>",
       "<rect x=\"10\" y=\"10\" width=\"50\" height=\"50\" fill=\"#000\" opacity=\"0.5\"/>"},
      {"a mask's area", "<mask id=\"m\" maskUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"30\" height=\"100\">"
                        "<rect width=\"100\" height=\"100\" fill=\"#fff\"/></mask>"
                        "<rect x=\"10\" y=\"10\" width=\"50\" height=\"50\" fill=\"#000\" mask=\"url(#m)\"/>",
       "<rect x=\"10\" y=\"10\" width=\"20\" height=\"50\" fill=\"#000\"/>"},
      {"beyond the root viewport", "<rect x=\"50\" y=\"50\" width=\"80\" height=\"80\" fill=\"#000\"/>",
       "<rect x=\"50\" y=\"50\" width=\"50\" height=\"50\" fill=\"#000\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string a = Job(home, "clipped", c.clipped), b = Job(home, "direct", c.direct);
    ASSERT_GT(a.size(), 100u);
    // Byte for byte, so even a clipped edge one device pixel off, or the same shapes sent in
    // another order, fails the case.
    EXPECT_TRUE(a == b) << "the jobs differ (" << a.size() << " and " << b.size() << " bytes)";
  }
}

}  // namespace
}  // namespace lumeric::import
