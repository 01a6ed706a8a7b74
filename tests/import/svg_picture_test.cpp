// Pictures in drawings that are drawings themselves, and pictures drawn
// turned: where their content lands, what it is styled by, and how a chain
// of pictures ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "import/svg.h"
#include "ink_bounds.h"
#include "svg_read.h"
#include "support/gzip.h"

namespace lumeric::import {
namespace {

using fixtures::Read;
using test::Bounds;
using test::Shapes;
using win16::RGB;

std::string Base64(const std::string& s) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < s.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(s[i]) << 16;
    if (i + 1 < s.size()) v |= static_cast<uint8_t>(s[i + 1]) << 8;
    if (i + 2 < s.size()) v |= static_cast<uint8_t>(s[i + 2]);
    out += k[v >> 18 & 63];
    out += k[v >> 12 & 63];
    out += i + 1 < s.size() ? k[v >> 6 & 63] : '=';
    out += i + 2 < s.size() ? k[v & 63] : '=';
  }
  return out;
}

using lumeric::test::Gzip;

// A black square filling a 10-unit viewBox.
const std::string kSquare =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\"/></svg>";

struct TempDir {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("lumeric-svg-picture-" + std::to_string(::getpid()));
  TempDir() { std::filesystem::create_directories(path); }
  ~TempDir() { std::filesystem::remove_all(path); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
  }
};

Drawing ReadIn(const TempDir& dir, const std::string& body, std::string* error = nullptr) {
  const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                           "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\">" + body + "</svg>";
  auto r = ReadSvg(text, dir.path.string());
  if (auto* e = std::get_if<ImportError>(&r)) {
    if (error) *error = e->message;
    else ADD_FAILURE() << e->message;
    return {};
  }
  return std::get<Drawing>(r);
}

TEST(SvgPicture, DrawnAsVectorsInTheImagesViewport) {
  TempDir dir;
  dir.Write("square.svg", kSquare);
  dir.Write("square.svgz", Gzip(kSquare));
  std::string percent;
  for (char c : kSquare) percent += c == '<' ? "%3C" : c == '>' ? "%3E" : c == '"' ? "%22" : std::string(1, c);
  // The image's box is 40 x 20 at (20, 30); a unit is a mm.
  struct Case {
    const char* what;
    std::string href, attrs;
    double l, t, r, b;
    bool clipped;  // reaches outside the box, which clips it
  } cases[] = {
      {"typed data", "data:image/svg+xml;base64," + Base64(kSquare), "", 30, 30, 50, 50, false},
      {"data without a type", "data:;base64," + Base64(kSquare), "", 30, 30, 50, 50, false},
      {"percent-encoded data", "data:image/svg+xml," + percent, "", 30, 30, 50, 50, false},
      {"compressed data", "data:image/svg+xml;base64," + Base64(Gzip(kSquare)), "", 30, 30, 50, 50, false},
      {"a file", "square.svg", "", 30, 30, 50, 50, false},
      {"a compressed file", "square.svgz", "", 30, 30, 50, 50, false},
      {"stretched", "square.svg", "preserveAspectRatio=\"none\"", 20, 30, 60, 50, false},
      {"at the start", "square.svg", "preserveAspectRatio=\"xMinYMin meet\"", 20, 30, 40, 50, false},
      {"sliced", "square.svg", "preserveAspectRatio=\"xMinYMin slice\"", 20, 30, 60, 70, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drawing d = ReadIn(dir, "<image x=\"20\" y=\"30\" width=\"40\" height=\"20\" " + c.attrs + " xlink:href=\"" +
                                c.href + "\"/>");
    std::vector<Shape> shapes = Shapes(d);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_TRUE(shapes[0].fill);
    EXPECT_EQ(shapes[0].fillColor, RGB(0, 0, 0));
    test::Box b = Bounds(shapes[0]);
    EXPECT_NEAR(b.l, c.l, 1e-9);
    EXPECT_NEAR(b.t, c.t, 1e-9);
    EXPECT_NEAR(b.r, c.r, 1e-9);
    EXPECT_NEAR(b.b, c.b, 1e-9);
    EXPECT_EQ(shapes[0].clip != nullptr, c.clipped);
  }
  // No size on the image: the drawing's own, its viewBox's here.
  Drawing d = ReadIn(dir, "<image x=\"5\" y=\"5\" xlink:href=\"square.svg\"/>");
  ASSERT_EQ(Shapes(d).size(), 1u);
  EXPECT_NEAR(Bounds(Shapes(d)[0]).r, 15, 1e-9);
}

TEST(SvgPicture, StyledAndReferencedWithinItself) {
  // The drawing's sheet and ids stay in it, the picture's in the picture,
  // whose opacity reaches its content.
  const std::string inner =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 10 10\">"
      "<style>.c { fill: #0000ff }</style><rect class=\"c\" width=\"5\" height=\"5\"/>"
      "<use xlink:href=\"#outer\"/></svg>";
  Drawing d = Read("<style>.c { fill: #ff0000 }</style><rect id=\"outer\" class=\"c\" width=\"1\" height=\"1\"/>"
                   "<image width=\"10\" height=\"10\" opacity=\"0.5\" xlink:href=\"data:image/svg+xml;base64," +
                   Base64(inner) + "\"/>");
  std::vector<Shape> shapes = Shapes(d);
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].fillColor, RGB(255, 0, 0));
  EXPECT_EQ(shapes[1].fillColor, RGB(128, 128, 255));
  bool missing = false;
  for (const std::string& w : d.warnings) missing |= w.find("missing element #outer") != std::string::npos;
  EXPECT_TRUE(missing);
}

