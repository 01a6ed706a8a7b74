// The drawing entries on the device and on memory bitmaps, seen from the DIB
// engine's side: what reaches it in each pass of the band walk.
#include <gtest/gtest.h>

#include <cstring>

#include "support/device_fixture.h"
#include "support/job_capture.h"
#include "driver/drawentries.h"
#include "driver/pdevice.h"
#include "fake_dibeng.h"
#include "platform/win16/ddi.h"
#include "vector/output.h"
#include "vector/physobj.h"

namespace lumeric {
namespace {

using fake::engine;

// A device with bands of 100 rows on its 2750-row page.
class Entries : public ::testing::Test {
 protected:
  // The fake engine is one object for the whole program, so Reset drops the calls and preset
  // results an earlier test left. The three band heights set here must stay equal to the 100 that
  // RasterBand works with.
  void SetUp() override {
    engine().Reset();
    d = fx.dev();
    d->cyBandSurface = d->cyBandStep = 100;
    d->bmBand.bmHeight = 100;
  }

  // With both pass flags clear, the entries record pens in abBandPenMap instead of drawing. The
  // band rectangle is the whole page, so marks can land in whichever band the rows fall in.
  void MarkingPass() {
    d->nBand = 1;
    d->rcBand = {0, 0, d->cxPage, d->cyPage};
    d->yBandTop = 0;
    d->fRasterBand = 0;
    d->fVectorPass = 0;
  }
  // Bands count from 0, and nBand 1 is the marking pass, so band 2 gets nBand 4, yBandTop 200 and
  // rows 200 up to but not including 300.
  void RasterBand(int8_t pen, int16_t band) {
    d->nBand = static_cast<uint16_t>(2 + band);
    d->iBandPen = pen;
    d->yBandTop = static_cast<int16_t>(band * 100);
    d->rcBand = {0, d->yBandTop, d->cxPage, static_cast<int16_t>(d->yBandTop + 100)};
    d->fRasterBand = 1;
    d->fVectorPass = 0;
  }
  // 2750 rows in bands of 100 make 28 bands, numbered 2 to 29 in nBand, so 30 is the pass after
  // the last of them. Pen 8 lies outside the pens 0 to 7 that a map byte has bits for.
  void VectorPass() {
    d->nBand = 30;
    d->iBandPen = 8;
    d->rcBand = {0, 0, d->cxPage, d->cyPage};
    d->yBandTop = 0;
    d->fRasterBand = 0;
    d->fVectorPass = 1;
  }
  // A realized brush of the given pen, with recognisable engine bytes.
  LASERBRUSH* Brush(int16_t pen) {
    // The fixture has a single brush buffer, so another call to Brush rewrites the brush an
    // earlier call returned.
    std::memset(brush, 0, sizeof brush);
    auto* b = reinterpret_cast<LASERBRUSH*>(brush);
    b->wSignature = kLaserBrushSignature;
    b->iPen = pen;
    return b;
  }
  // One byte per band, with bit n standing for pen n: pen 3 in a band shows as 1 << 3.
  uint8_t MapByte(int band) const { return d->abBandPenMap[band]; }

  test::DeviceFixture fx;
  PDEVICE* d = nullptr;
  alignas(8) uint8_t brush[kLaserBrushHeader + 80];
  // GoogleTest builds a new fixture for each test, so a test may change TextColor here without
  // affecting the others.
  win16::DRAWMODE dm{win16::R2_COPYPEN, win16::OPAQUE, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0x00FFFFFF, 0};
};

TEST_F(Entries, BitBltMarksItsBrushPenInTheMarkingPass) {
  MarkingPass();
  // The end row, 150, is exclusive and the block stays inside band 1. The bytes on either side are
  // checked to show that the mark does not spill over.
  EXPECT_EQ(BITBLT(d, 10, 100, nullptr, 0, 0, 20, 50, win16::PATCOPY, Brush(3), &dm), 1);
  EXPECT_TRUE(engine().calls.empty());
  EXPECT_EQ(MapByte(0), 0);
  EXPECT_EQ(MapByte(1), 1 << 3);  // rows 100 .. 149
  EXPECT_EQ(MapByte(2), 0);
}

TEST_F(Entries, BitBltInARasterBand) {
  struct Case {
    int16_t brushPen;
    int8_t bandPen;
    uint32_t rop;
  };
  const Case cases[] = {
      {2, 0, win16::WHITENESS},  // another pen's block leaves no mark
      {0, 0, win16::PATCOPY},    // the band's own pen keeps the caller's operation
      {7, 7, win16::PATCOPY},
  };
  for (const Case& c : cases) {
    // Without this the size check below would count the calls of earlier cases as well.
    engine().Reset();
    RasterBand(c.bandPen, 2);
    LASERBRUSH* b = Brush(c.brushPen);
    EXPECT_EQ(BITBLT(d, 10, 230, nullptr, 0, 0, 20, 50, win16::PATCOPY, b, &dm), 1);
    const auto calls = engine().Of(win16::kDibBitBlt);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].dst, d->lpDibEngine);
    EXPECT_EQ(calls[0].x, 10);
    EXPECT_EQ(calls[0].y, 30);  // band-surface row
    EXPECT_EQ(calls[0].yExt, 50);
    // A block of another pen still reaches the engine, but as WHITENESS, so it clears whatever the
    // band already holds beneath it.
    EXPECT_EQ(calls[0].rop, c.rop) << c.brushPen << " in " << int(c.bandPen);
    // The engine must get its own part of the brush, which begins after the driver's header, and
    // not the LASERBRUSH itself.
    EXPECT_EQ(calls[0].object, reinterpret_cast<uint8_t*>(b) + kLaserBrushHeader);
    EXPECT_TRUE(calls[0].hasDrawMode);
  }
}

