// PIXEL and SCANLR.
#include "driver/datasegment.h"
#include "driver/debuglog.h"
#include "driver/dibimport.h"
#include "driver/drawentries.h"
#include "driver/export.h"
#include "driver/pdevice.h"
#include "platform/win16/int16.h"
#include "raster/bandwalk.h"
#include "raster/bandink.h"

using namespace lumeric;

// For a device block the low word of dwPhysColor is a pen index, not a colour. Band 1 only marks
// the bands that pen needs; later bands draw through the DIB engine. Other objects reach the
// engine with their arguments unchanged.
LUMERIC_ENTRY uint32_t PIXEL(void* lpDestDev, int16_t X, int16_t Y, uint32_t dwPhysColor,
                             win16::DRAWMODE* lpDrawMode) {
  LogValue(lpDestDev, "\r\nPixel", ObjectMarker(lpDestDev));
  void* target = lpDestDev;
  if (PDEVICE* dev = AsDeviceBlock(lpDestDev)) {
    const int16_t pen = static_cast<int16_t>(dwPhysColor & 0xFFFF);
    if (dev->nBand == 1) {
      MarkBands(dev, pen, Y, win16::sat16(int32_t{Y} + 1));
      return 1;
    }
    // A pixel of another pen is painted white, not skipped, so under a copying draw mode it covers
    // this pen's earlier ink.
    dwPhysColor = win16::wrap8(pen) == dev->iBandPen ? dev->dwPhysBlack : dev->dwPhysWhite;
    // From page row to band row: with yBandTop 960, Y 1000 becomes 40, and the ink range below
    // runs from 40 to 41.
    Y = win16::sat16(int32_t{Y} - dev->yBandTop);
    target = dev->lpDibEngine;
    AddBandInkPixels(dev, Y, int32_t{Y} + 1, X, int32_t{X} + 1);
  }
  const uint32_t r = dib::Pixel(target, X, Y, dwPhysColor, lpDrawMode);
  LogValue(lpDestDev, "rtn", static_cast<int32_t>(r));
  return r;
}
LUMERIC_PLT_ALIAS(uint32_t, PIXEL, (void*, int16_t, int16_t, uint32_t, win16::DRAWMODE*))

LUMERIC_ENTRY int32_t SCANLR(void* lpDestDev, int16_t X, int16_t Y, uint32_t dwPhysColor, int16_t Style) {
  LogValue(lpDestDev, "\r\nScanLR", Style);
  // The cast keeps the low 16 bits without sign extension, so an engine answer of -1 is returned
  // as 65535.
  const uint16_t r = static_cast<uint16_t>(dib::ScanLR(DibTarget(lpDestDev), X, Y, dwPhysColor, Style));
  LogValue(lpDestDev, "rtn", r);
  return r;
}
LUMERIC_PLT_ALIAS(int32_t, SCANLR, (void*, int16_t, int16_t, uint32_t, int16_t))
