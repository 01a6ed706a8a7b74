// The PDF reader's drawing model: what a page paints, as it paints it, in
// the page's millimetres from its top-left corner (1 pt = 25.4/72 mm).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "import/pdf/pdf.h"
#include "pdf_writer.h"
#include "support/temp_home.h"

namespace lumeric::import {
namespace {

using test::PdfOf;
using test::PdfPage;
using test::PdfWriter;

// At 72 points to the inch and 25.4 mm to the inch this is about 0.3528 mm, so the usual test page
// of 200 x 100 points comes out as about 70.56 x 35.28 mm.
constexpr double kMm = 25.4 / 72;  // one point

// A failed read is recorded as a non-fatal test failure and gives an empty list, so the test goes
// on. Callers have to assert the number of drawings before they index into the result.
std::vector<Drawing> Read(const std::string& pdf, const PdfOptions& opt = {}) {
  auto r = ReadPdf(pdf, opt);
  if (auto* e = std::get_if<ImportError>(&r)) {
    ADD_FAILURE() << e->message;
    return {};
  }
  return std::get<std::vector<Drawing>>(r);
}

// Wraps the content in one page of 200 x 100 points. Should the read give anything but a single
// drawing, an empty one comes back, so tests assert the number of shapes before they look at s[0].
Drawing ReadOne(const std::string& content, const std::string& resources = "") {
  std::vector<Drawing> d = Read(PdfOf({{content, "0 0 200 100", resources}}));
  return d.size() == 1 ? d[0] : Drawing{};
}

// The counterpart of Read for files that should be refused: it hands back the reader's message and
// records no failure itself. A read that succeeds gives no message, which the caller has to test
// for.
std::string ErrorOf(const std::string& pdf, const PdfOptions& opt = {}) {
  auto r = ReadPdf(pdf, opt);
  if (auto* e = std::get_if<ImportError>(&r)) return e->message;
  return "";
}

// Copies the shapes out in the order of the drawing's items, passing over pictures. The tests lean
// on that order: s[0] is the first shape painted, and a count also shows that nothing extra was
// drawn.
std::vector<Shape> Shapes(const Drawing& d) {
  std::vector<Shape> out;
  for (const Item& i : d.items)
    if (const Shape* s = std::get_if<Shape>(&i)) out.push_back(*s);
  return out;
}

// A point of the page in points, where the model has it.
PointD Pt(double x, double y, double pageHeight = 100) { return {x * kMm, (pageHeight - y) * kMm}; }

// Both points are in millimetres, the expected one usually made by Pt. Pt(10, 20) on a page 100
// points high is 80 points down from the top, that is (3.53, 28.22) mm.
void ExpectNear(PointD got, PointD want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-6) << what;
  EXPECT_NEAR(got.y, want.y, 1e-6) << what;
}

// The bounds start inside out, so the first point added sets all four. A path without points
// leaves x0 far above x1, and comparisons with a place on the page then fail instead of passing by
// chance.
struct Box {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  void Add(PointD p) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
};
// Takes in the start and end points but not the control points of curves. For straight-sided
// figures the box is exact; for curved ones, such as glyphs, the outline may bulge a little beyond
// it, so checks on text need wider tolerances.
Box BoxOf(const Path& p) {
  Box b;
  for (const SubPath& s : p.subpaths) {
    b.Add(s.start);
    for (const Segment& g : s.segments) b.Add(g.to);
  }
  return b;
}

// The tolerance of 1 allows for either way of rounding: a grey of 0.5 is 127.5 of 255 and may come
// out as 127 or 128.
void ExpectRgb(win16::COLORREF c, int r, int g, int b, const std::string& what, int tolerance = 1) {
  EXPECT_NEAR(win16::GetRValue(c), r, tolerance) << what;
  EXPECT_NEAR(win16::GetGValue(c), g, tolerance) << what;
  EXPECT_NEAR(win16::GetBValue(c), b, tolerance) << what;
}

TEST(PdfReader, PathsKeepTheirPointsCurvesFillRuleAndColour) {
  Drawing d = ReadOne(
      "1 0 0 rg 10 20 m 110 20 l 110 70 l h f\n"
      "0 0 1 rg 10 20 50 30 re f*\n"
      "0.5 G 10 10 m 20 10 30 20 40 10 c S\n");
  // The page's size is given in millimetres as well, and comes from the media box, since this page
  // has no crop box or rotation.
  EXPECT_NEAR(d.width, 200 * kMm, 1e-9);
  EXPECT_NEAR(d.height, 100 * kMm, 1e-9);
  std::vector<Shape> s = Shapes(d);
  ASSERT_EQ(s.size(), 3u);

  ASSERT_EQ(s[0].path.subpaths.size(), 1u);
  const SubPath& tri = s[0].path.subpaths[0];
  EXPECT_TRUE(s[0].fill);
  EXPECT_FALSE(s[0].stroke);
  EXPECT_EQ(s[0].fillRule, win16::FillRule::Winding);
  ExpectRgb(s[0].fillColor, 255, 0, 0, "rg");
  EXPECT_TRUE(tri.closed);
  ExpectNear(tri.start, Pt(10, 20), "start");
  // Two lines are drawn and h closes the figure. The closing side may or may not be stored as a
  // segment of its own, so at least two are asked for, and the closed flag above carries the rest.
  ASSERT_GE(tri.segments.size(), 2u);
  ExpectNear(tri.segments[0].to, Pt(110, 20), "first line");
  ExpectNear(tri.segments[1].to, Pt(110, 70), "second line");

  EXPECT_EQ(s[1].fillRule, win16::FillRule::Alternate);
  ExpectRgb(s[1].fillColor, 0, 0, 255, "rg");
  // The rectangle spans y = 20 to 50 from the bottom of the page. Measured from the top of a page
  // 100 points high, that is 50 to 80, so the upper edge in the file gives the smaller y.
  Box b = BoxOf(s[1].path);
  EXPECT_NEAR(b.x0, 10 * kMm, 1e-6);
  EXPECT_NEAR(b.x1, 60 * kMm, 1e-6);
  EXPECT_NEAR(b.y0, 50 * kMm, 1e-6);
  EXPECT_NEAR(b.y1, 80 * kMm, 1e-6);

  EXPECT_FALSE(s[2].fill);
  EXPECT_TRUE(s[2].stroke);
  ExpectRgb(s[2].strokeColor, 128, 128, 128, "G");
  ASSERT_EQ(s[2].path.subpaths.size(), 1u);
  ASSERT_EQ(s[2].path.subpaths[0].segments.size(), 1u);
  // A curve has to stay one cubic segment with its own control points. Were it flattened by the
  // reader, the segment count above would be larger and later stages could no longer choose their
  // own tolerance.
  const Segment& c = s[2].path.subpaths[0].segments[0];
  EXPECT_TRUE(c.cubic);
  ExpectNear(c.c1, Pt(20, 10), "c1");
  ExpectNear(c.c2, Pt(30, 20), "c2");
  ExpectNear(c.to, Pt(40, 10), "to");
  EXPECT_FALSE(s[2].path.subpaths[0].closed);
}

TEST(PdfReader, StrokesKeepWidthJoinsCapsMiterLimitAndDashesAsDrawn) {
  // No q and Q surround the operators, so the doubling matrix holds for all three lines. The pen
  // settings likewise carry over until they are set again, which is why the second line clears the
  // dashes with an empty array.
  std::vector<Shape> s = Shapes(ReadOne("2 0 0 2 0 0 cm 3 w 1 j 2 J 7 M [4 2] 1 d 10 10 m 50 10 l S\n"
                                        "0 j 1 J [] 0 d 10 20 m 50 20 l S 2 j 0 J 10 30 m 50 30 l S\n"));
  ASSERT_EQ(s.size(), 3u);
  // Lengths are taken through the matrix: width 3 becomes 6 points, dashes 4 and 2 become 8 and 4,
  // and the phase 1 becomes 2. The miter limit further down is a ratio and stays 7.
  EXPECT_NEAR(s[0].strokeWidth, 6 * kMm, 1e-9);
  EXPECT_EQ(s[0].strokeStyle.join, win16::LineJoin::Round);
  EXPECT_EQ(s[0].strokeStyle.cap, win16::LineCap::Square);
  EXPECT_DOUBLE_EQ(s[0].strokeStyle.miterLimit, 7);
  ASSERT_EQ(s[0].dashes.size(), 2u);
  EXPECT_NEAR(s[0].dashes[0], 8 * kMm, 1e-9);
  EXPECT_NEAR(s[0].dashes[1], 4 * kMm, 1e-9);
  EXPECT_NEAR(s[0].dashOffset, 2 * kMm, 1e-9);
  ExpectNear(s[0].path.subpaths[0].start, Pt(20, 20), "scaled by the CTM");
  EXPECT_EQ(s[1].strokeStyle.join, win16::LineJoin::Miter);
  EXPECT_EQ(s[1].strokeStyle.cap, win16::LineCap::Round);
  EXPECT_TRUE(s[1].dashes.empty());
  EXPECT_EQ(s[2].strokeStyle.join, win16::LineJoin::Bevel);
  EXPECT_EQ(s[2].strokeStyle.cap, win16::LineCap::Butt);
}

TEST(PdfReader, ZeroWidthIsTheThinnestLineWhateverTheScale) {
  // Width 0 stays 0 (a cut under any hairline) however the CTM scales it;
  // other widths are what they measure on the page.
  const struct {
    // Page content that draws a single horizontal line; it is also printed with a failed check to
    // tell the cases apart.
    const char* content;
    double width;  // mm
  } cases[] = {
      {"0 w 10 10 m 50 10 l S", 0},
      {"100 0 0 100 0 0 cm 0 w 0.1 0.1 m 0.5 0.1 l S", 0},
      {"0.2 w 10 10 m 50 10 l S", 0.2 * kMm},
      {"0.1 0 0 0.1 0 0 cm 2 w 100 100 m 500 100 l S", 0.2 * kMm},
      {"1 w 10 10 m 50 10 l S", kMm},
  };
  // In the fourth case the matrix scales by 0.1, so a width of 2 measures 0.2 points on the page,
  // the same as the third case written directly. The second case scales by 100 and still has to
  // give exactly zero width.
  for (const auto& c : cases) {
    std::vector<Shape> s = Shapes(ReadOne(c.content));
    ASSERT_EQ(s.size(), 1u) << c.content;
    EXPECT_NEAR(s[0].strokeWidth, c.width, 1e-9) << c.content;
  }
}

TEST(PdfReader, ColoursAreRgbAsAViewerShowsThemWithOpacityOverWhite) {
  // Separation tints run from C0 to C1 in a straight line, as N is 1. For /Spot a tint of 0.5
  // gives (0.5, 0.75, 0.5), hence 128, 191, 128. The two ICC entries name objects 1 and 2 by
  // number, so a document that uses them must add those profile streams first.
  const std::string spaces =
      "/ColorSpace << /Black [/Separation /Black /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 "
      "0 0 1] /N 1 >>] /Spot [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0.5 "
      "0] /N 1 >>] /Icc4 [/ICCBased 1 0 R] /Icc3 [/ICCBased 2 0 R] >> /ExtGState << /Half << /ca 0.5 /CA 0.25 >> >>";
  const struct {
    // Operators that set the colour, placed in front of one filled rectangle, so the shape's fill
    // colour is what they produce.
    const char* paint;
    int r, g, b;
  } cases[] = {
      {"1 0 0 rg", 255, 0, 0},
      {"0.5 g", 128, 128, 128},
      {"0 0 0 1 k", 0, 0, 0},          // CMYK black is black, not ink-on-paper grey
      {"0.3 0.2 0.1 1 k", 0, 0, 0},    // and so is a rich black
      {"0 0 0 0 k", 255, 255, 255},
      {"/Black cs 1 scn", 0, 0, 0},    // a separation that prints as CMYK black
      {"/Spot cs 1 scn", 0, 128, 0},
      {"/Spot cs 0.5 scn", 128, 191, 128},
      {"/Half gs 0 g", 128, 128, 128},  // half opacity over white
      // ICC-based spaces whose profiles cannot be read: their alternates.
      {"/Icc4 cs 0 0 0 1 scn", 0, 0, 0},
      {"/Icc3 cs 0 0 1 scn", 0, 0, 255},
  };
  for (const auto& c : cases) {
    PdfWriter w;
    // These two streams have to be the first objects added, in this order: the resources above
    // refer to them as 1 0 R and 2 0 R. Adding anything before them would point the ICC spaces at
    // the wrong objects.
    w.AddStream("/N 4 /Alternate /DeviceCMYK", "not a profile");
    w.AddStream("/N 3 /Alternate /DeviceRGB", "not a profile");
    std::vector<Drawing> d = Read(PdfOf(w, {{std::string(c.paint) + " 10 10 20 20 re f", "0 0 200 100", spaces}}));
    ASSERT_EQ(d.size(), 1u) << c.paint;
    std::vector<Shape> s = Shapes(d[0]);
    ASSERT_EQ(s.size(), 1u) << c.paint;
    ExpectRgb(s[0].fillColor, c.r, c.g, c.b, c.paint);
  }
  // Strokes take their opacity from /CA and not from /ca. At 0.25 over white, red keeps 255 and
  // the other channels become 255 x 0.75, about 191. This document has no profile streams, which
  // does no harm as its content names no ICC space.
  std::vector<Shape> s = Shapes(ReadOne("/Half gs 1 0 0 RG 10 10 m 50 10 l S", spaces));
  ASSERT_EQ(s.size(), 1u);
  ExpectRgb(s[0].strokeColor, 255, 191, 191, "CA");
}

TEST(PdfReader, ClipsGoWithTheItemsPaintedUnderThem) {
  // The crop box clips every item first; W and W* add their areas until Q.
  std::vector<Shape> s = Shapes(ReadOne(
      "q 0 0 50 50 re W n 0 0 100 100 re f Q 0 0 100 100 re f\n"
      "q 10 10 20 20 re W* n 30 30 10 10 re W n 0 0 5 5 re f Q\n"));
  ASSERT_EQ(s.size(), 3u);
  for (const Shape& sh : s) ASSERT_TRUE(sh.clip);
  // Areas are kept as a list from the outermost inwards: the crop box at index 0, then the W
  // rectangle. They are not merged into one outline, so each can keep its own fill rule.
  ASSERT_EQ(s[0].clip->areas.size(), 2u);
  Box page = BoxOf(s[0].clip->areas[0].path);
  EXPECT_NEAR(page.x0, 0, 1e-6);
  EXPECT_NEAR(page.x1, 200 * kMm, 1e-6);
  EXPECT_NEAR(page.y1, 100 * kMm, 1e-6);
  Box b = BoxOf(s[0].clip->areas[1].path);
  // The clip rectangle is the lower left 50 x 50 points. Its top edge is 50 points from the bottom
  // and therefore also 50 from the top of this page.
  EXPECT_NEAR(b.x1, 50 * kMm, 1e-6);
  EXPECT_NEAR(b.y0, 50 * kMm, 1e-6);
  EXPECT_EQ(s[0].clip->areas[1].rule, win16::FillRule::Winding);
  EXPECT_EQ(s[1].clip->areas.size(), 1u) << "Q ends the clip";
  // The page, the W* square and the W square nested in the same q. The 5 x 5 fill lies outside
  // both squares and is still returned with its clip: the reader does not drop shapes that the
  // clip would hide.
  ASSERT_EQ(s[2].clip->areas.size(), 3u);
  EXPECT_EQ(s[2].clip->areas[1].rule, win16::FillRule::Alternate);
  EXPECT_EQ(s[2].clip->areas[2].rule, win16::FillRule::Winding);
}

// The font is named but not embedded, so its outlines come from whatever face stands in for it.
// Tests that use it check sizes loosely and do not compare exact outlines.
const std::string kHelvetica = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

TEST(PdfReader, TextIsTheOutlinesOfItsGlyphsInvisibleTextNone) {
  Drawing d = ReadOne("BT /F1 20 Tf 10 40 Td (Hi) Tj ET\n"
                      "BT 3 Tr /F1 20 Tf 10 70 Td (hidden OCR layer) Tj ET\n",
                      kHelvetica);
  // Both glyphs of the string are expected in one shape, as separate subpaths: one for H and two
  // for the stem and dot of i.
  std::vector<Shape> s = Shapes(d);
  ASSERT_EQ(s.size(), 1u) << "render mode 3 draws nothing";
  EXPECT_TRUE(s[0].fill);
  EXPECT_FALSE(s[0].stroke);
  ExpectRgb(s[0].fillColor, 0, 0, 0, "text");
  // "H" and "i" at 20 pt: cap height about 0.72 em above the baseline at
  // y = 40, the two glyphs about 1 em wide together.
  EXPECT_GE(s[0].path.subpaths.size(), 3u);
  // The capitals should reach about 0.72 x 20 = 14.4 points above the baseline at 40. The right
  // edge has to fall between 26 and 36 points, room enough for the differences between substitute
  // faces.
  Box b = BoxOf(s[0].path);
  EXPECT_NEAR(b.y1, Pt(0, 40).y, 0.3 * kMm);
  EXPECT_NEAR(b.y0, Pt(0, 40 + 0.72 * 20).y, 1.5 * kMm);
  EXPECT_NEAR(b.x0, 10 * kMm, 2.5 * kMm);
  EXPECT_GT(b.x1, (10 + 0.8 * 20) * kMm);
  EXPECT_LT(b.x1, (10 + 1.3 * 20) * kMm);
}

TEST(PdfReader, TextInClipModesClipsWhatFollows) {
  // The rectangle comes after ET because text clipping takes effect when the text object ends. It
  // covers the whole page, so the glyph's outline has to show up in its clip and not in its path.
  std::vector<Shape> s = Shapes(ReadOne("BT 7 Tr /F1 40 Tf 10 30 Td (O) Tj ET 0 0 200 100 re f\n", kHelvetica));
  ASSERT_EQ(s.size(), 1u) << "mode 7 paints nothing itself";
  ASSERT_TRUE(s[0].clip);
  ASSERT_EQ(s[0].clip->areas.size(), 2u);
  // The side bearing of O puts its left edge beyond the pen's start at 10, and its width stays
  // under the 40 points of one em. Round letters dip slightly below the baseline, hence the
  // tolerance of a point.
  Box b = BoxOf(s[0].clip->areas[1].path);
  EXPECT_GT(b.x0, 10 * kMm);
  EXPECT_LT(b.x1, (10 + 40) * kMm);
  EXPECT_NEAR(b.y1, Pt(0, 30).y, 1 * kMm);
}

// A TrueType font as a file embeds it, from the fonts the build installs.
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Adds the font file, the descriptor and the font dictionary in that order, as each refers to the
// number of the one before. The returned entries are valid for documents made from this same
// writer, so call it before PdfOf.
std::string EmbeddedTrueType(PdfWriter& w, const std::string& fontFile) {
  int file = w.AddStream("", fontFile);
  int desc = w.Add("<< /Type /FontDescriptor /FontName /Embedded /Flags 32 /FontBBox [-1021 -463 1793 1232] "
                   "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 /FontFile2 " +
                   PdfWriter::Ref(file) + " >>");
  int font = w.Add("<< /Type /Font /Subtype /TrueType /BaseFont /Embedded /FirstChar 32 /LastChar 126 "
                   "/Encoding /WinAnsiEncoding /FontDescriptor " +
                   PdfWriter::Ref(desc) + " >>");
  return "/Font << /F1 " + PdfWriter::Ref(font) + " >>";
}

TEST(PdfReader, EmbeddedFontsAreDrawnAndOnesThatFailToLoadAreWarnedOf) {
  std::string ttf = test::ReadFile(kDejaVu);
  ASSERT_FALSE(ttf.empty()) << kDejaVu;
  {
    // With a font file that loads, the glyph shapes are known exactly: the height is checked to a
    // tenth of a point, where the substituted Helvetica needed a point and a half.
    PdfWriter w;
    std::string res = EmbeddedTrueType(w, ttf);
    std::vector<Drawing> d = Read(PdfOf(w, {{"BT /F1 20 Tf 10 40 Td (HH) Tj ET", "0 0 200 100", res}}));
    ASSERT_EQ(d.size(), 1u);
    std::vector<Shape> s = Shapes(d[0]);
    ASSERT_EQ(s.size(), 1u);
    // DejaVu's H: two stems and a bar, 0.729 em high, one outline each.
    EXPECT_EQ(s[0].path.subpaths.size(), 2u);
    Box b = BoxOf(s[0].path);
    EXPECT_NEAR(b.y0, Pt(0, 40 + 0.729 * 20).y, 0.1 * kMm);
    // The message takes the front of the list, which is sound because gtest evaluates it after a
    // failure, when the list has an entry.
    EXPECT_TRUE(d[0].warnings.empty()) << d[0].warnings.front();
  }
  {
    PdfWriter w;
    // A stream of 2000 letters x is no font, although its dictionaries are in order. Loading has
    // to fail at the font file and cost the page its text alone: the rectangle after it is the one
    // shape left.
    std::string res = EmbeddedTrueType(w, std::string(2000, 'x'));
    std::vector<Drawing> d = Read(PdfOf(w, {{"BT /F1 20 Tf 10 40 Td (HH) Tj ET 0 0 5 5 re f", "0 0 200 100", res}}));
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(Shapes(d[0]).size(), 1u) << "the rest of the page is drawn";
    bool said = false;
    // The warning is looked for among all of the page's warnings, since others may stand before
    // it. The name in it is the font's /BaseFont from EmbeddedTrueType.
    for (const std::string& m : d[0].warnings) said |= m.find("font Embedded (embedded) cannot be loaded") != std::string::npos;
    EXPECT_TRUE(said);
  }
}


// Does for pictures what Shapes does for paths: paint order is kept and the other items are passed
// over.
std::vector<ImagePlacement> Pictures(const Drawing& d) {
  std::vector<ImagePlacement> out;
  for (const Item& i : d.items)
    if (const ImagePlacement* p = std::get_if<ImagePlacement>(&i)) out.push_back(*p);
  return out;
}

// The pixels of a picture as "RGB" triples, rows top-down.
std::vector<std::vector<int>> Pixels(const Picture& p) {
  // Reads three bytes a pixel with no padding between rows, so pixel (x, y) is entry y * width + x
  // of the result.
  std::vector<std::vector<int>> out;
  for (int32_t i = 0; i < p.width * p.height; ++i)
    out.push_back({p.rgb[i * 3], p.rgb[i * 3 + 1], p.rgb[i * 3 + 2]});
  return out;
}

// Builds the string byte by byte, so zeros inside image data are kept; a plain literal converted
// to a string would end at the first of them.
std::string Bin(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(PdfReader, ImagesArePicturesTurnedAsThePagePlacesThem) {
  // A 2 x 2 image: red, green over blue, white.
  PdfWriter w;
  // Image data runs from the top row down, while the unit square it is placed in has y going up.
  // The image's top-left pixel therefore sits at (0, 1) of that square before the matrix is
  // applied.
  int im = w.AddStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                       Bin({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}));
  const std::string res = "/XObject << /Im " + PdfWriter::Ref(im) + " >>";
  using Px = std::vector<std::vector<int>>;
  const std::vector<int> R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255}, W{255, 255, 255};
  const struct {
    const char* cm;
    // The four matrices all cover the same box, x from 20 to 120 and y from 30 to 80 from the
    // bottom, so the placement is the same and the order of the pixels alone tells the cases
    // apart.
    double x, y, w, h;  // points, page top-down
    Px pixels;
  } cases[] = {
      {"100 0 0 50 20 30", 20, 20, 100, 50, {R, G, B, W}},
      {"-100 0 0 50 120 30", 20, 20, 100, 50, {G, R, W, B}},   // mirrored left to right
      {"100 0 0 -50 20 80", 20, 20, 100, 50, {B, W, R, G}},    // upside down
      {"0 50 -100 0 120 30", 20, 20, 100, 50, {G, W, R, B}},   // turned a quarter
  };
  // In the last case the matrix sends the unit square's (1, 1), the image's top right, to (20,
  // 80), the box's top left, so G comes first. (1, 0) goes to (120, 80), giving W at the top
  // right; R and B make up the lower row.
  for (const auto& c : cases) {
    // PdfOf adds the catalog and pages to the writer it is given. Working on a copy leaves w with
    // just the image, whose object number holds in the copy too.
    PdfWriter copy = w;
    std::vector<Drawing> d = Read(PdfOf(copy, {{std::string("q ") + c.cm + " cm /Im Do Q", "0 0 200 100", res}}));
    ASSERT_EQ(d.size(), 1u);
    std::vector<ImagePlacement> p = Pictures(d[0]);
    ASSERT_EQ(p.size(), 1u) << c.cm;
    EXPECT_NEAR(p[0].x, c.x * kMm, 1e-6) << c.cm;
    EXPECT_NEAR(p[0].y, c.y * kMm, 1e-6) << c.cm;
    EXPECT_NEAR(p[0].width, c.w * kMm, 1e-6) << c.cm;
    EXPECT_NEAR(p[0].height, c.h * kMm, 1e-6) << c.cm;
    EXPECT_EQ(Pixels(*p[0].picture), c.pixels) << c.cm;
    EXPECT_TRUE(p[0].photo);
  }
}

