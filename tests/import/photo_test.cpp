// Photos in a printed drawing: dithered on threads while the page is
// recorded and played, the job is the same as when each is dithered in turn.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "import/printjob.h"
#include "support/temp_home.h"

namespace lumeric::import {
namespace {

using test::ReadFile;
using test::TempHome;
using test::WriteFile;

// An RGB PNG of a ramp with noise, different for every seed.
void WritePng(const std::string& path, int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>((x * 200 / w + y * 55 / h + rng() % 16 + c * 40) % 256);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, rgb.data() + static_cast<size_t>(y) * w * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

TEST(Photos, ThreadsMakeTheSameJobAsNone) {
  TempHome home;
  // Enlarged, reduced, overlapping, one partly off the page (cut to its
  // visible part), one wholly off it, more than there are threads; between
  // shapes, so that the order of the page's items counts.
  const struct {
    int w, h;
    const char* place;
  } photos[] = {
      {40, 30, R"(x="10" y="10" width="60" height="45")"},
      {300, 200, R"(x="50" y="40" width="30" height="20")"},
      {64, 64, R"(x="-20" y="150" width="50" height="50")"},
      {33, 17, R"(x="500" y="500" width="10" height="10")"},
      {120, 90, R"(x="100" y="100" width="200" height="150")"},
      {7, 5, R"(x="60" y="20" width="40" height="40" preserveAspectRatio="none")"},
  };
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="400mm" height="250mm" viewBox="0 0 400 250">)";
  for (size_t i = 0; i < std::size(photos); ++i) {
    std::string name = "p" + std::to_string(i) + ".png";
    WritePng(home.file(name), photos[i].w, photos[i].h, static_cast<unsigned>(i + 1));
    svg += R"(<rect x=")" + std::to_string(20 * i) + R"(" y="0" width="30" height="240" fill="#202020"/>)";
    svg += "<image href=\"" + name + "\" " + photos[i].place + "/>";
  }
  svg += "</svg>";
  WriteFile(home.file("photos.svg"), svg);

  std::string jobs[2];
  for (int threads : {0, 3}) {
    PrintRequest req;
    req.inputs = {home.file("photos.svg")};
    req.output = home.file("photos-" + std::to_string(threads) + ".prn");
    req.title = "photos";
    req.driverPath = LUMERIC_DRIVER_MODULE;
    req.placement.photoThreads = threads;
    std::string error;
    ASSERT_TRUE(RunPrintJob(req, error)) << error;
    jobs[threads > 0] = ReadFile(req.output);
  }
  ASSERT_GT(jobs[0].size(), 10000u);
  EXPECT_TRUE(jobs[0] == jobs[1]) << "the jobs differ (" << jobs[0].size() << " and " << jobs[1].size() << " bytes)";
}

}  // namespace
}  // namespace lumeric::import
