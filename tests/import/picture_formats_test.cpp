// GIF and WebP pictures: pixels as encoders wrote them, transparency on
// white, and files that lie about themselves or end early.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "import/picture.h"
#include "import/printjob.h"
#include "support/temp_home.h"

namespace lumeric::import {
namespace {

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlace = false;
  int transparent = -1;
  std::vector<uint8_t> indices;  // width x height, rows top-down
};

// A GIF of a w x h screen with one frame and a palette of RGB triples.
std::string EncodeGif(int w, int h, const std::vector<uint8_t>& palette, const GifFrame& f) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* data, int n) {
    static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    return n;
  }, &err);
  EXPECT_NE(gif, nullptr);
  std::vector<GifColorType> colors(palette.size() / 3);
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
  EGifSetGifVersion(gif, true);
  EXPECT_EQ(EGifPutScreenDesc(gif, w, h, 8, 0, map), GIF_OK);
  if (f.transparent >= 0) {
    const GifByteType gcb[4] = {1, 0, 0, static_cast<GifByteType>(f.transparent)};
    EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gcb), GIF_OK);
  }
  EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, nullptr), GIF_OK);
  // An interlaced frame's rows go in the order of its passes.
  std::vector<int> order;
  if (f.interlace) {
    for (int start : {0, 4, 2, 1})
      for (int y = start; y < f.height; y += start == 0 || start == 4 ? 8 : start == 2 ? 4 : 2) order.push_back(y);
  } else {
    for (int y = 0; y < f.height; ++y) order.push_back(y);
  }
  for (int y : order) {
    std::vector<GifPixelType> row(f.indices.begin() + y * f.width, f.indices.begin() + (y + 1) * f.width);
    EXPECT_EQ(EGifPutLine(gif, row.data(), f.width), GIF_OK);
  }
  EXPECT_EQ(EGifCloseFile(gif, &err), GIF_OK);
  GifFreeMapObject(map);
  return out;
}

std::vector<uint8_t> Pixels(const std::string& bytes, int w, int h) {
  auto r = DecodePicture(bytes);
  if (auto* e = std::get_if<ImportError>(&r)) {
    ADD_FAILURE() << e->message;
    return {};
  }
  const Picture& p = std::get<Picture>(r);
  EXPECT_EQ(p.width, w);
  EXPECT_EQ(p.height, h);
  return p.rgb;
}

std::string ErrorOf(const std::string& bytes) {
  auto r = DecodePicture(bytes);
  auto* e = std::get_if<ImportError>(&r);
  return e ? e->message : "(decoded)";
}

const std::vector<uint8_t> kPalette = {255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0};  // red, blue, green, black

TEST(PictureGif, FramesOnTheScreenWithTransparencyAndInterlace) {
  // A 3 x 2 screen: the whole of it in one frame, then a 1 x 1 frame at
  // (2, 1) whose transparent index leaves white.
  GifFrame whole{0, 0, 3, 2, false, -1, {0, 1, 2, 3, 0, 1}};
  EXPECT_EQ(Pixels(EncodeGif(3, 2, kPalette, whole), 3, 2),
            (std::vector<uint8_t>{255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255}));
  GifFrame corner{2, 1, 1, 1, false, -1, {2}};
  std::vector<uint8_t> white(3 * 2 * 3, 255);
  std::vector<uint8_t> green = white;
  green[15] = 0, green[16] = 255, green[17] = 0;
  EXPECT_EQ(Pixels(EncodeGif(3, 2, kPalette, corner), 3, 2), green);
  whole.transparent = 1;
  std::vector<uint8_t> clear = {255, 0, 0, 255, 255, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 255};
  EXPECT_EQ(Pixels(EncodeGif(3, 2, kPalette, whole), 3, 2), clear);
  // Nine rows interlaced come back in their places: row y has index y % 4.
  GifFrame tall{0, 0, 1, 9, true, -1, {}};
  for (int y = 0; y < 9; ++y) tall.indices.push_back(static_cast<uint8_t>(y % 4));
  std::vector<uint8_t> rows = Pixels(EncodeGif(1, 9, kPalette, tall), 1, 9);
  ASSERT_EQ(rows.size(), 27u);
  for (int y = 0; y < 9; ++y)
    EXPECT_EQ(std::vector<uint8_t>(rows.begin() + 3 * y, rows.begin() + 3 * y + 3),
              std::vector<uint8_t>(kPalette.begin() + 3 * (y % 4), kPalette.begin() + 3 * (y % 4) + 3))
        << "row " << y;
}

