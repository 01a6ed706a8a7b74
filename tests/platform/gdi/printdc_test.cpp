// The device context against a small driver of the test's own, which records
// every call and paints scan lines into a raster of its own.
#include "platform/gdi/printdc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace win16 {
namespace {

struct Fake {
  int width = 100, height = 80;
  int bandRows = 80;  // rows of each raster band
  uint16_t blockSize = 64;
  uint16_t lines = LC_POLYLINE;  // dpLines of the device
  uint16_t bitsPixel = 0;        // dpBitsPixel of the device
  int failNextBandAt = 0;  // the n-th NEXTBAND answers -1
  std::vector<std::string> calls;
  void* block = nullptr;
  // State of the band walk: 0 marking, 1.. raster bands, then vector, then end.
  int stage = 0;
  RECT band{};
  int nextBands = 0;
  std::vector<std::vector<uint8_t>> raster;  // painted by scan lines in raster bands
  std::vector<std::vector<POINT>> polylines;  // seen in the vector pass
  int realized = 0, deleted = 0;
  std::string bandError;
  RECT firstBand{};  // the marking pass's band when not empty, else the page
  bool logScans = false;
  std::string scans;  // every scan-line record of every band, when logScans
};
Fake* fake = nullptr;

void Log(const std::string& s) { fake->calls.push_back(s); }

// A pen of colour, style and width, its other members left as they are by default.
Pen MakePen(COLORREF color, WORD style, double width = 0) {
  Pen p;
  p.color = color;
  p.style = style;
  p.width = width;
  return p;
}

uint16_t FakeEnable(void* info, uint16_t style, LPCSTR, LPCSTR, void*) {
  if (style & 1) {
    Log("ENABLE inquire");
    auto* gi = static_cast<GDIINFO*>(info);
    std::memset(gi, 0, sizeof *gi);
    gi->dpHorzRes = static_cast<int16_t>(fake->width);
    gi->dpVertRes = static_cast<int16_t>(fake->height);
    gi->dpDEVICEsize = fake->blockSize;
    gi->dpLines = fake->lines;
    gi->dpBitsPixel = fake->bitsPixel;
    gi->dpPolygonals = PC_SCANLINE;
    return sizeof(GDIINFO);
  }
  Log("ENABLE device");
  fake->block = info;
  static_cast<uint8_t*>(info)[fake->blockSize - 1] = 0xAB;  // the whole block is ours
  return fake->blockSize;
}
int16_t FakeDisable(void* dev) {
  Log("DISABLE");
  return 1;
}
int RasterBands() { return (fake->height + fake->bandRows - 1) / fake->bandRows; }

int32_t FakeControl(void* dev, int16_t esc, void* in, void* out) {
  EXPECT_EQ(dev, fake->block);
  switch (esc) {
    case SETABORTPROC: Log("SETABORTPROC"); return 1;
    case STARTDOC: {
      auto* di = static_cast<DOCINFO*>(out);
      Log(std::string("STARTDOC ") + static_cast<const char*>(in) + " -> " + di->lpszOutput);
      return 7;
    }
    case NEXTBAND: {
      ++fake->nextBands;
      if (fake->nextBands == fake->failNextBandAt) {
        Log("NEXTBAND fails");
        *static_cast<RECT*>(out) = {0, 0, 0, 0};
        return -1;
      }
      int s = fake->stage++;
      RECT r{};
      if (s == 0 && !(fake->firstBand.right == 0)) {
        r = fake->firstBand;
      } else if (s == 0 || s == RasterBands() + 1) {
        r = {0, 0, static_cast<int16_t>(fake->width), static_cast<int16_t>(fake->height)};
      } else if (s <= RasterBands()) {
        int top = (s - 1) * fake->bandRows;
        r = {0, static_cast<int16_t>(top), static_cast<int16_t>(fake->width),
             static_cast<int16_t>(std::min(fake->height, top + fake->bandRows))};
      } else {
        fake->stage = 0;
      }
      fake->band = r;
      *static_cast<RECT*>(out) = r;
      Log("NEXTBAND " + std::to_string(r.top) + ".." + std::to_string(r.bottom));
      return 1;
    }
    case BANDINFO: {
      auto* bi = static_cast<BANDINFOSTRUCT*>(in);
      Log("BANDINFO " + std::to_string(bi->rcGraphics.top) + ".." + std::to_string(bi->rcGraphics.bottom));
      return 1;
    }
    case NEWFRAME: Log("NEWFRAME"); return 1;
    case ENDDOC: Log("ENDDOC"); return 1;
    case ABORTDOC: Log("ABORTDOC"); return 1;
  }
  Log("CONTROL " + std::to_string(esc));
  return 0;
}

bool InRasterBand() { return fake->stage >= 2 && fake->stage <= RasterBands() + 1; }
bool InVectorPass() { return fake->stage == RasterBands() + 2; }

int32_t FakeOutput(void* dev, int16_t style, int16_t count, POINT* pts, void* pen, void* brush, DRAWMODE* dm,
                   RECT* clip) {
  EXPECT_EQ(dev, fake->block);
  if (style == OS_BEGINNSCAN || style == OS_ENDNSCAN) {
    if (fake->calls.empty() || fake->calls.back() != "OUTPUT scans") Log(style == OS_BEGINNSCAN ? "OUTPUT begin" : "OUTPUT end");
    else Log("OUTPUT end");
    EXPECT_NE(brush, nullptr);
    return 1;
  }
  if (style == OS_SCANLINES) {
    if (fake->calls.back() != "OUTPUT scans") Log("OUTPUT scans");
    int y = pts[0].y;
    const RECT& b = fake->band;
    if (y < b.top || y >= b.bottom) fake->bandError = "row " + std::to_string(y) + " outside the band";
    EXPECT_EQ(pts[0].x, count - 1);
    if (fake->logScans) {
      fake->scans += std::to_string(b.top) + ":" + std::to_string(y);
      for (int i = 1; i < count; ++i) fake->scans += " " + std::to_string(pts[i].x) + "-" + std::to_string(pts[i].y);
      fake->scans += "\n";
    }
    for (int i = 1; i < count; ++i) {
      if (pts[i].x < b.left || pts[i].y > b.right || pts[i].x >= pts[i].y) fake->bandError = "bad span";
      if (InRasterBand())
        for (int x = pts[i].x; x < pts[i].y; ++x) fake->raster[y][x] = 1;
    }
    return 1;
  }
  if (style == OS_POLYLINE) {
    Log("OUTPUT polyline");
    EXPECT_NE(pen, nullptr);
    if (InVectorPass()) fake->polylines.emplace_back(pts, pts + count);
    return 1;
  }
  return -1;
}

int32_t FakeRealize(void* dev, int16_t style, void* in, void* out, uint32_t) {
  if (!out) {
    Log("REALIZE size " + std::to_string(style));
    return 24;
  }
  if (style < 0) {
    ++fake->deleted;
    Log("REALIZE delete " + std::to_string(style));
    return 1;
  }
  ++fake->realized;
  Log("REALIZE " + std::to_string(style));
  static_cast<uint8_t*>(out)[23] = 1;
  return 1;
}

uint32_t FakeColorInfo(void*, uint32_t color, uint32_t* phys) {
  if (phys) *phys = color == 0x00FFFFFF ? 0xFFFFFFFF : 0;
  return color;
}

DriverEntries Entries() {
  DriverEntries e;
  e.Enable = FakeEnable;
  e.Disable = FakeDisable;
  e.Control = FakeControl;
  e.Output = FakeOutput;
  e.RealizeObject = FakeRealize;
  e.ColorInfo = FakeColorInfo;
  return e;
}

class PrintDCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &f;
    f.raster.assign(f.height, std::vector<uint8_t>(f.width));
  }
  void TearDown() override { fake = nullptr; }
  std::unique_ptr<PrintDC> Make() {
    std::string err;
    auto dc = PrintDC::Create(Entries(), "Lumeric", "out.prn", nullptr, &err);
    EXPECT_TRUE(dc) << err;
    return dc;
  }
  // Everything after the two ENABLE calls.
  std::vector<std::string> CallsFrom(size_t i) { return {f.calls.begin() + i, f.calls.end()}; }
  Fake f;
};

