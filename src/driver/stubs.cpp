// Entries the device has nothing to do for. On the device a trace comment in
// the job says they were called.
#include "driver/debuglog.h"
#include "driver/drawentries.h"
#include "driver/export.h"
#include "driver/pdevice.h"

using namespace lumeric;

// Logs the call and answers 0 without touching lpBitmap or lpBits. A null destination is logged as
// marker 0, because ObjectMarker checks for null before it reads the first word.
LUMERIC_ENTRY int16_t DEVICEBITMAP(void* lpDestDev, int16_t wCommand, void* lpBitmap, void* lpBits) {
  LogValue(lpDestDev, "\r\nDeviceBitmap stub", ObjectMarker(lpDestDev));
  if (IsDeviceBlock(lpDestDev)) TraceComment(lpDestDev, "DeviceBitmap command:", wCommand);
  return 0;
}
LUMERIC_PLT_ALIAS(int16_t, DEVICEBITMAP, (void*, int16_t, void*, void*))

LUMERIC_ENTRY int16_t FASTBORDER(win16::RECT* lpRect, int16_t wBorderWidth, int16_t wBorderDepth, uint32_t dwRop,
                                 void* lpDestDev, void* lpPBrush, win16::DRAWMODE* lpDrawMode,
                                 win16::RECT* lpClipRect) {
  LogValue(lpDestDev, "\r\nFastBorder stub", ObjectMarker(lpDestDev));
  // The destination may also be a memory bitmap or null, which has no device block behind it, so
  // the marker is tested before tracing.
  if (IsDeviceBlock(lpDestDev)) TraceComment(lpDestDev, "borderWidth", wBorderWidth);
  return 0;
}
LUMERIC_PLT_ALIAS(int16_t, FASTBORDER,
                  (win16::RECT*, int16_t, int16_t, uint32_t, void*, void*, win16::DRAWMODE*, win16::RECT*))

LUMERIC_ENTRY int16_t SETATTRIBUTE(void* lpDevice, int16_t iStateNum, int16_t iIndex, int16_t iAttribute) {
  // The log carries the attribute value and the trace comment the state number; iIndex appears in
  // neither.
  LogValue(lpDevice, "\r\nSetAttribute stub", iAttribute);
  if (IsDeviceBlock(lpDevice)) TraceComment(lpDevice, "iState", iStateNum);
  return 0;
}
LUMERIC_PLT_ALIAS(int16_t, SETATTRIBUTE, (void*, int16_t, int16_t, int16_t))

LUMERIC_ENTRY int16_t CREATEDIBITMAP() {
  // The entry takes no arguments, so there is no device to log against or trace into. It answers
  // 1, where the three stubs above answer 0.
  LogValue(nullptr, "\r\nCreateDIBitmap stub", 0);
  return 1;
}
LUMERIC_PLT_ALIAS(int16_t, CREATEDIBITMAP, ())

// The device has no fonts of its own: GDI rasterizes text for it.
LUMERIC_ENTRY int16_t ENUMDFONTS(void* lpDestDev, const char* lpFaceName, void* lpCallback, uint32_t dwData) {
  LogValue(lpDestDev, "\r\nEnumDFonts stub", 0);
  // lpCallback is never called, so the caller is told of no device font. ENUMOBJ passes on a
  // callback's 0 as its own result when stopped; the 1 here keeps an empty enumeration distinct
  // from that.
  return 1;
}
LUMERIC_PLT_ALIAS(int16_t, ENUMDFONTS, (void*, const char*, void*, uint32_t))
