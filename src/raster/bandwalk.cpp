#include "raster/bandwalk.h"

#include <algorithm>
#include <cstring>

#include "driver/control.h"
#include "driver/debuglog.h"
#include "driver/pdevice.h"
#include "platform/win16/ddi.h"
#include "platform/win16/int16.h"
#include "raster/bandink.h"
#include "raster/bandsend.h"
#include "raster/bandrow.h"
#include "raster/taper.h"

namespace lumeric {
namespace {

inline int32_t BandStep(const PDEVICE* dev) { return dev->cyBandStep > 0 ? dev->cyBandStep : 1; }

inline int32_t BandCount(const PDEVICE* dev) { return (int32_t{dev->cyPage} - 1) / BandStep(dev) + 1; }

inline int16_t PenOf(uint32_t physical) { return static_cast<int16_t>(physical & 0xFFFF); }

int16_t SpoolError(PDEVICE* dev, win16::RECT* band) {
  LogValue(dev, "Spool error", 0);
  if (band) *band = win16::RECT{0, 0, 0, 0};
  AbortJob(dev);
  return -1;
}

// The rendered band out; *white is how many of its top rows that leaves white.
int SendBand(PDEVICE* dev, int32_t* white, const RowInk* ink = nullptr);
// ChooseNextBand, knowing that the surface's top `white` rows are white.
void ChooseBand(PDEVICE* dev, int32_t white);
// Whitens rows from..height-1 of the band surface (the rows above are white
// already); its row 0 now stands for page row top.
void ClearRows(PDEVICE* dev, int16_t top, int32_t from);

}  // namespace

int16_t NextBandEscape(PDEVICE* dev, const win16::POINT* in, win16::RECT* band) {
  if (dev->hJob == 0) return SpoolError(dev, band);
  TraceComment(dev, "NEXTBAND", static_cast<int16_t>(dev->nBand));
  LogValue(dev, "Band", static_cast<int16_t>(dev->nBand));
  // The band handed out last time has been rendered: its rows go first,
  // handed to the sender where it can take them.
  int32_t white = 0;
  if (dev->fRasterBand) {
    const HandOver h = CanSendAhead(dev) ? SendAhead(dev, &white) : HandOver::kNotHanded;
    if (h == HandOver::kEarlierFailed) {
      dev->yRasterPending = -1;
      return SpoolError(dev, band);
    }
    if (h == HandOver::kNotHanded && (!FinishSending(dev) || !SendBand(dev, &white))) return SpoolError(dev, band);
  } else if (!FinishSending(dev)) {
    return SpoolError(dev, band);
  }
  if (dev->fNewFrame) {
    if (!FinishSending(dev) || !BeginPage(dev)) return SpoolError(dev, band);
    white = 0;
  }
  ChooseBand(dev, white);
  // Only a raster band is drawn while the one before it is sent.
  if (!dev->fRasterBand && !FinishSending(dev)) return SpoolError(dev, band);
  if (in) *const_cast<win16::POINT*>(in) = win16::POINT{0, 0};
  if (band) *band = dev->rcBand;
  LogValue(dev, "\r\nRast", dev->fRasterBand);
  LogValue(dev, "Poly", dev->fVectorPass);
  LogValue(dev, "L", dev->rcBand.left);
  LogValue(dev, "R", dev->rcBand.right);
  LogValue(dev, "Top", dev->rcBand.top);
  LogValue(dev, "Bot", dev->rcBand.bottom);
  return 1;
}

int16_t BandInfoEscape(PDEVICE* dev, const win16::BANDINFOSTRUCT* in, win16::BANDINFOSTRUCT* out) {
  if (dev->fDmCompatible && in && in->fText == 0 && in->rcGraphics.top != in->rcGraphics.bottom &&
      in->rcGraphics.left != in->rcGraphics.right) {
    // Only the bands holding the application's graphics are rendered.
    std::memset(dev->abBandPenMap, 0, sizeof dev->abBandPenMap);
    MarkBands(dev, kPenBlack, in->rcGraphics.top, in->rcGraphics.bottom);
  }
  if (out) {
    out->fGraphics = 1;
    out->fText = 1;
    out->rcGraphics = dev->rcBand;
  }
  return 1;
}

void ChooseNextBand(PDEVICE* dev) { ChooseBand(dev, 0); }

namespace {

void ChooseBand(PDEVICE* dev, int32_t white) {
  if (dev->fVectorPass && !dev->fDmCompatible) {
    // The vector pass has been rendered: the page ends.
    dev->rcBand = win16::RECT{0, 0, 0, 0};
    dev->fNewFrame = 1;
    return;
  }
  dev->rcBand = win16::RECT{0, 0, dev->cxPage, dev->cyPage};
  if (dev->nBand == 0 && dev->fDmCompatible) {
    // No marking pass: pen 0 in every band.
    std::memset(dev->abBandPenMap, 1, sizeof dev->abBandPenMap);
    dev->nBand = static_cast<uint16_t>(dev->nBand + 1);
  }
  dev->nBand = static_cast<uint16_t>(dev->nBand + 1);
  if (dev->nBand == 1) {
    dev->fVectorPass = 0;
    dev->fRasterBand = 0;
    return;  // the marking pass
  }

  const int32_t count = BandCount(dev);
  int32_t i = int32_t{dev->nBand} - 2;
  if (i == 0) dev->iBandPen = 0;
  int32_t p = dev->iBandPen;
  if (p < 0) p = 0;
  while (p < kNumPens) {
    while (i < count && !(dev->abBandPenMap[i & 0xFF] & (1u << p))) ++i;
    if (i < count) break;
    i = 0;
    ++p;
  }
  dev->iBandPen = static_cast<int8_t>(p);
  dev->nBand = static_cast<uint16_t>(i + 2);
  dev->yBandTop = win16::wrap16(i * BandStep(dev) - dev->cyBandOverlap);

  if (i < count && p < kNumPens) {
    if (i >= 1) {
      dev->rcBand.top = dev->yBandTop;
      dev->rcBand.bottom = win16::wrap16(int32_t{dev->yBandTop} + dev->cyBandSurface);
    } else {
      dev->rcBand.top = 0;
      dev->yBandTop = 0;
      dev->rcBand.bottom = win16::wrap16(int32_t{dev->cyBandSurface} - dev->cyBandOverlap);
    }
    if (dev->rcBand.bottom > dev->cyPage) dev->rcBand.bottom = dev->cyPage;
    dev->fRasterBand = 1;
    dev->fVectorPass = dev->fDmCompatible;
    ClearRows(dev, dev->yBandTop, white);
    return;
  }
  dev->fRasterBand = 0;
  // The whole page goes out again: its row 0 is page row 0. (Left at the
  // walk's -cyBandOverlap, the vector pass would move its clipping rectangle
  // down by the overlap and lose the cuts along its top.)
  dev->yBandTop = 0;
  if (dev->fDmCompatible) {
    // The last band has gone; empty bands until NEWFRAME ends the page.
    dev->rcBand = win16::RECT{0, 0, 0, 0};
    dev->fVectorPass = 0;
  } else {
    dev->fVectorPass = 1;  // the whole page once more, for the vector pass
  }
}

int SendBand(PDEVICE* dev, int32_t* white, const RowInk* ink) {
  *white = 0;
  if (dev->iBandPen < 0 || dev->iBandPen >= kNumPens || dev->yRasterPending == -1) return 1;
  int ok = 1;
  if (dev->fTaper) {
    ok = TaperBand(dev);
  } else {
    // Rows of the last band that lie below the page are not the page's: with
    // InvertColor their white would otherwise be engraved past its bottom.
    const int32_t rows = std::min<int32_t>(dev->bmBand.bmHeight, int32_t{dev->cyPage} - dev->yRasterPending);
    for (int32_t r = 0; r < rows; ++r) {
      const int row = SendScanRow(dev, r, ink);
      ok = ok && row;
    }
    // A raster row on white paper leaves its row white: sent and whitened, or
    // blank from the start. The next band need not clear those rows again.
    if (dev->fSlewScan && !dev->fInvertColor) *white = std::max<int32_t>(rows, 0);
  }
  dev->yRasterPending = -1;
  return ok;
}

void ClearRows(PDEVICE* dev, int16_t top, int32_t from) {
  if (dev->bmBand.bmBits && dev->bmBand.bmWidthBytes > 0) {
    for (int r = from; r < dev->bmBand.bmHeight; ++r)
      std::memset(BandRow(dev, r), 0xFF, static_cast<size_t>(dev->bmBand.bmWidthBytes));
    ResetBandInk(dev);
  }
  dev->yRasterPending = top;
}

}  // namespace

int SendBandRaster(PDEVICE* dev) {
  int32_t white;
  return SendBand(dev, &white);
}

int SendBandRows(PDEVICE* dev, int32_t* white, const RowInk* ink) { return SendBand(dev, white, ink); }

void ClearBandSurface(PDEVICE* dev, int16_t top) { ClearRows(dev, top, 0); }

namespace {

// Division by the band step through a multiply; the step of the last device
// asked is kept, as it changes only with the device.
struct StepDivider {
  int32_t step = 0;
  uint64_t inverse = 0;
  int32_t operator()(int32_t n) const { return DivideByStep(n, inverse); }
} g_divider;

inline const StepDivider& DividerFor(int32_t step) {
  if (g_divider.step != step) {
    g_divider.step = step;
    g_divider.inverse = BandStepInverse(step);
  }
  return g_divider;
}

inline void MarkRows(PDEVICE* dev, int16_t pen, int32_t lo, int32_t hi) {
  lo = std::max<int32_t>(lo - dev->cyBandOverlap, 0);
  hi = std::min<int32_t>(hi + dev->cyBandOverlap, dev->cyPage);
  if (pen < 0 || pen >= kNumPens) return;
  const int32_t step = BandStep(dev);
  int32_t first, last;
  if (lo >= 0 && hi >= 0) {
    const StepDivider& div = DividerFor(step);
    first = div(lo);
    last = div(hi);
  } else {  // a page whose height went negative
    first = lo / step;
    last = hi / step;
  }
  const uint8_t bit = static_cast<uint8_t>(1u << pen);
  for (int32_t b = first; b <= last; ++b) dev->abBandPenMap[b & 0xFF] |= bit;
}

}  // namespace

void MarkBands(PDEVICE* dev, int16_t pen, int16_t y1, int16_t y2) { MarkRows(dev, pen, std::min(y1, y2), std::max(y1, y2)); }

void MarkBandsRow(PDEVICE* dev, int16_t pen, int16_t row) {
  MarkRows(dev, pen, row, std::min<int32_t>(int32_t{row} + 1, 0x7FFF));
}

win16::RECT* PageRectToBand(const PDEVICE* dev, win16::RECT* dst, const win16::RECT* src) {
  const win16::RECT s = src ? *src : dev->rcBand;
  const int32_t h = int32_t{dev->rcBand.bottom} - dev->rcBand.top;
  // Worked in 32 bits: page rows at the ends of the 16-bit range must not wrap
  // into the band.
  int32_t top = std::max<int32_t>(int32_t{s.top} - dev->yBandTop, 0);
  int32_t bottom = std::clamp<int32_t>(int32_t{s.bottom} - dev->yBandTop, 0, std::max<int32_t>(h, 0));
  if (top > bottom) top = bottom;
  *dst = win16::RECT{s.left, static_cast<int16_t>(top), s.right, static_cast<int16_t>(bottom)};
  return dst;
}

void BandDrawMode(const void* device, int16_t pen, const win16::DRAWMODE* src, win16::DRAWMODE* dst) {
  std::memmove(dst, src, sizeof *dst);
  if (!IsDeviceBlock(device)) return;
  const PDEVICE* dev = static_cast<const PDEVICE*>(device);
  if (pen != kAnyPen && pen != dev->iBandPen) {
    // Another pen's object: drawn, but in white, so it leaves no mark.
    dst->Rop2 = win16::R2_WHITE;
    dst->bkColor = dev->dwPhysWhite;
    dst->LbkColor = 0x00FFFFFF;
    dst->TextColor = dev->dwPhysBlack;
    dst->LTextColor = 0x00000000;
    return;
  }
  if (dev->cBitsPixel > 1) return;
  // The background is black only for the band's own pen, text of any pen.
  if (PenOf(dst->bkColor) == dev->iBandPen) {
    dst->bkColor = dev->dwPhysBlack;
    dst->LbkColor = 0;
  } else {
    dst->bkColor = dev->dwPhysWhite;
    dst->LbkColor = 0x00FFFFFF;
  }
  const int16_t text = PenOf(dst->TextColor);
  if (text >= 0 && text < kNumPens) {
    dst->TextColor = dev->dwPhysBlack;
    dst->LTextColor = 0;
  } else {
    dst->TextColor = dev->dwPhysWhite;
    dst->LTextColor = 0x00FFFFFF;
  }
}

}  // namespace lumeric
