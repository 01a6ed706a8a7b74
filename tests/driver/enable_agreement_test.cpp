// The device fixture and Enable derive the same device block from the same
// settings by separate routes (the fixture from values worked out by hand);
// they must agree field by field, so tests built on the fixture start from
// what a real device context holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/dctable.h"
#include "driver/drawentries.h"
#include "driver/pdevice.h"
#include "platform/kernel/task.h"
#include "settings/laserdevmode.h"
#include "support/device_fixture.h"
#include "support/temp_home.h"

namespace lumeric {
namespace {

using test::DeviceFixture;
using test::DeviceOptions;

// Builds the device block of each case twice, once by filling a LASERDEVMODE and calling ENABLE
// and once through the fixture, then compares the two. ENABLE runs first for the GDIINFO, whose
// dpDEVICEsize tells how much storage the block needs, and then for the block itself. Addresses
// differ between the two blocks, so they are compared as offsets or left out. The checks are
// EXPECTs that print the field name, so one run lists all fields that disagree. Both macros rely
// on locals named real and fix.
#define SAME(field) EXPECT_EQ(real->field, fix->field) << #field
// For arrays and structures, which EXPECT_EQ cannot compare by value; memcmp also covers padding
// bytes, so these must agree too.
#define SAME_BYTES(field) EXPECT_EQ(0, std::memcmp(&real->field, &fix->field, sizeof real->field)) << #field

TEST(EnableAgreement, FixtureMatchesADeviceEnable) {
  const struct {
    const char* what;
    DeviceOptions o;
  } cases[] = {
      {"defaults", {}},
      {"portrait", {.landscape = false}},
      {"4 bits", {.bitsPixel = 4}},
      {"8 bits portrait", {.landscape = false, .bitsPixel = 8}},
      {"taper", {.taper = true}},
      {"switches", {.mirror = true, .override = true, .softwareControls = true, .exhaust = true}},
      {"debug driver", {.debugDriver = true}},
      {"resolution 2", {.resolution = 2}},
  };
  win16::SetCurrentTask(0x31);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new home and an empty table for each case keep the log of the debug case and the entries
    // of earlier cases out of the next one.
    test::TempHome home;
    ResetDCTable();
    // The number gives each case its own device name, so nothing held under the name of one case
    // can answer for another.
    const std::string device = "Lumeric agreement " + std::to_string(n++);
    LASERDEVMODE dm;
    SetDefaultDevMode(dm, device.c_str());
    // In the dmOrientation field 2 is landscape and 1 is portrait.
    dm.dmOrientation = c.o.landscape ? 2 : 1;
    dm.PixelBits = c.o.bitsPixel;
    dm.Taper = c.o.taper;
    dm.TMirror = c.o.mirror;
    dm.Override = c.o.override;
    dm.SoftwareControls = c.o.softwareControls;
    dm.Exhaust = c.o.exhaust;
    dm.DebugOptions = c.o.debugDriver;
    dm.DebugDriver = c.o.debugDriver;
    dm.Resolution = dm.ScanResolution = c.o.resolution;

    win16::GDIINFO gi{};
    // Style 1 asks for the device information alone and answers with the size of that structure.
    ASSERT_EQ(ENABLE(&gi, 1, device.c_str(), "LPT1:", &dm), sizeof gi);
    // Words of 8 bytes give the block its alignment. The division rounds down, so one word is
    // added: a size of 20 gives 3 words, or 24 bytes.
    std::vector<uint64_t> storage(gi.dpDEVICEsize / 8 + 1, 0);
    auto* real = reinterpret_cast<PDEVICE*>(storage.data());
    ASSERT_EQ(ENABLE(real, 0, device.c_str(), "LPT1:", &dm), gi.dpDEVICEsize);

    DeviceOptions o = c.o;
    // The fixture's own default port is "None", which would not match the port passed to ENABLE.
    o.port = "LPT1:";
    DeviceFixture fixture(o);
    PDEVICE* fix = fixture.dev();
    EXPECT_EQ(gi.dpDEVICEsize, fixture.size());
    // The line buffer lies inside the block, so its distance from the start can be compared
    // although the addresses cannot.
    EXPECT_EQ(real->lpLineBuf - reinterpret_cast<uint8_t*>(real), fix->lpLineBuf - reinterpret_cast<uint8_t*>(fix));

    SAME(wMarker); SAME_BYTES(rgPenColor); SAME(rgbLastColor); SAME(dwPhysWhite); SAME(dwPhysBlack);
    SAME(xRasterLimit); SAME(cxPage); SAME(cyPage); SAME(iLastPen); SAME(nBand); SAME(yBandTop);
    SAME(wMinorOrigin); SAME(xHead); SAME(yHead); SAME(fHeadKnown); SAME_BYTES(rcBand);
    SAME(cyBandOverlap); SAME(cyBandStep); SAME(cyBandSurface); SAME(yRasterPending);
    if (!c.o.debugDriver) {
      SAME(cbCmd);  // the log lines of Enable pass through the buffer
    }
    SAME(wMajorPitch); SAME(wMinorPitch); SAME(wScanPitch); SAME(wLinePitch); SAME(nPens); SAME(iCurPen);
    SAME(wRasterMargin); SAME(iFwdTweak); SAME(iRevTweak); SAME(wScanStep); SAME(wSpeedMax);
    SAME(xRasterStart); SAME(yRasterStart); SAME_BYTES(rgPenSpeed); SAME_BYTES(rgPenPower);
    SAME_BYTES(rgPenRate); SAME_BYTES(rgPenFlags); SAME_BYTES(rgRasterMargin); SAME(hDC); SAME(hJob);
    SAME(nPage); SAME_BYTES(biBand); SAME_BYTES(rgbBandColors); SAME_BYTES(rgTweak);
    SAME(cPixelsPerByte); SAME(fDebugDriver); SAME(fDmCompatible); SAME(fExhaust); SAME(iBandPen);
    SAME(fHalftone); SAME(fInvertColor); SAME(fLandscape); SAME(fMirror); SAME(fNewFrame); SAME(fOverride);
    SAME(fCmdOverflow); SAME(bPenState); SAME(cBitsPixel); SAME(bMotionMode); SAME(fVectorPass);
    SAME_BYTES(rgGrayPower); SAME(fRasterBand); SAME(fScanClip); SAME(iScanPen); SAME(fSlewScan);
    SAME(fSoftwareControls); SAME(fTaper); SAME(cTaperPasses);
    EXPECT_STREQ(real->szPort, fix->szPort);
    EXPECT_STREQ(real->szJobName, "");
    // The band header, but for the address of the bits.
    EXPECT_EQ(real->bmBand.bmWidth, fix->bmBand.bmWidth);
    EXPECT_EQ(real->bmBand.bmHeight, fix->bmBand.bmHeight);
    EXPECT_EQ(real->bmBand.bmWidthBytes, fix->bmBand.bmWidthBytes);
    EXPECT_EQ(real->bmBand.bmBitsPixel, fix->bmBand.bmBitsPixel);
    EXPECT_EQ(uint32_t{real->bmBand.bmWidthPlanes}, uint32_t{fix->bmBand.bmWidthPlanes});
    EXPECT_EQ(real->bmBand.bmScanSegment, fix->bmBand.bmScanSegment);
    EXPECT_EQ(real->bmBand.bmFillBytes, fix->bmBand.bmFillBytes);
    // The index itself may differ from block to block, so the check is whether both have one.
    EXPECT_EQ(real->bmBand.bmSegmentIndex != 0, fix->bmBand.bmSegmentIndex != 0);
    EXPECT_EQ(real->hLogFile != -1, c.o.debugDriver);

    // This must come before the end of the iteration, when the storage under the block is freed.
    EXPECT_EQ(DISABLE(real), 1);
  }
  ResetDCTable();
}

}  // namespace
}  // namespace lumeric
