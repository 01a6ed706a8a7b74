#include "jobstream/preview.h"
#include "jobstream/preview_png.h"
#include "jobstream/preview_svg.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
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

constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kGreen{0, 255, 0};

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
    EXPECT_EQ(img.Pixel(1 + i, 0), on ? kBlack : kWhite) << "dot " << i;
  }
  EXPECT_EQ(img.Pixel(0, 0), kWhite);
  EXPECT_EQ(img.Pixel(41, 0), kWhite);
  // Line 2 runs backwards from page pixel 72 (column 48): 0xAA, every other dot.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(img.Pixel(48 - i, 1), i % 2 == 0 ? kBlack : kWhite) << "dot " << i;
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

TEST(Preview, ALineThinnerThanACellFallsInTheCellOfItsMiddle) {
  // Cells of 6 steps, narrower than a dot (8 steps) and wider than a line (4
  // steps). The line at v 0 burns (0, 4], over the centre of cell 0; the one
  // at v 4 burns (4, 8], over no centre: it shows in the cell that holds its
  // middle, 6, which is cell 1.
  const std::string job = test::Preamble(1, "thin", false, 8) + "SP1;" + Move(398, 11000) + Move(400, 11002) +
                          Esc('r') + B({8}) + "SP1;" + test::RasterLine(400, 11000, 'e', 1, B({0x81, 0xFF})) +
                          test::RasterLine(400, 10996, 'e', 1, B({0x81, 0xFF})) + test::Postamble("SP1;", false, 8);
  PreviewOptions o;
  o.dpi = 1000.0 / 6;
  const PreviewImage img = Render(job, o);
  ASSERT_GE(img.height, 2);
  ASSERT_GE(img.width, 11);
  // Cell 67 (column 1 of the frame, steps 402 to 408) holds the first dot's middle.
  for (int x = 1; x < 11; ++x) {
    EXPECT_EQ(img.power(x, 0), 255) << x;
    EXPECT_EQ(img.power(x, 1), 255) << x;
  }
}

TEST(Preview, ACutPastTheFramesEdgeStopsThere) {
  // Framed to the bed, a cut that runs on past its right edge: its cells end
  // at the last column, and nothing of it wraps onto the row below.
  const std::string job = test::Preamble(1, "past", false) + "SP5;" + Move(16000, 5000) + "PD" + Move(30000, 5000) +
                          "PU" + test::Postamble("SP5;", false);
  PreviewOptions o;
  o.framing = Framing::Bed;
  o.dpi = 25;  // cells of 40 steps
  const PreviewImage img = Render(job, o);
  int row = -1;
  for (int y = 0; y < img.height; ++y)
    if (img.cut_pen(img.width - 1, y) >= 0) row = y;
  ASSERT_GE(row, 0) << "the cut does not reach the right edge";
  for (int y = 0; y < img.height; ++y) EXPECT_EQ(img.cut_pen(0, y), -1) << y;
}

TEST(Preview, ASolidAreaStaysSolidAtAnyScale) {
  // 60 rows of 80 solid dots, 4 steps apart both ways. Cells that do not
  // divide the dots evenly (144 dpi: 6.94 steps; 4000 pixels across 17000
  // steps: 4.25) must still show the area as solid inside, without a moire
  // of lighter rows and columns.
  std::string job = test::Preamble(1, "solid", false) + "SP1;" + Move(398, 10000) + Move(400, 10002) + Esc('r') +
                    B({4}) + "SP1;";
  for (int row = 0; row < 60; ++row)
    job += test::RasterLine(400, 10000 - 4 * row, 'e', 10, B({10, 0xFF}));
  job += test::Postamble("SP1;", false);
  for (double dpi : {144.0, 1000 / 4.25, 100.0, 31.0}) {
    PreviewOptions o;
    o.dpi = dpi;
    const PreviewImage img = Render(job, o);
    int inside = 0;
    for (int y = 1; y + 1 < img.height; ++y)
      for (int x = 1; x + 1 < img.width; ++x) {
        // Cells wholly inside the area: rows v 1000 to 1240, columns u 400 to 720.
        const double u0 = img.origin_u + x * img.cell_u, v0 = img.origin_v + y * img.cell_v;
        if (u0 < 400 || u0 + img.cell_u > 720 || v0 < 1000 || v0 + img.cell_v > 1240) continue;
        ++inside;
        EXPECT_GE(img.power(x, y), 254) << "dpi " << dpi << " at " << x << "," << y;
      }
    EXPECT_GT(inside, 4) << dpi;
  }
}

TEST(Preview, ScalesToAResolutionAndRefusesWhatCannotBe) {
  PreviewOptions o;
  o.dpi = 125;  // cells of 8 steps
  const PreviewImage img = Render(GoldenJob(), o);
  EXPECT_EQ(img.width, 501 - 12);
  EXPECT_EQ(img.height, 751 - 0);
  // Cell 12 (steps 96 to 104) holds dot 0 of line 1 (98 to 102) and half of
  // its dot 1 (102 to 106), of the four dots it could hold: (255 + 127.5) / 4.
  EXPECT_EQ(img.power(0, 0), 95);
  EXPECT_EQ(img.raster_pen(0, 0), 1);

  PreviewImage none;
  o = {};
  o.page = 2;
  PreviewResult r = RenderPreview(Span(GoldenJob()), o, none);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "the job has no page 2 (it holds 1 page)");

  o = {};
  o.framing = Framing::Bed;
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
  EXPECT_EQ(at(1, 0), kBlack);
  EXPECT_EQ(at(0, 0), kWhite);
  EXPECT_EQ(at(976, 1000), kGreen);
  EXPECT_FALSE(test::FileExists(png_path + ".tmp"));

  r = PreviewJobToPng(home.file("missing.job"), {}, home.file("x.png"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("cannot read the job"), std::string::npos) << r.error;
  EXPECT_FALSE(test::FileExists(home.file("x.png")));
}

