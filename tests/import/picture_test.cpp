// Decoding pictures: files whose pixels fall short of their header, inks,
// and the orientation a camera records.
#include <gtest/gtest.h>
#include <png.h>

#include <memory>
#include <string>
#include <vector>

#include "import/picture.h"
#include "import/printjob.h"
#include "jpeg_writer.h"
#include "support/temp_home.h"

namespace lumeric::import {
namespace {

using test::EncodeJpeg;
using test::JpegOptions;

// w x h RGB pixels as a PNG file, with an EXIF block of the orientation
// before the pixels if one is given.
std::string EncodePng(const std::vector<uint8_t>& rgb, int w, int h, int orientation = 0) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out, [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::string exif;
  if (orientation) {
    exif = test::ExifOrientation(orientation, false).substr(6);  // the chunk holds the TIFF part alone
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), reinterpret_cast<png_bytep>(exif.data()));
  }
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, rgb.data() + static_cast<size_t>(y) * w * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

uint32_t Crc32(const std::string& s, size_t from, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < from + n; ++i) {
    c ^= static_cast<uint8_t>(s[i]);
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

void Put16(std::string& s, size_t at, unsigned v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v & 0xFF);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  Put16(s, at, v >> 16);
  Put16(s, at + 2, v & 0xFFFF);
}

// A PNG's header made to declare another height, its checksum made again.
std::string PngDeclaring(std::string png, uint32_t height) {
  const size_t ihdr = 8;  // length, "IHDR", 13 bytes, checksum
  EXPECT_EQ(png.substr(ihdr + 4, 4), "IHDR");
  Put32(png, ihdr + 12, height);
  Put32(png, ihdr + 8 + 13, Crc32(png, ihdr + 4, 4 + 13));
  return png;
}

// A baseline JPEG's frame header made to declare another size.
std::string JpegDeclaring(std::string jpeg, unsigned w, unsigned h) {
  size_t sof = jpeg.find("\xFF\xC0");
  if (sof == std::string::npos) sof = jpeg.find("\xFF\xC2");  // progressive
  EXPECT_NE(sof, std::string::npos);
  Put16(jpeg, sof + 5, h);
  Put16(jpeg, sof + 7, w);
  return jpeg;
}

std::vector<uint8_t> Noise(int w, int h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 7919 + i / 3 * 31) % 251);
  return rgb;
}

TEST(Picture, DataShorterThanTheHeaderDeclaresIsRefused) {
  // Each ends properly (an end marker, an IEND chunk) but holds fewer rows
  // than its header declares: none may become a picture padded with gray
  // or black.
  const std::vector<uint8_t> rgb = Noise(200, 150);
  const std::string jpeg = EncodeJpeg(rgb, 200, 150);
  const size_t scan = jpeg.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  std::string cutScan = jpeg.substr(0, scan + (jpeg.size() - scan) / 3) + "\xFF\xD9";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"JPEG declaring 1600 x 1200", JpegDeclaring(jpeg, 1600, 1200)},
      {"JPEG whose scan stops at a third, then ends", cutScan},
      {"progressive JPEG declaring more rows", JpegDeclaring(EncodeJpeg(rgb, 200, 150, {true}), 200, 600)},
      {"PNG declaring 600 rows", PngDeclaring(EncodePng(rgb, 200, 150), 600)},
  };
  test::TempHome home;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = DecodePicture(c.bytes);
    ASSERT_TRUE(std::holds_alternative<ImportError>(r)) << "decoded as a picture";
    EXPECT_EQ(std::get<ImportError>(r).message, "the picture holds less data than its header declares");
    // As printed, whether the dots follow the decode or not.
    test::WriteFile(home.file("short.pic"), c.bytes);
    Drawing d;
    std::string error;
    EXPECT_FALSE(ReadDocument(home.file("short.pic"), 400, 300, 96, d, error));
    EXPECT_EQ(error, home.file("short.pic") + ": the picture holds less data than its header declares");
    Picture pic = *ReadPictureHeader(c.bytes);
    pic.rgb.resize(static_cast<size_t>(pic.width) * pic.height * 3);
    DecodedRows rows;
    auto e = DecodePictureInto(c.bytes, pic, rows);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, "the picture holds less data than its header declares");
    EXPECT_EQ(rows.WaitFor(pic.height), -1);
  }
  // The sound files themselves decode.
  EXPECT_TRUE(std::holds_alternative<Picture>(DecodePicture(jpeg)));
  EXPECT_TRUE(std::holds_alternative<Picture>(DecodePicture(EncodePng(rgb, 200, 150))));
}

TEST(Picture, InksBecomeTheColoursViewersShow) {
  // Four 16-pixel blocks of inks (cyan, magenta, yellow, black): cyan alone,
  // magenta and yellow, half black, none. Adobe's files store each ink
  // inverted; without its marker they are stored as they are.
  const uint8_t inks[4][4] = {{255, 0, 0, 0}, {0, 255, 255, 0}, {0, 0, 0, 128}, {0, 0, 0, 0}};
  const int want[4][3] = {{0, 255, 255}, {255, 0, 0}, {127, 127, 127}, {255, 255, 255}};
  const struct {
    const char* name;
    JpegOptions::Inks kind;
    bool adobe;
  } cases[] = {
      {"CMYK, Adobe", JpegOptions::Inks::Cmyk, true},
      {"YCCK, Adobe", JpegOptions::Inks::Ycck, true},
      {"CMYK, no Adobe marker", JpegOptions::Inks::Cmyk, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stored(64 * 16 * 4);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 64; ++x)
        for (int k = 0; k < 4; ++k)
          stored[(y * 64 + x) * 4 + k] = static_cast<uint8_t>(c.adobe ? 255 - inks[x / 16][k] : inks[x / 16][k]);
    JpegOptions o;
    o.inks = c.kind;
    o.adobe = c.adobe;
    auto r = DecodePicture(EncodeJpeg(stored, 64, 16, o));
    ASSERT_TRUE(std::holds_alternative<Picture>(r)) << std::get<ImportError>(r).message;
    const Picture& p = std::get<Picture>(r);
    ASSERT_EQ(p.width, 64);
    ASSERT_EQ(p.height, 16);
    for (int b = 0; b < 4; ++b)
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p.rgb[(8 * 64 + 16 * b + 8) * 3 + ch], want[b][ch], 6) << "block " << b << " channel " << ch;
  }
}

