// COLORINFO: on the device a physical colour is a pen number, -1 for white.
#include "driver/debuglog.h"
#include "driver/dibimport.h"
#include "driver/drawentries.h"
#include "driver/export.h"
#include "driver/pdevice.h"
#include "vector/colormap.h"

using namespace lumeric;

LUMERIC_ENTRY uint32_t COLORINFO(void* lpDestDev, uint32_t dwColor, uint32_t* lpPColor) {
  LogValue(lpDestDev, "\r\nColorInfo", static_cast<int32_t>(dwColor));
  PDEVICE* dev = AsDeviceBlock(lpDestDev);
  if (!dev) return dib::ColorInfo(lpDestDev, dwColor, lpPColor);
  int16_t pen;
  // With lpPColor the call maps a colour to a pen and stores it sign-extended, so white is stored
  // as 0xFFFFFFFF. Without it dwColor is already such a number: its low word 0xFFFF gives -1
  // again.
  if (lpPColor) {
    pen = dwColor == 0x00FFFFFF ? -1 : ColorToPen(dev, dwColor);
    *lpPColor = static_cast<uint32_t>(int32_t{pen});
  } else {
    pen = static_cast<int16_t>(dwColor & 0xFFFF);
  }
  // The answer is the chosen pen's own colour, not the one asked for; pens out of range answer
  // white.
  const uint32_t rgb = (pen >= 0 && pen < kNumPens) ? dev->rgPenColor[pen] : 0x00FFFFFF;
  LogValue(lpDestDev, "rtn", static_cast<int32_t>(rgb));
  return rgb;
}
LUMERIC_PLT_ALIAS(uint32_t, COLORINFO, (void*, uint32_t, uint32_t*))
