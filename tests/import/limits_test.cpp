// The documented bounds on what one input may ask for, each at the bound and
// one past it, refused before the memory is taken.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <variant>

#include "import/picture.h"
#include "import/svg.h"

namespace {

using namespace lumeric::import;

void Chunk(std::string& png, const char* type, const std::string& data) {
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<char>(v >> s));
  };
  be32(static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A PNG header claiming w x h pixels and a few bytes of data, padded to
// what deflate would need at best for them: enough for the size to be read
// and believed, nothing like enough for the pixels.
std::string PngClaiming(uint32_t w, uint32_t h) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>(v >> s));
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit gray
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8) + std::string(uint64_t{w} * h / 1032, '\0'));
  Chunk(png, "IEND", "");
  return png;
}

TEST(Limits, PicturePixels) {
  struct Case {
    uint32_t w, h;
    bool accepted;
    const char* why;  // past the bound
  };
  // A side past a million pixels libpng itself refuses.
  for (const Case c : {Case{8000, 8000, true, ""}, Case{8000, 8001, false, "the picture is too large (8000 x 8001 pixels)"},
                       Case{1000000, 64, true, ""}, Case{1000001, 1, false, "Invalid IHDR data"},
                       Case{1, 1000001, false, "Invalid IHDR data"}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const std::string png = PngClaiming(c.w, c.h);
    std::optional<Picture> header = ReadPictureHeader(png);
    EXPECT_EQ(header.has_value(), c.accepted);
    auto whole = DecodePicture(png);
    ASSERT_TRUE(std::holds_alternative<ImportError>(whole));
    const std::string& why = std::get<ImportError>(whole).message;
    if (c.accepted) {
      EXPECT_EQ(why.find("too large"), std::string::npos) << why;
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
  static_assert(kMaxPicturePixels == 64'000'000);
}

std::string Nested(int depth) {
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">";
  for (int i = 0; i < depth; ++i) s += "<g>";
  s += "<rect width=\"1\" height=\"1\"/>";
  for (int i = 0; i < depth; ++i) s += "</g>";
  return s + "</svg>";
}

TEST(Limits, ElementNesting) {
  // The outermost element counts among the 500.
  EXPECT_TRUE(std::holds_alternative<Drawing>(ReadSvg(Nested(499), ".")));
  auto past = ReadSvg(Nested(500), ".");
  ASSERT_TRUE(std::holds_alternative<ImportError>(past));
  EXPECT_NE(std::get<ImportError>(past).message.find("elements are nested more than 500 deep"), std::string::npos)
      << std::get<ImportError>(past).message;
}

TEST(Limits, PathSegmentsInTheWholeDrawing) {
  SvgOptions o;
  o.maxDocumentSegments = 40;
  o.maxPathSegments = 1000;
  auto paths = [](int n) {
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">";
    for (int i = 0; i < n; ++i) s += "<path d=\"M0 0 L1 1\"/>";  // one segment each
    return s + "</svg>";
  };
  auto at = ReadSvg(paths(40), ".", o);
  auto past = ReadSvg(paths(41), ".", o);
  ASSERT_TRUE(std::holds_alternative<Drawing>(at)) << std::get<ImportError>(at).message;
  ASSERT_TRUE(std::holds_alternative<ImportError>(past));
  EXPECT_EQ(std::get<ImportError>(past).message, "the drawing has more than 40 path segments");
}

TEST(Limits, AStretchedStrokesOutlineCountsAsSegments) {
  // One curve, stroked: under an even scale a pen draws it, stretched its
  // outline is built, finely flattened, and every point of it counts.
  SvgOptions o;
  o.maxDocumentSegments = 40;
  auto curve = [](const char* transform) {
    return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
                       "<path d=\"M0 0 C 10 0 10 10 0 10\" fill=\"none\" stroke=\"black\" transform=\"") +
           transform + "\"/></svg>";
  };
  auto even = ReadSvg(curve("scale(5)"), ".", o);
  ASSERT_TRUE(std::holds_alternative<Drawing>(even)) << std::get<ImportError>(even).message;
  auto stretched = ReadSvg(curve("scale(5 1)"), ".", o);
  ASSERT_TRUE(std::holds_alternative<ImportError>(stretched));
  EXPECT_EQ(std::get<ImportError>(stretched).message, "the drawing has more than 40 path segments");
}

// A chain of n uses, each of the one before, down to a rectangle; only the
// outermost is drawn.
std::string UseChain(int n) {
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                  "width=\"10\" height=\"10\"><defs><rect id=\"u0\" width=\"1\" height=\"1\"/>";
  for (int i = 1; i < n; ++i)
    s += "<use id=\"u" + std::to_string(i) + "\" xlink:href=\"#u" + std::to_string(i - 1) + "\"/>";
  return s + "</defs><use xlink:href=\"#u" + std::to_string(n - 1) + "\"/></svg>";
}

TEST(Limits, UseDepth) {
  SvgOptions o;
  o.maxUseDepth = 4;
  auto drawn = [&](int n) {
    auto r = ReadSvg(UseChain(n), ".", o);
    EXPECT_TRUE(std::holds_alternative<Drawing>(r));
    return std::get<Drawing>(r);
  };
  // The outermost use is at depth 0: a use within four others is drawn.
  const Drawing at = drawn(5), past = drawn(6);
  EXPECT_EQ(at.items.size(), 1u);
  EXPECT_TRUE(at.warnings.empty());
  EXPECT_TRUE(past.items.empty());
  ASSERT_EQ(past.warnings.size(), 1u);
  EXPECT_NE(past.warnings[0].find("skipped"), std::string::npos) << past.warnings[0];
}

}  // namespace
