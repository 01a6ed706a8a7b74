// A job's IPP options as print settings: the resolutions, the colour modes
// and the engraver's own attributes.
#include "printer/printjob_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace lumeric::printer {
namespace {

// Builds the options for one case. The vendor entries keep the caller's pointers, so the strings
// must outlive the object; here they are literals. A copy of the object would still point at the
// first one's vector.
struct Options {
  pappl_pr_options_t o{};
  std::vector<cups_option_t> vendor;
  Options& Vendor(const char* name, const char* value) {
    vendor.push_back({const_cast<char*>(name), const_cast<char*>(value)});
    // Set again after each addition, because push_back may move the vector's storage.
    o.vendor = vendor.data();
    o.num_vendor = static_cast<int>(vendor.size());
    return *this;
  }
};

// Compares whole strings, so "PixelBits=1" would not match a longer setting that starts the same
// way.
bool Has(const JobOptions& j, const std::string& set) {
  for (const std::string& s : j.sets)
    if (s == set) return true;
  return false;
}

TEST(JobOptions, ResolutionsAreTheHeadsPitches) {
  const struct {
    int dpi;
    const char* set;
  } cases[] = {{250, "Resolution=4"}, {333, "Resolution=3"}, {500, "Resolution=2"}, {1000, "Resolution=1"}};
  for (const auto& c : cases) {
    Options opt;
    opt.o.printer_resolution[0] = opt.o.printer_resolution[1] = c.dpi;
    // The first flag says a resolution was asked for, the second that media was. The number in the
    // setting is 1000 / dpi in whole numbers, so 333 gives 3.
    EXPECT_TRUE(Has(JobOptionsOf(&opt.o, {true, false}), c.set)) << c.dpi;
    // Not asked for: the stored setting stands.
    EXPECT_TRUE(JobOptionsOf(&opt.o, {false, false}).sets.empty()) << c.dpi;
  }
}

TEST(JobOptions, ColourModesPickTheDotDepth) {
  const struct {
    pappl_color_mode_t mode;
    const char* set;  // nullptr: the stored settings
  } cases[] = {{PAPPL_COLOR_MODE_MONOCHROME, "PixelBits=1"},
               {PAPPL_COLOR_MODE_BI_LEVEL, "PixelBits=1"},
               {PAPPL_COLOR_MODE_AUTO_MONOCHROME, "PixelBits=4"},
               {PAPPL_COLOR_MODE_PROCESS_MONOCHROME, "PixelBits=8"},
               {PAPPL_COLOR_MODE_COLOR, nullptr}};
  for (const auto& c : cases) {
    Options opt;
    opt.o.print_color_mode = c.mode;
    const JobOptions j = JobOptionsOf(&opt.o, {});
    if (c.set)
      EXPECT_TRUE(Has(j, c.set)) << c.set;
    else
      EXPECT_TRUE(j.sets.empty());
  }
}

TEST(JobOptions, EngraverAttributes) {
  Options opt;
  opt.Vendor("lumeric-hairline", "250").Vendor("lumeric-dither", "ordered").Vendor("lumeric-preset", "birch-3mm");
  JobOptions j = JobOptionsOf(&opt.o, {});
  // The attribute counts thousandths: 250 becomes 0.25.
  EXPECT_DOUBLE_EQ(j.hairline, 0.25);
  EXPECT_EQ(j.dither, import::Dither::Ordered);
  EXPECT_EQ(j.preset, "birch-3mm");

  // A preset is a plain name in the presets folder, never a path.
  for (const char* bad : {"../../etc/passwd", "/etc/passwd", ".hidden", "a/b", "none", ""}) {
    // Fresh options for each name, so no earlier entry can affect the result.
    Options o;
    o.Vendor("lumeric-preset", bad);
    EXPECT_EQ(JobOptionsOf(&o.o, {}).preset, "") << bad;
  }
}

TEST(JobOptions, MediaOnlyWhenAskedLongSideAsLength) {
  Options opt;
  opt.o.media.size_width = 21000;  // 1/100 mm: A4 portrait
  opt.o.media.size_length = 29700;
  JobOptions j = JobOptionsOf(&opt.o, {false, true});
  // Hundredths of a millimetre become tenths: 29700 / 10 = 2970.
  EXPECT_EQ(j.length, 2970);
  EXPECT_EQ(j.width, 2100);
  // The same sizes without the media flag must give zeros.
  j = JobOptionsOf(&opt.o, {false, false});
  EXPECT_EQ(j.width, 0);
  EXPECT_EQ(j.length, 0);
}

}  // namespace
}  // namespace lumeric::printer
