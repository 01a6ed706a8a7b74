/*
 * Realizes GDI's logical objects through the DIB engine, which builds every kind; pens and brushes
 * also get a driver header in front that records their pen index. A call without an output object
 * asks for a size, and the header's length is added to the engine's answer. Otherwise the header
 * is filled, the colour in the header's copy of the logical object is adjusted, and the engine
 * builds its object right behind it. A solid brush of intermediate gray on a halftoning 1-bit
 * device becomes a temporary pattern block, released once the engine's call has returned.
 */
#include "vector/realize.h"

#include <cstring>

#include "driver/datasegment.h"
#include "driver/dctable.h"
#include "driver/debuglog.h"
#include "driver/dibimport.h"
#include "driver/export.h"
#include "driver/pdevice.h"
#include "platform/kernel/globalmem.h"
#include "platform/win16/ddi.h"
#include "vector/colormap.h"
#include "vector/halftone.h"
#include "vector/physobj.h"

using namespace lumeric;

namespace {

// The high byte of a COLORREF tells its kind: 0x00FF0000 is a plain RGB blue, while 0x01000005 is
// a palette index and has no colour of its own to match.
constexpr bool IsRgb(uint32_t c) { return (c >> 24) == 0; }

// A 1-bit 8 x 8 pattern bitmap in one block: the BITMAP header, then the 16
// pattern bytes. The block's handle is what a BS_PATTERN brush carries.
win16::HGLOBAL MakePatternBlock(uint8_t gray, uint32_t origin) {
  // Header and bits share one block, so bmBits can point just behind the header and a single free
  // releases both.
  const win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_FIXED, sizeof(win16::BITMAP) + 16);
  if (!h) return 0;
  auto* block = static_cast<uint8_t*>(win16::GlobalLock(h));
  if (!block) {
    win16::GlobalFree(h);
    return 0;
  }
  win16::BITMAP bm{};
  bm.bmWidth = 8;
  bm.bmHeight = 8;
  // Eight 1-bit pixels fill one byte, but rows are padded to 16 bits: 2 bytes x 8 rows make the 16
  // allocated behind the header.
  bm.bmWidthBytes = 2;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = 1;
  bm.bmBits = block + sizeof(win16::BITMAP);
  bm.bmWidthPlanes = 16;
  std::memcpy(block, &bm, sizeof bm);
  // The origin packs two signed 16-bit values, low word first: 0x00030005 is passed on as 5 and 3.
  MakeHalftoneBrush(block + sizeof(win16::BITMAP), gray, static_cast<int16_t>(origin & 0xFFFF),
                    static_cast<int16_t>(origin >> 16));
  // Still locked here, so the caller has both to unlock and to free it.
  return h;
}

}  // namespace

