// The record of where the band surface may hold ink: chunks that cover any
// row width in 64, and ranges cut to the surface.
#include <gtest/gtest.h>

#include <vector>

#include "raster/bandink.h"
#include "support/device_fixture.h"

namespace lumeric {
namespace {

TEST(BandInk, ChunksCoverTheRowInSixtyFour) {
  struct Case {
    int rowBytes, chunkShift;
  } cases[] = {{32, 3}, {512, 3}, {513, 4}, {4096, 6}, {4097, 7}, {32768, 9}};
  for (const Case& c : cases) {
    test::DeviceFixture f;
    std::vector<uint8_t> bits(static_cast<size_t>(c.rowBytes) * 4, 0xFF);
    f->bmBand.bmBits = bits.data();
    f->bmBand.bmHeight = 4;
    f->bmBand.bmWidthBytes = static_cast<uint16_t>(c.rowBytes);
    ResetBandInk(f.dev());
    BandInk* ink = FindBandInk(f.dev());
    ASSERT_NE(ink, nullptr) << c.rowBytes;
    EXPECT_EQ(ink->chunkShift, c.chunkShift) << c.rowBytes;
    for (int r = 0; r < 4; ++r) EXPECT_EQ(ink->mask[r], 0u);
    // The row's last byte is in chunk 63 at most; rows and bytes beyond the
    // surface are cut off.
    AddBandInk(f.dev(), 1, 99, c.rowBytes - 1, c.rowBytes + 1000);
    AddBandInk(f.dev(), -5, 1, -100, 1);
    const uint64_t last = uint64_t{1} << ((c.rowBytes - 1) >> c.chunkShift);
    EXPECT_EQ(ink->mask[0], 1u) << c.rowBytes;
    EXPECT_EQ(ink->mask[1], last) << c.rowBytes;
    EXPECT_EQ(ink->mask[3], last) << c.rowBytes;
    // Another surface under the same block: the record no longer describes it.
    std::vector<uint8_t> other(bits.size(), 0xFF);
    f->bmBand.bmBits = other.data();
    EXPECT_EQ(FindBandInk(f.dev()), nullptr) << c.rowBytes;
    DropBandInk(f.dev());
  }
}

TEST(BandInk, PixelsBecomeTheirBytesAtEveryDepth) {
  for (uint8_t bits : {1, 4, 8}) {
    test::DeviceFixture f(test::DeviceOptions{.bitsPixel = bits});
    std::vector<uint8_t> surface(8192 * 2, 0xFF);
    f->bmBand.bmBits = surface.data();
    f->bmBand.bmHeight = 2;
    f->bmBand.bmWidthBytes = 8192;  // chunks of 128 bytes
    ResetBandInk(f.dev());
    BandInk* ink = FindBandInk(f.dev());
    ASSERT_NE(ink, nullptr);
    // The first pixel of chunk 1, and the pixel before it, the last of chunk 0.
    const int32_t first = 128 * 8 / bits;
    AddBandInkPixels(f.dev(), 0, 1, first - 1, first);
    AddBandInkPixels(f.dev(), 1, 2, first, first + 1);
    EXPECT_EQ(ink->mask[0], 1u) << int{bits};
    EXPECT_EQ(ink->mask[1], 2u) << int{bits};
    DropBandInk(f.dev());
  }
}

}  // namespace
}  // namespace lumeric
