// Arguments GDI can give that draw nothing: every entry answers clearly.
#include "dibeng_fixture.h"

namespace dibtest {
namespace {

// Calls the engine's entries with null or foreign surfaces, empty or short point records and
// coordinates outside the bitmap, and checks each return value. Where a surface is real, its
// pixels are read back too, so a refused or clipped call that still drew would show. Calls within
// a test share one surface, so the order matters: later pixel checks rely on what earlier calls
// left there.
TEST(DibBadInput, NullAndForeignObjects) {
  BYTE foreign[64] = {0x34, 0x12};  // first word neither 0x5250 nor 0
  DRAWMODE dm = Mode();
  POINT pts[2] = {{0, 0}, {0, 4}};
  for (void* dst : {static_cast<void*>(nullptr), static_cast<void*>(foreign)}) {
    EXPECT_EQ(dibeng::Output(dst, OS_SCANLINES, 2, pts, nullptr, nullptr, &dm, nullptr), 0);
    EXPECT_EQ(dibeng::Pixel(dst, 0, 0, 0, &dm), kPixelError);
    EXPECT_EQ(dibeng::ScanLR(dst, 0, 0, 0, 0), static_cast<int16_t>(kScanOutside));
    EXPECT_EQ(dibeng::BitmapBits(dst, DBB_GET, 4, foreign), 0u);
    EXPECT_EQ(dibeng::BitBlt(dst, 0, 0, nullptr, 0, 0, 1, 1, BLACKNESS, nullptr, &dm), 0);
  }
  // ColorInfo of no surface answers in black and white.
  DWORD phys = 9;
  // phys starts at 9, so the 1 checked next must have been written by this call.
  EXPECT_EQ(dibeng::ColorInfo(nullptr, RGB(250, 250, 250), &phys), 0x00FFFFFFu);
  EXPECT_EQ(phys, 1u);
}

TEST(DibBadInput, OutputCountsStylesAndFarCoordinates) {
  TestSurface s(16, 4, 8, 0x40);
  Brush br = SolidBrush(&s.de, RGB(0, 0, 0));
  DRAWMODE dm = Mode();
  EXPECT_EQ(dibeng::Output(&s.de, OS_SCANLINES, 0, nullptr, nullptr, br.b, &dm, nullptr), 1);
  POINT row[1] = {{0, 1}};
  EXPECT_EQ(dibeng::Output(&s.de, OS_SCANLINES, 1, row, nullptr, br.b, &dm, nullptr), 1);  // no spans
  EXPECT_EQ(dibeng::Output(&s.de, OS_SCANLINES, 2, nullptr, nullptr, br.b, &dm, nullptr), 0);
  EXPECT_EQ(dibeng::Output(&s.de, OS_SCANLINES, 2, row, nullptr, nullptr, &dm, nullptr), 0);  // nothing to fill with
  // Rows -1 and 4 lie just outside the four rows, the other two at the ends of int16_t. A clipped
  // row still counts as success.
  for (int16_t y : {-1, 4, -32768, 32767}) {
    std::vector<POINT> rec = Scan(y, {{-32768, 32767}});
    EXPECT_EQ(dibeng::Output(&s.de, OS_SCANLINES, 2, rec.data(), nullptr, br.b, &dm, nullptr), 1);
  }
  POINT two[2] = {{0, 0}, {5, 5}};
  // The first span alone covers all 16 pixels of row 2. The inverted span and the one past the
  // width must not make the call fail.
  std::vector<POINT> wide = Scan(2, {{-32768, 32767}, {5, 2}, {20, 30}});
  EXPECT_EQ(dibeng::Output(&s.de, OS_SCANLINES, 4, wide.data(), nullptr, br.b, &dm, nullptr), 1);
  EXPECT_EQ(dibeng::Output(&s.de, OS_ARC, 2, two, nullptr, br.b, &dm, nullptr), -1);
  EXPECT_EQ(dibeng::Output(&s.de, OS_RECTANGLE, 2, two, nullptr, br.b, &dm, nullptr), -1);
  // Checks all the calls above at once: only row 2 took the brush's 0, the rest keeps the fill
  // 0x40.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(s.Get(x, y), y == 2 ? 0 : 0x40) << x << "," << y;
  // Without a draw mode: copy in the brush's colour.
  std::vector<POINT> rec = Scan(3, {{0, 2}});
  EXPECT_EQ(dibeng::Output(&s.de, OS_SCANLINES, 2, rec.data(), nullptr, br.b, nullptr, nullptr), 1);
  EXPECT_EQ(s.Get(1, 3), 0);
}

TEST(DibBadInput, PixelAndScanLR) {
  TestSurface s(10, 2, 4);
  for (int x : {3, 7}) s.Set(x, 0, 9);
  struct Case {
    int16_t x, style;
    DWORD colour;
    int16_t want;
  };
  const Case cases[] = {
      {0, 0, 9, 3},                                 // right to the first 9
      {3, 0, 9, 3},                                 // the start pixel counts
      {4, 0, 9, 7},
      {8, 0, 9, kScanNotFound},
      {9, kScanLeft, 9, 7},
      {2, kScanLeft, 9, kScanNotFound},
      {3, kScanNotColour, 9, 4},                    // first pixel that is not 9
      {7, kScanNotColour | kScanLeft, 9, 6},
      {-1, 0, 9, static_cast<int16_t>(kScanOutside)},
      {10, 0, 9, static_cast<int16_t>(kScanOutside)},
  };
  // Pixels 3 and 7 hold 9, the others 0, so a search from 4 passes 5 and 6 and stops at 7.
  for (const Case& c : cases) EXPECT_EQ(dibeng::ScanLR(&s.de, c.x, 0, c.colour, c.style), c.want) << c.x << " " << c.style;
  EXPECT_EQ(dibeng::ScanLR(&s.de, 0, 2, 9, 0), static_cast<int16_t>(kScanOutside));
  DRAWMODE dm = Mode();
  for (POINT p : {POINT{-1, 0}, POINT{10, 0}, POINT{0, -1}, POINT{0, 2}, POINT{-32768, 32767}})
    EXPECT_EQ(dibeng::Pixel(&s.de, p.x, p.y, 1, &dm), kPixelError);
  // A null draw mode makes Pixel read instead of write.
  EXPECT_EQ(dibeng::Pixel(&s.de, 3, 0, 0, nullptr), 9u);
  // At 4 bits only the low digit 5 is stored. The return value is 1 for a write, not the old
  // pixel.
  EXPECT_EQ(dibeng::Pixel(&s.de, 3, 0, 0xFFFFFFF5u, &dm), 1u);  // high bits of a physical colour ignored
  EXPECT_EQ(dibeng::Pixel(&s.de, 3, 0, 0, nullptr), 5u);
}

}  // namespace
}  // namespace dibtest
