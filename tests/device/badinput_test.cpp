// Arguments GDI can give that no drawing should come of: null objects, empty
// and inverted rectangles, coordinates at the ends of the 16-bit range,
// counts of 0. Each entry answers plainly and writes nothing outside the
// band surface (the sanitizer build runs these).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/dctable.h"
#include "driver/drawentries.h"
#include "driver/pdevice.h"
#include "platform/kernel/task.h"
#include "platform/user/messagebox.h"
#include "platform/win16/ddi.h"
#include "raster/bandwalk.h"
#include "raster/graybits.h"
#include "settings/laserdevmode.h"
#include "support/temp_home.h"
#include "vector/realize.h"

namespace lumeric {
namespace {

// Sets up a real device through the driver's own entries, so the tests meet the same block and
// brush that GDI would pass. Every test starts with one enabled device and a solid brush.
class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device table outlives a single test. It is cleared here and again in TearDown so that a
    // leftover entry cannot upset the count checked in NullObjects.
    ResetDCTable();
    win16::SetCurrentTask(0x71);
    SetDefaultDevMode(input, "Lumeric Bad Input");
    input.dmOrientation = 1;
    input.dmPaperWidth = 300;  // a small page: 118 x 4250 pixels
    win16::GDIINFO gi{};
    // The first ENABLE call only fills in the GDIINFO, which tells how large the device block must
    // be; the second initializes a block of that size.
    ASSERT_EQ(ENABLE(&gi, 1, "Lumeric Bad Input", nullptr, &input), sizeof gi);
    // Whole 8-byte units keep the block aligned for PDEVICE, and the extra one covers the
    // remainder: 100 bytes need 100 / 8 + 1 = 13 units, or 104 bytes. The vector must not be
    // resized later, because d points into it.
    block.resize(gi.dpDEVICEsize / 8 + 1);
    ASSERT_NE(ENABLE(block.data(), 0, "Lumeric Bad Input", nullptr, &input), 0);
    d = reinterpret_cast<PDEVICE*>(block.data());
    win16::LOGBRUSH lb{win16::BS_SOLID, 0, 0, 0};
    // Without an output buffer REALIZEOBJECT returns the size needed; the second call fills the
    // buffer.
    brush.resize(static_cast<size_t>(REALIZEOBJECT(d, win16::OBJ_BRUSH, &lb, nullptr, 0)));
    ASSERT_NE(REALIZEOBJECT(d, win16::OBJ_BRUSH, &lb, brush.data(), 0), 0);
  }
  void TearDown() override {
    DISABLE(d);
    ResetDCTable();
  }
  // Puts the device into a raster band by hand, without running the page through its earlier
  // bands. The band starts one step down the page, so there are page rows above the surface as
  // well as below. The top must be set first, as the rectangle and the clearing use it.
  void RasterBand() {
    d->nBand = 3;
    d->iBandPen = 0;
    d->yBandTop = d->cyBandStep;
    d->rcBand = {0, d->yBandTop, d->cxPage, static_cast<int16_t>(d->yBandTop + d->cyBandSurface)};
    d->fRasterBand = 1;
    ClearBandSurface(d, d->yBandTop);
  }
  // Whole surface still white?
  bool SurfaceWhite() const {
    const auto* p = static_cast<const uint8_t*>(d->bmBand.bmBits);
    // Counts full row widths, so a stray write into the padding at the end of a row is found too.
    const size_t n = size_t(d->bmBand.bmWidthBytes) * d->cyBandSurface;
    for (size_t i = 0; i < n; ++i)
      if (p[i] != 0xFF) return false;
    return true;
  }

  test::TempHome home;
  LASERDEVMODE input;
  std::vector<uint64_t> block;
  std::vector<uint8_t> brush;
  PDEVICE* d = nullptr;
  win16::DRAWMODE dm{win16::R2_COPYPEN, win16::OPAQUE, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0x00FFFFFF, 0};
};

TEST_F(BadInput, BlocksOffTheSurface) {
  RasterBand();
  const int16_t top = d->yBandTop;
  struct Case {
    int16_t x, y, w, h;
  };
  // The blocks lie past an edge, have a zero or negative size, or end beyond the 16-bit range:
  // 32767 + 32767 is 65534. The one at x = -20 is 10 wide and ends at -10, just short of the
  // surface.
  const Case cases[] = {
      {32767, 32767, 32767, 32767}, {0, -32768, 10, 10}, {-20, top, 10, 10}, {2000, top, 10, 10},
      {0, top, 0, 10},              {0, top, -5, 10},    {0, top, 10, -5},   {0, top, 0, 0},
      {-32768, top, 10, 10},        {0, 32767, 10, 1},
  };
  for (const Case& c : cases)
    EXPECT_GE(BITBLT(d, c.x, c.y, nullptr, 0, 0, c.w, c.h, win16::PATCOPY, brush.data(), &dm), 0)
        << c.x << "," << c.y << " " << c.w << "x" << c.h;
  EXPECT_TRUE(SurfaceWhite());
  // Null brush and draw mode.
  EXPECT_GE(BITBLT(d, 0, top, nullptr, 0, 0, 4, 4, win16::PATCOPY, nullptr, nullptr), 0);
  // A block far larger than the band covers exactly the surface.
  EXPECT_EQ(BITBLT(d, -100, static_cast<int16_t>(top - 100), nullptr, 0, 0, 32767, 32767, win16::BLACKNESS,
                   brush.data(), &dm),
            1);
  // The first and last bytes stand for opposite corners. Both must be black, which shows that
  // clipping cut the block to the surface without losing an edge.
  const auto* p = static_cast<const uint8_t*>(d->bmBand.bmBits);
  EXPECT_EQ(p[0], 0x00);
  EXPECT_EQ(p[size_t(d->bmBand.bmWidthBytes) * d->cyBandSurface - 1], 0x00);
}