void DrawTriangleAndLine(PrintDC& dc) {
  dc.SelectPen(MakePen(0, PS_NULL));
  dc.SelectBrush({BS_SOLID, 0x000000FF, 0, 0});
  PointD tri[] = {{10, 5}, {90, 40}, {20, 75}};
  dc.Polygon(tri, 3);
}

TEST_F(PrintDCTest, OnePageCallSequence) {
  auto dc = Make();
  ASSERT_EQ(f.calls.size(), 2u);
  EXPECT_EQ(f.calls[0], "ENABLE inquire");
  EXPECT_EQ(f.calls[1], "ENABLE device");
  EXPECT_EQ(dc->deviceBlock(), f.block);
  EXPECT_EQ(dc->width(), 100);

  f.bandRows = 40;  // two raster bands
  ASSERT_TRUE(dc->StartDoc("Lumeric - a.svg", "a.prn"));
  ASSERT_TRUE(dc->StartPage());
  dc->SelectPen(MakePen(0x00FF0000, PS_SOLID, 1));  // cosmetic
  dc->SelectBrush({BS_SOLID, 0, 0, 0});
  PointD sq[] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  dc->Polygon(sq, 4);
  PointD sq2[] = {{50, 50}, {60, 50}, {60, 60}};
  dc->Polygon(sq2, 3);  // same brush and pen: realized once
  ASSERT_TRUE(dc->EndPage());
  ASSERT_TRUE(dc->EndDoc());
  dc.reset();

  std::vector<std::string> band = {"BANDINFO 10..61"};
  std::vector<std::string> want = {
      "SETABORTPROC", "STARTDOC Lumeric - a.svg -> a.prn", "REALIZE size 2", "REALIZE 2", "REALIZE size 1",
      "REALIZE 1",
      // marking pass: both figures, filled then outlined
      "NEXTBAND 0..80", "BANDINFO 10..61", "OUTPUT begin", "OUTPUT scans", "OUTPUT end", "OUTPUT polyline",
      "OUTPUT begin", "OUTPUT scans", "OUTPUT end", "OUTPUT polyline",
      // raster band 0..40 holds the first square only; 40..80 the second
      "NEXTBAND 0..40", "BANDINFO 10..61", "OUTPUT begin", "OUTPUT scans", "OUTPUT end", "OUTPUT polyline",
      "NEXTBAND 40..80", "BANDINFO 10..61", "OUTPUT begin", "OUTPUT scans", "OUTPUT end", "OUTPUT polyline",
      // vector pass
      "NEXTBAND 0..80", "BANDINFO 10..61", "OUTPUT begin", "OUTPUT scans", "OUTPUT end", "OUTPUT polyline",
      "OUTPUT begin", "OUTPUT scans", "OUTPUT end", "OUTPUT polyline",
      "NEXTBAND 0..0", "NEWFRAME", "REALIZE delete -2", "REALIZE delete -1", "ENDDOC", "DISABLE"};
  EXPECT_EQ(CallsFrom(2), want);
  EXPECT_EQ(f.realized, 2);
  EXPECT_EQ(f.deleted, 2);
  EXPECT_EQ(f.bandError, "");
  // The outline reached the vector pass as closed polylines.
  ASSERT_EQ(f.polylines.size(), 2u);
  EXPECT_EQ(f.polylines[0].size(), 5u);
  EXPECT_EQ(f.polylines[0].front().x, f.polylines[0].back().x);
}

