#include "jobstream/preview.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <random>
#include <string>

#include "job_bytes.h"
#include "recorder.h"
#include "support/temp_home.h"

namespace lumeric::jobstream {
namespace {

using test::B;
using test::Esc;
using test::GoldenJob;
using test::Move;
using test::Span;

constexpr Rgb kWhite{255, 255, 255}, kRed{255, 0, 0}, kGreen{0, 255, 0};

PreviewImage Render(const std::string& job, PreviewOptions o = {}) {
  PreviewImage img;
  PreviewResult r = RenderPreview(Span(job), o, img);
  EXPECT_TRUE(r.ok) << r.error;
  return img;
}

// The golden job at its own resolution: cells of 4 x 4 steps, framed from
// X 98 (cell 24) and from the first row (v = 11000 - 10996 = 4, cell 1).
TEST(Preview, GoldenJobLandsOnItsPagePixels) {
  const PreviewImage img = Render(GoldenJob());
  ASSERT_EQ(img.width, 1001 - 24);
  ASSERT_EQ(img.height, 1501 - 1);
  EXPECT_EQ(img.cell_u, 4);
  EXPECT_EQ(img.cell_v, 4);
  EXPECT_TRUE(img.landscape);
  // Line 1 starts at page pixel 25 (image column 1): 32 dots on, 4 off, 4 on.
  for (int i = 0; i < 40; ++i) {
    const bool on = i < 32 || i >= 36;
    EXPECT_EQ(img.Pixel(1 + i, 0), on ? kRed : kWhite) << "dot " << i;
  }
  EXPECT_EQ(img.Pixel(0, 0), kWhite);
  EXPECT_EQ(img.Pixel(41, 0), kWhite);
  // Line 2 runs backwards from page pixel 72 (column 48): 0xAA, every other dot.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(img.Pixel(48 - i, 1), i % 2 == 0 ? kRed : kWhite) << "dot " << i;
  EXPECT_EQ(img.Pixel(49, 1), kWhite);
  EXPECT_EQ(img.raster_pen(48, 1), 1);
  EXPECT_EQ(img.power(48, 1), 255);
  // The cut: (1000, 5000) to (4000, 5000) to (4000, 9000); v = 11000 - Y.
  for (int x = 250 - 24; x <= 1000 - 24; ++x) EXPECT_EQ(img.Pixel(x, 1500 - 1), kGreen) << x;
  for (int y = 500 - 1; y <= 1500 - 1; ++y) EXPECT_EQ(img.cut_pen(1000 - 24, y), 2) << y;
  EXPECT_EQ(img.Pixel(250 - 25, 1499), kWhite);
  EXPECT_EQ(img.Pixel(500, 700), kWhite);
}

TEST(Preview, GrayDataGoesThroughThePowerTable) {
  // Black pen, pitch 1. 4-bit levels 1 2 3 6 and 8-bit values 0x00 0x10 0x35
  // 0xFF (the level is the high nibble) against the default powers
  // 0 10 25 75 150 180 220 255...
  const std::string lead = "SP1;" + Move(0, 100) + Move(2, 102) + Esc('r');
  const std::string job = test::Preamble(1, "gray", false, 1) + lead + B({0x11}) + "SP1;" +
                          test::RasterLine(2, 100, 'e', 2, B({0x82, 0x12, 0x36})) + Esc('U') + "PUPU\r\n" +
                          Esc('r') + B({1}) + "SP1;" + lead + B({0x21}) + "SP1;" +
                          test::RasterLine(2, 99, 'e', 4, B({0x84, 0x00, 0x10, 0x35, 0xFF})) +
                          test::Postamble("SP1;", false, 1);
  const PreviewImage img = Render(job);
  ASSERT_EQ(img.layout.line_pitch, 1);
  ASSERT_EQ(img.height, 2);
  const int expect4[] = {10, 25, 75, 220};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(img.power(i, 0), expect4[i]) << i;
  const int expect8[] = {0, 10, 75, 255};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(img.power(i, 1), expect8[i]) << i;
  EXPECT_EQ(img.Pixel(3, 1), (Rgb{0, 0, 0}));
  EXPECT_EQ(img.Pixel(2, 1), (Rgb{180, 180, 180}));  // black at power 75
  EXPECT_EQ(img.Pixel(0, 1), kWhite);
}

TEST(Preview, PortraitLinesRunAlongTheImageWidth) {
  // Portrait: u = Y, v = X. A line north from Y 400 at X 80, pitch 4.
  const std::string job = test::Preamble(1, "tall", false) + "SP1;" + Move(78, 400) + Move(80, 402) + Esc('r') +
                          B({4}) + "SP1;" + test::RasterLine(80, 400 - 2, 'n', 1, B({0x81, 0xC0})) +
                          test::Postamble("SP1;", false);
  const PreviewImage img = Render(job);
  EXPECT_FALSE(img.landscape);
  EXPECT_EQ(img.cell_u, 4);
  // Dots 0 and 1 at Y 400 and 404, columns 100 and 101 of the frame.
  EXPECT_EQ(img.power(100 - int(img.origin_u / 4), 20 - int(img.origin_v / 4)), 255);
  EXPECT_EQ(img.power(101 - int(img.origin_u / 4), 20 - int(img.origin_v / 4)), 255);
  EXPECT_EQ(img.power(102 - int(img.origin_u / 4), 20 - int(img.origin_v / 4)), 0);
}

TEST(Preview, LargeCellsShowTheMeanPowerOfTheirDots) {
  // Two rows of 8 dots, pitch 4: all on, then every other one. At 125 dpi a
  // cell holds 2 dots of 2 rows: (255 + 255 + 255 + 0) / 4.
  const std::string job = test::Preamble(1, "mean", false) + "SP1;" + Move(398, 11000) + Move(400, 11002) +
                          Esc('r') + B({4}) + "SP1;" + test::RasterLine(400, 11000, 'e', 1, B({0x81, 0xFF})) +
                          test::RasterLine(400, 10996, 'e', 1, B({0x81, 0xAA})) + test::Postamble("SP1;", false);
  PreviewOptions o;
  o.dpi = 125;
  const PreviewImage img = Render(job, o);
  ASSERT_GE(img.width, 4);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(img.power(x, 0), 191) << x;
  EXPECT_EQ(img.raster_pen(0, 0), 0);
}

TEST(Preview, ScalesToAResolutionAndRefusesWhatCannotBe) {
  PreviewOptions o;
  o.dpi = 125;  // cells of 8 steps
  const PreviewImage img = Render(GoldenJob(), o);
  EXPECT_EQ(img.width, 501 - 12);
  EXPECT_EQ(img.height, 751 - 0);
  // Cell 12 (steps 96 to 104) holds one dot of line 1 and no other: a
  // quarter of full power.
  EXPECT_EQ(img.power(0, 0), 63);
  EXPECT_EQ(img.raster_pen(0, 0), 1);

  PreviewImage none;
  o = {};
  o.page = 2;
  PreviewResult r = RenderPreview(Span(GoldenJob()), o, none);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "the job has no page 2 (it holds 1 page)");

