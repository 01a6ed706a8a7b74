// Library start-up and end, and the pens and brushes the device offers.
#include <cstring>

#include "driver/datasegment.h"
#include "driver/dctable.h"
#include "driver/debuglog.h"
#include "driver/dibimport.h"
#include "driver/drawentries.h"
#include "driver/export.h"
#include "driver/pdevice.h"

using namespace lumeric;

LUMERIC_ENTRY int16_t LIBMAIN(uint16_t hInstance, uint16_t wDataSeg, uint16_t cbHeapSize, const char* lpCmdLine) {
  ResetDCTable();
  if (cbHeapSize != 0) win16::UnlockSegment(kDataSegment);
  return 1;
}

LUMERIC_ENTRY int16_t WEP(int16_t nExitCode) { return 1; }

namespace {

// The eight pens, then the null object in white; 0 from the callback stops.
template <typename Record, typename SetColour>
int16_t OfferPens(PDEVICE* dev, Record& record, win16::DibEnumProc callback, uint32_t data, SetColour set,
                  uint16_t nullStyle) {
  const int n = dev->nPens < kNumPens ? dev->nPens : kNumPens;
  for (int i = 0; i < n; ++i) {
    set(record, dev->rgPenColor[i]);
    LogValue(dev, "cbk", i);
    if (callback(&record, data) == 0) return 0;
  }
  set(record, 0x00FFFFFF);
  std::memcpy(&record, &nullStyle, sizeof nullStyle);  // the style is each record's first word
  return callback(&record, data);
}

}  // namespace

LUMERIC_ENTRY int16_t ENUMOBJ(void* lpDestDev, int16_t wStyle, win16::DibEnumProc lpCallback, uint32_t dwData) {
  PDEVICE* dev = AsDeviceBlock(lpDestDev);
  if (!dev) {
    PDEVICE* owner = FindTaskDC();
    return dib::EnumObj(lpDestDev, wStyle, lpCallback, dwData, owner ? owner->lpDibEngine : nullptr);
  }
  DataSegmentPin pin;
  LogValue(dev, "\r\nEnumObj", wStyle);
  int16_t result = 0;
  if (!lpCallback) {
    result = 0;
  } else if (wStyle == win16::OBJ_PEN) {
    win16::LOGPEN pen{win16::PS_SOLID, {1, 1}, 0};
    result = OfferPens(dev, pen, lpCallback, dwData, [](win16::LOGPEN& p, uint32_t c) { p.lopnColor = c; },
                       win16::PS_NULL);
  } else if (wStyle == win16::OBJ_BRUSH && dev->cBitsPixel == 1) {
    win16::LOGBRUSH brush{win16::BS_SOLID, 0, 0, 0};
    result = OfferPens(dev, brush, lpCallback, dwData, [](win16::LOGBRUSH& b, uint32_t c) { b.lbColor = c; },
                       win16::BS_NULL);
  } else if (wStyle == win16::OBJ_BRUSH) {
    // The grays of a 4- or 8-bit surface are the engine's to offer.
    result = dib::EnumObj(dev->lpDibEngine, wStyle, lpCallback, dwData, dev->lpDibEngine);
  }
  LogValue(dev, "returned", result);
  return result;
}
LUMERIC_PLT_ALIAS(int16_t, ENUMOBJ, (void*, int16_t, win16::DibEnumProc, uint32_t))
