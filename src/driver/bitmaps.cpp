// Memory bitmaps go to the DIB engine; DIBs straight onto the device are
// declined (-1), so GDI draws them through a memory bitmap and BITBLT.
#include "driver/datasegment.h"
#include "driver/debuglog.h"
#include "driver/dibimport.h"
#include "driver/drawentries.h"
#include "driver/export.h"
#include "driver/pdevice.h"
#include "raster/bandink.h"

using namespace lumeric;

// Passes the device pointer to the DIB engine as it came, without the DibTarget step BITMAPBITS
// takes, and hands the engine's result back sign-extended to 32 bits.
LUMERIC_ENTRY int32_t SELECTBITMAP(void* lpDevice, void* lpPrevBitmap, void* lpBitmap, uint32_t fFlags) {
  LogValue(lpDevice, "\r\nSelectBitmap", static_cast<int32_t>(fFlags));
  const int16_t r = dib::SelectBitmap(lpDevice, lpPrevBitmap, lpBitmap, fFlags);
  LogValue(lpDevice, "rtn", r);
  return r;
}
LUMERIC_PLT_ALIAS(int32_t, SELECTBITMAP, (void*, void*, void*, uint32_t))

LUMERIC_ENTRY uint32_t BITMAPBITS(void* lpDevice, uint32_t fFlags, uint32_t dwCount, void* lpBits) {
  LogValue(lpDevice, "\r\nBitmapBits", static_cast<int32_t>(fFlags));
  // The call names no rectangle, only a byte count, so there is no span to record and ink is
  // assumed everywhere. fFlags is not looked at, so this happens for either direction of the
  // transfer.
  if (IsDeviceBlock(lpDevice)) AddBandInkEverywhere(static_cast<PDEVICE*>(lpDevice));
  // DibTarget picks the object the engine works on, since lpDevice may be our own device block
  // rather than a bitmap.
  const uint32_t r = dib::BitmapBits(DibTarget(lpDevice), fFlags, dwCount, lpBits);
  LogValue(lpDevice, "rtn", static_cast<int32_t>(r));
  return r;
}
LUMERIC_PLT_ALIAS(uint32_t, BITMAPBITS, (void*, uint32_t, uint32_t, void*))

LUMERIC_ENTRY int16_t DIBTODEVICE(void* lpDestDev, int16_t X, int16_t Y, int16_t iScan, int16_t cScans,
                                  win16::RECT* lpClipRect, win16::DRAWMODE* lpDrawMode, void* lpDIBits,
                                  win16::BITMAPINFO* lpBitmapInfo, void* lpTranslate) {
  // The destination is only logged, not tested, so a memory bitmap gets the same -1. No band is
  // marked and no ink recorded here; BITBLT does both when the image arrives through it.
  LogValue(lpDestDev, "\r\nDibToDevice", X);
  LogValue(lpDestDev, "rtn", -1);
  return -1;
}
LUMERIC_PLT_ALIAS(int16_t, DIBTODEVICE,
                  (void*, int16_t, int16_t, int16_t, int16_t, win16::RECT*, win16::DRAWMODE*, void*,
                   win16::BITMAPINFO*, void*))

LUMERIC_ENTRY int32_t STRETCHDIBITS(void* lpDestDev, int16_t fGet, int16_t DestX, int16_t DestY, int16_t DestXE,
                                    int16_t DestYE, int16_t SrcX, int16_t SrcY, int16_t SrcXE, int16_t SrcYE,
                                    const void* lpBits, const win16::BITMAPINFO* lpBitmapInfo, void* lpTranslate,
                                    uint32_t dwRop, void* lpPBrush, win16::DRAWMODE* lpDrawMode,
                                    win16::RECT* lpClipRect) {
  // fGet is not examined, so reading bits back is declined just like drawing them, and lpBits is
  // left untouched.
  LogValue(lpDestDev, "\r\nStretchDIBits", PointerValue(lpDestDev));
  LogValue(lpDestDev, "rtn", -1);
  return -1;
}
LUMERIC_PLT_ALIAS(int32_t, STRETCHDIBITS,
                  (void*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                   const void*, const win16::BITMAPINFO*, void*, uint32_t, void*, win16::DRAWMODE*, win16::RECT*))