// The buffer starts at zlib's upper bound, and compress then sets n to the bytes it wrote. Without
// the final resize the stream would carry trailing zeros and its /Length would be too large.
std::string Deflated(const std::string& data) {
  uLongf n = compressBound(data.size());
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()), data.size());
  out.resize(n);
  return out;
}

TEST(PdfReader, CompressedImagesGiveTheSamePixelsWhicheverWayTheyAreInflated) {
  // 3 x 2 RGB. Flate alone is inflated by zlib; with a predictor by
  // poppler; cut short, the rows that are there and white below.
  const std::string rgb = Bin({255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90});
  std::string predicted;
  // PNG-style predictors want a tag byte before each row saying how that row was filtered. A tag
  // of 0 means unchanged, so the data is each 9-byte row (3 pixels of 3 bytes) with one zero in
  // front, and must decode to the same pixels.
  for (int row = 0; row < 2; ++row) predicted += std::string(1, '\0') + rgb.substr(row * 9, 9);
  const std::string head = "/Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode";
  const std::string full = Deflated(rgb);
  const struct {
    // The stream's dictionary and its data as stored in the file. Predictor 1 means none, and a
    // filter given as an array of one is the same as the plain name, so those cases expect the
    // pixels of the first.
    std::string dict, data;
    int rows;  // rows of the image that come out
  } cases[] = {
      {head, full, 2},
      {head + " /DecodeParms << /Predictor 12 /Colors 3 /Columns 3 /BitsPerComponent 8 >>", Deflated(predicted), 2},
      {head + " /DecodeParms << /Predictor 1 >>", full, 2},
      {"/Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter [/FlateDecode]",
       full, 2},
      {head, Deflated(rgb.substr(0, 9)), 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    PdfWriter w;
    int im = w.AddStream(cases[i].dict, cases[i].data);
    std::vector<Drawing> d = Read(PdfOf(w, {{"q 30 0 0 20 0 0 cm /I Do Q", "0 0 200 100", "/XObject << /I " + PdfWriter::Ref(im) + " >>"}}));
    ASSERT_EQ(d.size(), 1u);
    std::vector<ImagePlacement> p = Pictures(d[0]);
    ASSERT_EQ(p.size(), 1u) << i;
    // Rows that were decoded, then 0xff for the missing ones. In the last case 9 of the 18 bytes
    // are there, so the first row is compared with the original and the second with white.
    std::string want = rgb.substr(0, 9 * cases[i].rows) + std::string(9 * (2 - cases[i].rows), '\xff');
    EXPECT_EQ(std::string(p[0].picture->rgb.begin(), p[0].picture->rgb.end()), want) << "case " << i;
  }
}

TEST(PdfReader, ImageMasksDecodeArraysAndSoftMasksComeOutOverWhite) {
  PdfWriter w;
  // Stencil masks: samples of 0 paint the fill colour (Decode [1 0] the 1s).
  int stencil = w.AddStream("/Type /XObject /Subtype /Image /Width 4 /Height 1 /ImageMask true", Bin({0x30}));
  // The byte 0x30 is 0011 0000 in binary: the image's four samples are 0 0 1 1 and the low half is
  // padding. The same byte is used with and without the inverted Decode, so the painted half
  // changes sides.
  int inverted = w.AddStream("/Type /XObject /Subtype /Image /Width 4 /Height 1 /ImageMask true /Decode [1 0]", Bin({0x30}));
  int gray = w.AddStream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
                         Bin({0, 255}));
  // This becomes the soft mask of the next image, which is black throughout, so the result shows
  // the mask alone: 255 gives black, 128 leaves about 127 of the white paper, and 0 leaves it
  // white.
  int alpha = w.AddStream("/Type /XObject /Subtype /Image /Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                          Bin({255, 128, 0}));
  int soft = w.AddStream("/Type /XObject /Subtype /Image /Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask " +
                             PdfWriter::Ref(alpha),
                         Bin({0, 0, 0}));
  // The palette holds red, green and blue. The byte 0x24 is 00 10 01 00 in two-bit samples, so the
  // pixels are entries 0, 2 and 1: red, blue, green.
  int indexed = w.AddStream("/Type /XObject /Subtype /Image /Width 3 /Height 1 /BitsPerComponent 2 "
                            "/ColorSpace [/Indexed /DeviceRGB 2 <ff000000ff000000ff>]",
                            Bin({0x24}));  // 0 2 1 (and a pad)
  int cmyk = w.AddStream("/Type /XObject /Subtype /Image /Width 3 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
                         Bin({0, 0, 0, 0, 0, 0, 0, 255, 40, 30, 20, 255}));
  std::string res = "/XObject << /S " + PdfWriter::Ref(stencil) + " /I " + PdfWriter::Ref(inverted) + " /G " +
                    PdfWriter::Ref(gray) + " /M " + PdfWriter::Ref(soft) + " /K " + PdfWriter::Ref(cmyk) + " /X " +
                    PdfWriter::Ref(indexed) + " >>";
  // The Do operators set the order of the results: stencil, inverted stencil, grey, soft mask,
  // CMYK, indexed. The red fill colour set at the start is what the two stencils paint with.
  std::vector<Drawing> d = Read(PdfOf(w, {{"1 0 0 rg q 40 0 0 10 0 0 cm /S Do Q q 40 0 0 10 0 20 cm /I Do Q "
                                           "q 20 0 0 10 0 40 cm /G Do Q q 30 0 0 10 0 60 cm /M Do Q "
                                           "q 10 0 0 10 0 80 cm /K Do Q q 30 0 0 10 100 80 cm /X Do Q",
                                           "0 0 200 100", res}}));
  ASSERT_EQ(d.size(), 1u);
  std::vector<ImagePlacement> p = Pictures(d[0]);
  ASSERT_EQ(p.size(), 6u);
  using Px = std::vector<std::vector<int>>;
  const std::vector<int> R{255, 0, 0}, W{255, 255, 255}, K{0, 0, 0};
  EXPECT_EQ(Pixels(*p[0].picture), (Px{R, R, W, W})) << "0x30: samples 0 0 1 1";
  EXPECT_EQ(Pixels(*p[1].picture), (Px{W, W, R, R})) << "inverted";
  EXPECT_EQ(Pixels(*p[2].picture), (Px{W, K})) << "Decode [1 0]";
  Px m = Pixels(*p[3].picture);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], K) << "opaque";
  EXPECT_NEAR(m[1][0], 127, 2) << "half";
  EXPECT_EQ(m[2], W) << "transparent: the paper";
  EXPECT_EQ(Pixels(*p[4].picture), (Px{W, K, K})) << "CMYK: no ink, full black, rich black";
  EXPECT_EQ(Pixels(*p[5].picture), (Px{R, {0, 0, 255}, {0, 255, 0}})) << "indexed, 2 bits a sample";
}