  o = {};
  o.whole_bed = true;
  o.dpi = 1000;
  o.max_pixels = 1'000'000;
  r = RenderPreview(Span(GoldenJob()), o, none);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("choose a lower --dpi"), std::string::npos) << r.error;
}

// A page of random raster in both directions at every bit depth, with cuts.
std::string RandomPage(uint32_t seed, int format) {
  std::mt19937 rng(seed);
  std::string job = test::Preamble(1, "random", false) + "SP1;" + Move(200, 9000) + Move(202, 9002) + Esc('r') +
                    B({4 | format}) + "SP1;";
  for (int row = 0; row < 40; ++row) {
    const int n = 1 + int(rng() % 60);
    std::string packed = B({0x80 | n});
    for (int i = 0; i < n; ++i) packed += static_cast<char>(rng());
    const bool back = row % 3 == 1;
    job += test::RasterLine(back ? 3000 - 2 + 2 : 400 + 4 * int(rng() % 50) - 2, 9000 - 4 * row, back ? 'w' : 'e', n,
                            packed);
  }
  job += Esc('U') + "PUPU\r\n" + Esc('r') + B({4}) + "SP1;" + "SP5;";
  for (int k = 0; k < 10; ++k) job += Move(int(rng() % 4000), 5000 + int(rng() % 4000)) + "PD" +
                                      Move(int(rng() % 4000), 5000 + int(rng() % 4000)) + "PU";
  return job + test::Postamble("SP5;", false);
}

