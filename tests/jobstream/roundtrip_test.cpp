// Round trips through the whole printing pipeline: a drawing goes through
// `lumeric print`, and the job that comes out is decoded and rendered here,
// by the decoder that knows only the job language. What the engraver would
// burn must be what was drawn.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "jobstream/checker.h"
#include "jobstream/pages.h"
#include "jobstream/pens.h"
#include "jobstream/preview.h"
#include "jobstream/reader.h"
#include "support/temp_home.h"

namespace lumeric::jobstream {
namespace {

int Print(const std::string& args, const test::TempHome& home) {
  const std::string cmd = std::string(LUMERIC_PROGRAM) + " print -q " + args + " 2>" + home.file("print.err");
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A drawing of pen-coloured rectangles on white, one pixel per dot.
struct Picture {
  int width, height;
  std::vector<int> pen;  // -1 white
  struct Rect {
    int x0, y0, x1, y1, pen;
  };
  std::vector<Rect> rects;
  int at(int x, int y) const { return pen[size_t(y) * width + x]; }
};

// Rectangles that do not overlap, in random pens (or all in black).
Picture RandomRectangles(uint32_t seed, int width, int height, bool black) {
  std::mt19937 rng(seed);
  Picture p{width, height, std::vector<int>(size_t(width) * height, -1), {}};
  for (int k = 0; k < 40; ++k) {
    const int pen = black ? 0 : int(rng() % kPens);
    const int x0 = int(rng() % (width - 2)), y0 = int(rng() % (height - 2));
    const int x1 = std::min(width, x0 + 2 + int(rng() % 40)), y1 = std::min(height, y0 + 2 + int(rng() % 30));
    bool free = true;
    for (int y = std::max(0, y0 - 1); y < std::min(height, y1 + 1) && free; ++y)
      for (int x = std::max(0, x0 - 1); x < std::min(width, x1 + 1) && free; ++x) free = p.at(x, y) < 0;
    if (!free) continue;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) p.pen[size_t(y) * width + x] = pen;
    p.rects.push_back({x0, y0, x1, y1, pen});
  }
  return p;
}

void WritePicture(const Picture& p, const std::string& path) {
  std::vector<uint8_t> rgb(size_t(p.width) * p.height * 3, 255);
  for (size_t i = 0; i < p.pen.size(); ++i)
    if (p.pen[i] >= 0) {
      const Rgb c = kPenColors[p.pen[i]];
      rgb[i * 3] = c.r, rgb[i * 3 + 1] = c.g, rgb[i * 3 + 2] = c.b;
    }
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(p.width);
  img.height = png_uint_32(p.height);
  img.format = PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr));
}

// The picture as an SVG whose user unit is one dot at the given resolution.
std::string PictureSvg(const Picture& p, int dpi = 250) {
  const double dot = 25.4 / dpi;
  char head[256];
  std::snprintf(head, sizeof head,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.4fmm\" height=\"%.4fmm\" viewBox=\"0 0 %d %d\">\n",
                p.width * dot, p.height * dot, p.width, p.height);
  std::string svg = head;
  for (const auto& r : p.rects) {
    const Rgb c = kPenColors[r.pen];
    char line[200];
    std::snprintf(line, sizeof line, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#%02x%02x%02x\"/>\n",
                  r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, c.r, c.g, c.b);
    svg += line;
  }
  return svg + "</svg>\n";
}

struct RasterCase {
  const char* name;
  std::string sets;
  bool mirror, portrait;
  bool photo;  // a PNG photo, engraved in black; else an SVG of filled rectangles in pens
  bool gray;   // a 4- or 8-bit surface: every fill is a gray of pen 0
  int dpi = 250;
};

