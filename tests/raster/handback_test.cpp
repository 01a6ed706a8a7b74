// The sender's hand-back: a band sent from a copy of the device block gives
// back only kSendingFields, so every other field the sending path writes
// would be lost. The sending path runs here on a block whose every field it
// does not read holds a pattern, and every byte it changed must lie in a
// field handed back (or one the hand-over itself settles).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/pdevice.h"
#include "platform/gdi/spooler.h"
#include "raster/bandwalk.h"
#include "support/device_fixture.h"
#include "support/temp_home.h"

namespace lumeric {
namespace {

// What the sending path reads of the block; from the device as Enable and
// the band walk leave it. Everything else is the pattern.
const FieldSpan kRead[] = {
    LUMERIC_PDEVICE_FIELD(wMarker),        LUMERIC_PDEVICE_FIELD(dwPhysWhite),
    LUMERIC_PDEVICE_FIELD(dwPhysBlack),    LUMERIC_PDEVICE_FIELD(lpLineBuf),
    LUMERIC_PDEVICE_FIELD(hLogFile),       LUMERIC_PDEVICE_FIELD(xRasterLimit),
    LUMERIC_PDEVICE_FIELD(cxPage),         LUMERIC_PDEVICE_FIELD(cyPage),
    LUMERIC_PDEVICE_FIELD(nBand),          LUMERIC_PDEVICE_FIELD(yBandTop),
    LUMERIC_PDEVICE_FIELD(wMinorOrigin),   LUMERIC_PDEVICE_FIELD(rcBand),
    LUMERIC_PDEVICE_FIELD(cyBandOverlap),  LUMERIC_PDEVICE_FIELD(cyBandStep),
    LUMERIC_PDEVICE_FIELD(cyBandSurface),  LUMERIC_PDEVICE_FIELD(yRasterPending),
    LUMERIC_PDEVICE_FIELD(wMajorPitch),    LUMERIC_PDEVICE_FIELD(wMinorPitch),
    LUMERIC_PDEVICE_FIELD(wScanPitch),     LUMERIC_PDEVICE_FIELD(wLinePitch),
    LUMERIC_PDEVICE_FIELD(nPens),          LUMERIC_PDEVICE_FIELD(wSpeedMax),
    LUMERIC_PDEVICE_FIELD(xRasterStart),   LUMERIC_PDEVICE_FIELD(yRasterStart),
    LUMERIC_PDEVICE_FIELD(rgPenSpeed),     LUMERIC_PDEVICE_FIELD(rgPenPower),
    LUMERIC_PDEVICE_FIELD(rgPenRate),      LUMERIC_PDEVICE_FIELD(rgPenFlags),
    LUMERIC_PDEVICE_FIELD(rgRasterMargin), LUMERIC_PDEVICE_FIELD(bmBand),
    LUMERIC_PDEVICE_FIELD(rgTweak),        LUMERIC_PDEVICE_FIELD(cPixelsPerByte),
    LUMERIC_PDEVICE_FIELD(fDebugDriver),   LUMERIC_PDEVICE_FIELD(fDmCompatible),
    LUMERIC_PDEVICE_FIELD(iBandPen),       LUMERIC_PDEVICE_FIELD(fInvertColor),
    LUMERIC_PDEVICE_FIELD(fLandscape),     LUMERIC_PDEVICE_FIELD(fMirror),
    LUMERIC_PDEVICE_FIELD(fNewFrame),      LUMERIC_PDEVICE_FIELD(fOverride),
    LUMERIC_PDEVICE_FIELD(abBandPenMap),   LUMERIC_PDEVICE_FIELD(cBitsPixel),
    LUMERIC_PDEVICE_FIELD(fVectorPass),    LUMERIC_PDEVICE_FIELD(fRasterBand),
    LUMERIC_PDEVICE_FIELD(fSlewScan),      LUMERIC_PDEVICE_FIELD(fSoftwareControls),
    LUMERIC_PDEVICE_FIELD(fTaper),         LUMERIC_PDEVICE_FIELD(cTaperPasses),
};

bool Within(size_t offset, const FieldSpan* fields, size_t n) {
  for (size_t k = 0; k < n; ++k)
    if (offset >= fields[k].offset && offset < size_t{fields[k].offset} + fields[k].size) return true;
  return false;
}

template <size_t N>
bool Within(size_t offset, const FieldSpan (&fields)[N]) {
  return Within(offset, fields, N);
}

struct Case {
  const char* name;
  bool portrait = false, mirror = false, invert = false, slewOff = false;
  int8_t pen = 1;
  bool headKnown = false;
};

const Case kCases[] = {
    {"landscape, red"},
    {"portrait", true},
    {"mirrored", false, true},
    {"inverted", false, false, true},
    {"slew scan off", false, false, false, true},
    {"black, head known", false, false, false, false, 0, true},
};

TEST(HandBack, SendingWritesOnlyTheFieldsHandedBack) {
  for (const Case& c : kCases) {
    for (const uint8_t pattern : {uint8_t{0xA5}, uint8_t{0x5A}}) {
      SCOPED_TRACE(std::string(c.name) + ", pattern " + std::to_string(pattern));
      test::TempHome home;
      test::DeviceOptions o;
      o.allocateSurface = true;
      o.landscape = !c.portrait;
      o.mirror = c.mirror;
      test::DeviceFixture f(o);
      const void* surface = f->bmBand.bmBits;  // the record is packed: no reference to its fields
      ASSERT_NE(surface, nullptr);
      PDEVICE& d = *f.dev();
      d.fInvertColor = c.invert;
      d.fSlewScan = !c.slewOff;
      d.fRasterBand = 1;
      d.iBandPen = c.pen;
      d.nBand = 3;
      d.rcBand = win16::RECT{0, 0, d.cxPage, d.bmBand.bmHeight};
      d.fHeadKnown = c.headKnown;
      d.xHead = 40;
      d.yHead = 12;
      d.hJob = win16::OpenJob(home.file("band.prn").c_str(), "band", 1);
      ASSERT_GT(d.hJob, 0);
      // A white band with ink on a few rows, at both ends and in the middle.
      ClearBandSurface(&d, 0);
      auto* bits = static_cast<uint8_t*>(d.bmBand.bmBits);
      const size_t rowBytes = static_cast<uint16_t>(d.bmBand.bmWidthBytes);
      for (int row : {0, 1, 7, 300, d.bmBand.bmHeight - 1}) {
        std::memset(bits + row * rowBytes + 3, 0x00, 20);
        bits[row * rowBytes + rowBytes / 2] = 0x0F;
      }

      // The block as the sender sends from it: its own line buffer, no
      // engine, no side state; the rest the pattern where sending reads
      // nothing.
      PDEVICE block;
      std::memset(&block, pattern, sizeof block);
      for (const FieldSpan& s : kRead)
        std::memcpy(reinterpret_cast<uint8_t*>(&block) + s.offset, reinterpret_cast<uint8_t*>(&d) + s.offset, s.size);
      for (const FieldSpan& s : kSendingFields)
        std::memcpy(reinterpret_cast<uint8_t*>(&block) + s.offset, reinterpret_cast<uint8_t*>(&d) + s.offset, s.size);
      block.lpDibEngine = nullptr;
      block.lpState = nullptr;
      const PDEVICE before = block;

      int32_t white = 0;
      ASSERT_EQ(SendBandRows(&block, &white, nullptr), 1);
      EXPECT_NE(std::memcmp(&block, &before, sizeof block), 0) << "the band sent nothing";

      const auto* a = reinterpret_cast<const uint8_t*>(&before);
      const auto* b = reinterpret_cast<const uint8_t*>(&block);
      for (size_t i = 0; i < sizeof(PDEVICE); ++i) {
        if (a[i] == b[i]) continue;
        EXPECT_TRUE(Within(i, kSendingFields) || Within(i, kHandOverFields))
            << "sending wrote byte " << i << " of the block, in no field handed back";
      }
      win16::DeleteJob(block.hJob ? block.hJob : d.hJob, 0);
      d.hJob = 0;
    }
  }
}

}  // namespace
}  // namespace lumeric