TEST(PdfReader, PagesComeInTheOrderAskedEachAtItsOwnSize) {
  const std::string pdf = PdfOf({{"0 0 10 10 re f", "0 0 200 100"},
                                 {"0 0 10 10 re f 20 20 10 10 re f", "0 0 100 300"},
                                 {"", "0 0 50 50"}});
  std::vector<Drawing> all = Read(pdf);
  ASSERT_EQ(all.size(), 3u);
  // The widths all differ, so the width by itself shows which page a drawing came from.
  const double sizes[3][2] = {{200, 100}, {100, 300}, {50, 50}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(all[i].width, sizes[i][0] * kMm, 1e-9) << i;
    EXPECT_NEAR(all[i].height, sizes[i][1] * kMm, 1e-9) << i;
  }
  EXPECT_EQ(all[1].items.size(), 2u);
  EXPECT_TRUE(all[2].items.empty());

  const struct {
    const char* ranges;
    // Indexes here count from 0, while the ranges count from 1 as on the command line: "3,1" gives
    // indexes 2 and 0.
    std::vector<int> pages;  // by their widths' order above; empty: refused
    const char* error;
  } cases[] = {
      {"3,1", {2, 0}, ""},
      {"2-", {1, 2}, ""},
      {"1-2,2", {0, 1, 1}, ""},
      {"4", {}, "page 4 is asked for, but the document has 3 pages"},
      {"2-5", {}, "page 5 is asked for"},
  };
  // A page named twice is returned twice, as in "1-2,2". A range that runs past the end, such as
  // "2-5" of 3 pages, is refused as a whole and not cut down to the pages that exist.
  for (const auto& c : cases) {
    PdfOptions opt;
    opt.pages = *ParsePageRanges(c.ranges);
    if (c.pages.empty()) {
      EXPECT_NE(ErrorOf(pdf, opt).find(c.error), std::string::npos) << c.ranges << ": " << ErrorOf(pdf, opt);
      continue;
    }
    std::vector<Drawing> d = Read(pdf, opt);
    ASSERT_EQ(d.size(), c.pages.size()) << c.ranges;
    for (size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i].width, sizes[c.pages[i]][0] * kMm, 1e-9) << c.ranges;
  }
}