// Every burned cell of the page's preview, at the job's own resolution,
// against the picture (flipped back when mirrored): the same pens in the same
// shape, the picture placed at one offset. A mismatch names the first pixel.
void ExpectBurned(const PreviewImage& img, const Picture& pic, bool mirror, bool one_pen, const std::string& what) {
  int bx0 = img.width, by0 = img.height, px0 = pic.width, py0 = pic.height;
  uint64_t burned = 0, drawn = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.power(x, y)) bx0 = std::min(bx0, x), by0 = std::min(by0, y), ++burned;
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x)
      if (pic.at(mirror ? pic.width - 1 - x : x, y) >= 0) px0 = std::min(px0, x), py0 = std::min(py0, y), ++drawn;
  ASSERT_EQ(burned, drawn) << what << ": burned cells against drawn pixels";
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x) {
      int want = pic.at(mirror ? pic.width - 1 - x : x, y);
      if (one_pen && want > 0) want = 0;
      const int cx = x - px0 + bx0, cy = y - py0 + by0;
      const bool inside = cx >= 0 && cy >= 0 && cx < img.width && cy < img.height;
      const int got = inside && img.power(cx, cy) ? img.raster_pen(cx, cy) : -1;
      ASSERT_EQ(got, want) << what << ": first difference at picture pixel " << x << "," << y
                           << (mirror ? " (mirror undone)" : "");
    }
}

