// The device with the platform's own DIB engine: Enable creates a surface the
// engine draws into, and objects of the band's pen leave black pixels while
// every other pen's leave none.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "driver/dctable.h"
#include "driver/drawentries.h"
#include "driver/pdevice.h"
#include "platform/dibeng/dibeng.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/task.h"
#include "platform/user/messagebox.h"
#include "platform/win16/ddi.h"
#include "platform/win16/logfont.h"
#include "raster/bandwalk.h"
#include "raster/graybits.h"
#include "settings/laserdevmode.h"
#include "support/temp_home.h"
#include "vector/physobj.h"
#include "vector/realize.h"

namespace lumeric {
namespace {

using win16::RGB;

class Device : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDCTable();
    win16::SetCurrentTask(0x61);
    device = std::string("Lumeric ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    device.resize(std::min<size_t>(device.size(), 31));
    SetDefaultDevMode(input, device.c_str());
    win16::SetMessageBoxSink([this](const std::string& text, const std::string&, win16::UINT) {
      messages.push_back(text);
      return win16::IDOK;
    });
  }
  void TearDown() override {
    for (auto& b : blocks) DISABLE(b.data());
    win16::SetMessageBoxSink({});
    ResetDCTable();
  }

  PDEVICE* Build(uint16_t style = 0) {
    win16::GDIINFO gi{};
    if (ENABLE(&gi, static_cast<uint16_t>(style | 1), device.c_str(), nullptr, &input) != sizeof gi) return nullptr;
    blocks.emplace_back(gi.dpDEVICEsize / 8 + 1);
    if (ENABLE(blocks.back().data(), style, device.c_str(), nullptr, &input) != gi.dpDEVICEsize) return nullptr;
    return reinterpret_cast<PDEVICE*>(blocks.back().data());
  }
  // The device as NEXTBAND leaves it for band k of pen: cleared to white.
  void RasterBand(PDEVICE* d, int8_t pen, int16_t band) {
    d->nBand = static_cast<uint16_t>(2 + band);
    d->iBandPen = pen;
    d->yBandTop = static_cast<int16_t>(band * d->cyBandStep);
    d->rcBand = {0, d->yBandTop, d->cxPage, static_cast<int16_t>(std::min<int>(d->yBandTop + d->cyBandSurface, d->cyPage))};
    d->fRasterBand = 1;
    ClearBandSurface(d, d->yBandTop);
  }
  std::vector<uint8_t>& Brush(PDEVICE* d, win16::COLORREF colour) {
    win16::LOGBRUSH lb{win16::BS_SOLID, colour, 0, 0};
    const int32_t size = REALIZEOBJECT(d, win16::OBJ_BRUSH, &lb, nullptr, 0);
    objects.emplace_back(static_cast<size_t>(size > 0 ? size : 1));
    EXPECT_NE(REALIZEOBJECT(d, win16::OBJ_BRUSH, &lb, objects.back().data(), 0), 0);
    return objects.back();
  }
  static const uint8_t* Row(PDEVICE* d, int r) {
    return static_cast<const uint8_t*>(d->bmBand.bmBits) + r * d->bmBand.bmWidthBytes;
  }
  // Bytes of a 1-bit surface row that hold a black pixel.
  static int InkedBytes(PDEVICE* d, int r) {
    int n = 0;
    for (int i = 0; i < d->bmBand.bmWidthBytes; ++i) n += Row(d, r)[i] != 0xFF;
    return n;
  }