TEST(Preview, ShortcutsMatchTheGeneralRule) {
  for (int format : {0x00, 0x10, 0x20}) {
    for (double dpi : {0.0, 125.0, 60.0, 400.0}) {
      const std::string job = RandomPage(11 + format, format);
      PreviewOptions fast, slow;
      fast.dpi = slow.dpi = dpi;
      slow.reference = true;
      const PreviewImage a = Render(job, fast), b = Render(job, slow);
      ASSERT_EQ(a.width, b.width);
      ASSERT_EQ(a.height, b.height);
      int burned = 0;
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
          ASSERT_EQ(a.power(x, y), b.power(x, y)) << "format " << format << " dpi " << dpi << " at " << x << "," << y;
          ASSERT_EQ(a.cut_pen(x, y), b.cut_pen(x, y));
          burned += a.power(x, y) > 0;
        }
      EXPECT_GT(burned, 100) << format << " " << dpi;
    }
  }
}

TEST(Preview, PngHoldsTheImage) {
  test::TempHome home;
  const std::string job_path = home.file("golden.job"), png_path = home.file("page.png");
  test::WriteFile(job_path, GoldenJob());
  PreviewResult r = PreviewJobToPng(job_path, {}, png_path);
  ASSERT_TRUE(r.ok) << r.error;

  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, png_path.c_str()));
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, px.data(), 0, nullptr));
  EXPECT_EQ(png.width, 977u);
  EXPECT_EQ(png.height, 1500u);
  auto at = [&](int x, int y) { return Rgb{px[(y * 977 + x) * 3], px[(y * 977 + x) * 3 + 1], px[(y * 977 + x) * 3 + 2]}; };
  EXPECT_EQ(at(1, 0), kRed);
  EXPECT_EQ(at(0, 0), kWhite);
  EXPECT_EQ(at(976, 1000), kGreen);
  EXPECT_FALSE(test::FileExists(png_path + ".tmp"));

  r = PreviewJobToPng(home.file("missing.job"), {}, home.file("x.png"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("cannot read the job"), std::string::npos) << r.error;
  EXPECT_FALSE(test::FileExists(home.file("x.png")));
}

TEST(Preview, SvgOfAJobThatCannotBeReadLeavesNoFile) {
  test::TempHome home;
  const PreviewResult r = WriteSvgFile(home.file("missing.job"), {}, home.file("x.svg"));
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(test::FileExists(home.file("x.svg")));
  EXPECT_FALSE(test::FileExists(home.file("x.svg.tmp")));
}

TEST(Preview, SvgHoldsTheCutsAndRasterOutline) {
  std::string svg;
  PreviewResult r = WriteSvg(Span(GoldenJob()), {}, svg);
  ASSERT_TRUE(r.ok) << r.error;
  // Framed from the work: u 98 (line 1's start), v 4 (its row); steps.
  EXPECT_NE(svg.find("viewBox=\"0 0 3902 5996\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("stroke=\"#00ff00\""), std::string::npos);
  EXPECT_NE(svg.find("<polyline points=\"902,5996 3902,5996 3902,1996\"/>"), std::string::npos) << svg;
  // Red's raster: line 1 from X 98 to 290, line 2 from 162 to 290, rows v 4 to 12.
  EXPECT_NE(svg.find("<rect data-pen=\"Red\" x=\"0\" y=\"0\" width=\"192\" height=\"8\" stroke=\"#ff0000\"/>"),
            std::string::npos)
      << svg;
}

TEST(Preview, SvgFromARenderedLayoutFramesTheSamePage) {
  test::TempHome home;
  const std::string job_path = home.file("golden.job");
  test::WriteFile(job_path, GoldenJob());
  PreviewImage image;
  ASSERT_TRUE(RenderPreviewFile(job_path, {}, image).ok);
  ASSERT_TRUE(WriteSvgFile(job_path, {}, image.layout, home.file("known.svg")).ok);
  ASSERT_TRUE(WriteSvgFile(job_path, {}, home.file("scanned.svg")).ok);
  const std::string svg = test::ReadFile(home.file("known.svg"));
  EXPECT_NE(svg.find("viewBox=\"0 0 3902 5996\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("<polyline points=\"902,5996 3902,5996 3902,1996\"/>"), std::string::npos) << svg;
  EXPECT_EQ(svg, test::ReadFile(home.file("scanned.svg")));
  // The whole bed frames from the machine's corner whatever the layout.
  PreviewOptions bed;
  bed.whole_bed = true;
  ASSERT_TRUE(WriteSvgFile(job_path, bed, image.layout, home.file("bed.svg")).ok);
  EXPECT_NE(test::ReadFile(home.file("bed.svg")).find("viewBox=\"0 0 17000 11000\""), std::string::npos);
}

}  // namespace
}  // namespace lumeric::jobstream