TEST(RoundTrip, RasterComesBackDotForDot) {
  const std::vector<RasterCase> cases = {
      {"fills, 1-bit landscape", "", false, false, false, false},
      {"fills, 1-bit mirrored", "--set TMirror=1", true, false, false, false},
      {"fills, 1-bit portrait", "--set Orientation=1", false, true, false, false},
      {"fills, portrait mirrored", "--set Orientation=1 --set TMirror=1", true, true, false, false},
      {"fills, 4-bit", "--set PixelBits=4", false, false, false, true},
      {"fills, 8-bit portrait", "--set PixelBits=8 --set Orientation=1", false, true, false, true},
      {"fills, taper", "--set Taper=1", false, false, false, false},
      {"fills, Override and software controls", "--set Override=1 --set SoftwareControls=1", false, false, false, false},
      {"photo, 1-bit", "", false, false, true, false},
      {"photo, 4-bit mirrored", "--set PixelBits=4 --set TMirror=1", true, false, true, true},
      {"photo, 8-bit", "--set PixelBits=8", false, false, true, true},
      {"photo, taper portrait", "--set Taper=1 --set Orientation=1", false, true, true, false},
      {"fills, 1000 dpi mirrored", "--set Resolution=1 --set TMirror=1", true, false, false, false, 1000},
      {"photo, 1000 dpi portrait", "--set Resolution=1 --set Orientation=1", false, true, true, false, 1000},
  };
  test::TempHome home;
  for (size_t i = 0; i < cases.size(); ++i) {
    const RasterCase& c = cases[i];
    const Picture pic = RandomRectangles(uint32_t(100 + i), 200, 120, c.photo);
    std::string input = home.file("pic.svg");
    if (c.photo) {
      input = home.file("pic.png");
      WritePicture(pic, input);
      if (::testing::Test::HasFatalFailure()) return;
    } else {
      test::WriteFile(input, PictureSvg(pic, c.dpi));
    }
    const std::string job = home.file("pic.prn");
    // 10.16 mm is 100 dots at 250 dpi: the picture stays on whole dots.
    ASSERT_EQ(Print(input + " -o " + job + " --dpi " + std::to_string(c.dpi) +
                        " --offset 10.16,10.16 --dither threshold " + c.sets,
                    home),
              0)
        << c.name << ": " << test::ReadFile(home.file("print.err"));
    PreviewImage img;
    PreviewResult r = RenderPreviewFile(job, {}, img);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_TRUE(img.problems.empty()) << c.name << ": " << img.problems[0].message;
    EXPECT_EQ(img.landscape, !c.portrait) << c.name;
    EXPECT_EQ(img.cell_u, 1000 / c.dpi) << c.name;
    EXPECT_EQ(img.cell_v, 1000 / c.dpi) << c.name;
    ExpectBurned(img, pic, c.mirror, c.gray, c.name);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The rotary fixture rescales the page across the axis, so its jobs are not
// compared dot for dot; they must still be sound on a machine with the
// fixture's travel.
TEST(RoundTrip, RotaryJobsAreSoundOnTheRotaryTravel) {
  test::TempHome home;
  const Picture pic = RandomRectangles(77, 200, 120, false);
  test::WriteFile(home.file("pic.svg"), PictureSvg(pic));
  for (const char* sets : {"--set Rotary=1", "--set Rotary=1 --set Orientation=1", "--set Rotary=1 --set PixelBits=8"}) {
    ASSERT_EQ(Print(home.file("pic.svg") + " -o " + home.file("r.prn") + " --offset 10.16,10.16 " + sets, home), 0)
        << sets << ": " << test::ReadFile(home.file("print.err"));
    MachineConfig rotary;
    rotary.rotary = true;
    const JobSummary s = CheckJobFile(home.file("r.prn"), rotary);
    EXPECT_TRUE(s.Sound()) << sets << ": " << (s.problems.empty() ? "" : s.problems[0].message);
    EXPECT_GT(s.raster_lines, 0u) << sets;
  }
}

// The examples the README prints, in every mode the settings offer: the
// encoder's jobs must be sound to the decoder.
TEST(RoundTrip, ExamplesPrintSoundJobsInEveryMode) {
  test::TempHome home;
  const std::string examples = std::string(LUMERIC_SOURCE_DIR) + "/examples/";
  for (const char* input : {"nameplate.svg", "sphere.png"})
    for (const char* sets : {"", "--set Override=1 --set SoftwareControls=1 --set Exhaust=1", "--set PixelBits=4",
                             "--set PixelBits=8 --set Orientation=1", "--set Taper=1 --set TMirror=1",
                             "--set InvertColor=1", "--set DmCompatible=1", "--set SlewScan=0 --set DebugOptions=1",
                             "--set Resolution=1", "--set Resolution=2", "--set Resolution=5 --set Orientation=1"}) {
      const std::string what = std::string(input) + " " + sets;
      ASSERT_EQ(Print(examples + input + " -o " + home.file("e.prn") + " " + sets, home), 0)
          << what << ": " << test::ReadFile(home.file("print.err"));
      const JobSummary s = CheckJobFile(home.file("e.prn"));
      EXPECT_TRUE(s.Sound()) << what << ": " << (s.problems.empty() ? "" : s.problems[0].message);
      EXPECT_EQ(s.pages, 1) << what;
    }

  // With the driver's trace on, trace comments stand among the commands.
  test::WriteFile(home.file("Lumeric.ini"), "[Lumeric]\r\nDebugOptions=1\r\nDebugDriver=1\r\n");
  for (const char* sets : {"", "--set Override=1 --set SoftwareControls=1"}) {
    ASSERT_EQ(Print(examples + "nameplate.svg -o " + home.file("e.prn") + " " + sets, home), 0)
        << test::ReadFile(home.file("print.err"));
    const JobSummary s = CheckJobFile(home.file("e.prn"));
    EXPECT_TRUE(s.Sound()) << sets << ": " << (s.problems.empty() ? "" : s.problems[0].message);
    struct Traces : EventSink {
      void OnEvent(const Event& e) override { count += e.kind == EventKind::Comment && PenFromName(e.text) < 0; }
      void OnProblem(const Problem&) override {}
      int count = 0;
    } traces;
    ReadJobFile(home.file("e.prn"), traces);
    EXPECT_GT(traces.count, 0) << sets;
  }
}

// The cuts of a job, polyline by polyline, in steps.
class CutCollector : public EventSink {
 public:
  struct Polyline {
    int pen;
    std::vector<std::pair<int, int>> points;
  };
  void OnEvent(const Event& e) override {
    if (pages_.Page(e) != 1) return;
    if (e.kind == EventKind::Mnemonic && e.mnemonic[0] == 'P' && e.mnemonic[1] == 'U') down_ = false;
    if (e.kind == EventKind::VectorMode) down_ = false;
    if (e.kind == EventKind::Mnemonic && e.mnemonic[0] == 'P' && e.mnemonic[1] == 'D') {
      down_ = true;
      lines.push_back({pen_, {{x_, y_}}});
    }
    if (e.kind == EventKind::Mnemonic && e.mnemonic[0] == 'S' && e.mnemonic[1] == 'P' && e.value >= 1) pen_ = int(e.value) - 1;
    if (e.kind == EventKind::Comment && PenFromName(e.text) >= 0) pen_ = PenFromName(e.text);
    if (e.kind == EventKind::Move) {
      x_ = e.x, y_ = e.y;
      if (down_) lines.back().points.push_back({x_, y_});
    }
  }
  void OnProblem(const Problem& p) override { problems.push_back(p); }
  std::vector<Polyline> lines;
  std::vector<Problem> problems;

 private:
  PageTracker pages_;
  bool down_ = false;
  int pen_ = -1, x_ = 0, y_ = 0;
};

TEST(RoundTrip, CutsFollowTheDrawnPolylines) {
  // Random polylines in random pens, hairline strokes in millimetres, well
  // inside a landscape page; at 250 dpi a point lands within one dot (4
  // steps) of its place, measured from the page's corner at X 0, Y 11000.
  std::mt19937 rng(5);
  struct Drawn {
    int pen;
    std::vector<std::pair<double, double>> mm;
  };
  std::vector<Drawn> drawn;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200mm\" height=\"150mm\" viewBox=\"0 0 200 150\">\n";
  for (int k = 0; k < 15; ++k) {
    Drawn d{int(rng() % kPens), {}};
    std::string pts;
    const int n = 2 + int(rng() % 5);
    for (int i = 0; i < n; ++i) {
      // Vertices on a coarse grid at least 5 mm apart: no gap bridging, no
      // suppressed moves.
      const double x = 10 + 5 * double(rng() % 36), y = 10 + 5 * double(rng() % 26);
      if (!d.mm.empty() && d.mm.back() == std::make_pair(x, y)) continue;
      d.mm.push_back({x, y});
      pts += std::to_string(x) + "," + std::to_string(y) + " ";
    }
    if (d.mm.size() < 2) continue;
    const Rgb c = kPenColors[d.pen];
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", c.r, c.g, c.b);
    svg += std::string("<polyline fill=\"none\" stroke=\"") + colour + "\" stroke-width=\"0.05\" points=\"" + pts +
           "\"/>\n";
    drawn.push_back(d);
  }
  svg += "</svg>\n";
  test::TempHome home;
  test::WriteFile(home.file("cuts.svg"), svg);
  ASSERT_EQ(Print(home.file("cuts.svg") + " -o " + home.file("cuts.prn"), home), 0)
      << test::ReadFile(home.file("print.err"));
  CutCollector cuts;
  ReadJobFile(home.file("cuts.prn"), cuts);
  ASSERT_TRUE(cuts.problems.empty()) << cuts.problems[0].message;

  // The cut pass goes pen by pen; match each drawn polyline with a cut one.
  std::vector<bool> used(cuts.lines.size());
  for (size_t k = 0; k < drawn.size(); ++k) {
    const Drawn& d = drawn[k];
    bool matched = false;
    std::string nearest;
    for (size_t j = 0; j < cuts.lines.size() && !matched; ++j) {
      const auto& c = cuts.lines[j];
      if (used[j] || c.pen != d.pen || c.points.size() != d.mm.size()) continue;
      // The cut may run either way round: it starts at the end nearer the head.
      for (int reversed = 0; reversed < 2 && !matched; ++reversed) {
        bool same = true;
        for (size_t i = 0; i < d.mm.size() && same; ++i) {
          const auto& v = d.mm[reversed ? d.mm.size() - 1 - i : i];
          const double x = v.first / 25.4 * 1000, y = 11000 - v.second / 25.4 * 1000;
          same = std::abs(c.points[i].first - x) <= 4 && std::abs(c.points[i].second - y) <= 4;
          if (!same && nearest.empty())
            nearest = "vertex " + std::to_string(i) + " at " + std::to_string(c.points[i].first) + "," +
                      std::to_string(c.points[i].second) + ", drawn at " + std::to_string(x) + "," + std::to_string(y);
        }
        if (same) used[j] = matched = true;
      }
    }
    EXPECT_TRUE(matched) << "polyline " << k << " of pen " << kPenNames[d.pen] << " has no cut; first near miss: "
                         << nearest;
  }
  EXPECT_EQ(cuts.lines.size(), drawn.size());
}

}  // namespace
}  // namespace lumeric::jobstream
