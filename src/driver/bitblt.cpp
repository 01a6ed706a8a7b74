// BITBLT: blocks of pixels. On the device the block belongs to the pen of its
// brush (pen 0, Black, when it comes without one of ours, as an image copied
// from a memory bitmap does); in the marking pass it only marks that pen's
// bands, in its pen's raster band it is drawn, in another pen's band it is
// painted white.
#include "driver/datasegment.h"
#include "driver/debuglog.h"
#include "driver/dibimport.h"
#include "driver/drawentries.h"
#include "driver/export.h"
#include "driver/pdevice.h"
#include "platform/win16/ddi.h"
#include "platform/win16/int16.h"
#include "raster/bandwalk.h"
#include "vector/physobj.h"
#include "raster/bandink.h"

using namespace lumeric;

namespace {

// In a Win16 BITMAP header the bits per pixel are the byte at offset 9, behind four words and the
// plane count.
uint8_t BitsPixelOf(const void* bitmap) { return static_cast<const uint8_t*>(bitmap)[9]; }

}  // namespace

LUMERIC_ENTRY int32_t BITBLT(void* lpDestDev, int16_t DestX, int16_t DestY, void* lpSrcDev, int16_t SrcX,
                             int16_t SrcY, int16_t xExt, int16_t yExt, uint32_t Rop3, void* lpPBrush,
                             win16::DRAWMODE* lpDrawMode) {
  LogValue(lpDestDev, "\r\nBitBlt", DestY);
  LogValue(lpDestDev, "xExt", xExt);
  LogValue(lpDestDev, "yExt", yExt);
  LogValue(lpDestDev, "RopIn", static_cast<int32_t>(Rop3));
  LogValue(lpDestDev, "\r\n epSrc", ObjectMarker(lpSrcDev));
  LogValue(lpDestDev, "epDst", ObjectMarker(lpDestDev));
  if (!lpDestDev) return 0;

  // The DIB engine gets the unwrapped brush; lpPBrush itself is kept, because the pen number is
  // read from it below.
  void* brush = lpPBrush;
  if (IsLaserBrush(lpPBrush)) {
    brush = DibBrushOf(lpPBrush);
    LogValue(lpDestDev, ">DeBrush", PointerValue(brush));
  }

  PDEVICE* dst = AsDeviceBlock(lpDestDev);
  void* source = DibTarget(lpSrcDev);
  if (PDEVICE* src = AsDeviceBlock(lpSrcDev)) {
    // A device source holds only its current band, so the page row becomes a band row. With a band
    // of 200 to 300, SrcY 250 becomes 50, and a yExt of 80 is cut to the 50 rows held when the
    // destination is in a raster band.
    SrcY = win16::sat16(int32_t{SrcY} - src->rcBand.top);
    if (dst && dst->fRasterBand) {
      const int32_t held = int32_t{src->rcBand.bottom} - src->rcBand.top - SrcY;
      if (yExt > held) yExt = win16::sat16(held);
    }
    if (yExt < 1) {
      LogValue(lpDestDev, "Above", 1);
      return 1;
    }
  }

  win16::DRAWMODE local{};
  win16::DRAWMODE* drawMode = nullptr;
  // The engine works with a local draw mode filled in by BandDrawMode; a null lpDrawMode stays
  // null.
  if (lpDrawMode) {
    BandDrawMode(lpDestDev, kAnyPen, lpDrawMode, &local);
    drawMode = &local;
  }

  void* target = lpDestDev;
  if (dst) {
    target = dst->lpDibEngine;
    const int16_t pen = IsLaserBrush(lpPBrush) ? static_cast<LASERBRUSH*>(lpPBrush)->iPen : int16_t{kPenBlack};
    DestY = win16::sat16(int32_t{DestY} - dst->rcBand.top);
    // A raster band is limited by the rows of its surface, other bands by the height of rcBand.
    // With the band top at 300 and a surface of 64 rows, DestY 350 becomes 50 and a yExt of 40 is
    // cut to 14.
    const int32_t below = dst->fRasterBand ? int32_t{dst->cyBandSurface} - DestY
                                           : int32_t{dst->rcBand.bottom} - dst->rcBand.top - DestY;
    if (yExt > below) yExt = win16::sat16(below);
    if (yExt < 1) return 1;
    // This has to come before the fRasterBand return, or a block met outside a raster band would
    // never be marked.
    if (dst->nBand == 1) MarkBands(dst, pen, DestY, win16::sat16(int32_t{DestY} + yExt));
    if (!dst->fRasterBand) {
      LogValue(lpDestDev, "NotRastBand", 1);
      return 1;
    }
    // Source and brush are still passed on, but WHITENESS uses neither.
    if (win16::wrap8(pen) != dst->iBandPen) Rop3 = win16::WHITENESS;  // another pen's block
    // White leaves no ink, whether the caller asked for it or the line above chose it. Without a
    // positive width the rows are recorded across 0 to 0x7FFF instead of a computed span.
    if (Rop3 != win16::WHITENESS) {
      if (xExt > 0)
        AddBandInkPixels(dst, DestY, int32_t{DestY} + yExt, DestX, int32_t{DestX} + xExt);
      else
        AddBandInk(dst, DestY, int32_t{DestY} + yExt, 0, 0x7FFF);
    }
  }

  // Only an object with marker 0 is read as a bitmap header; for others byte 9 would mean
  // something else.
  if (lpSrcDev && ObjectMarker(lpSrcDev) == 0) {
    LogValue(lpDestDev, "\r\n SrcBmp", PointerValue(lpSrcDev));
    LogValue(lpDestDev, "BitsPixel", BitsPixelOf(lpSrcDev));
  }
  if (ObjectMarker(lpDestDev) == 0) {
    LogValue(lpDestDev, "\r\n DstBmp", PointerValue(lpDestDev));
    LogValue(lpDestDev, "BitsPixel", BitsPixelOf(lpDestDev));
  }
  const int16_t r = dib::BitBlt(target, DestX, DestY, source, SrcX, SrcY, xExt, yExt, Rop3, brush, drawMode);
  LogValue(lpDestDev, "rtn", r);
  return r;
}
LUMERIC_PLT_ALIAS(int32_t, BITBLT,
                  (void*, int16_t, int16_t, void*, int16_t, int16_t, int16_t, int16_t, uint32_t, void*,
                   win16::DRAWMODE*))
