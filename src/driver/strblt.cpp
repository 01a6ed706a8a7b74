// STRBLT: text. It is drawn through the draw mode of its own pen, like blocks
// and pixels, so that a pen's band shows only that pen's text.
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

// On a device block, band 1 measures the text and marks the bands its pen needs, drawing nothing;
// later bands draw it only while fRasterBand is set. Other objects go straight to the engine.
LUMERIC_ENTRY int32_t STRBLT(void* lpDestDev, int16_t DestX, int16_t DestY, win16::RECT* lpClipRect,
                             const char* lpString, int16_t wCount, void* lpFontInfo, win16::DRAWMODE* lpDrawMode,
                             void* lpTextXForm) {
  LogValue(lpDestDev, "\r\nStrBlt", ObjectMarker(lpDestDev));
  PDEVICE* dev = AsDeviceBlock(lpDestDev);
  if (!dev)
    return static_cast<int32_t>(
        dib::StrBlt(lpDestDev, DestX, DestY, lpClipRect, lpString, wCount, lpFontInfo, lpDrawMode, lpTextXForm));

  DataSegmentPin pin;
  // The low word of TextColor is the pen index; without a draw mode the text counts as black, and
  // the engine is handed a null draw mode too.
  const int16_t pen = lpDrawMode ? static_cast<int16_t>(lpDrawMode->TextColor & 0xFFFF) : int16_t{kPenBlack};
  win16::RECT clip;
  PageRectToBand(dev, &clip, lpClipRect);
  win16::DRAWMODE local{};
  win16::DRAWMODE* drawMode = nullptr;
  if (lpDrawMode) {
    BandDrawMode(dev, pen, lpDrawMode, &local);
    drawMode = &local;
  }
  const int16_t y = win16::sat16(int32_t{DestY} - dev->yBandTop);

  if (dev->nBand == 1) {
    if (wCount <= 0 || !lpString) return 0;
    // A negative count asks the engine for the text's extent instead of drawing it. The guard
    // above leaves wCount between 1 and 32767, so the negation always fits 16 bits.
    const uint32_t extent = dib::StrBlt(dev->lpDibEngine, DestX, y, &clip, lpString, win16::wrap16(-int32_t{wCount}),
                                        lpFontInfo, drawMode, lpTextXForm);
    // The height is the high word of the extent: 0x00280190 gives 40 rows. With DestY 100 and
    // limits of 0 and 3000, the bands are marked from 100 to 140.
    int16_t h = static_cast<int16_t>(extent >> 16);
    const win16::RECT r = lpClipRect ? clip : dev->rcBand;
    if (h > r.bottom) h = r.bottom;
    if (h < r.top) h = r.top;
    int16_t top = DestY;
    if (top > r.bottom) top = r.bottom;
    if (top < r.top) top = r.top;
    MarkBands(dev, pen, top, win16::sat16(int32_t{top} + h));
    return 0;
  }
  if (dev->fRasterBand) {
    // The text is not measured on this path, so there are no bounds to pass, unlike the single
    // pixel that PIXEL records.
    AddBandInkEverywhere(dev);
    const uint32_t r =
        dib::StrBlt(dev->lpDibEngine, DestX, y, &clip, lpString, wCount, lpFontInfo, drawMode, lpTextXForm);
    LogValue(lpDestDev, "rtn", static_cast<int32_t>(r));
    return static_cast<int32_t>(r);
  }
  return 0;
}
LUMERIC_PLT_ALIAS(int32_t, STRBLT,
                  (void*, int16_t, int16_t, win16::RECT*, const char*, int16_t, void*, win16::DRAWMODE*, void*))
