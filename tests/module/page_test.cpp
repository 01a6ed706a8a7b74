// One whole page through the loaded driver module and the GDI stand-in: the
// marking pass, the raster bands, the vector pass, byte for byte against a
// job kept in tests/data (its listing is checked below, field by field).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/driverentries.h"
#include "platform/gdi/printdc.h"
#include "platform/win16/devmode.h"
#include "settings/laserdevmode.h"
#include "support/job_tokens.h"
#include "support/temp_home.h"

namespace lumeric {
namespace {

using test::JobToken;
using win16::PointD;

const std::string kGolden = std::string(LUMERIC_TEST_DATA) + "/raster/page.job";

// A 1 x 0.5 inch landscape page at 250 dpi and 8 bits: 250 x 125 pixels.
std::string PrintPage(const std::string& home) {
  std::string error;
  auto module = win16::DriverModule::Load(LUMERIC_DRIVER_MODULE, &error);
  EXPECT_TRUE(module) << error;
  if (!module) return "";
  LASERDEVMODE dm{};
  SetDefaultDevMode(dm, "Lumeric");
  dm.dmFields |= win16::DM_PAPERLENGTH | win16::DM_PAPERWIDTH;
  dm.dmPaperLength = 254;
  dm.dmPaperWidth = 127;
  dm.PixelBits = 8;
  auto dc = win16::PrintDC::Create(module->entries(), "Lumeric", "None", &dm, &error);
  EXPECT_TRUE(dc) << error;
  if (!dc) return "";
  EXPECT_EQ(dc->width(), 250);
  EXPECT_EQ(dc->height(), 125);

  const std::string out = home + "/page.job";
  EXPECT_TRUE(dc->StartDoc("Lumeric - page.svg", out)) << dc->error();
  EXPECT_TRUE(dc->StartPage()) << dc->error();
  win16::Pen none;
  none.style = win16::PS_NULL;
  dc->SelectPen(none);
  // A filled rectangle in red.
  dc->SelectBrush(win16::LOGBRUSH{win16::BS_SOLID, win16::RGB(255, 0, 0), 0, 0});
  const PointD rect[] = {{20, 20}, {60, 20}, {60, 50}, {20, 50}};
  dc->Polygon(rect, 4);
  // A gray ellipse, a tint of black.
  dc->SelectBrush(win16::LOGBRUSH{win16::BS_SOLID, win16::RGB(128, 128, 128), 0, 0});
  std::vector<PointD> ellipse;
  for (int k = 0; k < 24; ++k) {
    const double a = 2 * M_PI * k / 24;
    ellipse.push_back({150 + 40 * std::cos(a), 60 + 25 * std::sin(a)});
  }
  dc->Polygon(ellipse.data(), ellipse.size());
  // A cut outline in blue.
  win16::Pen blue;
  blue.color = win16::RGB(0, 0, 255);
  dc->SelectPen(blue);
  dc->SelectBrush(win16::LOGBRUSH{win16::BS_NULL, 0, 0, 0});
  const PointD frame[] = {{10, 10}, {240, 10}, {240, 115}, {10, 115}, {10, 10}};
  dc->Polyline(frame, 5);
  EXPECT_TRUE(dc->EndPage()) << dc->error();
  EXPECT_TRUE(dc->EndDoc()) << dc->error();
  return test::ReadFile(out);
}

TEST(WholePage, MatchesTheGoldenJob) {
  test::TempHome home;
  const std::string job = PrintPage(home.path());
  ASSERT_FALSE(job.empty());
  if (std::getenv("LUMERIC_WRITE_GOLDEN")) test::WriteFile(kGolden, job);
  const std::string golden = test::ReadFile(kGolden);
  ASSERT_FALSE(golden.empty()) << kGolden;
  EXPECT_EQ(job.size(), golden.size());
  EXPECT_TRUE(job == golden) << "the job differs from " << kGolden;
}

TEST(WholePage, GoldenJobReadsAsThePartsGiveIt) {
  // The kept job itself, read command by command.
  const auto tokens = test::ReadJob(test::ReadFile(kGolden));
  ASSERT_FALSE(tokens.empty());
  // Text between the commands, in order: the pen selections of the raster
  // (pen 1, Black, for every gray brush on an 8-bit surface) come before
  // that of the cut (pen 5, Blue).
  std::vector<std::string> pens;
  size_t firstLine = 0, lastLine = 0, firstCut = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const JobToken& t = tokens[i];
    if (t.kind == JobToken::kText) {
      for (const char* sp : {"SP1;", "SP5;"})
        if (t.bytes.find(sp) != std::string::npos) pens.push_back(sp);
      if (t.bytes.find("PD") != std::string::npos && !firstCut) firstCut = i;
    }
    if (t.kind == JobToken::kRasterLine) {
      if (!firstLine) firstLine = i;
      lastLine = i;
      // 8 + the packed size; the start and the direction letter of a
      // landscape sweep; the data unpacks to the count it names.
      EXPECT_EQ(t.length, 8 + t.packed.size());
      EXPECT_EQ(t.one, 1);
      EXPECT_TRUE(t.direction == 'e' || t.direction == 'w');
      ASSERT_TRUE(t.data.has_value());
      EXPECT_EQ(t.data->size(), t.count);
    }
  }
  // Row 20, the rectangle's first: bytes 0..187 (its 40 bytes widened by the
  // margin of 128), less the 8 left of xRasterStart; X = 4 * 8 + the forward
  // tweak (0 - 4) / 2; the red brush's gray 63 inverted to 0xC0. Row 21 comes
  // back from its right end, 4 * 187 + the reverse tweak 2.
  const auto lines = test::OfKind(tokens, JobToken::kRasterLine);
  ASSERT_EQ(lines.size(), 65u);  // rows 20 to 84
  EXPECT_EQ(lines[0].x, 30);
  EXPECT_EQ(lines[0].y, 11000 - 4 * 20);
  EXPECT_EQ(lines[0].direction, 'e');
  EXPECT_EQ(lines[0].count, 180);
  EXPECT_EQ((*lines[0].data)[12], 0xC0);
  EXPECT_EQ(lines[1].x, 750);
  EXPECT_EQ(lines[1].direction, 'w');
  EXPECT_EQ(lines.back().y, 11000 - 4 * 84);
  EXPECT_EQ((*lines.back().data)[128], 0x7F);  // the ellipse's gray 128 inverted
  ASSERT_GE(pens.size(), 2u);
  EXPECT_EQ(pens.front(), "SP1;");
  EXPECT_EQ(pens.back(), "SP5;");
  ASSERT_NE(firstLine, 0u);
  EXPECT_LT(lastLine, firstCut);
}

}  // namespace
}  // namespace lumeric