TEST(PdfReader, PageRangesOfTheCommandLine) {
  // Zero, reversed ranges, empty entries, spaces, signs and fractions are all refused, as is a
  // number of eight digits. The parser has no document at hand, so whether a page exists is left
  // to SelectPages.
  const char* bad[] = {"", "0", "a", "-3", "3-1", "1,,2", "1,", "1-2-3", "1.5", " 1", "12345678"};
  for (const char* b : bad) EXPECT_FALSE(ParsePageRanges(b)) << b;
  auto r = ParsePageRanges("1-3,7,10-");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].first, 1);
  EXPECT_EQ((*r)[0].last, 3);
  EXPECT_EQ((*r)[1].first, 7);
  EXPECT_EQ((*r)[1].last, 7);
  EXPECT_EQ((*r)[2].first, 10);
  // A last page of 0 stands for an open range. SelectPages below puts in the document's page
  // count, so "10-" of 12 pages becomes 10, 11 and 12.
  EXPECT_EQ((*r)[2].last, 0);
  auto pages = SelectPages(*r, 12);
  EXPECT_EQ(std::get<std::vector<int>>(pages), (std::vector<int>{1, 2, 3, 7, 10, 11, 12}));
}

TEST(PdfReader, CropBoxAndRotateMakeThePage) {
  {
    // The crop box is the page; what lies outside it is clipped.
    std::vector<Drawing> d = Read(PdfOf({{"50 25 m 60 25 l 60 35 l f", "0 0 200 100", "", "/CropBox [50 25 150 75]"}}));
    ASSERT_EQ(d.size(), 1u);
    // The size is that of the crop box: 150 - 50 = 100 by 75 - 25 = 50 points. Coordinates are
    // shifted to match, so the point (50, 25) of the file lands at x = 0 on the bottom edge.
    EXPECT_NEAR(d[0].width, 100 * kMm, 1e-9);
    EXPECT_NEAR(d[0].height, 50 * kMm, 1e-9);
    std::vector<Shape> s = Shapes(d[0]);
    ASSERT_EQ(s.size(), 1u);
    ExpectNear(s[0].path.subpaths[0].start, {0, 50 * kMm}, "the crop box's bottom-left corner");
    // The clip is in the same shifted coordinates as the paths: it runs from the new origin to 100
    // x 50 points, not from 50 to 150.
    Box clip = BoxOf(s[0].clip->areas[0].path);
    EXPECT_NEAR(clip.x1, 100 * kMm, 1e-6);
    EXPECT_NEAR(clip.y1, 50 * kMm, 1e-6);
  }
  {
    // Turned a quarter clockwise: the page's top-left corner goes top right.
    std::vector<Drawing> d = Read(PdfOf({{"0 100 m 10 100 l 10 90 l f", "0 0 200 100", "", "/Rotate 90"}}));
    ASSERT_EQ(d.size(), 1u);
    // A quarter turn swaps width and height, so 200 x 100 points become 100 x 200.
    EXPECT_NEAR(d[0].width, 100 * kMm, 1e-9);
    EXPECT_NEAR(d[0].height, 200 * kMm, 1e-9);
    std::vector<Shape> s = Shapes(d[0]);
    ASSERT_EQ(s.size(), 1u);
    ExpectNear(s[0].path.subpaths[0].start, {100 * kMm, 0}, "top-left corner");
    // The old top edge is now the right edge, read downwards. Going 10 points along it in the file
    // therefore moves 10 points down the turned page while x stays at 100.
    ExpectNear(s[0].path.subpaths[0].segments[0].to, {100 * kMm, 10 * kMm}, "along the top edge");
  }
}

