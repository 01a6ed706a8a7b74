/*
 * Finds the pen a colour comes closest to being a tint of, and how much white a brush adds to that
 * pen. White levels feed both measures. ColorToPen keeps its last answer in the device block,
 * keyed by colour alone, so changing the pen table does not renew it.
 */
#include "vector/colormap.h"

#include <algorithm>

#include "driver/pdevice.h"
#include "platform/win16/int16.h"

namespace lumeric {

using win16::COLORREF;

uint8_t WhiteLevel(COLORREF c) {
  return std::min({win16::GetRValue(c), win16::GetGValue(c), win16::GetBValue(c)});
}

int16_t TintDistance(COLORREF colour, COLORREF pen) {
  const int32_t w = std::max(0, int32_t{WhiteLevel(colour)} - int32_t{WhiteLevel(pen)});
  const uint16_t s = static_cast<uint16_t>(255 - w);
  // The pen scaled down by the white it lacks, plus that white, should give the
  // colour back; what is left over is the error of each channel.
  auto err = [&](uint8_t c, uint8_t p) -> int32_t {
    const uint16_t scaled = static_cast<uint16_t>(static_cast<uint16_t>(s * p) / 255);
    return int32_t{c} - int32_t{scaled} - w;
  };
  const int32_t eR = err(win16::GetRValue(colour), win16::GetRValue(pen));
  const int32_t eG = err(win16::GetGValue(colour), win16::GetGValue(pen));
  const int32_t eB = err(win16::GetBValue(colour), win16::GetBValue(pen));
  // Each error lies within -255 to 255, so the shifted sum is at most 24384 and fits 16 bits; sums
  // below 8 also count as 0.
  return win16::wrap16((eR * eR + eG * eG + eB * eB) >> 3);
}

int16_t ColorToPen(PDEVICE* dev, COLORREF colour) {
  if (colour == dev->rgbLastColor) return dev->iLastPen;
  int16_t best = 0x7FFF;
  int16_t result = 0;
  const int n = std::min<int>(dev->nPens, kNumPens);
  for (int i = 0; i < n; ++i) {
    const int16_t d = TintDistance(colour, dev->rgPenColor[i]);
    if (d < best) {
      best = d;
      result = static_cast<int16_t>(i);
      if (d == 0) break;
    }
  }
  dev->rgbLastColor = colour;
  dev->iLastPen = result;
  return result;
}

uint8_t GrayOfBrush(const PDEVICE* dev, COLORREF colour, int16_t pen) {
  const COLORREF p = (pen >= 0 && pen < kNumPens) ? dev->rgPenColor[pen] : 0;
  if ((p & 0x00FFFFFF) != 0) {
    const int32_t wp = WhiteLevel(p);
    // Nothing lighter exists, and 255 - wp would divide by zero below.
    if (wp == 255) return 0;
    const int32_t w = std::max(0, int32_t{WhiteLevel(colour)} - wp);
    // Added white as a share of the room left: pen level 55 and colour level 155 give 100 * 255 /
    // 200 = 127.
    const uint32_t h = static_cast<uint32_t>(w * 255) / static_cast<uint32_t>(255 - wp);
    return static_cast<uint8_t>(std::min<uint32_t>(h, 255));
  }
  // A black pen, or an index outside the table, takes the colour's weighted brightness instead.
  const int32_t r = win16::GetRValue(colour), g = win16::GetGValue(colour), b = win16::GetBValue(colour);
  return static_cast<uint8_t>((r + 2 * g + b) / 4);
}

}  // namespace lumeric