std::string Nested(int levels) {
  // Each level a rect and, within, the next level as a picture.
  std::string doc = kSquare;
  for (int i = 1; i < levels; ++i)
    doc = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"1\" height=\"1\"/>"
          "<image width=\"10\" height=\"10\" href=\"data:image/svg+xml;base64," + Base64(doc) + "\"/></svg>";
  return doc;
}

TEST(SvgPicture, ChainsOfPicturesEnd) {
  TempDir dir;
  // A picture naming itself: inside a picture, files are not read.
  dir.Write("self.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                        "<rect width=\"1\" height=\"1\"/><image id=\"again\" width=\"10\" height=\"10\" href=\"self.svg\"/></svg>");
  Drawing d = ReadIn(dir, "<image width=\"50\" height=\"50\" href=\"self.svg\"/>");
  EXPECT_EQ(Shapes(d).size(), 1u);
  ASSERT_EQ(d.warnings.size(), 1u);
  EXPECT_NE(d.warnings[0].find("<image id=\"again\"> in a drawing shown as a picture names the file \"self.svg\""),
            std::string::npos)
      << d.warnings[0];
  // Embedded ones nest up to 8 deep.
  d = ReadIn(dir, "<image width=\"50\" height=\"50\" href=\"data:image/svg+xml;base64," + Base64(Nested(12)) + "\"/>");
  EXPECT_EQ(Shapes(d).size(), 8u);
  ASSERT_EQ(d.warnings.size(), 1u);
  EXPECT_NE(d.warnings[0].find("is a drawing within 8 others; skipped"), std::string::npos) << d.warnings[0];
  // Doubling at each level, 100 at most are read in all.
  std::string doc = kSquare;
  for (int i = 1; i < 8; ++i) {
    const std::string pic = "<image width=\"10\" height=\"10\" href=\"data:image/svg+xml;base64," + Base64(doc) + "\"/>";
    doc = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">" + pic + pic + "</svg>";
  }
  d = ReadIn(dir, "<image width=\"50\" height=\"50\" href=\"data:image/svg+xml;base64," + Base64(doc) + "\"/>");
  EXPECT_LE(Shapes(d).size(), 100u);
  bool bounded = false;
  for (const std::string& w : d.warnings) bounded |= w.find("more than 100 drawings as pictures") != std::string::npos;
  EXPECT_TRUE(bounded);
  // What is damaged inside a picture refuses the drawing, naming the way in.
  std::string why;
  ReadIn(dir,
         "<image id=\"outer\" width=\"5\" height=\"5\" href=\"data:image/svg+xml;base64," +
             Base64("<svg xmlns=\"http://www.w3.org/2000/svg\"><image id=\"inner\" width=\"1\" height=\"1\" "
                    "href=\"data:image/png;base64,iVBORw0KGgo=\"/></svg>") +
             "\"/>",
         &why);
  EXPECT_NE(why.find("<image id=\"outer\">: the picture \"data:image/svg+xml;base64\": <image id=\"inner\">"),
            std::string::npos)
      << why;
  ReadIn(dir, "<image id=\"bad\" width=\"5\" height=\"5\" href=\"data:image/svg+xml,%3Csvg\"/>", &why);
  EXPECT_NE(why.find("is not well-formed XML"), std::string::npos) << why;
}