TEST(PdfReader, OptionalContentFollowsTheDefaultConfiguration) {
  for (const char* state : {"/OFF", "/ON"}) {
    PdfWriter w;
    int ocg = w.Add("<< /Type /OCG /Name (Layer) >>");
    // The default configuration lists the layer under /OFF in one pass and under /ON in the other.
    // The group is added before the pages so that its number can be used both here and in the
    // page's /Properties.
    std::string catalog = "/OCProperties << /OCGs [" + PdfWriter::Ref(ocg) + "] /D << " + state + " [" +
                          PdfWriter::Ref(ocg) + "] >> >>";
    std::vector<Drawing> d = Read(PdfOf(w,
                                        {{"/OC /L BDC 0 0 10 10 re f EMC 20 20 10 10 re f", "0 0 200 100",
                                          "/Properties << /L " + PdfWriter::Ref(ocg) + " >>"}},
                                        catalog));
    ASSERT_EQ(d.size(), 1u);
    // The first rectangle lies between BDC and EMC and belongs to the layer; the second is outside
    // it and is drawn in either state.
    EXPECT_EQ(d[0].items.size(), std::string(state) == "/ON" ? 2u : 1u) << state;
  }
}

TEST(PdfReader, ShadingsAreStepsOfSolidColour) {
  // The shading runs from black at x = 0 to white at x = 100 and is painted under a clip of that
  // same width, so its whole range should be visible.
  std::vector<Shape> s = Shapes(ReadOne(
      "q 0 0 100 100 re W n /Sh sh Q",
      "/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function << /FunctionType 2 "
      "/Domain [0 1] /C0 [0] /C1 [1] /N 1 >> /Extend [true true] >> >>"));
  // How many steps are used is left open. What counts is that there are several, all solid fills,
  // and that the darkest and lightest come within 8 levels of black and white.
  ASSERT_GE(s.size(), 8u);
  int darkest = 255, lightest = 0;
  for (const Shape& sh : s) {
    EXPECT_TRUE(sh.fill);
    darkest = std::min<int>(darkest, win16::GetRValue(sh.fillColor));
    lightest = std::max<int>(lightest, win16::GetRValue(sh.fillColor));
  }
  EXPECT_LE(darkest, 8);
  EXPECT_GE(lightest, 247);
}

