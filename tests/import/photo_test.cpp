// Photos in a printed drawing: dithered on threads while the drawing is
// read and the page recorded and played, the job is the same as when each is
// dithered in turn.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "import/picture.h"
#include "import/printjob.h"
#include "import/svg.h"
#include "jobstream/preview.h"
#include "jpeg_writer.h"
#include "platform/gdi/driverentries.h"
#include "settings/laserdevmode.h"
#include "support/temp_home.h"

namespace lumeric::import {
namespace {

using test::ReadFile;
using test::TempHome;
using test::WriteFile;

// The RGB pixels of a ramp with noise, different for every seed.
std::vector<uint8_t> Ramp(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>((x * 200 / w + y * 55 / h + rng() % 16 + c * 40) % 256);
  return rgb;
}

// An RGB PNG of Ramp(w, h, seed), interlaced (Adam7) if asked.
void WritePng(const std::string& path, int w, int h, unsigned seed, bool interlaced = false) {
  std::vector<uint8_t> rgb = Ramp(w, h, seed);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_bytep> rows(h);
  for (int y = 0; y < h; ++y) rows[y] = rgb.data() + static_cast<size_t>(y) * w * 3;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// A JPEG of Ramp(w, h, seed), progressive if asked.
std::string MakeJpeg(int w, int h, unsigned seed, bool progressive = false) {
  return test::EncodeJpeg(Ramp(w, h, seed), w, h, {progressive, 0});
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

  // Dots, and gray levels on a gray surface.
  for (int bits : {1, 8}) {
    SCOPED_TRACE(std::to_string(bits) + "-bit");
    LASERDEVMODE dm{};
    SetDefaultDevMode(dm, "Lumeric");
    dm.PixelBits = static_cast<uint8_t>(bits);
    std::string jobs[2];
    for (int threads : {0, 3}) {
      PrintRequest req;
      req.inputs = {home.file("photos.svg")};
      req.output = home.file("photos-" + std::to_string(threads) + ".prn");
      req.title = "photos";
      req.driverPath = LUMERIC_DRIVER_MODULE;
      req.devMode.assign(reinterpret_cast<const uint8_t*>(&dm), reinterpret_cast<const uint8_t*>(&dm) + sizeof dm);
      req.placement.photoThreads = threads;
      std::string error;
      ASSERT_TRUE(RunPrintJob(req, error)) << error;
      jobs[threads > 0] = ReadFile(req.output);
    }
    ASSERT_GT(jobs[0].size(), 10000u);
    EXPECT_TRUE(jobs[0] == jobs[1]) << "the jobs differ (" << jobs[0].size() << " and " << jobs[1].size() << " bytes)";
  }
}

// A device context on a 150 x 100 mm landscape page at 250 dpi, 1-bit.
struct Device {
  std::unique_ptr<win16::DriverModule> module;
  std::unique_ptr<win16::PrintDC> dc;
  double pageW = 0, pageH = 0;  // mm

  explicit Device(const std::string& output) {
    std::string error;
    module = win16::DriverModule::Load(LUMERIC_DRIVER_MODULE, &error);
    EXPECT_TRUE(module) << error;
    if (!module) return;
    LASERDEVMODE dm{};
    SetDefaultDevMode(dm, "Lumeric");
    dm.dmFields |= win16::DM_PAPERLENGTH | win16::DM_PAPERWIDTH;
    dm.dmPaperLength = 1500;
    dm.dmPaperWidth = 1000;
    dc = win16::PrintDC::Create(module->entries(), "Lumeric", output, &dm, &error);
    EXPECT_TRUE(dc) << error;
    if (!dc) return;
    EXPECT_EQ(dc->info().dpBitsPixel, 1);
    pageW = dc->width() * 25.4 / dc->info().dpLogPixelsX;
    pageH = dc->height() * 25.4 / dc->info().dpLogPixelsY;
  }
};

// Three photos between shapes: one under everything and larger than the
// page, one partly off the page unless the drawing is moved, one on it.
std::string Photos(const TempHome& home) {
  WritePng(home.file("a.png"), 90, 60, 7);
  WritePng(home.file("b.png"), 50, 80, 8);
  WritePng(home.file("c.png"), 40, 30, 9);
  WriteFile(home.file("photos.svg"),
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="180mm" height="110mm" viewBox="0 0 180 110">)"
            R"(<image href="c.png" x="-10" y="-10" width="200" height="130" preserveAspectRatio="none"/>)"
            R"(<rect x="5" y="5" width="40" height="90" fill="#404040"/>)"
            R"(<image href="a.png" x="10" y="10" width="75" height="50"/>)"
            R"(<circle cx="70" cy="60" r="30" fill="#a0a0a0"/>)"
            R"(<image href="b.png" x="120" y="40" width="50" height="80"/>)"
            R"(<rect x="100" y="20" width="40" height="40" fill="none" stroke="#000" stroke-width="2"/></svg>)");
  return home.file("photos.svg");
}

TEST(Photos, DotsStartedWhileReadingAreTakenUpWhereThePlaceIsTheSame) {
  TempHome home;
  const std::string svg = Photos(home);
  Placement moved;
  moved.offsetX = -20;
  moved.offsetY = 15;
  Placement nudged;  // the page still covered by the largest photo
  nudged.offsetX = -3;
  nudged.offsetY = -2;
  Placement ordered;
  ordered.dither = Dither::Ordered;
  Placement fitted;
  fitted.fit = true;
  const struct Case {
    const char* name;
    Placement read, render;
    int threads;
    int started;  // pictures whose dots were started while reading (at least, with fewer threads)
    bool takenUp;
  } cases[] = {
      {"same place", {}, {}, 3, 3, true},
      {"same place, moved", moved, moved, 3, 3, true},
      {"same place, ordered", ordered, ordered, 3, 3, true},
      {"one thread", {}, {}, 1, 1, true},
      {"moved after reading", {}, moved, 3, 3, false},
      {"nudged after reading", {}, nudged, 3, 3, false},
      {"another method", {}, ordered, 3, 3, false},
      {"fitted to the page", {}, fitted, 3, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The job as it is when every picture is dotted in turn as it is drawn;
    // then with dots started while reading, as they are and spoilt.
    std::string fresh, jobs[2];
    for (int run = 0; run < 3; ++run) {
      const bool early = run > 0, spoil = run == 2;
      const std::string out = home.file("job" + std::to_string(run) + ".prn");
      Device dev(out);
      ASSERT_TRUE(dev.dc);
      Placement render = c.render;
      render.photoThreads = early ? c.threads : 0;
      auto threads = std::make_shared<DitherThreads>(render.photoThreads);
      Placement read = c.read;
      read.photoThreads = render.photoThreads;
      std::optional<EarlyPlacement> e = EarlyPlacement::For(*dev.dc, read, threads);
      ASSERT_TRUE(e);
      Drawing d;
      std::string error;
      ASSERT_TRUE(ReadDocument(svg, dev.pageW, dev.pageH, 96, d, error, early ? &*e : nullptr)) << error;
      int started = 0;
      for (const Item& item : d.items)
        if (const auto* im = std::get_if<ImagePlacement>(&item); im && im->dots) {
          ++started;
          if (spoil) {
            im->dots->ready.wait();
            for (uint8_t& b : im->dots->dib->bits) b = static_cast<uint8_t>(~b);
          }
        }
      // With fewer threads than pictures, a thread given back before the
      // next picture is read takes that one up too.
      if (early && c.threads < 3) {
        EXPECT_GE(started, c.started);
      } else {
        EXPECT_EQ(started, early ? c.started : 0);
      }
      std::vector<std::string> warnings;
      ASSERT_TRUE(dev.dc->StartDoc("photos", out) && dev.dc->StartPage()) << dev.dc->error();
      RenderDrawing(d, *dev.dc, render, warnings, threads);
      ASSERT_TRUE(dev.dc->EndPage() && dev.dc->EndDoc()) << dev.dc->error();
      (run == 0 ? fresh : jobs[run - 1]) = ReadFile(out);
    }
    ASSERT_GT(fresh.size(), 1000u);
    EXPECT_TRUE(jobs[0] == fresh) << "the jobs differ (" << jobs[0].size() << " and " << fresh.size() << " bytes)";
    EXPECT_EQ(jobs[1] != fresh, c.takenUp) << (c.takenUp ? "the dots started while reading were not used"
                                                         : "dots started for another place were used");
  }
  // A drawing fitted to the page has no place before it is read.
  Device dev(home.file("fit.prn"));
  ASSERT_TRUE(dev.dc);
  EXPECT_FALSE(EarlyPlacement::For(*dev.dc, fitted, std::make_shared<DitherThreads>(3)));
}

// Dots started while a drawing is read are waited for wherever the drawing
// goes: a read that fails after a picture, a drawing never rendered. Their
// threads have been given back (they are done) once it is gone.
TEST(Photos, NoDotsOutliveTheirDrawing) {
  TempHome home;
  WritePng(home.file("big.png"), 600, 400, 3);
  const std::string head = R"(<svg xmlns="http://www.w3.org/2000/svg" width="150mm" height="100mm">)"
                           R"(<image href="big.png" x="0" y="0" width="150" height="100" preserveAspectRatio="none"/>)";
  WriteFile(home.file("fails.svg"), head + R"(<image href="missing.png" width="10" height="10"/></svg>)");
  WriteFile(home.file("reads.svg"), head + "</svg>");
  Device dev(home.file("none.prn"));
  ASSERT_TRUE(dev.dc);
  auto threads = std::make_shared<DitherThreads>(2);
  std::optional<EarlyPlacement> e = EarlyPlacement::For(*dev.dc, {}, threads);
  ASSERT_TRUE(e);
  for (int round = 0; round < 3; ++round) {
    Drawing d;
    std::string error;
    EXPECT_FALSE(ReadDocument(home.file("fails.svg"), dev.pageW, dev.pageH, 96, d, error, &*e));
    EXPECT_NE(error.find("missing.png: cannot open the file: No such file or directory"), std::string::npos) << error;
    EXPECT_EQ(threads->available(), 2) << "a picture is still being dithered after its read failed";
  }
  {
    Drawing d;
    std::string error;
    ASSERT_TRUE(ReadDocument(home.file("reads.svg"), dev.pageW, dev.pageH, 96, d, error, &*e)) << error;
    ASSERT_EQ(d.items.size(), 1u);
    EXPECT_TRUE(std::get<ImagePlacement>(d.items[0]).dots);
  }
  EXPECT_EQ(threads->available(), 2) << "a picture is still being dithered after its drawing was let go of";
}

// The dots of a picture started before its pixels are decoded follow the
// decode row by row (waiting where they catch up with it): they are those
// dithered from the decoded picture as it is drawn, for every kind of file,
// whole on the page or cut to its visible part.
TEST(Photos, DotsMadeAsThePictureIsDecodedAreThoseOfTheDecodedPicture) {
  TempHome home;
  WriteFile(home.file("big.jpg"), MakeJpeg(1200, 900, 11));
  WriteFile(home.file("progressive.jpg"), MakeJpeg(600, 400, 12, true));
  WritePng(home.file("plain.png"), 800, 600, 13);
  WritePng(home.file("interlaced.png"), 300, 200, 14, true);
  const struct {
    const char* file;
    const char* place;
  } cases[] = {
      {"big.jpg", R"(x="5" y="5" width="120" height="90")"},
      {"big.jpg", R"(x="-30" y="-20" width="160" height="120")"},
      {"progressive.jpg", R"(x="-20" y="10" width="90" height="60")"},
      {"plain.png", R"(x="40" y="50" width="100" height="75")"},
      {"interlaced.png", R"(x="10" y="10" width="60" height="40" preserveAspectRatio="none")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.place);
    WriteFile(home.file("one.svg"), std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="150mm" height="100mm">)") +
                                        R"(<rect x="0" y="0" width="50" height="100" fill="#606060"/>)" + "<image href=\"" +
                                        c.file + "\" " + c.place + "/></svg>");
    std::string jobs[2];
    for (int early = 0; early < 2; ++early) {
      const std::string out = home.file("job" + std::to_string(early) + ".prn");
      Device dev(out);
      ASSERT_TRUE(dev.dc);
      Placement p;
      p.photoThreads = early ? 2 : 0;
      auto threads = std::make_shared<DitherThreads>(p.photoThreads);
      std::optional<EarlyPlacement> e = EarlyPlacement::For(*dev.dc, p, threads);
      Drawing d;
      std::string error;
      ASSERT_TRUE(ReadDocument(home.file("one.svg"), dev.pageW, dev.pageH, 96, d, error, early ? &*e : nullptr)) << error;
      ASSERT_EQ(d.items.size(), 2u);
      ASSERT_EQ(std::get<ImagePlacement>(d.items[1]).dots != nullptr, early == 1);
      std::vector<std::string> warnings;
      ASSERT_TRUE(dev.dc->StartDoc("photo", out) && dev.dc->StartPage()) << dev.dc->error();
      RenderDrawing(d, *dev.dc, p, warnings, threads);
      ASSERT_TRUE(dev.dc->EndPage() && dev.dc->EndDoc()) << dev.dc->error();
      jobs[early] = ReadFile(out);
    }
    ASSERT_GT(jobs[0].size(), 1000u);
    EXPECT_TRUE(jobs[0] == jobs[1]) << "the jobs differ (" << jobs[0].size() << " and " << jobs[1].size() << " bytes)";
  }
}

// A picture whose header is sound but whose pixels are not: its dots are
// started, then its decode fails. The read fails as it does when the picture
// is decoded before anything is started (same message, nothing read), the
// dots are given up and their threads given back, before the read returns.
TEST(Photos, APictureThatFailsToDecodeAfterItsDotsStartedFailsTheReadAsBefore) {
  TempHome home;
  const std::string jpeg = MakeJpeg(1200, 900, 21);
  WritePng(home.file("whole.png"), 800, 600, 22);
  const std::string png = ReadFile(home.file("whole.png"));
  std::string garbled = jpeg;  // the entropy-coded data spoilt from the middle on
  for (size_t i = garbled.size() / 2; i < garbled.size() / 2 + 64; ++i)
    garbled[i] = static_cast<char>(i % 7 ? garbled[i] ^ 0x5A : 0xFF);
  std::string spoilt = png;  // compressed pixels damaged past the header
  for (size_t i = spoilt.size() / 2; i < spoilt.size() / 2 + 64; ++i) spoilt[i] = static_cast<char>(spoilt[i] ^ 0x5A);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut.jpg", jpeg.substr(0, jpeg.size() / 2)},
      {"garbled.jpg", garbled},
      {"cut.png", png.substr(0, png.size() / 2)},
      {"spoilt.png", spoilt},
  };
  Device dev(home.file("none.prn"));
  ASSERT_TRUE(dev.dc);
  auto threads = std::make_shared<DitherThreads>(2);
  std::optional<EarlyPlacement> e = EarlyPlacement::For(*dev.dc, {}, threads);
  ASSERT_TRUE(e);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ReadPictureHeader(c.bytes)) << "the header should read";
    auto decoded = DecodePicture(c.bytes);
    ASSERT_TRUE(std::holds_alternative<ImportError>(decoded)) << "the case should not decode";
    const std::string why = std::get<ImportError>(decoded).message;
    WriteFile(home.file(c.name), c.bytes);
    const std::string svg = std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="150mm" height="100mm">)") +
                            R"(<image href=")" + c.name + R"(" x="0" y="0" width="150" height="100"/><rect width="5" height="5"/></svg>)";
    WriteFile(home.file("in.svg"), svg);
    // The drawing's reader, the dots started as the picture is placed.
    int started = 0;
    SvgOptions opt;
    opt.pictureRead = [&](ImagePlacement& im, std::shared_ptr<const DecodedRows> rows) {
      e->Start(im, std::move(rows));
      started += im.dots != nullptr;
    };
    auto r = ReadSvg(svg, home.path(), opt);
    EXPECT_EQ(started, 1);
    ASSERT_TRUE(std::holds_alternative<ImportError>(r));
    EXPECT_EQ(std::get<ImportError>(r).message, "<image>: " + why);
    EXPECT_EQ(threads->available(), 2) << "dots still being made after the read failed";
    // A drawing or the picture alone, as printed: the same failure with the
    // dots started as without them, and nothing read.
    for (const std::string& input : {home.file("in.svg"), home.file(c.name)}) {
      std::string errors[2];
      for (int early = 0; early < 2; ++early) {
        Drawing d;
        d.width = 1;
        EXPECT_FALSE(ReadDocument(input, dev.pageW, dev.pageH, 96, d, errors[early], early ? &*e : nullptr));
        EXPECT_EQ(d.width, 1) << "a drawing was read";
        EXPECT_TRUE(d.items.empty()) << "a drawing was read";
      }
      EXPECT_EQ(errors[1], errors[0]);
      EXPECT_NE(errors[1].find(why), std::string::npos) << errors[1];
      EXPECT_EQ(threads->available(), 2) << "dots still being made after the read failed";
    }
  }
}