TEST_F(PrintDCTest, BandsSplitFiguresWithoutSeams) {
  std::vector<std::vector<uint8_t>> whole;
  // Each band height with the spans remembered from the marking pass, and
  // with every band scan converted afresh.
  for (int run : {0, 1, 2, 3, 4, 5, 6}) {
    int rows = std::vector<int>{80, 1, 7, 13, 1, 7, 13}[run];
    f.raster.assign(f.height, std::vector<uint8_t>(f.width));
    f.bandRows = rows;
    f.stage = 0;
    auto dc = Make();
    if (run >= 4) dc->SetSpanCacheBudget(0);
    ASSERT_TRUE(dc->StartDoc("t", "t.prn"));
    dc->StartPage();
    DrawTriangleAndLine(*dc);
    // A wide stroke becomes a filled figure of the pen's colour.
    Pen wide = MakePen(0, PS_SOLID, 6);
    wide.stroke.join = LineJoin::Round;
    dc->SelectPen(wide);
    PointD zig[] = {{5, 70}, {50, 20}, {95, 70}};
    dc->Polyline(zig, 3);
    // One figure in two parts, rows without spans between them.
    Pen none;
    none.style = PS_NULL;
    dc->SelectPen(none);
    dc->SelectBrush(LOGBRUSH{BS_SOLID, 0, 0, 0x00FFFFFF});
    dc->PolyPolygon({{{60, 3.4}, {75, 3.4}, {75, 15.2}, {60, 15.2}}, {{62, 40.6}, {70, 30.1}, {71, 52.2}}});
    ASSERT_TRUE(dc->EndPage());
    ASSERT_TRUE(dc->EndDoc());
    EXPECT_EQ(f.bandError, "") << rows;
    EXPECT_TRUE(f.polylines.empty());  // nothing cosmetic was drawn
    if (run == 0) {
      whole = f.raster;
      int n = 0;
      for (auto& r : whole)
        for (auto v : r) n += v;
      EXPECT_GT(n, 1000);
    } else {
      EXPECT_EQ(f.raster, whole) << "band height " << rows;
    }
  }
}