// In the first band, drawing marks page rows in a map and leaves the surface alone. With a height
// of 32767, a start of -32768 ends at -1, above the page, a start of -1 spans the whole page, and
// a start of 32767 ends far past it. Row indices must be clipped before the map is touched.
TEST_F(BadInput, MarkingFarRowsStaysInTheMap) {
  d->nBand = 1;
  d->rcBand = {0, 0, d->cxPage, d->cyPage};
  for (int16_t y : {int16_t{-32768}, int16_t{-1}, int16_t{32767}, d->cyPage})
    EXPECT_EQ(BITBLT(d, 0, y, nullptr, 0, 0, 10, 32767, win16::PATCOPY, brush.data(), &dm), 1);
  EXPECT_EQ(PIXEL(d, 0, -32768, 0, &dm), 1u);
  EXPECT_EQ(PIXEL(d, 0, 32767, 9, &dm), 1u);  // not a pen: marks nothing
  EXPECT_EQ(STRBLT(d, 0, 32767, nullptr, "x", 1, nullptr, &dm, nullptr), 0);
  win16::RECT inverted{50, 400, 10, 100};
  EXPECT_EQ(STRBLT(d, 0, 200, &inverted, "x", 1, nullptr, &dm, nullptr), 0);
}

TEST_F(BadInput, TextAndPixelsWithoutObjects) {
  RasterBand();
  // No font, no string, no draw mode, empty and inverted clips.
  win16::RECT empty{10, 10, 10, 10}, inverted{50, 400, 10, 100};
  EXPECT_EQ(STRBLT(d, 0, d->yBandTop, nullptr, "abc", 3, nullptr, &dm, nullptr), 0);
  EXPECT_EQ(STRBLT(d, 0, d->yBandTop, &empty, nullptr, 3, nullptr, &dm, nullptr), 0);
  EXPECT_EQ(STRBLT(d, 0, d->yBandTop, &inverted, "abc", 3, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(STRBLT(d, 0, d->yBandTop, nullptr, "abc", -3, nullptr, &dm, nullptr), 0);
  // The results are not checked here; what counts is that the surface is still white afterwards.
  PIXEL(d, -1, d->yBandTop, 0, &dm);
  PIXEL(d, 32767, 32767, 0, &dm);
  PIXEL(d, 0, -32768, 0, &dm);
  SCANLR(d, 32767, -32768, 0, 0);
  EXPECT_TRUE(SurfaceWhite());
  EXPECT_EQ(COLORINFO(nullptr, 0, nullptr), 0u);
  EXPECT_EQ(PIXEL(nullptr, 0, 0, 0, nullptr), win16::kPixelError);
}

// A null object or device must answer 0 even where an output buffer is supplied.
TEST_F(BadInput, NullObjects) {
  EXPECT_EQ(REALIZEOBJECT(d, win16::OBJ_PEN, nullptr, brush.data(), 0), 0);
  EXPECT_EQ(REALIZEOBJECT(d, win16::OBJ_BRUSH, nullptr, brush.data(), 0), 0);
  EXPECT_EQ(REALIZEOBJECT(nullptr, win16::OBJ_BRUSH, nullptr, nullptr, 0), 0);
  EXPECT_EQ(ENUMOBJ(d, win16::OBJ_BRUSH, nullptr, 0), 0);
  EXPECT_EQ(ENUMOBJ(nullptr, win16::OBJ_PEN, nullptr, 0), 0);
  EXPECT_EQ(DEVICEBITMAPBITS(nullptr, 0, 0, 1, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(DEVICEBITMAPBITS(d, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(SELECTBITMAP(nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(BITMAPBITS(nullptr, 0, 0, nullptr), 0u);
  EXPECT_EQ(DISABLE(brush.data()), 0);  // not a device block: untouched
  // The refused DISABLE must leave the fixture's own device registered, as TearDown still has to
  // release it.
  EXPECT_EQ(DCTableCount(), 1);
}

}  // namespace
}  // namespace lumeric