// Pictures are read ahead of the drawing: their dots are under way before
// the elements in front of them have been read, and whatever those say or
// fail with comes out as it would have, in its turn.
TEST(Photos, PicturesAreReadAheadOfTheRestOfTheDrawing) {
  TempHome home;
  WritePng(home.file("a.png"), 60, 40, 3);
  std::string cut = ReadFile(home.file("a.png"));
  cut.resize(cut.size() / 2);
  WriteFile(home.file("cut.png"), cut);
  Device dev(home.file("none.prn"));
  ASSERT_TRUE(dev.dc);
  auto threads = std::make_shared<DitherThreads>(2);
  std::optional<EarlyPlacement> e = EarlyPlacement::For(*dev.dc, {}, threads);
  ASSERT_TRUE(e);
  const std::string head = R"(<svg xmlns="http://www.w3.org/2000/svg" width="150mm" height="100mm" viewBox="0 0 150 100">)";
  const std::string longPath = R"(<path d="M0 0 L1 1 L2 0 L3 1 L4 0 L5 1"/>)";
  const std::string group =
      R"svg(<g transform="translate(20 10)"><g><image href="PIC" width="60" height="40" filter="url(#soft)"/></g></g>)svg";
  auto withPicture = [&](std::string svg, const char* pic) { return svg.replace(svg.find("PIC"), 3, pic); };
  const struct Case {
    const char* name;
    std::string svg;
    size_t maxSegments;
    int started;              // dots started while reading
    const char* error;        // the read's failure, or null
  } cases[] = {
      {"in a group, after shapes", head + R"(<rect width="5" height="5"/>)" + longPath + withPicture(group, "a.png") + "</svg>",
       250000, 1, nullptr},
      {"after a path that fails the read", head + longPath + withPicture(group, "a.png") + "</svg>", 3, 1,
       "a path of more than 3 segments"},
      {"a cut picture after a path that fails the read", head + longPath + withPicture(group, "cut.png") + "</svg>", 3,
       1, "a path of more than 3 segments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int early = 0; early < 2; ++early) {
      int started = 0;
      SvgOptions opt;
      opt.maxPathSegments = c.maxSegments;
      if (early)
        opt.pictureRead = [&](ImagePlacement& im, std::shared_ptr<const DecodedRows> rows) {
          e->Start(im, std::move(rows));
          started += im.dots != nullptr;
        };
      auto r = ReadSvg(c.svg, home.path(), opt);
      EXPECT_EQ(started, early ? c.started : 0);
      if (c.error) {
        ASSERT_TRUE(std::holds_alternative<ImportError>(r));
        EXPECT_NE(std::get<ImportError>(r).message.find(c.error), std::string::npos) << std::get<ImportError>(r).message;
        continue;
      }
      ASSERT_TRUE(std::holds_alternative<Drawing>(r)) << std::get<ImportError>(r).message;
      const Drawing& d = std::get<Drawing>(r);
      ASSERT_EQ(d.items.size(), 3u);
      const auto* im = std::get_if<ImagePlacement>(&d.items.back());
      ASSERT_TRUE(im);
      EXPECT_DOUBLE_EQ(im->x, 20);
      EXPECT_DOUBLE_EQ(im->y, 10);
      EXPECT_EQ(im->dots != nullptr, early == 1) << "the dots started ahead were not taken up";
      // Said once, in its turn, whether or not the picture was read ahead.
      int filter = 0;
      for (const std::string& w : d.warnings) filter += w.find("filter is not supported") != std::string::npos;
      EXPECT_EQ(filter, 1);
    }
    EXPECT_EQ(threads->available(), 2) << "dots still being made after the read";
  }
}

// The calling process's address space, in kB.
long AddressSpaceKb() {
  std::string status = ReadFile("/proc/self/status");
  size_t at = status.find("VmSize:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 7);
}

// A drawing of thousands of small pictures has their dots made on the
// pool's threads: the process holds no more threads (nor their stacks) for
// them than the pool has, however many pictures there are.
TEST(Photos, ManyPicturesKeepNoMoreThreadsThanThePoolHas) {
  TempHome home;
  WritePng(home.file("dot.png"), 8, 8, 5);
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="150mm" height="100mm" viewBox="0 0 150 100">)";
  const int pictures = 3000;
  for (int i = 0; i < pictures; ++i)
    svg += "<image href=\"dot.png\" x=\"" + std::to_string(i % 60 * 2.5) + "\" y=\"" + std::to_string(i / 60 * 2) +
           "\" width=\"2\" height=\"2\"/>";
  WriteFile(home.file("dots.svg"), svg + "</svg>");
  Device dev(home.file("dots.prn"));
  ASSERT_TRUE(dev.dc);
  auto threads = std::make_shared<DitherThreads>(3);
  std::optional<EarlyPlacement> e = EarlyPlacement::For(*dev.dc, {}, threads);
  ASSERT_TRUE(e);
  // Read once first, so that what the threads' first pictures set up (the
  // allocator's arenas) is there before the measure.
  long grown = 0;
  int started = 0;
  for (int round = 0; round < 2; ++round) {
    const long before = AddressSpaceKb();
    ASSERT_GT(before, 0);
    Drawing d;
    std::string error;
    ASSERT_TRUE(ReadDocument(home.file("dots.svg"), dev.pageW, dev.pageH, 96, d, error, &*e)) << error;
    ASSERT_EQ(d.items.size(), static_cast<size_t>(pictures));
    started = 0;
    for (const Item& item : d.items) started += std::get<ImagePlacement>(item).dots != nullptr;
    grown = AddressSpaceKb() - before;  // with the drawing still held
  }
  ASSERT_GE(started, 10) << "too few dots started while reading to tell";
  // A thread's stack alone reserves 8 MB: ten of them are more than this.
  EXPECT_LT(grown, 64 * 1024) << started << " pictures' dots started";
}

// The mean lightness (0 black, 1 white) of a preview of a job's page, over
// the cells inside the bounds of those burnt.
double PreviewLightness(const std::string& job) {
  jobstream::PreviewOptions o;
  jobstream::PreviewImage img;
  jobstream::PreviewResult r = jobstream::RenderPreviewFile(job, o, img);
  EXPECT_TRUE(r.ok) << r.error;
  int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.power(x, y) > 0) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  double sum = 0;
  long n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      jobstream::Rgb c = img.Pixel(x, y);
      sum += (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) / 255;
      ++n;
    }
  EXPECT_GT(n, 1000);
  return n ? sum / n : -1;
}