TEST_F(Entries, BitBltIsCutToTheRowsBelowItsStart) {
  RasterBand(0, 2);
  // The band covers rows 200 to 299, so row 280 becomes 80 and only 100 - 80 = 20 of the 50 rows
  // remain.
  BITBLT(d, 0, 280, nullptr, 0, 0, 20, 50, win16::PATCOPY, Brush(0), &dm);
  ASSERT_EQ(engine().calls.size(), 1u);
  EXPECT_EQ(engine().calls[0].y, 80);
  EXPECT_EQ(engine().calls[0].yExt, 20);
  // Starting below the band, nothing is left: success without drawing.
  engine().Reset();
  EXPECT_EQ(BITBLT(d, 0, 300, nullptr, 0, 0, 20, 50, win16::PATCOPY, Brush(0), &dm), 1);
  // Start plus height is 65534 here, which does not fit in 16 bits; a sum wrapped to -2 must not
  // make the block look as if it reached the band.
  EXPECT_EQ(BITBLT(d, 0, 32767, nullptr, 0, 0, 20, 32767, win16::PATCOPY, Brush(0), &dm), 1);
  EXPECT_EQ(BITBLT(d, 0, 250, nullptr, 0, 0, 20, 0, win16::PATCOPY, Brush(0), &dm), 1);
  EXPECT_TRUE(engine().calls.empty());
}

TEST_F(Entries, BitBltWithoutBrushBelongsToBlack) {
  uint8_t image[64] = {};  // a memory bitmap: first word 0
  // In the Win16 BITMAP layout byte 9 is bmBitsPixel, so this source is monochrome.
  image[9] = 1;
  MarkingPass();
  BITBLT(d, 0, 150, image, 0, 0, 8, 8, win16::SRCCOPY, nullptr, &dm);
  EXPECT_EQ(MapByte(1), 1 << 0);
  RasterBand(0, 1);
  BITBLT(d, 0, 150, image, 0, 0, 8, 8, win16::SRCCOPY, nullptr, &dm);
  RasterBand(4, 1);
  BITBLT(d, 0, 150, image, 0, 0, 8, 8, win16::SRCCOPY, nullptr, &dm);
  const auto calls = engine().Of(win16::kDibBitBlt);
  // Three blits give two calls, because the marking pass only sets the bit for pen 0. The black
  // band then copies the image, and the band of pen 4 gets white in its place.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].rop, win16::SRCCOPY);
  EXPECT_EQ(calls[0].src, image);
  EXPECT_EQ(calls[0].object, nullptr);
  EXPECT_EQ(calls[1].rop, win16::WHITENESS);
}

TEST_F(Entries, BitBltDrawsNothingInTheVectorPass) {
  VectorPass();
  EXPECT_EQ(BITBLT(d, 0, 10, nullptr, 0, 0, 20, 50, win16::PATCOPY, Brush(0), &dm), 1);
  EXPECT_TRUE(engine().calls.empty());
}