TEST(PdfReader, SoftMaskGroupsDrawNothingThemselves) {
  PdfWriter w;
  // The mask fills the whole page in white, which as a luminosity mask lets everything through.
  // Its fill is 200 points wide and the page's own is 10, so the width checked at the end shows
  // which of them was returned.
  int mask = w.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency /CS /DeviceGray >>",
                         "1 g 0 0 200 100 re f");
  std::string res = "/ExtGState << /M << /SMask << /S /Luminosity /G " + PdfWriter::Ref(mask) + " >> >> >>";
  std::vector<Drawing> d = Read(PdfOf(w, {{"/M gs 0 0 10 10 re f", "0 0 200 100", res}}));
  ASSERT_EQ(d.size(), 1u);
  std::vector<Shape> s = Shapes(d[0]);
  ASSERT_EQ(s.size(), 1u) << "the mask's own fill is not painted";
  EXPECT_NEAR(BoxOf(s[0].path).x1, 10 * kMm, 1e-6);
}

TEST(PdfReader, DamagedFilesAndPagesFailWithTheReason) {
  const std::string good = PdfOf({{"0 0 10 10 re f"}});
  const struct {
    std::string pdf;
    const char* error;
  } cases[] = {
      {"%PDF-1.4\n", "not a PDF that can be read"},
      {"%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF", ""},
      {good.substr(0, 40), "not a PDF that can be read"},
      {"%PDF-1.4\n" + std::string(3000, '\x01'), "not a PDF that can be read"},
  };
  for (const auto& c : cases) {
    std::string e = ErrorOf(c.pdf);
    // A refusal with some message is required first, and its wording is compared afterwards. The
    // cases differ in how far the file gets: a bare header, a catalog without pages, a file cut
    // inside its first object, and bytes that hold no objects.
    EXPECT_FALSE(e.empty()) << c.pdf.substr(0, 60);
    EXPECT_NE(e.find(c.error), std::string::npos) << e;
  }
  // A cross-reference table that points nowhere is rebuilt from the objects.
  std::string moved = good;
  // Skips the ten characters of "startxref\n" and overwrites the offset. The file is small enough
  // for that offset to have exactly three digits, so the length does not change, and 999 lies past
  // the end of the file.
  moved.replace(moved.rfind("startxref\n") + 10, 3, "999");
  std::vector<Drawing> d = Read(moved);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].items.size(), 1u);
  ASSERT_FALSE(d[0].warnings.empty());
  EXPECT_EQ(d[0].warnings[0], "the file's cross-reference table is damaged; it was rebuilt from the objects");
}