TEST(Photos, TheBurnKeepsThePhotosTonesInEveryMode) {
  // A gray photo (a ramp with noise, darker at its edges so that the burned
  // area is the photo's), printed dithered and in both gray modes with the
  // engraver's own gray power table: the preview is as light as the photo.
  // Gray levels burnt as they stand, most of them at full power, burn it
  // almost black.
  TempHome home;
  const int w = 300, h = 200;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  std::mt19937 rng(4);
  double own = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = 30 + x * 200 / w + static_cast<int>(rng() % 21) - 10;
      if (x < 3 || y < 3 || x >= w - 3 || y >= h - 3) v = 20;
      v = std::clamp(v, 0, 255);
      for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(v);
      own += v / 255.0;
    }
  own /= w * h;
  WriteFile(home.file("photo.jpg"), test::EncodeJpeg(rgb, w, h));
  for (int bits : {1, 4, 8}) {
    SCOPED_TRACE(std::to_string(bits) + "-bit");
    LASERDEVMODE dm{};
    SetDefaultDevMode(dm, "Lumeric");
    dm.PixelBits = static_cast<uint8_t>(bits);
    PrintRequest req;
    req.inputs = {home.file("photo.jpg")};
    req.output = home.file("photo.prn");
    req.title = "photo";
    req.driverPath = LUMERIC_DRIVER_MODULE;
    req.devMode.assign(reinterpret_cast<const uint8_t*>(&dm), reinterpret_cast<const uint8_t*>(&dm) + sizeof dm);
    std::string error;
    ASSERT_TRUE(RunPrintJob(req, error)) << error;
    EXPECT_NEAR(PreviewLightness(req.output), own, 0.05);
    // Lightened, it burns lighter.
    req.placement.tone.gamma = 2;
    ASSERT_TRUE(RunPrintJob(req, error)) << error;
    EXPECT_GT(PreviewLightness(req.output), own + 0.1);
  }
}

}  // namespace
}  // namespace lumeric::import