TEST_F(Entries, BitBltFromTheDeviceItself) {
  // The source is the band surface: its rows start at the band's top, and
  // only the rows it holds below the source row can be copied.
  RasterBand(0, 2);
  // Source row 240 becomes 40 and leaves 60 rows, destination row 250 becomes 50 and leaves 50, so
  // the full height of 50 survives.
  EXPECT_EQ(BITBLT(d, 0, 250, d, 0, 240, 20, 50, win16::SRCCOPY, nullptr, &dm), 1);
  ASSERT_EQ(engine().calls.size(), 1u);
  EXPECT_EQ(engine().calls[0].src, d->lpDibEngine);
  EXPECT_EQ(engine().calls[0].sy, 40);
  EXPECT_EQ(engine().calls[0].yExt, 50);
  engine().Reset();
  // The destination has all 100 rows left, but source row 280 becomes 80 and leaves 20, so the
  // source sets the height.
  BITBLT(d, 0, 200, d, 0, 280, 20, 50, win16::SRCCOPY, nullptr, &dm);
  ASSERT_EQ(engine().calls.size(), 1u);
  EXPECT_EQ(engine().calls[0].yExt, 20);
  // Source rows past the band's end: nothing to copy.
  engine().Reset();
  EXPECT_EQ(BITBLT(d, 0, 200, d, 0, 300, 20, 50, win16::SRCCOPY, nullptr, &dm), 1);
  EXPECT_TRUE(engine().calls.empty());
}

TEST_F(Entries, BitBltOnABitmapGoesToTheEngineUnchanged) {
  uint8_t bitmap[64] = {};
  bitmap[9] = 8;
  engine().bitbltResult = -1;  // passed back sign-extended
  // Row 4000 is beyond the page and the raster operation is an arbitrary number, so any banding or
  // pen logic applied to a bitmap would show up in the recorded call.
  EXPECT_EQ(BITBLT(bitmap, 3, 4000, nullptr, 5, 6, 7, 8, 0x00123456, Brush(5), &dm), -1);
  ASSERT_EQ(engine().calls.size(), 1u);
  const fake::Call& c = engine().calls[0];
  EXPECT_EQ(c.dst, bitmap);
  EXPECT_EQ(c.y, 4000);
  EXPECT_EQ(c.sx, 5);
  EXPECT_EQ(c.sy, 6);
  EXPECT_EQ(c.xExt, 7);
  EXPECT_EQ(c.yExt, 8);
  EXPECT_EQ(c.rop, 0x00123456u);
  EXPECT_EQ(0, std::memcmp(&c.dm, &dm, sizeof dm));
  // The engine is still set to answer -1, so the 0 for a null destination is the driver's own
  // result.
  EXPECT_EQ(BITBLT(nullptr, 0, 0, nullptr, 0, 0, 1, 1, win16::PATCOPY, nullptr, &dm), 0);
}

TEST_F(Entries, ColorInfo) {
  uint32_t phys = 0x12345678;
  // With a phys pointer the colour is an RGB value, stored as 0x00BBGGRR: the pen number goes to
  // phys and that pen's pure colour is returned. White has no pen and gives -1.
  EXPECT_EQ(COLORINFO(d, 0x00FFFFFF, &phys), 0x00FFFFFFu);
  EXPECT_EQ(phys, 0xFFFFFFFFu);
  EXPECT_EQ(COLORINFO(d, 0x00FF0000, &phys), 0x00FF0000u);
  EXPECT_EQ(phys, 4u);  // Blue
  EXPECT_EQ(COLORINFO(d, 0x008080FF, &phys), 0x000000FFu);  // pink: a tint of Red
  EXPECT_EQ(phys, 1u);
  // Without a phys pointer the argument is a pen number to turn back into RGB. Numbers outside the
  // pens, such as 9, come back as white.
  EXPECT_EQ(COLORINFO(d, 5, nullptr), 0x00FF00FFu);
  EXPECT_EQ(COLORINFO(d, 9, nullptr), 0x00FFFFFFu);
  EXPECT_EQ(COLORINFO(d, 0xFFFFFFFF, nullptr), 0x00FFFFFFu);  // -1: white
  EXPECT_EQ(COLORINFO(d, 0x00070000 | 7, nullptr), 0x000066FFu);  // only the low word counts
  EXPECT_TRUE(engine().calls.empty());
  uint8_t bitmap[64] = {};
  EXPECT_EQ(COLORINFO(bitmap, 0x00FFFFFF, &phys), 0x00FFFFFFu);
  // The driver would have stored 0xFFFFFFFF for white, so a 1 shows that the fake engine's
  // two-entry ramp answered.
  EXPECT_EQ(phys, 1u);  // the engine's answer
}