// Many figures, so that helper threads make the edge tables while the page is
// drawn and remember spans while the marking pass plays: the driver must see
// the same calls, objects and scan lines whoever made them, and whether the
// spans were remembered at all.
TEST_F(PrintDCTest, HelperThreadsChangeNothingTheDriverSees) {
  f.width = 300;
  f.height = 200;
  f.bandRows = 9;
  f.raster.assign(f.height, std::vector<uint8_t>(f.width));
  f.logScans = true;
  auto draw = [](PrintDC& dc) {
    uint32_t seed = 12345;
    auto rnd = [&](double lo, double hi) {
      seed = seed * 1664525u + 1013904223u;
      return lo + (hi - lo) * (seed >> 8) / double(1 << 24);
    };
    for (int i = 0; i < 120; ++i) {
      dc.SelectBrush({static_cast<WORD>(i % 11 == 4 ? BS_NULL : BS_SOLID), static_cast<COLORREF>(i % 3), 0, 0});
      dc.SetPolyFillMode(i % 2 ? FillRule::Winding : FillRule::Alternate);
      // Outlines: none, cosmetic, wide, wide and dashed; pens of several
      // colours, so that the order objects are first used in shows.
      Pen pen = MakePen(static_cast<COLORREF>(0x10 * (i % 5)), PS_NULL);
      if (i % 4 == 1) pen = MakePen(static_cast<COLORREF>(0x10 * (i % 5)), PS_SOLID, 1);
      if (i % 4 >= 2) pen = MakePen(static_cast<COLORREF>(0x10 * (i % 7)), PS_SOLID, 2.5 + i % 3);
      pen.stroke.join = i % 3 ? LineJoin::Round : LineJoin::Miter;
      if (i % 8 == 3) pen.dashes = {7, 4};
      dc.SelectPen(pen);
      // Some figures clipped in columns, some in rows: not all can be
      // remembered from the marking pass.
      if (i % 7 == 3) dc.SetClipRect({20, 0, 250, 200});
      else if (i % 7 == 5) dc.SetClipRect({0, 30, 300, 170});
      else dc.SetClipRect({0, 0, 300, 200});
      double cx = rnd(-20, 320), cy = rnd(-20, 220), r = rnd(1, 60);
      std::vector<win16::Polyline> contours(1);
      int n = 3 + i % 9;
      for (int k = 0; k < n; ++k) {
        double a = 2 * 3.14159265358979 * k * (i % 4 == 0 ? 3 : 1) / n, rr = r * rnd(0.3, 1);
        contours[0].push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
      }
      if (i % 5 == 0)  // a second part below, rows without spans between
        contours.push_back({{cx, cy + r + 10}, {cx + 15, cy + r + 12.5}, {cx + 5, cy + r + 30}});
      dc.PolyPolygon(contours);
      if (i == 60) dc.StretchDIB({10, 10, 20, 20}, std::make_shared<Dib>(Dib::Make(10, 10, 8)));
    }
  };
  struct Run {
    int helpers;
    size_t budget;
  };
  // A marking pass over the page, and one over fewer columns than the
  // helpers guessed while the page was drawn.
  for (RECT first : {RECT{}, RECT{10, 0, 290, 200}}) {
    f.firstBand = first;
    std::string want;
    std::vector<std::string> wantCalls;
    std::vector<std::vector<POINT>> wantLines;
    for (Run run : {Run{0, 1u << 20}, Run{1, 1u << 20}, Run{3, 1u << 20}, Run{2, 3000}, Run{0, 0}}) {
      f.calls.clear();
      f.scans.clear();
      f.polylines.clear();
      f.stage = 0;
      auto dc = Make();
      dc->SetSpanWorkers(run.helpers);
      dc->SetSpanCacheBudget(run.budget);
      ASSERT_TRUE(dc->StartDoc("t", "t.prn"));
      for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(dc->StartPage());
        draw(*dc);
        ASSERT_TRUE(dc->EndPage());
      }
      ASSERT_TRUE(dc->EndDoc());
      EXPECT_EQ(f.bandError, "");
      auto same = [](const std::vector<std::vector<POINT>>& a, const std::vector<std::vector<POINT>>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
          if (a[i].size() != b[i].size() || std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(POINT)) != 0)
            return false;
        return true;
      };
      std::string what = std::to_string(run.helpers) + " helpers, budget " + std::to_string(run.budget) +
                         ", first band from column " + std::to_string(first.left);
      if (want.empty()) {
        want = f.scans;
        wantCalls = f.calls;
        wantLines = f.polylines;
        EXPECT_GT(std::count(want.begin(), want.end(), '\n'), 5000);
        EXPECT_GT(wantLines.size(), 50u);
      } else {
        EXPECT_TRUE(f.scans == want) << what;
        EXPECT_EQ(f.calls, wantCalls) << what;
        EXPECT_TRUE(same(f.polylines, wantLines)) << what;
      }
    }
  }
}

