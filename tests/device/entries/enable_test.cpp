// Enable and Disable through ExtDeviceMode and a Lumeric home of their own,
// with the recording DIB engine standing in, so that its failures can be
// made to order.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/dctable.h"
#include "driver/devicestate.h"
#include "driver/drawentries.h"
#include "driver/pdevice.h"
#include "fake_dibeng.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/task.h"
#include "platform/user/messagebox.h"
#include "settings/laserdevmode.h"
#include "support/temp_home.h"

namespace lumeric {
namespace {

using fake::engine;

// One message box as the driver raised it. The sink installed in SetUp appends here, so the order
// of the boxes is kept and a refusal can be checked for its exact text, caption and type.
struct Message {
  std::string text, caption;
  win16::UINT type;
};

// A test changes fields of input, calls Build, checks result and the block, and passes the block
// to DISABLE. The two ENABLE answers are kept apart, in inquiryResult and result, so that a
// refused inquiry can be told from a refused device call.
class Enable : public ::testing::Test {
 protected:
  void SetUp() override {
    engine().Reset();
    ResetDCTable();
    win16::SetCurrentTask(0x21);
    // The count before the first ENABLE is the baseline: a test that has released its devices must
    // come back to this number, whatever was allocated earlier in the process.
    blocks = win16::testing::LiveGlobalBlocks();
    // A device name of its own makes ExtDeviceMode build the record afresh
    // from this test's home.
    device = std::string("Lumeric ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // "Lumeric " takes 8 of the 31 characters, so the first 23 of a test's name must tell it from
    // the others; AllocationFailuresReleaseEverything becomes "Lumeric AllocationFailuresRelea".
    device.resize(std::min<size_t>(device.size(), 31));
    // Answering IDOK at once keeps a refusal from waiting for a user.
    win16::SetMessageBoxSink([this](const std::string& text, const std::string& caption, win16::UINT type) {
      messages.push_back({text, caption, type});
      return win16::IDOK;
    });
    SetDefaultDevMode(input, device.c_str());
  }
  void TearDown() override {
    // The sink holds this fixture's address, so it has to go before the fixture does.
    win16::SetMessageBoxSink({});
    ResetDCTable();
  }

  // The inquiry call: the GDIINFO, and the block size it asks for.
  win16::GDIINFO Inquire(uint16_t style = 1, void* data = nullptr) {
    win16::GDIINFO gi{};
    inquiryResult = ENABLE(&gi, style, device.c_str(), "LPT1:", data ? data : &input);
    return gi;
  }
  // A block of the size GDI would allocate, then the device call.
  PDEVICE* Build(uint16_t style = 0, const char* port = "LPT1:") {
    // Bit 0 makes the call an inquiry. The other bits of style stay, so an information context
    // (0x8000) is measured as one and gets the smaller block it asks for.
    const win16::GDIINFO gi = Inquire(static_cast<uint16_t>(style | 1));
    // The size is rounded up to whole 8-byte words, with one to spare, which also keeps the block
    // aligned. The 0xA5 filling makes a field that ENABLE forgets to set stand out, where zeroed
    // memory would hide it.
    storage.emplace_back((gi.dpDEVICEsize + 7) / 8 + 1, 0xA5A5A5A5A5A5A5A5ull);
    void* block = storage.back().data();
    // The block is returned even when ENABLE refuses, so result has to be checked before the
    // fields are relied on.
    result = ENABLE(block, style, device.c_str(), port, &input);
    return static_cast<PDEVICE*>(block);
  }

  test::TempHome home;
  std::string device;
  LASERDEVMODE input;
  std::vector<Message> messages;
  // Blocks stay here until the fixture ends. When the outer vector grows, the inner ones are moved
  // and keep their buffers, so PDEVICE pointers from earlier Build calls remain valid.
  std::vector<std::vector<uint64_t>> storage;
  uint16_t inquiryResult = 0, result = 0;
  int blocks = 0;
};

constexpr uint16_t kFixed = static_cast<uint16_t>(kPDeviceFixedSize);

TEST_F(Enable, InquiryOfTheDefaults) {
  const win16::GDIINFO gi = Inquire();
  EXPECT_EQ(inquiryResult, sizeof(win16::GDIINFO));
  // At 4 steps a pixel, 4250 x 4 = 17000 and 2750 x 4 = 11000, the step figures behind
  // xRasterLimit and wMinorOrigin in the next test.
  EXPECT_EQ(gi.dpHorzRes, 4250);
  EXPECT_EQ(gi.dpVertRes, 2750);
  EXPECT_EQ(gi.dpRaster, 0xA68B);  // the engine offers everything; what passes, and banding
  // Fixed fields, the engine's 48 bytes, 2, and 532 * 65 / 64 for a row.
  EXPECT_EQ(gi.dpDEVICEsize, kFixed + 48 + 2 + 540);
  // With 0x8000 set the block has no line buffer, so the last 540 bytes drop out. They came from
  // 4250 / 8 = 531.25, rounded up to 532, and 532 * 65 / 64 = 540.
  EXPECT_EQ(Inquire(0x8001).dpDEVICEsize, kFixed + 48 + 2);
  EXPECT_EQ(DCTableCount(), 0);
  EXPECT_EQ(win16::testing::LiveGlobalBlocks(), blocks);
}

TEST_F(Enable, DeviceBlockOfTheDefaults) {
  PDEVICE* d = Build();
  ASSERT_EQ(result, kFixed + 48 + 2 + 540);
  EXPECT_EQ(DCTableCount(), 1);
  EXPECT_EQ(d->wMarker, 0xFFFF);
  EXPECT_EQ(d->cxPage, 4250);
  EXPECT_EQ(d->cyPage, 2750);
  EXPECT_EQ(d->xRasterLimit, 17000 - 32);
  EXPECT_EQ(d->wMinorOrigin, 11000);
  // Both pointers lead into the block itself: the engine's 48 bytes follow the fixed fields, and
  // the line buffer follows those. A block copied elsewhere would still point into the old one.
  EXPECT_EQ(d->lpDibEngine, reinterpret_cast<uint8_t*>(d) + kPDeviceFixedSize);
  EXPECT_EQ(d->lpLineBuf, reinterpret_cast<uint8_t*>(d) + kPDeviceFixedSize + 48);
  EXPECT_EQ(d->rgbLastColor, 0xFFFFFFFFu);
  // A COLORREF has red in its low byte, so this is red 255, green 102, blue 0: the orange pen.
  EXPECT_EQ(d->rgPenColor[7], 0x000066FFu);
  EXPECT_EQ(d->rgPenRate[0], 1000);
  EXPECT_EQ(d->rgPenSpeed[3], 2500);
  EXPECT_EQ(d->rgPenPower[5], 50);
  EXPECT_EQ(d->xRasterStart, 16);  // 2 x 8 pixels a byte
  EXPECT_EQ(d->yRasterStart, 0);
  EXPECT_EQ(d->rgRasterMargin[0], 3);   // 96 steps / (8 x 4)
  EXPECT_EQ(d->rgRasterMargin[9], 16);  // 512 / 32
  EXPECT_EQ(d->rgGrayPower[6], 220);
  EXPECT_EQ(d->wMajorPitch, 4);
  EXPECT_EQ(d->wLinePitch, 4);
  EXPECT_EQ(d->wScanStep, 1);
  EXPECT_EQ(d->nPens, 8);
  // Two different values for no pen yet; neither is an index from 0 to 7.
  EXPECT_EQ(d->iCurPen, -2);
  EXPECT_EQ(d->iBandPen, -1);
  EXPECT_EQ(d->fNewFrame, 1);
  EXPECT_EQ(d->bPenState, 1);
  EXPECT_EQ(d->fLandscape, 1);
  EXPECT_EQ(d->fHalftone, 1);
  EXPECT_EQ(d->fSlewScan, 1);
  EXPECT_EQ(d->cBitsPixel, 1);
  EXPECT_EQ(d->cPixelsPerByte, 8);
  EXPECT_EQ(d->hLogFile, -1);
  EXPECT_STREQ(d->szPort, "LPT1:");

  // 4250 pixels: rows of 1024 bytes, 64 to a segment; 2 MB hold 2048 rows.
  const win16::BITMAP bm = d->bmBand;
  EXPECT_EQ(bm.bmType, 0);
  EXPECT_EQ(bm.bmWidth, 4250);
  EXPECT_EQ(bm.bmHeight, 2048);
  EXPECT_EQ(bm.bmWidthBytes, 1024);
  EXPECT_EQ(bm.bmPlanes, 1);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(uint32_t{bm.bmWidthPlanes}, 2048u * 1024);
  EXPECT_EQ(bm.bmScanSegment, 64);
  // 64 rows of 1024 bytes fill a segment of 65536 exactly, so no bytes are skipped at its end and
  // no row crosses into the next.
  EXPECT_EQ(bm.bmFillBytes, 0);
  EXPECT_NE(bm.bmSegmentIndex, 0);
  EXPECT_EQ(d->cyBandSurface, 2048);
  EXPECT_EQ(d->cyBandStep, 2048);
  EXPECT_EQ(d->cyBandOverlap, 0);
  ASSERT_NE(d->hBandMem, 0);
  EXPECT_EQ(win16::GlobalSize(d->hBandMem), 2048u * 1024);

  const win16::BITMAPINFOHEADER bi = d->biBand;
  EXPECT_EQ(bi.biSize, 40u);
  // One pixel more than a row holds: 1024 bytes x 8 + 1.
  EXPECT_EQ(bi.biWidth, 8193);
  // A negative height makes the DIB top-down, so row 0 of the surface is the top row of the band.
  EXPECT_EQ(bi.biHeight, -2048);
  EXPECT_EQ(bi.biBitCount, 1);
  // 39370 steps to a metre at 4 steps a pixel, rounded down.
  EXPECT_EQ(bi.biXPelsPerMeter, 9842);
  EXPECT_EQ(bi.biYPelsPerMeter, 9842);
  const win16::RGBQUAD black{0, 0, 0, 0}, white{255, 255, 255, 0};
  EXPECT_EQ(0, std::memcmp(&d->rgbBandColors[0], &black, 4));
  EXPECT_EQ(0, std::memcmp(&d->rgbBandColors[1], &white, 4));

  const auto created = engine().Of(win16::kDibCreateSurface);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].dst, d->lpDibEngine);
  EXPECT_EQ(created[0].object, static_cast<void*>(d->bmBand.bmBits));
  EXPECT_EQ(created[0].src, &d->biBand);
  EXPECT_EQ(created[0].extra, 4u);
  auto* de = static_cast<win16::DIBENGINE*>(d->lpDibEngine);
  EXPECT_EQ(de->deDeltaScan, 1024);
  // These are positions in the two-colour table checked above: entry 0 is black, entry 1 is white.
  EXPECT_EQ(d->dwPhysWhite, 1u);
  EXPECT_EQ(d->dwPhysBlack, 0u);