TEST_F(Entries, StrBltMarksItsTextPen) {
  MarkingPass();
  // On the device the text colour is a pen number, not an RGB value.
  dm.TextColor = 6;
  EXPECT_EQ(STRBLT(d, 10, 190, nullptr, "Lumeric", 7, nullptr, &dm, nullptr), 0);
  // Only the extent was asked for (height 20), drawing nothing.
  ASSERT_EQ(engine().calls.size(), 1u);
  // A negative count asks the engine to measure without drawing. The height in the high word of
  // its answer, 0x14 or 20, decides which bands are marked.
  EXPECT_EQ(engine().calls[0].count, -7);
  EXPECT_EQ(MapByte(1), 1 << 6);  // rows 190 .. 210
  EXPECT_EQ(MapByte(2), 1 << 6);
  EXPECT_EQ(MapByte(3), 0);
  engine().Reset();
  // An empty string has no extent to ask for, so neither the engine nor the map is touched.
  EXPECT_EQ(STRBLT(d, 10, 500, nullptr, "Lumeric", 0, nullptr, &dm, nullptr), 0);
  EXPECT_TRUE(engine().calls.empty());
  EXPECT_EQ(MapByte(5), 0);
}

TEST_F(Entries, StrBltInARasterBand) {
  struct Case {
    int16_t textPen;
    int8_t bandPen;
    int16_t rop2;
    uint32_t textColour;
  };
  const Case cases[] = {
      {2, 2, win16::R2_COPYPEN, 0},  // the band's own text in black
      {2, 0, win16::R2_WHITE, 0},    // another pen's text leaves no mark
  };
  for (const Case& c : cases) {
    engine().Reset();
    RasterBand(c.bandPen, 1);
    dm.TextColor = static_cast<uint32_t>(c.textPen);
    win16::RECT clip{0, 150, 400, 400};
    EXPECT_EQ(STRBLT(d, 10, 190, &clip, "Lumeric", 7, nullptr, &dm, nullptr), 0x00140032);
    ASSERT_EQ(engine().calls.size(), 1u);
    const fake::Call& call = engine().calls[0];
    EXPECT_EQ(call.dst, d->lpDibEngine);
    EXPECT_EQ(call.y, 90);
    EXPECT_EQ(call.count, 7);
    ASSERT_TRUE(call.hasClip);
    // The band starts at row 100, so the clip's top of 150 becomes 50, while its bottom of 400 is
    // first limited to 200 and then becomes 100.
    EXPECT_EQ(call.clip.top, 50);     // the clip in band rows, cut to the band
    EXPECT_EQ(call.clip.bottom, 100);
    // Text of another pen is drawn with R2_WHITE rather than skipped. The text colour is 0 in both
    // cases, so the raster operation alone makes the difference.
    EXPECT_EQ(call.dm.Rop2, c.rop2);
    EXPECT_EQ(call.dm.TextColor, c.textColour);
  }
  engine().Reset();
  VectorPass();
  EXPECT_EQ(STRBLT(d, 10, 190, nullptr, "Lumeric", 7, nullptr, &dm, nullptr), 0);
  EXPECT_TRUE(engine().calls.empty());
}

TEST_F(Entries, Pixel) {
  MarkingPass();
  EXPECT_EQ(PIXEL(d, 5, 420, 3, &dm), 1u);
  EXPECT_EQ(MapByte(4), 1 << 3);
  EXPECT_EQ(PIXEL(d, 5, 420, 0xFFFFFFFF, &dm), 1u);  // white marks nothing
  EXPECT_EQ(MapByte(4), 1 << 3);
  EXPECT_TRUE(engine().calls.empty());

  // Band 4 starts at row 400, so row 420 lands on 20. Pen 1 owns the band and is drawn in physical
  // black; the pixel of pen 2 is drawn in physical white.
  RasterBand(1, 4);
  PIXEL(d, 5, 420, 1, &dm);
  PIXEL(d, 6, 421, 2, &dm);
  const auto calls = engine().Of(win16::kDibPixel);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].dst, d->lpDibEngine);
  EXPECT_EQ(calls[0].y, 20);
  EXPECT_EQ(calls[0].colour, d->dwPhysBlack);
  EXPECT_EQ(calls[1].colour, d->dwPhysWhite);
}