TEST(PictureGif, LyingHeadersAndShortDataAreRefused) {
  GifFrame frame{0, 0, 8, 8, false, -1, std::vector<uint8_t>(64, 1)};
  const std::string good = EncodeGif(8, 8, kPalette, frame);
  ASSERT_TRUE(LooksLikePicture(good));
  // The screen's size is at bytes 6..9, low byte first.
  std::string huge = good;
  huge[6] = huge[7] = huge[8] = huge[9] = '\xFF';
  EXPECT_NE(ErrorOf(huge).find("too large (65535 x 65535 pixels)"), std::string::npos) << ErrorOf(huge);
  std::string none = good;
  none[6] = none[7] = 0;
  EXPECT_NE(ErrorOf(none).find("no pixels"), std::string::npos) << ErrorOf(none);
  for (size_t keep : {good.size() - 8, good.size() / 2, size_t{20}}) {
    SCOPED_TRACE(keep);
    const std::string why = ErrorOf(good.substr(0, keep));
    EXPECT_TRUE(why.find("less data than its header declares") != std::string::npos ||
                why.find("GIF data is damaged") != std::string::npos)
        << why;
  }
  EXPECT_FALSE(ReadPictureHeader(huge));
  std::optional<Picture> head = ReadPictureHeader(good);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->width, 8);
}

TEST(PictureWebp, LossyAndLosslessWithAlphaOnWhite) {
  // 2 x 1: opaque red, then blue at alpha 0 (white) in the lossless file.
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 0};
  uint8_t* out = nullptr;
  size_t n = WebPEncodeLosslessRGBA(rgba, 2, 1, 8, &out);
  ASSERT_GT(n, 0u);
  const std::string lossless(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  EXPECT_EQ(Pixels(lossless, 2, 1), (std::vector<uint8_t>{255, 0, 0, 255, 255, 255}));
  // A lossy gray square comes back near its gray.
  std::vector<uint8_t> gray(16 * 16 * 3, 128);
  n = WebPEncodeRGB(gray.data(), 16, 16, 48, 90, &out);
  ASSERT_GT(n, 0u);
  const std::string lossy(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  for (uint8_t v : Pixels(lossy, 16, 16)) EXPECT_NEAR(v, 128, 6);
  for (size_t keep : {lossy.size() - 10, lossy.size() / 2, size_t{14}}) {
    SCOPED_TRACE(keep);
    const std::string why = ErrorOf(lossy.substr(0, keep));
    EXPECT_TRUE(why.find("less data than its header declares") != std::string::npos ||
                why.find("WebP data is damaged") != std::string::npos)
        << why;
  }
}

TEST(PicturePrint, GifAndWebpFilesPrintAloneAsPhotos) {
  // As a PNG or JPEG file does: one page, the picture at its size at the
  // given density.
  test::TempHome home;
  GifFrame f{0, 0, 8, 4, false, -1, std::vector<uint8_t>(32, 1)};
  const std::string gif = EncodeGif(8, 4, {0, 0, 0, 200, 0, 0}, f);
  std::vector<uint8_t> rgb(8 * 4 * 3, 90);
  uint8_t* out = nullptr;
  const size_t n = WebPEncodeLosslessRGB(rgb.data(), 8, 4, 24, &out);
  ASSERT_GT(n, 0u);
  const std::string webp(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  for (const auto& [name, bytes] : {std::pair{"a.gif", gif}, std::pair{"a.webp", webp}}) {
    SCOPED_TRACE(name);
    const std::string path = home.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    std::vector<Drawing> pages;
    std::string error;
    ASSERT_TRUE(ReadDocumentPages(path, 600, 300, 100, {}, pages, error)) << error;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NEAR(pages[0].width, 8 * 25.4 / 100, 1e-9);
    EXPECT_NEAR(pages[0].height, 4 * 25.4 / 100, 1e-9);
    ASSERT_EQ(pages[0].items.size(), 1u);
    const auto* im = std::get_if<ImagePlacement>(&pages[0].items[0]);
    ASSERT_NE(im, nullptr);
    ASSERT_NE(im->picture, nullptr);
    EXPECT_EQ(im->picture->width, 8);
  }
}

}  // namespace
}  // namespace lumeric::import
