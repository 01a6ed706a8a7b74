// The DIB engine's entries, imported by ordinal. Each wrapper answers the
// entry's failure value when the engine does not offer the ordinal.
#pragma once

#include "platform/dibeng/dibeng.h"

namespace lumeric::dib {

// Forwards calls to DIB engine routines found by ordinal, with the arguments passed through
// unchanged. Entry casts what the lookup gives to the procedure type its caller names; nothing
// checks that type and ordinal belong together, so each wrapper must pair them correctly. A null
// lookup makes no call. The lookup is repeated on each call, except in Output, which keeps its
// first result.
template <typename Proc>
Proc Entry(uint16_t ordinal) {
  return reinterpret_cast<Proc>(win16::DibEngineEntry(ordinal));
}

inline int16_t BitBlt(void* dst, int16_t dx, int16_t dy, void* src, int16_t sx, int16_t sy, int16_t xExt,
                      int16_t yExt, uint32_t rop, void* brush, win16::DRAWMODE* dm) {
  auto p = Entry<win16::DibBitBltProc>(win16::kDibBitBlt);
  return p ? p(dst, dx, dy, src, sx, sy, xExt, yExt, rop, brush, dm) : 0;
}
// Without the ordinal, phys is left unwritten. ENABLE passes fields that were zeroed with the
// block, so they would stay 0.
inline uint32_t ColorInfo(void* dst, uint32_t colour, uint32_t* phys) {
  auto p = Entry<win16::DibColorInfoProc>(win16::kDibColorInfo);
  return p ? p(dst, colour, phys) : 0;
}
// ENABLE ignores this result: it passes a zeroed GDIINFO, and if nothing fills it,
// sizeof(DIBENGINE) serves as the size of the engine's region.
inline uint16_t Enable(void* info, uint16_t style, const char* device, const char* port, void* data) {
  auto p = Entry<win16::DibEnableProc>(win16::kDibEnable);
  return p ? p(info, style, device, port, data) : 0;
}
inline int16_t Output(void* dst, int16_t style, int16_t count, win16::POINT* pts, void* pen, void* brush,
                      win16::DRAWMODE* dm, win16::RECT* clip) {
  // Looked up once: the driver calls it for every row of every fill.
  static const auto p = Entry<win16::DibOutputProc>(win16::kDibOutput);
  // A null from the first lookup is kept too, so later calls would all answer 0.
  return p ? p(dst, style, count, pts, pen, brush, dm, clip) : 0;
}
// Failure has its own value because 0 can be a physical colour.
inline uint32_t Pixel(void* dst, int16_t x, int16_t y, uint32_t colour, win16::DRAWMODE* dm) {
  auto p = Entry<win16::DibPixelProc>(win16::kDibPixel);
  return p ? p(dst, x, y, colour, dm) : win16::kPixelError;
}
inline uint32_t StrBlt(void* dst, int16_t x, int16_t y, win16::RECT* clip, const char* text, int16_t count,
                       void* font, win16::DRAWMODE* dm, void* xform) {
  auto p = Entry<win16::DibStrBltProc>(win16::kDibStrBlt);
  return p ? p(dst, x, y, clip, text, count, font, dm, xform) : 0;
}
// The answer is a column, and 0 is a valid one, so 0 cannot stand for failure here.
inline int16_t ScanLR(void* dst, int16_t x, int16_t y, uint32_t colour, int16_t style) {
  auto p = Entry<win16::DibScanLRProc>(win16::kDibScanLR);
  return p ? p(dst, x, y, colour, style) : win16::kScanNotFound;
}
inline int16_t SelectBitmap(void* dev, void* prev, void* bitmap, uint32_t flags) {
  auto p = Entry<win16::DibSelectBitmapProc>(win16::kDibSelectBitmap);
  return p ? p(dev, prev, bitmap, flags) : 0;
}
inline uint32_t BitmapBits(void* dev, uint32_t flags, uint32_t count, void* bits) {
  auto p = Entry<win16::DibBitmapBitsProc>(win16::kDibBitmapBits);
  return p ? p(dev, flags, count, bits) : 0;
}
// Answers the surface size in bytes. ENABLE compares it with what it allocated and treats 0, or
// more than that, as a failed set-up.
inline uint32_t CreateSurface(win16::BITMAPINFO* info, void* dev, void* bits, uint16_t flags) {
  auto p = Entry<win16::DibCreateSurfaceProc>(win16::kDibCreateSurface);
  return p ? p(info, dev, bits, flags) : 0;
}
inline uint16_t RealizeObject(void* dst, int16_t style, void* in, void* out, uint32_t origin, void* surface) {
  auto p = Entry<win16::DibRealizeObjectProc>(win16::kDibRealizeObject);
  return p ? p(dst, style, in, out, origin, surface) : 0;
}
inline uint32_t DibBlt(void* bitmap, uint16_t get, uint16_t first, uint16_t count, void* bits,
                       win16::BITMAPINFO* info, win16::DRAWMODE* dm, void* xlat, uint16_t extra) {
  auto p = Entry<win16::DibDibBltProc>(win16::kDibDibBlt);
  return p ? p(bitmap, get, first, count, bits, info, dm, xlat, extra) : 0;
}
inline int16_t EnumObj(void* dst, int16_t style, win16::DibEnumProc cb, uint32_t data, void* surface) {
  auto p = Entry<win16::DibEnumObjProc>(win16::kDibEnumObj);
  return p ? p(dst, style, cb, data, surface) : 0;
}

}  // namespace lumeric::dib