TEST_F(Entries, PassThroughs) {
  // ScanLR's answer is zero-extended, SelectBitmap's sign-extended.
  EXPECT_EQ(SCANLR(d, 1, 2, 3, 0), 0xFFFF);
  EXPECT_EQ(engine().calls.back().dst, d->lpDibEngine);
  EXPECT_EQ(engine().calls.back().y, 2);  // page coordinates, unchanged
  uint8_t memdev[64] = {}, prev[64] = {}, bitmap[64] = {};
  EXPECT_EQ(SELECTBITMAP(memdev, prev, bitmap, 0x10), -1);
  EXPECT_EQ(engine().calls.back().dst, memdev);
  EXPECT_EQ(engine().calls.back().object, bitmap);
  uint8_t bits[16];
  EXPECT_EQ(BITMAPBITS(d, win16::DBB_GET, 16, bits), 16u);
  EXPECT_EQ(engine().calls.back().dst, d->lpDibEngine);
  // Clears the calls above, so that the final check covers just the two declined DIB entries.
  engine().Reset();
  // DIBs straight onto any destination are declined.
  EXPECT_EQ(DIBTODEVICE(d, 0, 0, 0, 1, nullptr, &dm, bits, nullptr, nullptr), -1);
  EXPECT_EQ(STRETCHDIBITS(d, 0, 0, 0, 1, 1, 0, 0, 1, 1, bits, nullptr, nullptr, win16::SRCCOPY, nullptr, &dm,
                          nullptr),
            -1);
  EXPECT_TRUE(engine().calls.empty());
}

TEST(Stubs, TraceTheirArgumentIntoTheJobOfADeviceBlock) {
  test::DeviceOptions o;
  o.debugDriver = true;
  test::DeviceFixture f(o);
  test::JobCapture job(f.dev());
  win16::RECT r{0, 0, 10, 10};
  win16::DRAWMODE dm{};
  EXPECT_EQ(DEVICEBITMAP(f.dev(), 3, nullptr, nullptr), 0);
  EXPECT_EQ(FASTBORDER(&r, 7, 1, win16::PATCOPY, f.dev(), nullptr, &dm, &r), 0);
  EXPECT_EQ(SETATTRIBUTE(f.dev(), 5, 0, 0), 0);
  const std::string text = job.Finish();
  size_t at = 0;
  // Each search starts where the previous label was found, so the traces must appear in the order
  // of the three calls.
  for (const char* label : {"DeviceBitmap command:", "borderWidth", "iState"}) {
    at = text.find(label, at);
    EXPECT_NE(at, std::string::npos) << label << " in " << text;
  }
}

TEST(Stubs, OutputTracesEachStyleButScanLines) {
  // With DebugDriver on, every style but OS_SCANLINES leaves "OutStyle" in
  // the job; the scan lines of a fill, which come by the thousand, do not.
  test::DeviceOptions o;
  o.debugDriver = true;
  for (int16_t style : {win16::OS_POLYLINE, win16::OS_SCANLINES}) {
    // A new device and job for each style keep the polyline's trace from being found when the scan
    // lines are checked.
    test::DeviceFixture f(o);
    f->nBand = 30;  // the vector pass
    f->fVectorPass = 1;
    test::JobCapture job(f.dev());
    win16::POINT pts[2] = {{1, 1}, {1, 1}};
    OUTPUT(f.dev(), style, 0, pts, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(job.Finish().find("OutStyle") != std::string::npos, style != win16::OS_SCANLINES) << style;
  }
}

TEST_F(Entries, Stubs) {
  EXPECT_EQ(DEVICEBITMAP(d, 1, nullptr, nullptr), 0);
  win16::RECT r{0, 0, 10, 10};
  EXPECT_EQ(FASTBORDER(&r, 1, 1, win16::PATCOPY, d, Brush(0), &dm, &r), 0);
  EXPECT_EQ(SETATTRIBUTE(d, 1, 0, 0), 0);
  EXPECT_EQ(CREATEDIBITMAP(), 1);
  // The unary plus turns the lambda into a plain function pointer, which the cast to void* needs.
  // The callback fails the test if it is called, so the 1 comes from ENUMDFONTS itself.
  EXPECT_EQ(ENUMDFONTS(d, "Arial", reinterpret_cast<void*>(+[](void*, uint32_t) -> int16_t {
                         ADD_FAILURE() << "the device has no fonts to offer";
                         return 1;
                       }),
                       0),
            1);
  EXPECT_TRUE(engine().calls.empty());
}

}  // namespace
}  // namespace lumeric