// A page left without EndPage: the helpers still at work are stopped with it.
TEST_F(PrintDCTest, PageDroppedWhileHelpersWork) {
  auto dc = Make();
  dc->SetSpanWorkers(2);
  ASSERT_TRUE(dc->StartDoc("t", "t.prn"));
  ASSERT_TRUE(dc->StartPage());
  Pen wide = MakePen(0, PS_SOLID, 4);
  dc->SelectPen(wide);
  for (int i = 0; i < 200; ++i) {
    PointD zig[] = {{5.0 + i % 50, 70}, {50, 20.0 + i % 30}, {95, 70}};
    dc->Polyline(zig, 3);
  }
  dc.reset();
  EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "ABORTDOC"), 1);
  EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "NEXTBAND 0..80"), 0);
}

TEST_F(PrintDCTest, ClipAndCullingKeepFiguresToTheirRows) {
  f.bandRows = 20;
  auto dc = Make();
  ASSERT_TRUE(dc->StartDoc("t", "t.prn"));
  dc->StartPage();
  dc->SetClipRect({0, 0, 100, 30});
  dc->SelectBrush({BS_SOLID, 0, 0, 0});
  dc->SelectPen(MakePen(0, PS_NULL));
  PointD big[] = {{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}};
  dc->Polygon(big, 4);
  ASSERT_TRUE(dc->EndPage());
  ASSERT_TRUE(dc->EndDoc());
  for (int y = 0; y < f.height; ++y) EXPECT_EQ(f.raster[y][50], y < 30) << y;
  // Bands 40..60 and 60..80 lie wholly outside the clip: nothing is played there.
  for (size_t i = 0; i + 1 < f.calls.size(); ++i)
    if (f.calls[i] == "NEXTBAND 40..60" || f.calls[i] == "NEXTBAND 60..80") {
      EXPECT_EQ(f.calls[i + 1].rfind("BANDINFO", 0), 0u);
      EXPECT_EQ(f.calls[i + 2].rfind("NEXTBAND", 0), 0u) << f.calls[i + 2];
    }
}

// A picture whose bits are still being made when the page ends is waited
// for before the driver is handed them; a failure to make them is thrown.
std::vector<int> g_pictureBytes;  // the first byte of the bits of every StretchDIBits
int32_t FakeStretch(void*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                    const void* bits, const BITMAPINFO*, void*, uint32_t, void*, DRAWMODE*, RECT*) {
  g_pictureBytes.push_back(*static_cast<const uint8_t*>(bits));
  return 1;
}

TEST_F(PrintDCTest, PictureBitsMadeElsewhereAreWaitedFor) {
  DriverEntries e = Entries();
  e.StretchDIBits = FakeStretch;
  std::string err;
  auto dc = PrintDC::Create(e, "Lumeric", "out.prn", nullptr, &err);
  ASSERT_TRUE(dc) << err;
  ASSERT_TRUE(dc->StartDoc("t", "out.prn"));
  g_pictureBytes.clear();
  dc->StartPage();
  auto dib = std::make_shared<Dib>(Dib::Make(16, 16, 8));
  Dib* into = dib.get();
  dc->StretchDIB({10, 10, 30, 30}, dib, std::async(std::launch::async, [into] {
                                          std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                          into->bits[0] = 0x5A;
                                        }).share());
  dib.reset();
  ASSERT_TRUE(dc->EndPage());
  ASSERT_FALSE(g_pictureBytes.empty());
  for (int b : g_pictureBytes) EXPECT_EQ(b, 0x5A);

  dc->StartPage();
  dc->StretchDIB({10, 10, 30, 30}, std::make_shared<Dib>(Dib::Make(16, 16, 8)),
                 std::async(std::launch::async, [] { throw std::bad_alloc(); }).share());
  EXPECT_THROW(dc->EndPage(), std::bad_alloc);
}

