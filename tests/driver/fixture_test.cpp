// The device fixture against values worked out by hand from the default
// settings, so that tests built on it start from a true device block.
#include <gtest/gtest.h>

#include "driver/pdevice.h"
#include "platform/kernel/globalmem.h"
#include "support/device_fixture.h"

namespace lumeric {
namespace {

using test::DeviceFixture;
using test::DeviceOptions;

// Pins the numbers in the fixture's device block: page size, band surface, margins, line buffer
// and the layout of the allocation. The first test takes the default landscape block in detail,
// the second varies orientation, pixel depth and taper, and the last counts global memory blocks
// to show that the band surface goes away with the fixture.
TEST(DeviceFixture, DefaultLandscapeBlock) {
  DeviceFixture f;
  EXPECT_EQ(f->wMarker, 0xFFFF);
  EXPECT_TRUE(IsDeviceBlock(f.dev()));
  EXPECT_EQ(f->cxPage, 4250);
  EXPECT_EQ(f->cyPage, 2750);
  EXPECT_EQ(f->xRasterLimit, 16968);
  // Four times the page height of 2750; in portrait the origin is 0.
  EXPECT_EQ(f->wMinorOrigin, 11000);
  EXPECT_EQ(f->cyBandSurface, 2048);
  EXPECT_EQ(f->cyBandStep, 2048);
  EXPECT_EQ(f->bmBand.bmWidthBytes, 1024);
  // Rows in 64 KB: 65536 / 1024 = 64.
  EXPECT_EQ(f->bmBand.bmScanSegment, 64);
  EXPECT_EQ(uint32_t{f->bmBand.bmWidthPlanes}, 2048u * 1024u);
  // 4250 pixels at 8 to the byte take 532 bytes, and 2 + 532 * 65 / 64 is 542 in whole numbers.
  EXPECT_EQ(f.lineBufferSize(), 542u);
  EXPECT_EQ(f.surfaceBytes(), 2048u * 1024u);
  EXPECT_EQ(int32_t{f->biBand.biWidth}, 8193);
  // A negative height marks a bitmap whose first row is the top one.
  EXPECT_EQ(int32_t{f->biBand.biHeight}, -2048);
  // This is 250 pixels per inch: 250 / 0.0254 is 9842.5, with the fraction dropped.
  EXPECT_EQ(int32_t{f->biBand.biXPelsPerMeter}, 9842);
  EXPECT_EQ(f->xRasterStart, 16);
  EXPECT_EQ(f->rgRasterMargin[0], 3);
  EXPECT_EQ(f->rgRasterMargin[9], 16);
  EXPECT_EQ(f->rgPenRate[0], 1000);
  EXPECT_EQ(f->iCurPen, -2);
  EXPECT_EQ(f->bPenState, 1);
  EXPECT_EQ(f->bMotionMode, 0);
  EXPECT_EQ(f->iBandPen, -1);
  EXPECT_EQ(f->fNewFrame, 1);
  EXPECT_EQ(f->hLogFile, -1);
  EXPECT_STREQ(f->szPort, "None");
  EXPECT_EQ(DibTarget(f.dev()), f->lpDibEngine);
  EXPECT_EQ(static_cast<uint8_t*>(f->lpDibEngine), reinterpret_cast<uint8_t*>(f.dev()) + kPDeviceFixedSize);
  // The line buffer is the last part of the block and ends exactly where the block does.
  EXPECT_EQ(f->lpLineBuf + f.lineBufferSize(), reinterpret_cast<uint8_t*>(f.dev()) + f.size());
}

TEST(DeviceFixture, Variations) {
  const struct {
    const char* what;
    bool landscape;
    uint8_t bits;
    bool taper;
    int16_t cx, cy, minorOrigin, rows, overlap, margin0, rasterStart;
    // Row bytes, rounded up, times 65/64 plus 2. Portrait has 344 bytes for 2750 pixels, which
    // gives 351. Taper at 1 bit uses 65/16 and so needs about four times the room; at 8 bits taper
    // changes nothing.
    size_t lineBuf;
  } cases[] = {
      {"portrait", false, 1, false, 2750, 4250, 0, 4096 - 4096 % 8, 0, 3, 16, 2 + 344 * 65 / 64},
      {"4 bits", true, 4, false, 4250, 2750, 11000, 512, 0, 12, 8, 2 + 2125 * 65 / 64},
      {"8 bits", true, 8, false, 4250, 2750, 11000, 256, 0, 24, 8, 2 + 4250 * 65 / 64},
      {"taper", true, 1, true, 4250, 2750, 11000, 2048, 8, 12, 8, 2 + 532 * 65 / 16},
      {"taper needs 1 bit", true, 8, true, 4250, 2750, 11000, 256, 0, 24, 8, 2 + 4250 * 65 / 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceOptions o;
    o.landscape = c.landscape;
    o.bitsPixel = c.bits;
    o.taper = c.taper;
    DeviceFixture f(o);
    EXPECT_EQ(f->cxPage, c.cx);
    EXPECT_EQ(f->cyPage, c.cy);
    EXPECT_EQ(f->wMinorOrigin, c.minorOrigin);
    EXPECT_EQ(f->cyBandSurface, c.rows);
    EXPECT_EQ(f->cyBandOverlap, c.overlap);
    // The overlap counts at both edges of the band, so taper steps 2048 - 16 = 2032 rows.
    EXPECT_EQ(f->cyBandStep, c.rows - 2 * c.overlap);
    EXPECT_EQ(f->rgRasterMargin[0], c.margin0);
    EXPECT_EQ(f->xRasterStart, c.rasterStart);
    EXPECT_EQ(f.lineBufferSize(), c.lineBuf);
    EXPECT_EQ(f->cPixelsPerByte * f->cBitsPixel, 8);
  }
}

}  // namespace
}  // namespace lumeric

namespace lumeric {
namespace {

TEST(DeviceFixture, SurfaceIsLockedWhileTheBlockLives) {
  // Counted before the fixture exists, so blocks already alive do not matter. The inner scope ends
  // the fixture before the second count.
  const int before = win16::testing::LiveGlobalBlocks();
  {
    test::DeviceOptions o;
    o.allocateSurface = true;
    o.landscape = false;
    test::DeviceFixture f(o);
    ASSERT_NE(f->hBandMem, 0);
    ASSERT_NE(static_cast<void*>(f->bmBand.bmBits), nullptr);
    // Portrait default: 512-byte rows, 4096 rows in 2 MB.
    EXPECT_EQ(win16::GlobalSize(f->hBandMem), 2u * 1024 * 1024);
    EXPECT_EQ(f.surfaceBytes(), 2u * 1024 * 1024);
  }
  EXPECT_EQ(win16::testing::LiveGlobalBlocks(), before);
}

}  // namespace
}  // namespace lumeric