// 2 x 1 pixels, red then blue.
const char kPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAACXBIWXMAAA9hAAAPYQGoP6dpAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg==";

TEST(SvgPicture, TurnedPicturesLieAsDrawn) {
  // The picture 20 x 10 mm at the origin, under each transform: its pixels
  // as they lie on the page, read at the centres of the placement's left
  // and right (or top and bottom) halves.
  struct Case {
    const char* transform;
    double l, t, r, b;
    bool across;  // read left to right, else top to bottom
    win16::COLORREF first, second;
  } cases[] = {
      {"translate(50 50) scale(-1 1)", 30, 50, 50, 60, true, RGB(0, 0, 255), RGB(255, 0, 0)},
      {"translate(50 50) scale(1 -1)", 50, 40, 70, 50, true, RGB(255, 0, 0), RGB(0, 0, 255)},
      {"translate(50 50) rotate(90)", 40, 50, 50, 70, false, RGB(255, 0, 0), RGB(0, 0, 255)},
      {"translate(50 50) rotate(-90)", 50, 30, 60, 50, false, RGB(0, 0, 255), RGB(255, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transform);
    Drawing d = Read(std::string("<image width=\"20\" height=\"10\" transform=\"") + c.transform +
                     "\" xlink:href=\"data:image/png;base64," + kPng + "\"/>");
    ASSERT_EQ(d.items.size(), 1u);
    const auto& im = std::get<ImagePlacement>(d.items[0]);
    EXPECT_NEAR(im.x, c.l, 0.11);
    EXPECT_NEAR(im.y, c.t, 0.11);
    EXPECT_NEAR(im.x + im.width, c.r, 0.11);
    EXPECT_NEAR(im.y + im.height, c.b, 0.11);
    const Picture& p = *im.picture;
    auto at = [&](double fx, double fy) {
      const size_t i = (static_cast<size_t>(fy * p.height) * p.width + static_cast<size_t>(fx * p.width)) * 3;
      return RGB(p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]);
    };
    EXPECT_EQ(c.across ? at(0.25, 0.5) : at(0.5, 0.25), c.first);
    EXPECT_EQ(c.across ? at(0.75, 0.5) : at(0.5, 0.75), c.second);
    // Clipped to its outline, the page's four corners of the picture.
    ASSERT_TRUE(im.clip);
    ASSERT_EQ(im.clip->areas.size(), 1u);
    EXPECT_EQ(im.clip->areas[0].path.segmentCount(), 3u);
  }
  // Skewed: the box bounds the parallelogram, whose outline clips it.
  Drawing d = Read(std::string("<image width=\"20\" height=\"10\" transform=\"skewX(45)\" xlink:href=\"data:image/png;base64,") +
                   kPng + "\"/>");
  const auto& im = std::get<ImagePlacement>(d.items.at(0));
  EXPECT_NEAR(im.width, 30, 0.11);
  ASSERT_TRUE(im.clip);
  EXPECT_TRUE(d.warnings.empty());
  // Flattened to a line it shows nothing; placed absurdly far or large, its
  // resampling stays within a decoded picture's pixels.
  EXPECT_TRUE(Read(std::string("<image width=\"20\" height=\"10\" transform=\"matrix(1 1 1 1 0 0)\" "
                               "xlink:href=\"data:image/png;base64,") + kPng + "\"/>").items.empty());
  for (const char* far : {"rotate(30) scale(1e30)", "skewX(89.9999) scale(1e9 1)"}) {
    SCOPED_TRACE(far);
    d = Read(std::string("<image width=\"20\" height=\"10\" transform=\"") + far +
             "\" xlink:href=\"data:image/png;base64," + kPng + "\"/>");
    for (const Item& i : d.items)
      if (auto* p = std::get_if<ImagePlacement>(&i))
        EXPECT_LE(int64_t{p->picture->width} * p->picture->height, kMaxPicturePixels / 4);
  }
}

}  // namespace
}  // namespace lumeric::import