// A driver that declines to stretch pictures: GDI scales them into memory
// bitmaps, whose bits it sets (kept here) and copies onto the page.
std::vector<std::vector<uint8_t>> g_bitmapBits;
int32_t DeclineStretch(void*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                       const void*, const BITMAPINFO*, void*, uint32_t, void*, DRAWMODE*, RECT*) {
  return -1;
}
int32_t KeepBitmapBits(void*, int16_t, int16_t, int16_t count, void* bits, BITMAPINFO* info, DRAWMODE*, void*) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const size_t stride = ((static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  const auto* p = static_cast<const uint8_t*>(bits);
  g_bitmapBits.emplace_back(p, p + stride * static_cast<size_t>(count));
  return count;
}
int32_t CopyBitmap(void*, int16_t, int16_t, void*, int16_t, int16_t, int16_t, int16_t, uint32_t, void*, DRAWMODE*) {
  return 1;
}

TEST_F(PrintDCTest, PictureScaledForTheDeviceTakesThePixelUnderEachCentre) {
  // A 4 x 4 picture of 8-bit pixels onto 2 x 2 device pixels: each device
  // pixel's centre lies over picture pixel 1 or 3 either way.
  f.bitsPixel = 8;
  DriverEntries e = Entries();
  e.StretchDIBits = DeclineStretch;
  e.DeviceBitmapBits = KeepBitmapBits;
  e.BitBlt = CopyBitmap;
  std::string err;
  auto dc = PrintDC::Create(e, "Lumeric", "out.prn", nullptr, &err);
  ASSERT_TRUE(dc) << err;
  ASSERT_TRUE(dc->StartDoc("t", "out.prn"));
  g_bitmapBits.clear();
  dc->StartPage();
  auto dib = std::make_shared<Dib>(Dib::Make(4, 4, 8));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) dib->bits[dib->stride() * y + x] = static_cast<uint8_t>(16 * y + x);
  dc->StretchDIB({10, 10, 12, 12}, dib);
  ASSERT_TRUE(dc->EndPage());
  ASSERT_TRUE(dc->EndDoc());
  ASSERT_EQ(g_bitmapBits.size(), 1u);
  const std::vector<uint8_t>& got = g_bitmapBits[0];
  ASSERT_EQ(got.size(), 8u);  // two rows of one 32-bit word
  EXPECT_EQ(got[0], 0x11);
  EXPECT_EQ(got[1], 0x13);
  EXPECT_EQ(got[4], 0x31);
  EXPECT_EQ(got[5], 0x33);
}

// The band (its top row) of every StrBlt.
std::vector<int> g_textBands;
int32_t KeepTextBand(void*, int16_t, int16_t, RECT*, LPCSTR, int16_t, void*, DRAWMODE*, void*) {
  if (InRasterBand()) g_textBands.push_back(fake->band.top);
  return 1;
}

TEST_F(PrintDCTest, TextIsPlayedIntoEveryBandItsGlyphsMayReach) {
  // Bands of 10 rows, text 10 pixels high on row 45: accents over capitals
  // and tall ascenders may reach up to two em above the baseline, descenders
  // one below; bands beyond that are spared it.
  f.bandRows = 10;
  DriverEntries e = Entries();
  e.StrBlt = KeepTextBand;
  std::string err;
  auto dc = PrintDC::Create(e, "Lumeric", "out.prn", nullptr, &err);
  ASSERT_TRUE(dc) << err;
  ASSERT_TRUE(dc->StartDoc("t", "out.prn"));
  g_textBands.clear();
  dc->StartPage();
  Font font;
  font.height = 10;
  dc->SelectFont(font);
  dc->TextOut({30, 45}, "\xc3\x89t\xc3\xa9");
  ASSERT_TRUE(dc->EndPage());
  ASSERT_TRUE(dc->EndDoc());
  EXPECT_EQ(g_textBands, (std::vector<int>{20, 30, 40, 50}));
}

TEST_F(PrintDCTest, ProgressTellsTheMarkingPassFromTheVectorPass) {
  // Both span the whole page: the first band is the marking pass only, the
  // last the vector pass only, the raster bands between are neither.
  f.bandRows = 40;
  auto dc = Make();
  ASSERT_TRUE(dc->StartDoc("t", "out.prn"));
  std::vector<std::pair<bool, bool>> passes;
  dc->SetProgress([&](const BandEvent& e) { passes.push_back({e.marking, e.vector}); });
  dc->StartPage();
  DrawTriangleAndLine(*dc);
  ASSERT_TRUE(dc->EndPage());
  ASSERT_TRUE(dc->EndDoc());
  const std::vector<std::pair<bool, bool>> want = {{true, false}, {false, false}, {false, false}, {false, true}};
  EXPECT_EQ(passes, want);
}

