#include "raster/bandrow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "command/motion.h"
#include "command/pen.h"
#include "driver/pdevice.h"
#include "raster/rasterline.h"
#include "raster/rowbytes.h"

namespace lumeric {
namespace {

constexpr int kRunBatch = 50;

}  // namespace

uint8_t* BandRow(PDEVICE* dev, int r) {
  const win16::BITMAP& bm = dev->bmBand;
  uint8_t* bits = static_cast<uint8_t*>(bm.bmBits);
  const size_t wb = static_cast<uint16_t>(bm.bmWidthBytes);
  if (bm.bmSegmentIndex != 0 && bm.bmScanSegment != 0) {
    // Rows kept in 64 KB blocks of bmScanSegment whole rows each.
    const size_t block = static_cast<size_t>(r) / bm.bmScanSegment;
    const size_t within = static_cast<size_t>(r) % bm.bmScanSegment;
    return bits + block * 65536u + within * wb;
  }
  return bits + static_cast<size_t>(r) * wb;
}

int ChooseDirection(const PDEVICE* dev, int32_t a, int32_t b) {
  const int32_t head = dev->xLastPixel;
  return std::abs(head - b) >= std::abs(head - a) ? 1 : 0;
}

int SendScanRow(PDEVICE* dev, int r, const RowInk* ink) {
  return dev->fSlewScan ? SendRasterRow(dev, r, ink) : SendRunRow(dev, r);
}

int SendRasterRow(PDEVICE* dev, int r, const RowInk* ink) {
  const uint8_t blank = dev->fInvertColor ? 0x00 : 0xFF;
  const int32_t wb = static_cast<uint16_t>(dev->bmBand.bmWidthBytes);
  uint8_t* p = BandRow(dev, r);
  // The bytes that may hold anything but blank: the whole row, or with the
  // ink record only those from its first chunk with ink to its last.
  size_t lo = 0, n = static_cast<size_t>(wb);
  if (ink && !dev->fInvertColor) {
    const uint64_t m = ink->mask[r];
    if (!m) return 1;
    lo = static_cast<size_t>(__builtin_ctzll(m)) << ink->chunkShift;
    n = std::min(static_cast<size_t>(64 - __builtin_clzll(m)) << ink->chunkShift, n) - lo;
  }
  uint8_t* q = TrimRow(p + lo, n, blank);
  if (n == 0) return 1;  // blank rows select nothing and write nothing

  int ok = SelectPen(dev, dev->iBandPen);
  // A negative margin would cut into the row's content; it counts as none.
  const int32_t margin = std::max<int32_t>(dev->wRasterMargin, 0);
  const int32_t first = static_cast<int32_t>(q - p);
  const int32_t start = std::max<int32_t>(first - margin, 0);
  const int32_t end = std::min<int32_t>(first + static_cast<int32_t>(n) + margin, wb);
  const int32_t count = end - start;
  // The surface has black as clear bits; the engraver wants set bits for
  // laser: the line goes out complemented.
  const uint8_t flip = dev->fInvertColor ? 0x00 : 0xFF;
  const int16_t y = static_cast<int16_t>(dev->yRasterPending + r);
  const int32_t ppb = dev->cPixelsPerByte;
  const int16_t x = static_cast<int16_t>(ppb * start);
  const int dir = ChooseDirection(dev, x + ppb * count, x);
  const int line = SendRasterLine(dev, x, y, p + start, count, dir, false, flip);
  ok = ok && line;
  std::memset(p + start, 0xFF, static_cast<size_t>(count));
  return ok;
}

int SendRunRow(PDEVICE* dev, int r) {
  uint8_t* p = BandRow(dev, r);
  const int16_t y = static_cast<int16_t>(dev->yRasterPending + r);
  const size_t wb = static_cast<uint16_t>(dev->bmBand.bmWidthBytes);
  int ok = 1;
  if (dev->fInvertColor) InvertBytes(p, wb);  // the white pixels become the runs

  // Runs stop at the page's right edge: the row's padding up to its power of
  // two is no part of the page (and is black once inverted).
  const int32_t cx = std::max<int32_t>(dev->cxPage, 0);
  size_t n = std::min(wb, static_cast<size_t>((cx + 7) / 8));
  if (n > 0 && n * 8 > static_cast<size_t>(cx)) p[n - 1] |= static_cast<uint8_t>(0xFFu >> (cx & 7));

  PixelRun runs[kRunBatch];
  int m;
  do {
    m = FindRuns(p, n, runs, kRunBatch);
    if (m == 0) break;
    const int sel = SelectPen(dev, dev->iBandPen);
    ok = ok && sel;
    // A full batch goes left to right: more runs may follow to its right.
    if (m == kRunBatch || ChooseDirection(dev, runs[0].start, runs[m - 1].end)) {
      for (int k = 0; k < m; ++k) {
        const int a = MoveTo(dev, runs[k].start, y);
        const int b = LineTo(dev, runs[k].end, y);
        ok = ok && a && b;
      }
    } else {
      for (int k = m - 1; k >= 0; --k) {
        const int a = MoveTo(dev, runs[k].end, y);
        const int b = LineTo(dev, runs[k].start, y);
        ok = ok && a && b;
      }
    }
  } while (m == kRunBatch);
  if (dev->bPenState == 0) LiftPen(dev);
  return ok;
}

}  // namespace lumeric
