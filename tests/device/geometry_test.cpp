// Page geometry, band rows and the GDIINFO, each expected value worked out by
// hand from the settings.
#include "driver/geometry.h"

#include <gtest/gtest.h>

namespace lumeric {
namespace {

GeometrySettings Portrait11x17() {
  GeometrySettings s;
  s.dmOrientation = 1;
  s.dmPaperWidth = 2794;   // 11 in
  s.dmPaperLength = 4318;  // 17 in
  return s;
}

TEST(PageGeometry, TabloidPortraitAtPitch4) {
  // A = 11500 * 1016 / 1000 = 11684, and it cancels: 2794 tenths of a mm is
  // 11 in, at 250 dpi 2750 pixels; 17 in is 4250.
  PageGeometry g;
  ASSERT_TRUE(ComputePageGeometry(Portrait11x17(), &g));
  EXPECT_EQ(g.A, 11684);
  EXPECT_EQ(g.cxPage, 2750);
  EXPECT_EQ(g.cyPage, 4250);
  EXPECT_EQ(g.majorPitch, 4);
  EXPECT_EQ(g.minorPitch, 4);
  // 2750 one-bit pixels need 344 bytes, so rows are 512; the automatic 2 MB
  // budget holds 32 segments of 128 rows.
  const uint16_t rowBytes = RowBytes(g.cxPage, g.bits);
  EXPECT_EQ(rowBytes, 512);
  const int16_t rows = BandRows(rowBytes, g.cyPage, 0);
  EXPECT_EQ(rows, 4096);
  EXPECT_EQ(SurfaceBytes(rowBytes, rows), 2u * 1024 * 1024);
}

TEST(PageGeometry, DefaultLandscape) {
  PageGeometry g;
  ASSERT_TRUE(ComputePageGeometry(GeometrySettings{}, &g));
  EXPECT_TRUE(g.landscape);
  EXPECT_EQ(g.pageX, 4318);
  EXPECT_EQ(g.pageY, 2794);
  EXPECT_EQ(g.cxPage, 4250);  // also MajorSteps / 4
  EXPECT_EQ(g.cyPage, 2750);  // also MinorSteps / 4
  EXPECT_EQ(g.maxX, 4250);
  EXPECT_EQ(g.maxY, 2750);
}

TEST(PageGeometry, Floors) {
  // 30 tenths of a mm at 250 dpi is 29 pixels: widened to 40. A page of
  // height 0 still gets one row.
  GeometrySettings s = Portrait11x17();
  s.dmPaperWidth = 30;
  s.dmPaperLength = 0;
  PageGeometry g;
  ASSERT_TRUE(ComputePageGeometry(s, &g));
  EXPECT_EQ(g.cxPage, 40);
  EXPECT_EQ(g.cyPage, 1);
}

TEST(PageGeometry, TravelLimitsThePage) {
  // A 2794 x 4318 landscape page on a machine with 8000 steps of long travel:
  // at pitch 4 only 2000 pixels fit across.
  GeometrySettings s;
  s.MajorSteps = 8000;
  PageGeometry g;
  ASSERT_TRUE(ComputePageGeometry(s, &g));
  EXPECT_EQ(g.maxX, 2000);
  EXPECT_EQ(g.cxPage, 2000);
  EXPECT_EQ(g.cyPage, 2750);
}

TEST(PageGeometry, RotaryPortrait) {
  // Circumference 8000/1016 in: the page width is cut to 8000 / 4 = 2000
  // tenths of a mm; Kx = 8000, so cxPage = ((11684 * 2000 / 254) * 1000 / 4)
  // / 8000 = (92000 * 250) / 8000 = 2875, which the travel 11500 / 4 allows. The line pitch rises to
  // 11684 * 4 / 8000 = 5, so the 17 in page is 3400 rows.
  GeometrySettings s = Portrait11x17();
  s.Rotary = 1;
  s.RotorCircumference = 8000;
  PageGeometry g;
  ASSERT_TRUE(ComputePageGeometry(s, &g));
  EXPECT_EQ(g.pageX, 2000);
  EXPECT_EQ(g.Kx, 8000);
  EXPECT_EQ(g.Ky, 11684);
  EXPECT_EQ(g.linePitch, 5);
  EXPECT_EQ(g.scanPitch, 4);
  EXPECT_EQ(g.minorTravel, 11500);
  EXPECT_EQ(g.cxPage, 2875);
  EXPECT_EQ(g.maxX, 2875);
  EXPECT_EQ(g.cyPage, 3400);
  EXPECT_EQ(g.majorPitch, 5);
  EXPECT_EQ(g.minorPitch, 4);
}

TEST(PageGeometry, RotaryLinePitchStaysWhenSmaller) {
  // 11684 * 4 / 11000 = 4: not larger than the resolution, which stays.
  GeometrySettings s = Portrait11x17();
  s.Rotary = 1;
  PageGeometry g;
  ASSERT_TRUE(ComputePageGeometry(s, &g));
  EXPECT_EQ(g.linePitch, 4);
}

TEST(PageGeometry, ZeroPageScaleIsRefused) {
  // RotorSteps 0, and 64504 whose scale 65536 wraps to 0 in 16 bits: every
  // formula would divide by it.
  for (uint16_t steps : {uint16_t{0}, uint16_t{64504}}) {
    GeometrySettings s;
    s.RotorSteps = steps;
    PageGeometry g;
    EXPECT_FALSE(ComputePageGeometry(s, &g)) << steps;
  }
}

TEST(PageGeometry, BitsAndTaper) {
  struct Case {
    uint8_t pixelBits, taper;
    uint8_t bits, perByte, unit;
    bool taperOn;
  };
  const Case cases[] = {
      {1, 0, 1, 8, 8, false}, {4, 0, 4, 2, 2, false}, {8, 0, 8, 1, 1, false},
      {3, 0, 1, 8, 8, false}, {1, 1, 1, 8, 2, true},  {8, 1, 8, 1, 1, false},
  };
  for (const Case& c : cases) {
    GeometrySettings s;
    s.PixelBits = c.pixelBits;
    s.Taper = c.taper;
    PageGeometry g;
    ASSERT_TRUE(ComputePageGeometry(s, &g));
    EXPECT_EQ(g.bits, c.bits) << int(c.pixelBits);
    EXPECT_EQ(g.pixelsPerByte, c.perByte) << int(c.pixelBits);
    EXPECT_EQ(g.unit, c.unit) << int(c.pixelBits);
    EXPECT_EQ(g.taper, c.taperOn) << int(c.pixelBits);
  }
}

TEST(BandSurface, RowBytes) {
  struct Case {
    int16_t width;
    uint8_t bits;
    uint16_t bytes;
  };
  const Case cases[] = {
      {1, 1, 4},       {32, 1, 4},     {33, 1, 8},       {40, 1, 8},         {2750, 1, 512},
      {2750, 4, 2048}, {8, 8, 8},      {4096, 8, 4096},  {4097, 8, 8192},    {32735, 8, 32768},
  };
  for (const Case& c : cases) EXPECT_EQ(RowBytes(c.width, c.bits), c.bytes) << c.width << "x" << int(c.bits);
}

TEST(BandSurface, BandRows) {
  struct Case {
    uint16_t rowBytes;
    int16_t pageRows, kb;
    int16_t rows;
    const char* why;
  };
  const Case cases[] = {
      {512, 4250, 0, 4096, "automatic: 32 segments of 128 rows"},
      {512, 4250, 100, 512, "below 256 KB is raised to 256 KB: 4 segments"},
      {512, 4250, 256, 512, "256 KB"},
      {32768, 32735, 0, 328, "64 rows would be 511 bands: 32735 / 99 = 330, down to 328"},
      {32768, 32735, 256, 8, "the hundred-band rule is for the automatic size only"},
      {512, 300, 0, 300, "one band holds the page: exactly its rows"},
      {512, 4096, 0, 4096, "the budget equals the page"},
      {1024, 10000, 300, 296, "300 KB: 44 KB of a segment = 44 rows, + 4 x 64 = 300, down to 296"},
      {4, 20000, 0, 20000, "budget above 32767 rows is cut, then the page fits"},
      {4, 32735, 0, 32735, "cut to 32767, which still holds the page"},
      {2, 32735, 0, 32735, "rows of 2 bytes count 32767 per segment"},
      {512, 4250, -5, 512, "a negative size counts as below 256"},
  };
  for (const Case& c : cases) EXPECT_EQ(BandRows(c.rowBytes, c.pageRows, c.kb), c.rows) << c.why;
}

TEST(BandSurface, SurfaceBytes) {
  EXPECT_EQ(SurfaceBytes(512, 4096), 2097152u);
  EXPECT_EQ(SurfaceBytes(32768, 328), 164u * 65536);
  // 296 rows of 1 KB: 4 full segments of 64 rows and 40 rows more.
  EXPECT_EQ(SurfaceBytes(1024, 296), 4u * 65536 + 40 * 1024);
  EXPECT_EQ(SurfaceBytes(4, 100), 400u);
  EXPECT_EQ(SurfaceBytes(512, 0), 0u);
}

TEST(BandSurface, Overlap) {
  GeometrySettings s;
  s.Taper = 1;
  PageGeometry g;
  ASSERT_TRUE(ComputePageGeometry(s, &g));
  EXPECT_EQ(BandOverlap(g, 4, 4), 8);
  EXPECT_EQ(BandOverlap(g, 1, 1), 16);
  s.Taper = 0;
  ASSERT_TRUE(ComputePageGeometry(s, &g));
  EXPECT_EQ(BandOverlap(g, 1, 1), 0);
}

TEST(Ratio, ReduceRatio) {
  struct Case {
    uint32_t a, b, limit;
    int16_t ra, rb;
  };
  const Case cases[] = {
      {46736, 46736, 181, 1, 1},
      {11684000, 11870944, 32767, 125, 127},  // 1000 x A : 254 x A x 4
      {1000, 7, 181, 167, 1},                // o = 1180 / 181 = 6: (1003 / 6, 10 / 6)
      {7, 1000, 181, 1, 167},
      {0, 5, 181, 0, 1},
      {0, 0, 181, 0, 0},
      {360, 240, 181, 3, 2},
  };
  for (const Case& c : cases) {
    const Ratio r = ReduceRatio(c.a, c.b, c.limit);
    EXPECT_EQ(r.a, c.ra) << c.a << ":" << c.b;
    EXPECT_EQ(r.b, c.rb) << c.a << ":" << c.b;
  }
}

TEST(Ratio, IntSqrt) {
  EXPECT_EQ(IntSqrt16(0), 0);
  EXPECT_EQ(IntSqrt16(2), 1);
  EXPECT_EQ(IntSqrt16(4), 2);
  EXPECT_EQ(IntSqrt16(65522), 255);  // 181^2 + 181^2
  EXPECT_EQ(IntSqrt16(65535), 255);
}

TEST(DeviceBlock, SizeCoversTheLineBuffer) {
  PageGeometry g;
  ASSERT_TRUE(ComputePageGeometry(GeometrySettings{}, &g));
  const uint16_t ic = DeviceBlockSize(g, 48, false);
  const uint16_t dc = DeviceBlockSize(g, 48, true);
  // 4250 one-bit pixels: 532 bytes a row, room for 532 * 65 / 64 = 540.
  EXPECT_EQ(dc - ic, 540);
  GeometrySettings t;
  t.Taper = 1;
  ASSERT_TRUE(ComputePageGeometry(t, &g));
  EXPECT_EQ(DeviceBlockSize(g, 48, true) - ic, 532 * 65 / 16);
}

TEST(GdiInfo, DefaultSettingsFieldByField) {
  PageGeometry g;
  ASSERT_TRUE(ComputePageGeometry(GeometrySettings{}, &g));
  win16::GDIINFO gi;
  FillGdiInfo(g, 0, 0xFFFF, 1234, &gi);
  EXPECT_EQ(gi.dpVersion, 0x0400);
  EXPECT_EQ(gi.dpTechnology, 0);
  // 4250 px x 4 steps = 17000 steps = 4318 tenths of a mm: 432 mm rounded.
  EXPECT_EQ(gi.dpHorzSize, 432);
  EXPECT_EQ(gi.dpVertSize, 279);  // 11000 steps = 2794 tenths
  EXPECT_EQ(gi.dpHorzRes, 4250);
  EXPECT_EQ(gi.dpVertRes, 2750);
  EXPECT_EQ(gi.dpBitsPixel, 1);
  EXPECT_EQ(gi.dpPlanes, 1);
  EXPECT_EQ(gi.dpNumBrushes, 8);
  EXPECT_EQ(gi.dpNumPens, 8);
  EXPECT_EQ(gi.dpReserved1, 0);
  EXPECT_EQ(gi.dpNumFonts, 0);
  EXPECT_EQ(gi.dpNumColors, 2);
  EXPECT_EQ(gi.dpDEVICEsize, 1234);
  EXPECT_EQ(gi.dpCurves, 0);
  EXPECT_EQ(gi.dpLines, 2);
  EXPECT_EQ(gi.dpMarkers, 0);
  EXPECT_EQ(gi.dpPolygonals, 8);
  EXPECT_EQ(gi.dpText, 0x2000);
  EXPECT_EQ(gi.dpClip, 0);
  EXPECT_EQ(gi.dpRaster, 0xA68B);  // everything the engine could offer that passes
  EXPECT_EQ(gi.dpAspectX, 1);
  EXPECT_EQ(gi.dpAspectY, 1);
  EXPECT_EQ(gi.dpAspectXY, 1);
  EXPECT_EQ(gi.dpStyleLen, 1);
  // One pixel is 4/1000 in. MM_LOMETRIC: 127 tenths of a mm = 0.5 in = 125 px.
  EXPECT_EQ(gi.dpMLoWin.x, 127);
  EXPECT_EQ(gi.dpMLoWin.y, 127);
  EXPECT_EQ(gi.dpMLoVpt.x, 125);
  EXPECT_EQ(gi.dpMLoVpt.y, 125);
  // MM_HIMETRIC: 1000 : 10160 = 25 : 254.
  EXPECT_EQ(gi.dpMHiWin.x, 254);
  EXPECT_EQ(gi.dpMHiWin.y, 254);
  EXPECT_EQ(gi.dpMHiVpt.x, 25);
  EXPECT_EQ(gi.dpMHiVpt.y, 25);
  // MM_LOENGLISH: 2/100 in = 5 px.
  EXPECT_EQ(gi.dpELoWin.x, 2);
  EXPECT_EQ(gi.dpELoWin.y, 2);
  EXPECT_EQ(gi.dpELoVpt.x, 5);
  EXPECT_EQ(gi.dpELoVpt.y, 5);
  // MM_HIENGLISH: 4/1000 in = 1 px.
  EXPECT_EQ(gi.dpEHiWin.x, 4);
  EXPECT_EQ(gi.dpEHiWin.y, 4);
  EXPECT_EQ(gi.dpEHiVpt.x, 1);
  EXPECT_EQ(gi.dpEHiVpt.y, 1);
  // MM_TWIPS: 1000 : 5760 = 25 : 144.
  EXPECT_EQ(gi.dpTwpWin.x, 144);
  EXPECT_EQ(gi.dpTwpWin.y, 144);
  EXPECT_EQ(gi.dpTwpVpt.x, 25);
  EXPECT_EQ(gi.dpTwpVpt.y, 25);
  EXPECT_EQ(gi.dpLogPixelsX, 250);  // (1000 + 2) / 4
  EXPECT_EQ(gi.dpLogPixelsY, 250);
  EXPECT_EQ(gi.dpDCManage, 0);
  for (int16_t r : gi.dpReserved2) EXPECT_EQ(r, 0);
  EXPECT_EQ(gi.dpPalColors, 0);
  EXPECT_EQ(gi.dpPalReserved, 0);
  EXPECT_EQ(gi.dpPalResolution, 0);
}

TEST(GdiInfo, RasterKeepsOnlyTheEngineAbilitiesThatPass) {
  PageGeometry g;
  ASSERT_TRUE(ComputePageGeometry(GeometrySettings{}, &g));
  win16::GDIINFO gi;
  // Scaling, GDI 2.0 output, palettes, StretchBlt and flood fill are the
  // engine's, not ours; banding is always ours.
  FillGdiInfo(g, 2, 0x1000 | 0x0800 | 0x0100 | 0x0010 | 0x0004 | 0x0001, 0, &gi);
  EXPECT_EQ(gi.dpRaster, 0x0003);
  EXPECT_EQ(gi.dpTechnology, 2);
  FillGdiInfo(g, 7, 0, 0, &gi);
  EXPECT_EQ(gi.dpTechnology, 0);
}

TEST(GdiInfo, RotaryPortraitAspect) {
  // x: 4 x 8000 steps, y: 5 x 11684 steps per pixel unit: 32000 : 58420 =
  // 1600 : 2921, above 181, o = (2921 + 180) / 181 = 17: (1608 / 17, 2929 / 17).
  GeometrySettings s = Portrait11x17();
  s.Rotary = 1;
  s.RotorCircumference = 8000;
  PageGeometry g;
  ASSERT_TRUE(ComputePageGeometry(s, &g));
  win16::GDIINFO gi;
  FillGdiInfo(g, 0, 0, 0, &gi);
  EXPECT_EQ(gi.dpAspectX, 94);
  EXPECT_EQ(gi.dpAspectY, 172);
  EXPECT_EQ(gi.dpAspectXY, 196);  // sqrt(94^2 + 172^2) = sqrt(38420) = 196.0...
  EXPECT_EQ(gi.dpNumColors, 2);
  // (1000 x 11684 / 8000 + 2) / 4 = (1460 + 2) / 4 = 365 dpi across.
  EXPECT_EQ(gi.dpLogPixelsX, 365);
  EXPECT_EQ(gi.dpLogPixelsY, 200);  // (1000 + 2) / 5
}

}  // namespace
}  // namespace lumeric