LUMERIC_ENTRY int32_t REALIZEOBJECT(void* lpDestDev, int16_t wStyle, void* lpInObj, void* lpOutObj,
                                    uint32_t dwOrigin) {
  LogValue(lpDestDev, "\r\nRealizeObject", wStyle);
  if (!lpDestDev) return 0;
  LogValue(lpDestDev, "lpOut", PointerValue(lpOutObj));

  void* surface;
  PDEVICE* dev;
  if (IsDeviceBlock(lpDestDev)) {
    dev = static_cast<PDEVICE*>(lpDestDev);
    surface = dev->lpDibEngine;
  } else {
    // A destination that is not a device block goes to the engine as it is, but the engine call
    // also takes the device's lpDibEngine, so the task's own device must be found.
    surface = lpDestDev;
    dev = FindTaskDC();
    if (!dev) return 0;
  }
  const bool onDevice = IsDeviceBlock(lpDestDev);
  const bool noMatch = !onDevice || dev->fDmCompatible;

  uint16_t r = 0;
  uint32_t extra = 0;
  win16::HGLOBAL hPattern = 0;
  // Size query: if the engine reports 40 bytes for a pen, GDI is told 56, which leaves room for
  // the 16-byte header.
  if (!lpOutObj) {
    if (wStyle == win16::OBJ_PEN || wStyle == -win16::OBJ_PEN) extra = kLaserPenHeader;
    if (wStyle == win16::OBJ_BRUSH || wStyle == -win16::OBJ_BRUSH) extra = kLaserBrushHeader;
    r = dib::RealizeObject(surface, wStyle, lpInObj, nullptr, dwOrigin, dev->lpDibEngine);
  } else if (wStyle == win16::OBJ_PEN) {
    if (!lpInObj) return 0;
    auto* pen = static_cast<LASERPEN*>(lpOutObj);
    pen->wSignature = kLaserPenSignature;
    std::memcpy(&pen->lp, lpInObj, sizeof pen->lp);
    pen->wUnused = 0;
    const uint32_t colour = pen->lp.lopnColor;
    // Must be matched before the copy's colour is blackened below, or coloured pens would get the
    // index of black.
    pen->iPen = noMatch ? 0 : ColorToPen(dev, colour);
    // The engine draws every pen stroke black (or white): which pen it is
    // belongs to the band walk.
    if (IsRgb(colour) && colour != 0x00FFFFFF) pen->lp.lopnColor = 0;
    r = dib::RealizeObject(surface, wStyle, &pen->lp, pen->abDibPen, dwOrigin, dev->lpDibEngine);
  } else if (wStyle == win16::OBJ_BRUSH) {
    if (!lpInObj) return 0;
    auto* brush = static_cast<LASERBRUSH*>(lpOutObj);
    brush->wSignature = kLaserBrushSignature;
    std::memcpy(&brush->lb, lpInObj, sizeof brush->lb);
    brush->wUnused = 0;
    int16_t pen = 0;
    uint32_t origin = dwOrigin;
    // A pattern brush's lbColor is the handle of its pattern bitmap, not a colour.
    if (onDevice && IsRgb(brush->lb.lbColor) && brush->lb.lbStyle != win16::BS_PATTERN) {
      const uint32_t colour = brush->lb.lbColor;
      pen = (dev->fDmCompatible || dev->cBitsPixel != 1) ? 0 : ColorToPen(dev, colour);
      const uint8_t h = GrayOfBrush(dev, colour, pen);
      if (dev->fHalftone && dev->cBitsPixel == 1 && brush->lb.lbStyle == win16::BS_SOLID && h != 0 && h != 255) {
        // Grays 0 and 255 are plain black and white and need no dots. If no block can be had, the
        // brush stays solid in its own colour.
        hPattern = MakePatternBlock(h, dwOrigin);
        if (hPattern) {
          brush->lb.lbStyle = win16::BS_PATTERN;
          brush->lb.lbColor = hPattern;
          brush->lb.lbHatch = static_cast<int16_t>(hPattern);
          brush->lb.lbBkColor = 0;
          origin = 0;  // the pattern is aligned to the brush origin already
        }
      } else {
        brush->lb.lbColor = win16::RGB(h, h, h);
      }
    }
    brush->iPen = pen;
    r = dib::RealizeObject(surface, wStyle, &brush->lb, brush->abDibBrush, origin, dev->lpDibEngine);
  } else if (wStyle == -win16::OBJ_PEN) {
    r = dib::RealizeObject(surface, wStyle, lpInObj, static_cast<uint8_t*>(lpOutObj) + kLaserPenHeader, dwOrigin,
                           dev->lpDibEngine);
  } else if (wStyle == -win16::OBJ_BRUSH) {
    r = dib::RealizeObject(surface, wStyle, lpInObj, static_cast<uint8_t*>(lpOutObj) + kLaserBrushHeader, dwOrigin,
                           dev->lpDibEngine);
  } else {
    r = dib::RealizeObject(surface, wStyle, lpInObj, lpOutObj, dwOrigin, dev->lpDibEngine);
  }

  LogValue(lpDestDev, "BmapRet", r);
  if (wStyle == win16::OBJ_PBITMAP && lpOutObj)
    LogValue(lpDestDev, "deBitsOffset", static_cast<int32_t>(static_cast<win16::DIBENGINE*>(lpOutObj)->deBitsOffset));
  if (hPattern) {
    // The engine has copied the pattern into its brush.
    win16::GlobalUnlock(hPattern);
    win16::GlobalFree(hPattern);
  }
  // A failed call must give 0, not the bare header length.
  const int32_t result = r ? static_cast<int32_t>(r + extra) : 0;
  LogValue(lpDestDev, "rtn", result);
  return result;
}
LUMERIC_PLT_ALIAS(int32_t, REALIZEOBJECT, (void*, int16_t, void*, void*, uint32_t))