// A PNG file's pixels as RGB triples, its size in w and h.
std::vector<uint8_t> ReadPng(const std::string& path, int& w, int& h) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, px.data(), 0, nullptr)) return {};
  w = int(png.width), h = int(png.height);
  return px;
}

TEST(Preview, BandsMakeTheImageOneBandMakes) {
  test::TempHome home;
  const std::string png = home.file("banded.png");
  for (int format : {0x00, 0x10, 0x20}) {
    for (double dpi : {0.0, 125.0, 400.0}) {
      const std::string job = RandomPage(5 + format, format);
      PreviewOptions o;
      o.dpi = dpi;
      const PreviewImage whole = Render(job, o);
      // One row a band, three rows, and all in one.
      for (size_t band_bytes : {size_t{1}, size_t(whole.width) * 7 * 3, size_t{1} << 30}) {
        o.band_bytes = band_bytes;
        ASSERT_TRUE(PreviewToPng(Span(job), o, png).ok);
        int w = 0, h = 0;
        const std::vector<uint8_t> px = ReadPng(png, w, h);
        ASSERT_EQ(w, whole.width);
        ASSERT_EQ(h, whole.height);
        std::vector<uint8_t> row(size_t(w) * 3);
        for (int y = 0; y < h; ++y) {
          whole.RowRgb(y, row.data());
          ASSERT_EQ(0, std::memcmp(row.data(), px.data() + size_t(y) * w * 3, row.size()))
              << "format " << format << " dpi " << dpi << " band bytes " << band_bytes << " row " << y;
        }
      }
    }
  }
}

TEST(Preview, TheDecoratedImageShowsTheBedAndALegend) {
  test::TempHome home;
  const std::string png = home.file("page.png");
  PreviewOptions o;
  o.framing = Framing::BedAndWork;
  o.decorate = true;
  std::vector<Problem> problems;
  ASSERT_TRUE(PreviewToPng(Span(GoldenJob()), o, png, &problems).ok);
  EXPECT_TRUE(problems.empty());
  int w = 0, h = 0;
  const std::vector<uint8_t> px = ReadPng(png, w, h);
  ASSERT_FALSE(px.empty());
  // At its own 250 dpi the bed would be 4251 pixels wide: the default keeps
  // the longer side, legend included, within 4000.
  EXPECT_LE(w, 4000);
  EXPECT_GE(w, 3990);
  EXPECT_LE(h, 4000);
  auto at = [&](int x, int y) {
    const uint8_t* p = &px[(size_t(y) * w + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  };
  // The bed's corner, dashed.
  const Rgb outline{96, 144, 224};
  EXPECT_EQ(at(0, 0), outline);
  EXPECT_EQ(at(0, 1), outline);
  // The far edge lies in the cell that holds the bed's last step, the last
  // column or the one before it.
  EXPECT_TRUE(at(w - 1, 1) == outline || at(w - 2, 1) == outline);
  EXPECT_EQ(at(w - 3, 1), kWhite);
  // The cut across the page (Y 5000) in Green; the image cell is 17000 / w steps.
  const double cell = 17001.0 / w;
  EXPECT_EQ(at(int(2500 / cell), int(6000 / cell)), kGreen);
  // Below the page: the legend, in black letters, Green's swatch among them.
  const int page_rows = int(11000 / cell) + 1;
  int black = 0, green = 0, red = 0;
  for (int y = page_rows + 2; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      black += at(x, y) == kBlack;
      green += at(x, y) == kGreen;
      red += at(x, y) == Rgb{255, 0, 0};
    }
  EXPECT_GT(black, 200);
  EXPECT_GT(green, 10);
  EXPECT_EQ(red, 0);  // Red only engraves: it has raster, no cuts
  // Asked for, the resolution is what it says, however large.
  o.dpi = 250;
  ASSERT_TRUE(PreviewToPng(Span(GoldenJob()), o, png).ok);
  ReadPng(png, w, h);
  EXPECT_EQ(w, 4251);
}

TEST(Preview, WhatIsNoJobIsRefused) {
  const std::string png_bytes = "\x89PNG\r\n\x1a\n" + std::string(2100, '\0');
  std::mt19937 rng(3);
  std::string noise(5000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"a PNG", png_bytes},
      {"random bytes", noise},
      {"nothing", ""},
      {"zero fill and no name", std::string(2048, '\0') + "IN;"},
      {"the job after other bytes", "x" + GoldenJob()},
  };
  for (const Case& c : cases) {
    PreviewImage img;
    const PreviewResult r = RenderPreview(Span(c.bytes), {}, img);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.error.find("not an engraver job"), std::string::npos) << c.name << ": " << r.error;
  }
}

TEST(Preview, TheResolutionMustBeAPositiveNumber) {
  for (double dpi : {std::nan(""), HUGE_VAL, -HUGE_VAL, -1.0}) {
    PreviewOptions o;
    o.dpi = dpi;
    PreviewImage img;
    const PreviewResult r = RenderPreview(Span(GoldenJob()), o, img);
    EXPECT_FALSE(r.ok) << dpi;
    EXPECT_NE(r.error.find("positive number"), std::string::npos) << r.error;
  }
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
  bed.framing = Framing::Bed;
  ASSERT_TRUE(WriteSvgFile(job_path, bed, image.layout, home.file("bed.svg")).ok);
  EXPECT_NE(test::ReadFile(home.file("bed.svg")).find("viewBox=\"0 0 17000 11000\""), std::string::npos);
}

}  // namespace
}  // namespace lumeric::jobstream
