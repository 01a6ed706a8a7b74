// The device block: all state of one device context of the driver.
//
// GDI allocates one block per device context and passes it first to every
// entry point. The block is one allocation of three regions, in this order:
//   1. the fixed fields below (kPDeviceFixedSize bytes);
//   2. the DIB engine's own device header (its size comes from the engine);
//   3. the line buffer (2 bytes, plus room for one packed raster line).
// lpDibEngine and lpLineBuf point into the same allocation.
//
// Widths follow the platform: 16-bit fields are int16_t/uint16_t, flags are
// bytes holding 0 or 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/win16/records.h"
#include "platform/win16/types.h"

namespace lumeric {

struct DeviceState;

inline constexpr uint16_t kDeviceMarker = 0xFFFF;   // first word of a device block
inline constexpr uint16_t kDibSurfaceMarker = 0x5250;  // "PR": a DIB engine surface
inline constexpr int kNumPens = 8;
inline constexpr int kCmdBufferSize = 256;

// Pens, in PenIndex order.
enum PenIndex : int16_t {
  kPenBlack = 0,
  kPenRed,
  kPenGreen,
  kPenYellow,
  kPenBlue,
  kPenMagenta,
  kPenCyan,
  kPenOrange,
};

// Colour of each pen, 0x00BBGGRR.
inline constexpr win16::COLORREF kPenColors[kNumPens] = {
    0x00000000, 0x000000FF, 0x0000FF00, 0x0000FFFF,
    0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x000066FF,
};

struct PDEVICE {
  uint16_t wMarker;                     // kDeviceMarker
  win16::COLORREF rgPenColor[kNumPens];
  win16::COLORREF rgbLastColor;         // colour-to-pen cache key; 0xFFFFFFFF empty
  uint32_t dwPhysWhite;                 // band-surface colours, as the DIB engine states them
  uint32_t dwPhysBlack;
  uint8_t* lpLineBuf;                   // region 3
  void* lpDibEngine;                    // region 2: the DIB engine device
  DeviceState* lpState;                 // the driver's side state (driver/devicestate.h)
  win16::DRAWMODE dmScan;               // draw mode of the current scan-line series
  win16::HFILE hLogFile;                // debug log, or -1
  int16_t xRasterLimit;
  int16_t cxPage;
  int16_t cyPage;
  int16_t iLastPen;                     // pen found for rgbLastColor
  uint16_t nBand;
  int16_t yBandTop;
  int16_t wMinorOrigin;
  int16_t xHead;                        // engraver position of the last move sent
  int16_t yHead;
  int16_t xLastPixel;                   // page pixel of the last vector move
  int16_t yLastPixel;
  uint16_t fHeadKnown;
  win16::RECT rcBand;
  int16_t cyBandOverlap;
  int16_t cyBandStep;                   // cyBandSurface - 2 * cyBandOverlap
  int16_t cyBandSurface;
  uint16_t cbCmd;                       // bytes held in abCmd
  int16_t yRasterPending;               // -1: no rendered band waiting
  uint16_t wMajorPitch;
  uint16_t wMinorPitch;
  uint16_t wScanPitch;                  // steps between pixels of a scan line
  uint16_t wLinePitch;                  // steps between scan lines
  uint16_t nPens;
  int16_t iCurPen;                      // -2 none yet on this page, -1 deselected
  int16_t wRasterMargin;
  int16_t iFwdTweak;
  int16_t iRevTweak;
  uint16_t wScanStep;
  uint16_t wSpeedMax;
  int16_t xRasterStart;
  int16_t yRasterStart;
  int16_t rgPenSpeed[kNumPens];
  int16_t rgPenPower[kNumPens];
  int16_t rgPenRate[kNumPens];
  uint16_t rgPenFlags[kNumPens];        // bit 0 gas, bit 1 aux
  int16_t rgRasterMargin[10];           // by speed class, band-surface units
  win16::HDC hDC;                       // from SETABORTPROC
  int16_t hJob;                         // spool job; 0 none
  uint16_t nPage;                       // pages begun in the job
  win16::RECT rcScanClip;
  win16::HGLOBAL hBandMem;
  win16::BITMAP bmBand;
  win16::BITMAPINFOHEADER biBand;       // with rgbBandColors: one BITMAPINFO
  win16::RGBQUAD rgbBandColors[256];
  int8_t rgTweak[10];                   // by speed class
  uint8_t cPixelsPerByte;
  uint8_t fDebugDriver;
  uint8_t fDmCompatible;
  uint8_t fExhaust;
  int8_t iBandPen;
  uint8_t fHalftone;
  uint8_t fInvertColor;
  uint8_t fLandscape;
  uint8_t fMirror;
  uint8_t fNewFrame;
  uint8_t fOverride;
  uint8_t fCmdOverflow;
  uint8_t abCmd[kCmdBufferSize];        // the command buffer
  uint8_t abBandPenMap[256];            // bit n of byte k: pen n has raster in band k
  uint8_t bPenState;                    // 1 up, 0 down
  uint8_t cBitsPixel;                   // 1, 4 or 8
  uint8_t bMotionMode;                  // 0, 1 vector, 2 raster
  uint8_t fVectorPass;
  uint8_t rgGrayPower[16];
  uint8_t fRasterBand;
  uint8_t fScanClip;
  int8_t iScanPen;
  uint8_t fSlewScan;
  uint8_t fSoftwareControls;
  uint8_t fTaper;
  uint8_t cTaperPasses;
  char szJobName[64];
  char szPort[32];
};

static_assert(offsetof(PDEVICE, wMarker) == 0, "the marker is the block's first word");
static_assert(offsetof(PDEVICE, rgbBandColors) == offsetof(PDEVICE, biBand) + sizeof(win16::BITMAPINFOHEADER),
              "the colour table follows the header directly");

// Bytes [offset, offset + size) of the block: one field.
struct FieldSpan {
  uint16_t offset;
  uint16_t size;
};
#define LUMERIC_PDEVICE_FIELD(f) \
  ::lumeric::FieldSpan { offsetof(::lumeric::PDEVICE, f), sizeof(::lumeric::PDEVICE::f) }

// The fields that sending a band writes, and that a band sent from a copy of
// the block (raster/bandsend.h) hands back to it once sent: the head, pen and
// motion state, the command buffer, and the job (0 once a failed write has
// withdrawn it). Sending writes no other field but those of kHandOverFields;
// a field added to its path belongs here, or its value is lost.
inline constexpr FieldSpan kSendingFields[] = {
    LUMERIC_PDEVICE_FIELD(xHead),         LUMERIC_PDEVICE_FIELD(yHead),
    LUMERIC_PDEVICE_FIELD(fHeadKnown),    LUMERIC_PDEVICE_FIELD(xLastPixel),
    LUMERIC_PDEVICE_FIELD(yLastPixel),    LUMERIC_PDEVICE_FIELD(bPenState),
    LUMERIC_PDEVICE_FIELD(iCurPen),       LUMERIC_PDEVICE_FIELD(iFwdTweak),
    LUMERIC_PDEVICE_FIELD(iRevTweak),     LUMERIC_PDEVICE_FIELD(wRasterMargin),
    LUMERIC_PDEVICE_FIELD(bMotionMode),   LUMERIC_PDEVICE_FIELD(cbCmd),
    LUMERIC_PDEVICE_FIELD(fCmdOverflow),  LUMERIC_PDEVICE_FIELD(abCmd),
    LUMERIC_PDEVICE_FIELD(hJob),
};
// Written by sending too, but settled by the hand-over itself: the band is
// no longer pending once handed over, and the device may have a band of its
// own pending by the time the sent one is taken back.
inline constexpr FieldSpan kHandOverFields[] = {
    LUMERIC_PDEVICE_FIELD(yRasterPending),
};

// Size of region 1. Region 2 starts here, aligned for the engine's pointers.
inline constexpr size_t kPDeviceFixedSize = (sizeof(PDEVICE) + 15) & ~size_t{15};

// The first 16-bit word of an object; 0 for null.
inline uint16_t ObjectMarker(const void* object) {
  if (!object) return 0;
  uint16_t w;
  std::memcpy(&w, object, sizeof w);
  return w;
}

// True when the object is a device block of this driver (its first word is
// 0xFFFF). A DIB engine surface begins with 0x5250, a GDI memory bitmap with 0.
inline bool IsDeviceBlock(const void* object) { return object && ObjectMarker(object) == kDeviceMarker; }

// What to hand to the DIB engine for this object: the engine's device for a
// device block, the object itself otherwise.
inline void* DibTarget(void* object) {
  return IsDeviceBlock(object) ? static_cast<PDEVICE*>(object)->lpDibEngine : object;
}

inline PDEVICE* AsDeviceBlock(void* object) {
  return IsDeviceBlock(object) ? static_cast<PDEVICE*>(object) : nullptr;
}

}  // namespace lumeric