  test::TempHome home;
  std::string device;
  LASERDEVMODE input;
  std::vector<std::string> messages;
  std::vector<std::vector<uint64_t>> blocks;
  std::deque<std::vector<uint8_t>> objects;  // references stay valid as it grows
  win16::DRAWMODE dm{win16::R2_COPYPEN, win16::TRANSPARENT, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0x00FFFFFF, 0};
};

TEST_F(Device, EngineSurfaceFitsTheMemoryAtEveryDepth) {
  struct Case {
    uint8_t bits;
    int16_t orientation;
    uint16_t style;
    uint8_t pitch;  // 1: 1000 dpi, where an 8-bit landscape row takes 32768 bytes
  };
  const Case cases[] = {{1, 2, 0, 4}, {4, 2, 0, 4}, {8, 2, 0, 4}, {1, 1, 0, 4}, {8, 1, 0, 4},
                        {1, 2, 0x8000, 4}, {1, 2, 0, 1}, {4, 2, 0, 1}, {8, 2, 0, 1}, {8, 1, 0, 1}};
  for (const Case& c : cases) {
    input.PixelBits = c.bits;
    input.dmOrientation = c.orientation;
    input.Resolution = input.ScanResolution = c.pitch;
    PDEVICE* d = Build(c.style);
    ASSERT_NE(d, nullptr) << int(c.bits) << " " << c.orientation << " " << c.style << " " << int(c.pitch);
    const auto* de = static_cast<const win16::DIBENGINE*>(d->lpDibEngine);
    EXPECT_EQ(de->deType, win16::kDibEngineType);
    EXPECT_EQ(de->deWidthBytes, d->bmBand.bmWidthBytes);
    // Packed fields are read by value.
    const int32_t delta = de->deDeltaScan, width = d->biBand.biWidth;
    EXPECT_EQ(delta, int32_t{d->bmBand.bmWidthBytes});
    EXPECT_EQ(width, int32_t{d->bmBand.bmWidthBytes} * d->cPixelsPerByte + 1);
    EXPECT_EQ(de->deHeight, d->cyBandSurface);
    EXPECT_EQ(de->deBitsPixel, c.bits);
    EXPECT_EQ(d->dwPhysBlack, 0u);
    EXPECT_EQ(d->dwPhysWhite, (1u << c.bits) - 1);
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(Device, InquiryPassesOnlyTheEngineAbilitiesThatFit) {
  // The engine offers blits, 64 KB bitmaps, GDI 2.0 output, DI bitmaps, big
  // fonts and device bitmaps (0x8499); GDI 2.0 output is not passed on, and
  // banding is the driver's: 0x8489 | 0x0002.
  win16::GDIINFO gi{};
  ASSERT_EQ(ENABLE(&gi, 1, device.c_str(), nullptr, &input), sizeof gi);
  EXPECT_EQ(gi.dpRaster, 0x848B);
  EXPECT_EQ(gi.dpDEVICEsize, kPDeviceFixedSize + 48 + 2 + 540);
  EXPECT_EQ(gi.dpHorzRes, 4250);
  EXPECT_EQ(gi.dpVertRes, 2750);
  EXPECT_EQ(gi.dpLogPixelsX, 250);
}

TEST_F(Device, BlocksOfTheBandPenAloneAreBlack) {
  PDEVICE* d = Build();
  ASSERT_NE(d, nullptr);
  auto& black = Brush(d, RGB(0, 0, 0));
  auto& red = Brush(d, RGB(255, 0, 0));
  RasterBand(d, kPenBlack, 1);
  const int16_t top = d->yBandTop;
  // Pixels 8 .. 23 of page rows top + 10 .. top + 19.
  EXPECT_EQ(BITBLT(d, 8, static_cast<int16_t>(top + 10), nullptr, 0, 0, 16, 10, win16::PATCOPY, black.data(), &dm), 1);
  for (int r = 0; r < 30; ++r) {
    const bool inked = r >= 10 && r < 20;
    EXPECT_EQ(Row(d, r)[0], 0xFF) << r;
    EXPECT_EQ(Row(d, r)[1], inked ? 0x00 : 0xFF) << r;
    EXPECT_EQ(Row(d, r)[2], inked ? 0x00 : 0xFF) << r;
    EXPECT_EQ(Row(d, r)[3], 0xFF) << r;
  }
  // The red block over it belongs to another pen: painted white.
  BITBLT(d, 8, static_cast<int16_t>(top + 10), nullptr, 0, 0, 8, 10, win16::PATCOPY, red.data(), &dm);
  EXPECT_EQ(Row(d, 12)[1], 0xFF);
  EXPECT_EQ(Row(d, 12)[2], 0x00);
  // In the red pen's band the red block is black.
  RasterBand(d, kPenRed, 1);
  BITBLT(d, 8, static_cast<int16_t>(top + 10), nullptr, 0, 0, 8, 10, win16::PATCOPY, red.data(), &dm);
  EXPECT_EQ(Row(d, 12)[1], 0x00);
  EXPECT_EQ(InkedBytes(d, 12), 1);
}

TEST_F(Device, HalftoneBrushLandsOnTheSurface) {
  PDEVICE* d = Build();
  ASSERT_NE(d, nullptr);
  auto& pink = Brush(d, RGB(255, 128, 128));
  RasterBand(d, kPenRed, 0);
  BITBLT(d, 0, 0, nullptr, 0, 0, 16, 8, win16::PATCOPY, pink.data(), &dm);
  const uint8_t rows[8] = {0x3C, 0x3C, 0xC3, 0xC3, 0xC3, 0xC3, 0x3C, 0x3C};
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(Row(d, r)[0], rows[r]) << r;
    EXPECT_EQ(Row(d, r)[1], rows[r]) << r;
    EXPECT_EQ(Row(d, r)[2], 0xFF) << r;
  }
}

TEST_F(Device, PixelsAndText) {
  PDEVICE* d = Build();
  ASSERT_NE(d, nullptr);
  win16::LOGFONT lf{};
  lf.lfHeight = 40;
  lf.lfWeight = win16::FW_BOLD;
  std::strcpy(lf.lfFaceName, "No Such Face At All");  // falls back, never fails
  const int32_t size = REALIZEOBJECT(d, win16::OBJ_FONT, &lf, nullptr, 0);
  ASSERT_GT(size, 0);
  std::vector<uint8_t> font(static_cast<size_t>(size));
  ASSERT_NE(REALIZEOBJECT(d, win16::OBJ_FONT, &lf, font.data(), 0), 0);

  // Marking: the text's extent marks its own pen.
  d->nBand = 1;
  d->rcBand = {0, 0, d->cxPage, d->cyPage};
  d->yBandTop = 0;
  d->fRasterBand = 0;
  dm.TextColor = kPenGreen;
  EXPECT_EQ(STRBLT(d, 100, 2100, nullptr, "Lumeric", 7, font.data(), &dm, nullptr), 0);
  EXPECT_EQ(d->abBandPenMap[1], 1 << kPenGreen);
  EXPECT_EQ(d->abBandPenMap[0], 0);

  RasterBand(d, kPenGreen, 1);
  const int16_t y = static_cast<int16_t>(d->yBandTop + 52);
  EXPECT_NE(STRBLT(d, 100, y, nullptr, "Lumeric", 7, font.data(), &dm, nullptr), 0);
  int inked = 0;
  for (int r = 52; r < 52 + 40; ++r) inked += InkedBytes(d, r);
  EXPECT_GT(inked, 0);
  for (int r = 0; r < 52; ++r) EXPECT_EQ(InkedBytes(d, r), 0) << r;
  // Another pen's band shows nothing of it.
  RasterBand(d, kPenBlack, 1);
  STRBLT(d, 100, y, nullptr, "Lumeric", 7, font.data(), &dm, nullptr);
  PIXEL(d, 3, y, kPenRed, &dm);
  inked = 0;
  for (int r = 0; r < d->cyBandSurface; ++r) inked += InkedBytes(d, r);
  EXPECT_EQ(inked, 0);
  PIXEL(d, 3, y, kPenBlack, &dm);
  EXPECT_EQ(Row(d, 52)[0], 0xEF);  // pixel 3 of the byte, from the left
}

int gOffers = 0;
int16_t Count(void*, uint32_t) {
  ++gOffers;
  return 1;
}

TEST_F(Device, GrayBrushesAreTheEnginesToOffer) {
  input.PixelBits = 8;
  PDEVICE* d = Build();
  ASSERT_NE(d, nullptr);
  gOffers = 0;
  EXPECT_EQ(ENUMOBJ(d, win16::OBJ_BRUSH, Count, 0), 1);
  EXPECT_GT(gOffers, 0);
  gOffers = 0;
  EXPECT_EQ(ENUMOBJ(d, win16::OBJ_PEN, Count, 0), 1);
  EXPECT_EQ(gOffers, 9);  // pens are ours at every depth
}

TEST_F(Device, TrueColourIntoAnEngineBitmap) {
  // A physical bitmap the engine realizes into a global block, as GDI holds
  // them: its bits follow the header, so the driver converts by itself.
  PDEVICE* d = Build();
  ASSERT_NE(d, nullptr);
  win16::BITMAP bm{};
  bm.bmWidth = 5;
  bm.bmHeight = 4;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = 8;
  const int32_t size = REALIZEOBJECT(d, win16::OBJ_PBITMAP, &bm, nullptr, 0);
  ASSERT_GT(size, 0);
  const win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_MOVEABLE, static_cast<uint32_t>(size));
  auto* de = static_cast<win16::DIBENGINE*>(win16::GlobalLock(h));
  ASSERT_NE(REALIZEOBJECT(d, win16::OBJ_PBITMAP, &bm, de, 0), 0);

  win16::BITMAPINFO info{};
  info.bmiHeader = {40, 5, 4, 1, 24, 0, 0, 0, 0, 0, 0};  // a picture as tall as the bitmap
  uint8_t bits[2][16] = {};
  const uint8_t bgr[5][3] = {{255, 255, 255}, {0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
  for (int x = 0; x < 5; ++x) std::memcpy(&bits[1][3 * x], bgr[x], 3);
  EXPECT_EQ(DEVICEBITMAPBITS(de, 0, 1, 2, bits, &info, nullptr, nullptr), 2);
  const uint8_t* base = reinterpret_cast<uint8_t*>(de) + 48;
  const uint8_t grays[5] = {255, 0, 79, 143, 31};
  // DIB scans 1 and 2 (rows 1 and 2 of the bottom-up memory).
  for (int x = 0; x < 5; ++x) EXPECT_EQ(base[1 * de->deWidthBytes + x], 0) << x;
  for (int x = 0; x < 5; ++x) EXPECT_EQ(base[2 * de->deWidthBytes + x], grays[x]) << x;

  // The engine's own transfer puts scans in the same rows.
  win16::BITMAPINFO eight{};
  eight.bmiHeader = {40, 5, 4, 1, 8, 0, 0, 0, 0, 0, 0};
  struct {
    win16::BITMAPINFOHEADER h;
    win16::RGBQUAD c[256];
  } grey{};
  grey.h = eight.bmiHeader;
  for (int i = 0; i < 256; ++i) grey.c[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
  uint8_t one[8] = {7, 7, 7, 7, 7};
  EXPECT_EQ(DEVICEBITMAPBITS(de, 0, 3, 1, one, reinterpret_cast<win16::BITMAPINFO*>(&grey), nullptr, nullptr), 1u);
  EXPECT_EQ(base[3 * de->deWidthBytes], 7);
  EXPECT_EQ(base[2 * de->deWidthBytes], 255);

  REALIZEOBJECT(d, -win16::OBJ_PBITMAP, &bm, de, 0);
  win16::GlobalUnlock(h);
  win16::GlobalFree(h);
}

}  // namespace
}  // namespace lumeric