// Which sides of the picture as shown the stored first row and first
// column lie along, for each orientation, as EXIF tabulates them.
enum Side { Top, Bottom, Left, Right };
const struct {
  int orientation;
  Side row0, col0;
} kOrientations[] = {{1, Top, Left},    {2, Top, Right},    {3, Bottom, Right}, {4, Bottom, Left},
                     {5, Left, Top},    {6, Right, Top},    {7, Right, Bottom}, {8, Left, Bottom}};

Side Opposite(Side s) { return s == Top ? Bottom : s == Bottom ? Top : s == Left ? Right : Left; }

TEST(Picture, ExifOrientationIsShown) {
  // Stored 64 x 32: the top-left block red, the top-right green, the
  // bottom-left blue, the rest white. Shown, the red block is in the corner
  // where the first row's and column's sides meet; the green one at the
  // first row's other end; the blue one at the first column's.
  const int w = 64, h = 32;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 255);
  auto paint = [&](int x0, int y0, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = y0; y < y0 + 16; ++y)
      for (int x = x0; x < x0 + 16; ++x) {
        uint8_t* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        px[0] = r, px[1] = g, px[2] = b;
      }
  };
  paint(0, 0, 255, 0, 0);
  paint(w - 16, 0, 0, 255, 0);
  paint(0, h - 16, 0, 0, 255);
  for (const auto& o : kOrientations) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE("orientation " + std::to_string(o.orientation) +
                   (kind == 0 ? " JPEG, big-endian EXIF" : kind == 1 ? " JPEG, little-endian EXIF" : " PNG"));
      JpegOptions jo;
      jo.orientation = o.orientation;
      jo.exifBigEndian = kind == 0;
      const std::string bytes = kind < 2 ? EncodeJpeg(rgb, w, h, jo) : EncodePng(rgb, w, h, o.orientation);
      auto r = DecodePicture(bytes);
      ASSERT_TRUE(std::holds_alternative<Picture>(r)) << std::get<ImportError>(r).message;
      const Picture& p = std::get<Picture>(r);
      const bool turned = o.row0 == Left || o.row0 == Right;
      ASSERT_EQ(p.width, turned ? h : w);
      ASSERT_EQ(p.height, turned ? w : h);
      // The header gives the size shown, and a decode that is followed row
      // by row the same pixels.
      std::optional<Picture> head = ReadPictureHeader(bytes);
      ASSERT_TRUE(head);
      EXPECT_EQ(head->width, p.width);
      EXPECT_EQ(head->height, p.height);
      head->rgb.resize(p.rgb.size());
      DecodedRows rows;
      EXPECT_FALSE(DecodePictureInto(bytes, *head, rows));
      EXPECT_EQ(rows.WaitFor(p.height), p.height);
      EXPECT_TRUE(head->rgb == p.rgb);
      // The colour 8 pixels in from the corner between two sides.
      auto corner = [&](Side a, Side b) {
        bool bottom = a == Bottom || b == Bottom, right = a == Right || b == Right;
        int x = right ? p.width - 9 : 8, y = bottom ? p.height - 9 : 8;
        const uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
        return (px[0] > 128 ? 4 : 0) | (px[1] > 128 ? 2 : 0) | (px[2] > 128 ? 1 : 0);
      };
      EXPECT_EQ(corner(o.row0, o.col0), 4) << "red";
      EXPECT_EQ(corner(o.row0, Opposite(o.col0)), 2) << "green";
      EXPECT_EQ(corner(Opposite(o.row0), o.col0), 1) << "blue";
      EXPECT_EQ(corner(Opposite(o.row0), Opposite(o.col0)), 7) << "white";
    }
  }
}

TEST(Picture, DamagedExifIsIgnored) {
  // Orientations out of range, a block too short for its directory: the
  // picture is shown as stored.
  const std::vector<uint8_t> rgb = Noise(24, 16);
  for (int orientation : {9, 0xFFFF}) {
    JpegOptions o;
    o.orientation = orientation;
    auto r = DecodePicture(EncodeJpeg(rgb, 24, 16, o));
    ASSERT_TRUE(std::holds_alternative<Picture>(r));
    EXPECT_EQ(std::get<Picture>(r).width, 24);
  }
  std::string jpeg = EncodeJpeg(rgb, 24, 16);
  std::string app1 = std::string("\xFF\xE1\x00\x10", 4) + std::string("Exif\0\0MM\0\x2A\0\0\xFF\xF0", 14);
  jpeg.insert(2, app1);
  auto r = DecodePicture(jpeg);
  ASSERT_TRUE(std::holds_alternative<Picture>(r)) << std::get<ImportError>(r).message;
  EXPECT_EQ(std::get<Picture>(r).width, 24);
}

}  // namespace
}  // namespace lumeric::import