  // The block is the test's own memory, so it can still be read after DISABLE. The handle and the
  // pointers to the surface must be cleared, in the engine's part too, or they would name freed
  // memory.
  EXPECT_EQ(DISABLE(d), 1);
  EXPECT_EQ(d->hBandMem, 0);
  EXPECT_EQ(static_cast<void*>(d->bmBand.bmBits), nullptr);
  EXPECT_EQ(de->deBitsSelector, 0);
  EXPECT_EQ(de->deBitsOffset, 0u);
  EXPECT_EQ(DCTableCount(), 0);
  EXPECT_EQ(win16::testing::LiveGlobalBlocks(), blocks);
  EXPECT_EQ(DISABLE(d), 0);  // no longer in the table
  EXPECT_EQ(DISABLE(nullptr), 0);
  EXPECT_TRUE(messages.empty());
}

// The side state lives from Enable to Disable; a block enabled again starts
// with a fresh one, and its old one goes.
TEST_F(Enable, SideStateFromEnableToDisable) {
  const size_t before = DeviceStates().size();
  PDEVICE* d = Build();
  ASSERT_NE(result, 0);
  ASSERT_NE(d->lpState, nullptr);
  EXPECT_EQ(d->lpState->owner, d);
  EXPECT_EQ(DeviceStates().size(), before + 1);
  ASSERT_NE(ENABLE(d, 0, device.c_str(), "LPT1:", &input), 0);
  ASSERT_NE(d->lpState, nullptr);
  EXPECT_EQ(d->lpState->owner, d);
  EXPECT_EQ(DeviceStates().size(), before + 1);
  DISABLE(d);
  EXPECT_EQ(d->lpState, nullptr);
  EXPECT_EQ(DeviceStates().size(), before);
}

TEST_F(Enable, TabloidPortrait) {
  input.dmOrientation = 1;
  PDEVICE* d = Build();
  ASSERT_NE(result, 0);
  EXPECT_EQ(d->cxPage, 2750);
  EXPECT_EQ(d->cyPage, 4250);
  // 2750 pixels need 344 bytes, which are widened to 512. The same 2 MB then hold 4096 rows, still
  // short of the 4250 on the page.
  EXPECT_EQ(d->bmBand.bmWidthBytes, 512);
  EXPECT_EQ(d->cyBandSurface, 4096);
  EXPECT_EQ(win16::GlobalSize(d->hBandMem), 2u * 1024 * 1024);
  EXPECT_EQ(d->xRasterLimit, 11000 - 32);
  // This comes to 0, where landscape starts from 11000.
  EXPECT_EQ(d->wMinorOrigin, 11000 - 4 * 2750);
  EXPECT_EQ(d->fLandscape, 0);
  EXPECT_STREQ(d->szPort, "LPT1:");
  DISABLE(d);
}

TEST_F(Enable, RotaryPortrait) {
  // Circumference 8000: the page is 2000 tenths of a mm across, Kx = 8000,
  // and the line pitch rises to 11684 * 4 / 8000 = 5.
  input.dmOrientation = 1;
  input.Rotary = 1;
  input.RotorCircumference = 8000;
  PDEVICE* d = Build();
  ASSERT_NE(result, 0);
  EXPECT_EQ(d->cxPage, 2875);
  // 17000 steps at the wider line pitch of 5. Across the page the pitch stays 4, and 11500 / 4 =
  // 2875.
  EXPECT_EQ(d->cyPage, 3400);
  EXPECT_EQ(d->wLinePitch, 5);
  EXPECT_EQ(d->wScanPitch, 4);
  EXPECT_EQ(d->wMajorPitch, 5);
  EXPECT_EQ(d->wMinorPitch, 4);
  EXPECT_EQ(d->xRasterLimit, 11500 - 32);  // the rotor's travel across the page
  EXPECT_EQ(d->wMinorOrigin, 11500 - 4 * 2875);
  // The unary plus hands EXPECT_EQ a value instead of a reference into the structure.
  EXPECT_EQ(+d->biBand.biXPelsPerMeter, 39370 / 5);
  EXPECT_EQ(+d->biBand.biYPelsPerMeter, 39370 / 4);
  DISABLE(d);
}

TEST_F(Enable, TaperWithInvertedFills) {
  input.Taper = 1;
  input.InvertColor = 1;
  PDEVICE* d = Build();
  ASSERT_NE(result, 0);
  // Four times the untapered allowance: 532 * 65 / 16 = 2161 bytes against 540.
  EXPECT_EQ(result, kFixed + 48 + 2 + 532 * 65 / 16);
  EXPECT_EQ(d->fTaper, 1);
  EXPECT_EQ(d->cyBandOverlap, 8);
  // Eight rows of overlap are given up at both edges of the band, so the walk advances 2032 rows
  // for a surface of 2048.
  EXPECT_EQ(d->cyBandStep, 2048 - 16);
  EXPECT_EQ(d->cTaperPasses, 1);
  // Two pixels a unit: run-in 4 pixels = 16 steps, enough for inverted fills;
  // rounded up to 8.
  EXPECT_EQ(d->xRasterStart, 8);
  EXPECT_EQ(d->yRasterStart, 14 / 4 + 1);
  // The divisor is 2 pixels x 4 steps here, where the untapered run divides by 8 x 4. The margins
  // therefore come out four times as large: 12 for 3, and 64 for 16.
  EXPECT_EQ(d->rgRasterMargin[0], 96 / 8);
  EXPECT_EQ(d->rgRasterMargin[9], 512 / 8);
  EXPECT_EQ(d->fInvertColor, 1);
  DISABLE(d);
}

TEST_F(Enable, TaperBandStepStaysPositive) {
  // The smallest rotary fixture at Draft pitch: the page is 48 tenths of a
  // mm across the rotor, the line pitch 11684 * 12 / 192 = 730 steps, so
  // cyPage = ((11684 * 48 / 254) * 1000 / 730) / 192 = 15 rows. Both taper
  // overlaps take 16 rows: the surface gets 17, one row of step.
  input.Rotary = 1;
  input.RotorCircumference = 192;
  input.Resolution = 12;
  input.Taper = 1;
  PDEVICE* d = Build();
  ASSERT_NE(result, 0);
  EXPECT_EQ(d->wLinePitch, 730);
  EXPECT_EQ(d->cyPage, 15);
  EXPECT_EQ(d->cyBandOverlap, 8);
  // The page's 15 rows, or even 16, would leave a step of -1 or 0, and a walk down the page would
  // not advance.
  EXPECT_EQ(d->cyBandSurface, 17);
  EXPECT_EQ(d->cyBandStep, 1);
  EXPECT_EQ(d->bmBand.bmHeight, 17);
  DISABLE(d);
}

TEST_F(Enable, DebugLogOfADeviceContext) {
  input.DebugOptions = 1;
  input.DebugDriver = 1;
  PDEVICE* d = Build();
  ASSERT_NE(result, 0);
  EXPECT_EQ(d->fDebugDriver, 1);
  EXPECT_NE(d->hLogFile, -1);
  DISABLE(d);
  // The values in the log are hexadecimal: 400 is the 1024 bytes of a row, 800 the 2048 rows,
  // 200000 the 2 MB.
  const std::string log = test::ReadFile(home.file("lumeric0.log"));
  // Labels, each value as " %lx ".
  for (const char* line : {"Enable 0 ", "iTall abe ", "\r\nuBytesWide 400 ", "uHeight 800 ", "DibAlloc 200000 ",
                           "\r\ndeHeight 800 ", "rtn "})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(Enable, GraySurfaces) {
  for (uint8_t bits : {uint8_t{4}, uint8_t{8}}) {
    input.PixelBits = bits;
    PDEVICE* d = Build();
    ASSERT_NE(result, 0);
    EXPECT_EQ(d->cBitsPixel, bits);
    EXPECT_EQ(d->cPixelsPerByte, 8 / bits);
    EXPECT_EQ(d->fSlewScan, 1);
    // The grey ramp: steps of 17 or 1 from black to white.
    const int n = 1 << bits;
    // 16 levels need 15 steps, 255 / 15 = 17; 256 levels need 255 steps of 1.
    EXPECT_EQ(d->rgbBandColors[1].rgbRed, bits == 4 ? 17 : 1);
    EXPECT_EQ(d->rgbBandColors[n - 1].rgbGreen, 255);
    EXPECT_EQ(d->rgbBandColors[n - 1].rgbReserved, 0);
    EXPECT_EQ(+d->biBand.biWidth, int32_t{d->bmBand.bmWidthBytes} * (8 / bits) + 1);
    DISABLE(d);
  }
}

TEST_F(Enable, InformationContext) {
  PDEVICE* d = Build(0x8000, nullptr);
  ASSERT_EQ(result, kFixed + 48 + 2);
  EXPECT_EQ(d->bmBand.bmWidth, 8);
  EXPECT_EQ(d->bmBand.bmWidthBytes, 4);
  // Four bytes of 8 pixels, and the one extra pixel: 4 x 8 + 1.
  EXPECT_EQ(+d->biBand.biWidth, 33);
  // Its memory is still sized for the whole page width.
  EXPECT_EQ(win16::GlobalSize(d->hBandMem), 2048u * 1024);
  EXPECT_STREQ(d->szPort, "None");
  EXPECT_EQ(DCTableCount(), 1);
  DISABLE(d);
}

TEST_F(Enable, SeventeenthDeviceContextIsRefused) {
  std::vector<PDEVICE*> live;
  for (int i = 0; i < 16; ++i) {
    // Three tasks take turns, and every fourth context is an information context, so the limit of
    // 16 is shown to count across tasks and kinds.
    win16::SetCurrentTask(static_cast<win16::HTASK>(0x100 + i % 3));
    live.push_back(Build(i % 4 == 0 ? 0x8000 : 0));
    ASSERT_NE(result, 0) << i;
  }
  // The sixteen live devices own memory, so the refused call is measured against this count and
  // not against the baseline.
  const int blocksWithSixteen = win16::testing::LiveGlobalBlocks();
  PDEVICE* extra = Build();
  EXPECT_EQ(result, 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Too many DCs");
  EXPECT_EQ(messages[0].caption, "Laser Engraver");
  EXPECT_EQ(messages[0].type, win16::MB_SYSTEMMODAL | win16::MB_ICONHAND);
  EXPECT_EQ(DCTableCount(), 16);
  EXPECT_EQ(win16::testing::LiveGlobalBlocks(), blocksWithSixteen);
  // The block still holds its 0xA5 filling, so the marker reads 0xA5A5.
  EXPECT_NE(extra->wMarker, 0xFFFF);  // the refused block was not built

  // The others keep working.
  uint32_t phys = 0;
  EXPECT_EQ(COLORINFO(live[5], 0x000000FF, &phys), 0x000000FFu);
  EXPECT_EQ(phys, 1u);
  for (PDEVICE* d : live) EXPECT_NE(d->hBandMem, 0);

  // Giving up one device frees its place in the table, and the next Build succeeds.
  EXPECT_EQ(DISABLE(live[3]), 1);
  Build();
  EXPECT_NE(result, 0);
  for (size_t i = 0; i < live.size(); ++i)
    if (i != 3) DISABLE(live[i]);
  // The pointer of that last Build was not kept, but its block is the newest in storage.
  DISABLE(reinterpret_cast<PDEVICE*>(storage.back().data()));
  EXPECT_EQ(DCTableCount(), 0);
  EXPECT_EQ(win16::testing::LiveGlobalBlocks(), blocks);
}

TEST_F(Enable, AllocationFailuresReleaseEverything) {
  // Each allocation of the call, and each lock of a block, fails in turn;
  // whichever it is, a failed Enable leaves no surface, no table entry and
  // no memory behind.
  const win16::GDIINFO gi = Inquire();
  bool outOfMemory = false;
  for (int k = 1; k <= 8; ++k) {
    const bool lock = k > 4;
    SCOPED_TRACE(lock ? "lock " + std::to_string(k - 4) : "allocation " + std::to_string(k));
    engine().Reset();
    messages.clear();
    std::vector<uint64_t> block(gi.dpDEVICEsize / 8 + 1);
    auto* d = reinterpret_cast<PDEVICE*>(block.data());
    if (lock) win16::testing::FailGlobalLockAt(k - 4);
    else win16::testing::FailGlobalAllocAt(k);
    result = ENABLE(d, 0, device.c_str(), "LPT1:", &input);
    win16::testing::FailGlobalAllocAt(0);
    win16::testing::FailGlobalLockAt(0);
    if (result == 0) {
      if (!messages.empty() && messages[0].text == "Out of memory") {
        outOfMemory = true;
        EXPECT_EQ(messages[0].caption, "Printing");
        EXPECT_EQ(messages[0].type, win16::MB_SYSTEMMODAL | win16::MB_ICONHAND);
        EXPECT_EQ(d->hBandMem, 0);
        EXPECT_EQ(static_cast<void*>(d->bmBand.bmBits), nullptr);
        EXPECT_TRUE(engine().Of(win16::kDibCreateSurface).empty());
      }
      EXPECT_EQ(DCTableCount(), 0) << k;
    } else {
      EXPECT_EQ(DISABLE(d), 1);
    }
    EXPECT_EQ(win16::testing::LiveGlobalBlocks(), blocks) << k;
  }
  EXPECT_TRUE(outOfMemory);
}

TEST_F(Enable, DibEngineProblemReleasesTheSurfaceOnce) {
  // Refused outright, or asking for more than the 2 MB given.
  input.DebugOptions = 1;
  input.DebugDriver = 1;
  for (uint32_t answer : {0u, 2048u * 1024 + 1}) {
    engine().Reset();
    engine().createResult = answer;
    messages.clear();
    std::filesystem::remove(home.file("lumeric0.log"));
    PDEVICE* d = Build();
    // A refused surface has no bitmap info to read its height from.
    const std::string log = test::ReadFile(home.file("lumeric0.log"));
    EXPECT_NE(log.find(answer == 0 ? "biHeight 0 " : "biHeight fffff800 "), std::string::npos) << answer;
    EXPECT_EQ(result, 0) << answer;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "DIB engine problem");
    EXPECT_EQ(messages[0].caption, "Printing");
    EXPECT_EQ(d->hBandMem, 0);
    EXPECT_EQ(static_cast<void*>(d->bmBand.bmBits), nullptr);
    EXPECT_EQ(DCTableCount(), 0);
    EXPECT_EQ(win16::testing::LiveGlobalBlocks(), blocks);
  }
  // Exactly what was given is fine.
  engine().Reset();
  engine().createResult = 2048u * 1024;
  DISABLE(Build());
  EXPECT_NE(result, 0);
}

TEST_F(Enable, ZeroRotorStepsIsRefused) {
  test::WriteFile(home.file("Lumeric.ini"), "[Lumeric]\r\nRotorSteps=0\r\n");
  const win16::GDIINFO gi = Inquire();
  EXPECT_EQ(inquiryResult, 0);
  // The inquiry failed and gives no size to go by, so the block is a generous 32768 bytes.
  std::vector<uint64_t> block(4096);
  EXPECT_EQ(ENABLE(block.data(), 0, device.c_str(), "LPT1:", &input), 0);
  // One box for the inquiry and one for the device call.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "Invalid RotorSteps");
  EXPECT_EQ(messages[0].caption, "Laser Engraver");
  EXPECT_EQ(messages[0].type, win16::MB_SYSTEMMODAL | win16::MB_ICONHAND);
  EXPECT_EQ(DCTableCount(), 0);
  EXPECT_EQ(win16::testing::LiveGlobalBlocks(), blocks);
  (void)gi;
}

TEST_F(Enable, NullBlock) {
  // The port and the mode are null as well; both kinds of call must answer 0 without taking a
  // place in the table.
  EXPECT_EQ(ENABLE(nullptr, 0, device.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(ENABLE(nullptr, 1, device.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(DCTableCount(), 0);
}

}  // namespace
}  // namespace lumeric