TEST_F(PrintDCTest, PictureWithoutColumnsDrawsNothing) {
  DriverEntries e = Entries();
  e.StretchDIBits = FakeStretch;
  std::string err;
  auto dc = PrintDC::Create(e, "Lumeric", "out.prn", nullptr, &err);
  ASSERT_TRUE(dc) << err;
  ASSERT_TRUE(dc->StartDoc("t", "out.prn"));
  g_pictureBytes.clear();
  dc->StartPage();
  dc->StretchDIB({10, 10, 30, 30}, std::make_shared<Dib>(Dib::Make(0, 16, 8)));
  ASSERT_TRUE(dc->EndPage());
  ASSERT_TRUE(dc->EndDoc());
  EXPECT_TRUE(g_pictureBytes.empty());
}

TEST_F(PrintDCTest, DashedCosmeticPenGivesSeparatePolylines) {
  auto dc = Make();
  ASSERT_TRUE(dc->StartDoc("t", "t.prn"));
  dc->StartPage();
  Pen dashed = MakePen(0x000000FF, PS_SOLID, 1);
  dashed.dashes = {10, 10};
  dc->SelectPen(dashed);
  PointD l[] = {{0, 5}, {60, 5}};
  dc->Polyline(l, 2);
  ASSERT_TRUE(dc->EndPage());
  ASSERT_TRUE(dc->EndDoc());
  ASSERT_EQ(f.polylines.size(), 3u);
  EXPECT_EQ(f.polylines[1][0].x, 20);
  EXPECT_EQ(f.polylines[1][1].x, 30);
}

TEST_F(PrintDCTest, CosmeticLinesFromFarOffStartWhereTheyEnterTheLineBox) {
  // Cut to the box of +-30000 pixels at both ends, so that the part the
  // driver is given keeps its direction.
  auto dc = Make();
  ASSERT_TRUE(dc->StartDoc("t", "t.prn"));
  dc->StartPage();
  dc->SelectPen(MakePen(0x000000FF, PS_SOLID, 1));
  PointD l[] = {{-1e6, 10}, {100, 60}, {1e6, 10}};
  dc->Polyline(l, 3);
  ASSERT_TRUE(dc->EndPage());
  ASSERT_TRUE(dc->EndDoc());
  ASSERT_EQ(f.polylines.size(), 1u);
  const auto& p = f.polylines[0];
  ASSERT_EQ(p.size(), 3u);
  // (-30000, 10 + 50 x 970000 / 1000100 = 58.495), (100, 60), (30000, 60 - 50 x 29900 / 999900 = 58.505)
  EXPECT_EQ(p[0].x, -30000);
  EXPECT_EQ(p[0].y, 58);
  EXPECT_EQ(p[1].x, 100);
  EXPECT_EQ(p[1].y, 60);
  EXPECT_EQ(p[2].x, 30000);
  EXPECT_EQ(p[2].y, 59);
}

TEST_F(PrintDCTest, DeviceWithoutPolylinesGetsLinesAsFills) {
  f.lines = 0;
  auto dc = Make();
  ASSERT_TRUE(dc->StartDoc("t", "t.prn"));
  dc->StartPage();
  dc->SelectPen(MakePen(0, PS_SOLID, 0));
  PointD l[] = {{10, 20.5}, {60, 20.5}};
  dc->Polyline(l, 2);
  ASSERT_TRUE(dc->EndPage());
  ASSERT_TRUE(dc->EndDoc());
  EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "OUTPUT polyline"), 0);
  // One pixel wide: row 20 from column 10 to 59.
  int n = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) n += f.raster[y][x];
  EXPECT_EQ(n, 50);
  EXPECT_EQ(f.raster[20][10], 1);
}