TEST(PdfReader, HostilePagesAreBounded) {
  {
    // A 60,000-pixel-square image declared in a few bytes.
    PdfWriter w;
    // The declared size has to decide here: at three bytes a pixel, 60,000 x 60,000 would take
    // 10.8 GB, though the stream itself holds a single byte.
    int im = w.AddStream("/Type /XObject /Subtype /Image /Width 60000 /Height 60000 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8 /Filter /FlateDecode",
                         "x");
    std::string e = ErrorOf(PdfOf(w, {{"q 100 0 0 100 0 0 cm /I Do Q", "0 0 200 100", "/XObject << /I " + PdfWriter::Ref(im) + " >>"}}));
    EXPECT_NE(e.find("page 1: an image of 60000 x 60000 pixels is larger than"), std::string::npos) << e;
  }
  {
    // 100,000 objects on a page are read; a bound on objects is a clear failure.
    std::string many;
    // The remainders keep all the unit squares inside the 200 x 100 page, at x up to 189 and y up
    // to 89.
    for (int i = 0; i < 100000; ++i) many += std::to_string(i % 190) + " " + std::to_string(i % 90) + " 1 1 re f\n";
    const std::string pdf = PdfOf({{many}});
    auto t0 = std::chrono::steady_clock::now();
    std::vector<Drawing> d = Read(pdf);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].items.size(), 100000u);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 20);
    // The same file is read again with tighter options, first half as many items as it holds and
    // then a millisecond of time. Both have to end in an error that names the page and the limit,
    // not in a drawing with part of the page.
    PdfOptions opt;
    opt.maxPageItems = 50000;
    EXPECT_EQ(ErrorOf(pdf, opt), "page 1: the page holds more than 50000 objects");
    PdfOptions quick;
    quick.maxSeconds = 0.001;
    EXPECT_EQ(ErrorOf(pdf, quick), "page 1: reading the page takes longer than 0.001 s");
  }
  {
    // Clips nested without end, each narrowing all the ones before it.
    std::string nested;
    // There is no Q, so each clip is nested in those before it. Counted once each, 20,000
    // rectangles make roughly 100,000 segments; the limit of four million is reached only if the
    // areas inherited at each level are counted again.
    for (int i = 0; i < 20000; ++i) nested += "q 0 0 " + std::to_string(200 - i % 100) + " 100 re W n\n";
    auto t0 = std::chrono::steady_clock::now();
    std::string e = ErrorOf(PdfOf({{nested + "0 0 10 10 re f"}}));
    EXPECT_EQ(e, "page 1: the page holds more than 4000000 path segments");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 20);
  }
  {
    // Forms and patterns that draw themselves end where poppler stops them.
    PdfWriter w;
    // The number is reserved before the body is written, since the form's resources have to refer
    // to the form itself. The pattern below is made the same way.
    int form = w.Reserve();
    w.SetStream(form, "/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Resources << /XObject << /F " + PdfWriter::Ref(form) + " >> >>",
                "0 0 1 1 re f /F Do");
    int pat = w.Reserve();
    w.SetStream(pat, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << /Pattern << /P " +
                         PdfWriter::Ref(pat) + " >> >>",
                "/Pattern cs /P scn 0 0 5 5 re f");
    std::string res = "/XObject << /F " + PdfWriter::Ref(form) + " >> /Pattern << /P " + PdfWriter::Ref(pat) + " >>";
    auto t0 = std::chrono::steady_clock::now();
    auto r = ReadPdf(PdfOf(w, {{"/F Do /Pattern cs /P scn 0 0 20 20 re f", "0 0 200 100", res}}));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 20);
    // Either outcome is accepted: an error that names the page, or a drawing of limited size. The
    // test requires that the read ends, and in reasonable time.
    if (auto* e = std::get_if<ImportError>(&r)) EXPECT_NE(e->message.find("page 1: "), std::string::npos) << e->message;
    else EXPECT_LT(std::get<std::vector<Drawing>>(r)[0].items.size(), 100000u);
  }
}