TEST_F(PrintDCTest, BandFailureWithdrawsTheDocument) {
  f.failNextBandAt = 2;
  auto dc = Make();
  ASSERT_TRUE(dc->StartDoc("t", "t.prn"));
  dc->StartPage();
  DrawTriangleAndLine(*dc);
  EXPECT_FALSE(dc->EndPage());
  EXPECT_NE(dc->error().find("band 2"), std::string::npos) << dc->error();
  EXPECT_FALSE(dc->EndDoc());
  dc.reset();
  // No NEWFRAME nor ENDDOC after the failure; the objects are still deleted.
  EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "NEWFRAME"), 0);
  EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "ENDDOC"), 0);
  EXPECT_EQ(f.deleted, f.realized);
}

}  // namespace
}  // namespace win16

namespace win16 {
namespace {

// Pictures and text under a clip region reach the driver once per rectangle
// of the region, each call clipped to it: what they may ink is the region.
std::vector<RECT> g_clipRects;
int32_t FakeStretchClipped(void*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                           const void*, const BITMAPINFO*, void*, uint32_t, void*, DRAWMODE*, RECT* clip) {
  if (InRasterBand()) g_clipRects.push_back(*clip);
  return 1;
}
int32_t FakeStrBlt(void*, int16_t, int16_t, RECT* clip, LPCSTR, int16_t, void*, DRAWMODE*, void*) {
  if (InRasterBand()) g_clipRects.push_back(*clip);
  return 1;
}

TEST_F(PrintDCTest, ClipRegionKeepsRasterToItsPixels) {
  Polyline ring, hole;
  for (int i = 0; i < 48; ++i) {
    double a = 2 * M_PI * i / 48;
    ring.push_back({50 + 35 * std::cos(a), 40 + 30 * std::sin(a)});
    hole.push_back({50 + 12 * std::cos(a), 40 + 10 * std::sin(a)});
  }
  auto region = std::make_shared<const Region>(Region::FromContours({ring, hole}, FillRule::Alternate, {0, 0, 100, 80}));
  // Band heights of one row, an odd number and the whole page.
  for (int rows : {1, 7, 80}) {
    SCOPED_TRACE(rows);
    fake = &f;
    f = Fake{};
    f.bandRows = rows;
    f.raster.assign(f.height, std::vector<uint8_t>(f.width));
    DriverEntries e = Entries();
    e.StretchDIBits = FakeStretchClipped;
    e.StrBlt = FakeStrBlt;
    std::string err;
    auto dc = PrintDC::Create(e, "Lumeric", "out.prn", nullptr, &err);
    ASSERT_TRUE(dc) << err;
    ASSERT_TRUE(dc->StartDoc("t", "out.prn"));
    dc->StartPage();
    dc->SelectClipRegion(region);
    dc->SelectPen(MakePen(0, PS_NULL));
    dc->SelectBrush({BS_SOLID, 0, 0, 0});
    PointD big[] = {{-10, -10}, {110, -10}, {110, 90}, {-10, 90}};
    dc->Polygon(big, 4);
    // A wide line is a fill too.
    dc->SelectPen(MakePen(0, PS_SOLID, 9));
    dc->LineTo({100, 80});
    g_clipRects.clear();
    dc->StretchDIB({0, 0, 100, 80}, std::make_shared<Dib>(Dib::Make(4, 4, 8)));
    dc->SelectClipRegion(nullptr);
    dc->SelectPen(MakePen(0, PS_NULL));
    PointD corner[] = {{0, 0}, {6, 0}, {6, 3}, {0, 3}};  // unclipped again
    dc->Polygon(corner, 4);
    ASSERT_TRUE(dc->EndPage());
    ASSERT_TRUE(dc->EndDoc());
    EXPECT_EQ(f.bandError, "");
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        size_t n;
        const int32_t* s = region->Row(y, n);
        bool in = false;
        for (size_t i = 0; i < n; ++i) in = in || (x >= s[2 * i] && x < s[2 * i + 1]);
        bool corner = x < 6 && y < 3;
        ASSERT_EQ(f.raster[y][x] != 0, in || corner) << x << "," << y;
      }
    // The picture: each call clipped to a part of the region, and every
    // part of the region reached.
    std::set<std::pair<int, int>> reached;
    for (const RECT& r : g_clipRects)
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) EXPECT_TRUE(reached.insert({y, x}).second) << "drawn twice";
    size_t pixels = 0;
    for (int y = 0; y < f.height; ++y) {
      size_t n;
      const int32_t* s = region->Row(y, n);
      for (size_t i = 0; i < n; ++i)
        for (int x = s[2 * i]; x < s[2 * i + 1]; ++x) {
          EXPECT_TRUE(reached.count({y, x}));
          ++pixels;
        }
    }
    EXPECT_EQ(reached.size(), pixels);
  }
}

}  // namespace
}  // namespace win16