TEST(PdfReader, GroupsBlendWithWhiteAndPrintableAnnotationsAreDrawn) {
  PdfWriter w;
  // A transparency group painted at half opacity, holding a fill at half
  // opacity of its own; a form without a group under the same opacity.
  int group = w.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency >>",
                          "0 g 0 0 10 10 re f /H gs 20 0 10 10 re f");
  int form = w.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 200 100]", "0 g 40 0 10 10 re f");
  int look = w.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 rg 0 0 20 20 re f");
  // An /F of 4 sets the annotation's Print flag, and 0 leaves it clear. Both annotations share one
  // appearance, so a fifth shape at x = 50 and no sixth at x = 80 shows that the flag was
  // followed.
  int printed = w.Add("<< /Type /Annot /Subtype /Square /Rect [50 50 70 70] /F 4 /AP << /N " + PdfWriter::Ref(look) + " >> >>");
  int screenOnly = w.Add("<< /Type /Annot /Subtype /Square /Rect [80 50 100 70] /F 0 /AP << /N " + PdfWriter::Ref(look) + " >> >>");
  // The group has no resources of its own, so the /H it uses inside is found in those of the page.
  std::string res = "/XObject << /G " + PdfWriter::Ref(group) + " /F " + PdfWriter::Ref(form) +
                    " >> /ExtGState << /H << /ca 0.5 >> >>";
  std::vector<Drawing> d = Read(PdfOf(w, {{"q /H gs /G Do Q q /H gs /F Do Q 0 g 60 0 10 10 re f", "0 0 200 100", res,
                                           "/Annots [" + PdfWriter::Ref(printed) + " " + PdfWriter::Ref(screenOnly) + "]"}}));
  ASSERT_EQ(d.size(), 1u);
  std::vector<Shape> s = Shapes(d[0]);
  ASSERT_EQ(s.size(), 5u);
  ExpectRgb(s[0].fillColor, 128, 128, 128, "in a group at half opacity");
  // Opacities multiply: 0.5 for the group times 0.5 for the fill leaves a quarter of black over
  // white, 255 x 0.75 or about 191. The fill before it has just the group's half, giving 128.
  ExpectRgb(s[1].fillColor, 191, 191, 191, "half of that again");
  ExpectRgb(s[2].fillColor, 128, 128, 128, "a plain form under the opacity");
  ExpectRgb(s[3].fillColor, 0, 0, 0, "after the groups");
  ExpectRgb(s[4].fillColor, 0, 0, 255, "the printable annotation's appearance");
  EXPECT_NEAR(BoxOf(s[4].path).x0, 50 * kMm, 1e-6);
}

TEST(PdfReader, Type3GlyphsAreTheirProceduresAndTextCanBeStroked) {
  PdfWriter w;
  // The glyph is a square of 1000 units. Through the font matrix of 0.001 and a size of 10 it
  // measures 10 points, and its width of 1000 moves the pen on by the same amount.
  int square = w.AddStream("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f");
  int t3 = w.Add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                 "/CharProcs << /sq " + PdfWriter::Ref(square) + " >> /Encoding << /Type /Encoding /Differences [65 /sq] >> "
                 "/FirstChar 65 /LastChar 65 /Widths [1000] >>");
  std::string res = "/Font << /T3 " + PdfWriter::Ref(t3) +
                    " /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
  std::vector<Drawing> d = Read(PdfOf(w, {{"BT /T3 10 Tf 20 20 Td (AA) Tj 3 Tr (A) Tj ET\n"
                                           "BT 1 Tr 2 w 1 0 0 RG /F1 20 Tf 10 60 Td (I) Tj 2 Tr (I) Tj ET",
                                           "0 0 200 100", res}}));
  ASSERT_EQ(d.size(), 1u);
  std::vector<Shape> s = Shapes(d[0]);
  ASSERT_EQ(s.size(), 4u) << "two squares, the invisible one left out, two strokes of text";
  for (int i = 0; i < 2; ++i) {
    Box b = BoxOf(s[i].path);
    // The squares stand side by side from x = 20 to 30 and 30 to 40. They rise from the baseline
    // at 20 to 30 points from the bottom, which is 70 to 80 from the top.
    EXPECT_NEAR(b.x0, (20 + 10 * i) * kMm, 1e-6);
    EXPECT_NEAR(b.x1, (30 + 10 * i) * kMm, 1e-6);
    EXPECT_NEAR(b.y0, 70 * kMm, 1e-6);
    EXPECT_NEAR(b.y1, 80 * kMm, 1e-6);
    EXPECT_TRUE(s[i].fill);
  }
  EXPECT_FALSE(s[2].fill);
  EXPECT_TRUE(s[2].stroke);
  // The pen's width is in page units and is not scaled by the font size: 2 points stay 2 points
  // for text set at 20.
  EXPECT_NEAR(s[2].strokeWidth, 2 * kMm, 1e-9);
  ExpectRgb(s[2].strokeColor, 255, 0, 0, "Tr 1");
  EXPECT_TRUE(s[3].fill && s[3].stroke) << "Tr 2";
}

}  // namespace
}  // namespace lumeric::import
