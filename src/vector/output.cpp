#include "vector/output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "command/motion.h"
#include "command/pen.h"
#include "driver/debuglog.h"
#include "driver/devicestate.h"
#include "driver/pdevice.h"
#include "driver/datasegment.h"
#include "driver/dibimport.h"
#include "platform/win16/ddi.h"
#include "platform/win16/int16.h"
#include "raster/bandink.h"
#include "raster/bandwalk.h"
#include "vector/clip.h"
#include "vector/physobj.h"
#include "vector/quickseries.h"

namespace lumeric {

SeriesUnderWay g_seriesUnderWay;

namespace {

constexpr win16::COLORREF kWhite = 0x00FFFFFF;

inline int32_t PointValue(win16::POINT p) {
  return static_cast<int32_t>(win16::MAKELONG(static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y)));
}

// Rows moved into the band surface; saturated, so that a point far outside
// the 16-bit range of the band cannot wrap round into it.
inline int16_t ToBandRow(const PDEVICE* dev, int16_t y) { return win16::sat16(int32_t{y} - dev->yBandTop); }


// True when the n bytes from p are all 0xFF; 32 at a time where there are.
inline bool AllOnes(const uint8_t* p, size_t n) {
#if defined(__SSE2__)
  const __m128i ones = _mm_set1_epi8(-1);
  for (; n >= 32; n -= 32, p += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(a, b), ones)) != 0xFFFF) return false;
  }
#endif
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if (v != ~uint64_t{0}) return false;
  }
  for (; n; --n, ++p)
    if (*p != 0xFF) return false;
  return true;
}

// log2 of the surface's bits per pixel, or -1 for a depth not drawn here.
inline int BitsShift(int bpp) { return bpp == 1 ? 0 : bpp == 8 ? 3 : bpp == 4 ? 2 : -1; }

// Readies the knockout test for dev's surface; false when the surface cannot
// be tested (then every row goes to the engine).
bool PrepareWhiteRows(QuickSeries& q, const PDEVICE* dev) {
  const auto* de = static_cast<const win16::DIBENGINE*>(dev->lpDibEngine);
  if (!de || de->deType != win16::kDibEngineType || !de->deBits) return false;
  q.shift = BitsShift(de->deBitsPixel);
  if (q.shift < 0) return false;
  q.bits = de->deBits;
  q.rowBytes = de->deWidthBytes;
  q.bottomUp = (de->deFlags & win16::kDeBottomUp) != 0;
  q.pixels = (q.rowBytes * 8) >> q.shift;
  q.yTop = dev->yBandTop;
  // Rows the surface and the engine both hold.
  q.height = std::min<int32_t>(dev->bmBand.bmHeight, de->deHeight);
  q.ink = FindBandInk(dev);
  if (q.ink && (q.ink->bits != q.bits || q.ink->rowBytes != q.rowBytes || q.ink->rows < q.height)) q.ink = nullptr;
  if (q.ink) {
    q.chunkPixelsShift = q.ink->chunkShift + 3 - q.shift;
    q.inkedRows = q.ink->inkedRows;
    q.masks = q.ink->mask;
  }
  return true;
}

// True when every pixel the spans could touch in surface row y is white
// already (whole bytes of 0xFF, the white of its grey ramp). Chunks the
// record holds white are not read; the surface is read only where a span
// meets a chunk that may hold ink.
bool SpansOnWhite(const QuickSeries& q, int32_t y, const win16::POINT* spans, int n) {
  uint64_t inked = ~uint64_t{0};
  if (q.ink) {
    inked = q.masks[y];
    // Most spans miss the row's ink altogether: tested by chunk alone.
    if (!(ChunksUnder(spans, n, q.pixels, q.chunkPixelsShift) & inked)) return true;
  }
  const uint8_t* row = q.bits + static_cast<ptrdiff_t>(q.bottomUp ? q.height - 1 - y : y) * q.rowBytes;
  for (int k = 0; k < n; ++k) {
    int32_t b0, b1;
    if (!SpanBytes(q.rowBytes, q.shift, spans[k].x, spans[k].y, b0, b1)) continue;
    if (q.ink) {
      const uint64_t meet = ChunkMask(*q.ink, b0, b1) & inked;
      if (!meet) continue;
      b0 = std::max(b0, __builtin_ctzll(meet) << q.ink->chunkShift);
      b1 = std::min(b1, (64 - __builtin_clzll(meet)) << q.ink->chunkShift);
    }
    if (!AllOnes(row + b0, static_cast<size_t>(b1 - b0))) return false;
  }
  return true;
}

// MarkBands(pen, row, row + 1) of the series; rows run down a figure, so
// mostly its bands are those of the row before. False for a row the full
// path must mark (on a page whose height went negative).
inline bool MarkQuickRow(QuickSeries& q, int32_t row) {
  const int32_t lo = std::max<int32_t>(row - q.overlap, 0);
  const int32_t hi = std::min<int32_t>(std::min<int32_t>(row + 1, 0x7FFF) + q.overlap, q.pageRows);
  if (hi < 0) return false;
  const int32_t first = DivideByStep(lo, q.stepInverse), last = DivideByStep(hi, q.stepInverse);
  if (first >= q.markedFirst && last <= q.markedLast) return true;
  const uint8_t bit = static_cast<uint8_t>(1u << q.markPen);
  for (int32_t b = first; b <= last; ++b) q.map[b & 0xFF] |= bit;
  q.markedFirst = first;
  q.markedLast = last;
  return true;
}

// What the entry does with a row of the series under way.
enum class RowPath { kAnswered, kInked, kDraw, kFull };

// Only tests here, so that the entry needs no frame for the rows it answers:
// kAnswered with the row's result, kInked for a knockout row that has ink
// somewhere (worked out of line), kFull for the full path.
inline RowPath QuickRow(QuickSeries& q, int16_t count, win16::POINT* points, const void* pen, const void* brush,
                        int16_t& result) {
  if (count < 2 || !points || pen != q.pen || brush != q.brush) return RowPath::kFull;
  if (q.rows == QuickRows::kMark) {
    result = 1;
    return MarkQuickRow(q, points[0].y) ? RowPath::kAnswered : RowPath::kFull;
  }
  const int32_t y = int32_t{points[0].y} - q.yTop;
  if (static_cast<uint32_t>(y) >= static_cast<uint32_t>(q.height)) return RowPath::kFull;
  if (q.rows == QuickRows::kDraw) return RowPath::kDraw;
  if (!q.ink) return RowPath::kInked;
  // Rows without ink are known from one small bit map, which stays in the
  // cache where the masks may not; on a row with ink, spans that all lie
  // beside its first and last chunks with ink miss it too.
  if ((q.inkedRows[y >> 6] >> (y & 63)) & 1) {
    const uint64_t inked = q.masks[y];
    const int32_t lo = __builtin_ctzll(inked) << q.chunkPixelsShift;
    const int32_t hi = (64 - __builtin_clzll(inked)) << q.chunkPixelsShift;
    for (int k = 1; k < count; ++k)
      if (points[k].x < hi && points[k].y > lo) return RowPath::kInked;
  }
  result = q.answer;
  return RowPath::kAnswered;
}

// A record drawn in anything but white may ink its spans.
void AddScanInk(const PDEVICE* dev, int y, const win16::POINT* spans, int n) {
  BandInk* ink = FindBandInk(dev);
  if (!ink) return;
  const int shift = BitsShift(dev->cBitsPixel);
  if (shift < 0) {
    AddBandInkEverywhere(dev);
    return;
  }
  AddRowSpans(*ink, y, spans, n, shift);
}

int16_t BeginScan(PDEVICE* dev, void* pen, void* brush, void* dibPen, void* dibBrush, win16::DRAWMODE* mode,
                  win16::RECT* clip) {
  g_seriesUnderWay = SeriesUnderWay{};  // a series ends any other: one is under way at a time
  dev->iScanPen = -1;
  if (IsLaserPen(pen)) dev->iScanPen = static_cast<int8_t>(static_cast<LASERPEN*>(pen)->iPen);
  if (IsLaserBrush(brush)) dev->iScanPen = static_cast<int8_t>(static_cast<LASERBRUSH*>(brush)->iPen);
  dev->fScanClip = clip ? 1 : 0;
  PageRectToBand(dev, &dev->rcScanClip, clip);
  const win16::DRAWMODE none{};
  BandDrawMode(dev, dev->iScanPen, mode ? mode : &none, &dev->dmScan);
  const int16_t r =
      dib::Output(dev->lpDibEngine, win16::OS_BEGINNSCAN, 0, nullptr, dibPen, dibBrush, &dev->dmScan, nullptr);
  // Rows are quick only when the full path would log and trace nothing.
  if (dev->hLogFile != win16::HFILE_ERROR || dev->fDebugDriver || !dev->lpState) return r;
  QuickSeries& q = dev->lpState->series;
  if (!dev->fRasterBand) {
    if (dev->iScanPen < 0 || dev->iScanPen >= kNumPens) return r;  // marks nothing anyway: full path
    q.markPen = dev->iScanPen;
    q.overlap = dev->cyBandOverlap;
    q.pageRows = dev->cyPage;
    q.stepInverse = BandStepInverse(dev->cyBandStep > 0 ? dev->cyBandStep : 1);
    q.map = dev->abBandPenMap;
    q.markedFirst = 1;
    q.markedLast = 0;
    q.rows = QuickRows::kMark;
  } else if (dev->dmScan.Rop2 == win16::R2_WHITE && PrepareWhiteRows(q, dev)) {
    win16::POINT none_yet{0, 0};
    q.answer =
        dib::Output(dev->lpDibEngine, win16::OS_SCANLINES, 1, &none_yet, dibPen, dibBrush, &dev->dmScan, nullptr);
    q.rows = QuickRows::kWhite;
  } else if (dev->dmScan.Rop2 != win16::R2_WHITE && BitsShift(dev->cBitsPixel) >= 0) {
    q.yTop = dev->yBandTop;
    q.height = dev->bmBand.bmHeight;
    q.shift = BitsShift(dev->cBitsPixel);
    q.dibPen = dibPen;
    q.dibBrush = dibBrush;
    q.clip = dev->fScanClip ? &dev->rcScanClip : nullptr;
    q.drawInk = FindBandInk(dev);
    if (q.drawInk) {
      q.pixels = (q.drawInk->rowBytes * 8) >> q.shift;
      q.chunkPixelsShift = q.drawInk->chunkShift + 3 - q.shift;
    }
    q.rows = QuickRows::kDraw;
  } else {
    return r;
  }
  g_seriesUnderWay = SeriesUnderWay{dev, &q};
  q.pen = pen;
  q.brush = brush;
  return r;
}

int16_t ScanLines(PDEVICE* dev, int16_t count, win16::POINT* points, const void* pen, const void* brush, void* dibPen,
                  void* dibBrush) {
  if (dev->fDebugDriver) TraceComment(dev, "Scans", count);
  if (count <= 0) return 1;
  if (!points) return 0;
  const int16_t row = points[0].y;
  if (dev->fRasterBand) {
    const int16_t bandRow = ToBandRow(dev, row);
    // A row outside the surface has nothing to draw.
    if (bandRow < 0 || bandRow >= dev->bmBand.bmHeight) return 1;
    if (dev->dmScan.Rop2 != win16::R2_WHITE) {
      AddScanInk(dev, bandRow, points + 1, count - 1);
    } else if (const QuickSeries* q = g_seriesUnderWay.dev == dev ? g_seriesUnderWay.series : nullptr;
               q && q->rows == QuickRows::kWhite && q->pen == pen && q->brush == brush &&
               bandRow < q->height && count >= 2 && SpansOnWhite(*q, bandRow, points + 1, count - 1)) {
      return q->answer;
    }
    points[0].y = bandRow;
    const int16_t r = dib::Output(dev->lpDibEngine, win16::OS_SCANLINES, count, points, dibPen, dibBrush, &dev->dmScan,
                                dev->fScanClip ? &dev->rcScanClip : nullptr);
    points[0].y = row;
    return r;
  }
  MarkBandsRow(dev, dev->iScanPen, row);
  return 1;
}

}  // namespace

namespace {

// True when the ink record holds white everywhere a one-pixel line through
// the points (band rows) could touch: the box around them, a pixel wider.
bool LineOnWhite(const PDEVICE* dev, const win16::POINT* pts, int n) {
  const BandInk* ink = FindBandInk(dev);
  const auto* de = static_cast<const win16::DIBENGINE*>(dev->lpDibEngine);
  if (!ink || !de || de->deBits != ink->bits) return false;
  const int shift = BitsShift(dev->cBitsPixel);
  if (shift < 0) return false;
  int32_t x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
  for (int k = 1; k < n; ++k) {
    x0 = std::min<int32_t>(x0, pts[k].x), x1 = std::max<int32_t>(x1, pts[k].x);
    y0 = std::min<int32_t>(y0, pts[k].y), y1 = std::max<int32_t>(y1, pts[k].y);
  }
  int32_t b0, b1;
  if (!SpanBytes(ink->rowBytes, shift, x0 - 1, x1 + 2, b0, b1)) return true;  // wholly left or right of the rows
  const uint64_t chunks = ChunkMask(*ink, b0, b1);
  const int32_t r0 = std::max<int32_t>(y0 - 1, 0), r1 = std::min<int32_t>(y1 + 2, ink->rows);
  for (int32_t r = r0; r < r1; ++r)
    if (((ink->inkedRows[r >> 6] >> (r & 63)) & 1) && (ink->mask[r] & chunks)) return false;
  return true;
}

int16_t Polyline(PDEVICE* dev, int16_t count, win16::POINT* points, void* pen, void* dibPen,
                 win16::DRAWMODE* mode, win16::RECT* clipRect) {
  if (!pen || !points || count < 2) return 1;
  int16_t penIndex = 0;
  bool white = false;
  if (IsLaserPen(pen)) {
    const LASERPEN* lp = static_cast<const LASERPEN*>(pen);
    white = lp->lp.lopnColor == kWhite;
    penIndex = lp->iPen;
  }
  if (white) penIndex = -1;
  win16::RECT clip;
  PageRectToBand(dev, &clip, clipRect);

  if (dev->fRasterBand) {
    if (dev->fTaper && !white && !dev->fDmCompatible) return 1;  // cuts are not knocked out of a taper
    // The cut line is drawn white, knocking it out of the engraved area.
    if (!dev->fDmCompatible) penIndex = -1;
    win16::DRAWMODE dm;
    const win16::DRAWMODE none{};
    BandDrawMode(dev, penIndex, mode ? mode : &none, &dm);
    // The points moved into the band, in a buffer kept from call to call.
    thread_local std::vector<win16::POINT> band;
    band.assign(points, points + count);
    for (auto& p : band) p.y = ToBandRow(dev, p.y);
    if (dm.Rop2 != win16::R2_WHITE) {
      // A line of any width the engine draws: its rows, the whole width.
      auto [top, bottom] = std::minmax_element(band.begin(), band.end(),
                                               [](const win16::POINT& a, const win16::POINT& b) { return a.y < b.y; });
      AddBandInk(dev, int32_t{top->y} - 1, int32_t{bottom->y} + 2, 0, 0x7FFF);
    } else if (LineOnWhite(dev, band.data(), count)) {
      // Knocking out where nothing is changes nothing: the engine is asked
      // only for its answer for these objects, with a line of one point.
      return dib::Output(dev->lpDibEngine, win16::OS_POLYLINE, 1, band.data(), dibPen, nullptr, &dm, &clip);
    }
    return dib::Output(dev->lpDibEngine, win16::OS_POLYLINE, count, band.data(), dibPen, nullptr, &dm, &clip);
  }
  if (dev->fVectorPass && penIndex >= 0) return static_cast<int16_t>(StrokePolyline(dev, points, count, penIndex, clip));
  return 1;
}

}  // namespace

int StrokePolyline(PDEVICE* dev, const win16::POINT* p, int n, int16_t pen, const win16::RECT& clip) {
  int result = SelectPen(dev, pen);

  // Start from whichever end is nearer the head; ties keep the drawn order.
  const int32_t lx = dev->xLastPixel, ly = dev->yLastPixel;
  auto distance = [&](const win16::POINT& q) {
    return std::max(std::abs(lx - int32_t{q.x}), std::abs(ly - int32_t{q.y}));
  };
  const bool backwards = dev->fHeadKnown && distance(p[n - 1]) < distance(p[0]);
  auto at = [&](int k) -> const win16::POINT& { return backwards ? p[n - 1 - k] : p[k]; };

  win16::POINT start = at(0);
  LogValue(dev, "pt", PointValue(start));
  int next = 1;
  while (next < n) {
    win16::POINT cur = at(next++);
    // A point on the line through start and cur extends the segment only if
    // it goes on the same way: a turn back (A to B to A) is a vertex, or the
    // way out would be lost. A repeated point, or a first step of no length,
    // turns nothing and merges. Products in 64 bits: coordinate differences
    // span up to 17 bits.
    while (next < n) {
      const win16::POINT& nx = at(next);
      const int64_t dx = int64_t{nx.x} - cur.x, dy = int64_t{nx.y} - cur.y;
      const int64_t sx = int64_t{cur.x} - start.x, sy = int64_t{cur.y} - start.y;
      if (dx * sy != dy * sx) break;
      if (dx * sx + dy * sy < 0) break;
      cur = nx;
      ++next;
    }
    LogValue(dev, "pt", PointValue(cur));
    win16::POINT a = start, b = cur;
    if (ClipEndPoint(clip, a, cur)) {
      ClipEndPoint(clip, b, start);
      LogValue(dev, "st", PointValue(a));
      const int moved = MoveTo(dev, a);
      const int drawn = LineTo(dev, b);
      result = result && moved && drawn;
    } else {
      LogValue(dev, "skip", 1);
    }
    start = cur;
  }
  const int lifted = LiftPen(dev);
  return result && lifted;
}

}  // namespace lumeric

using namespace lumeric;

namespace {

// Everything but the quick rows.
__attribute__((noinline)) int32_t OutputCall(void* lpDestDev, int16_t wStyle, int16_t wCount, win16::POINT* lpPoints,
                                             void* lpPPen, void* lpPBrush, win16::DRAWMODE* lpDrawMode,
                                             win16::RECT* lpClipRect) {
  PDEVICE* dev = AsDeviceBlock(lpDestDev);
  const bool log = !dev || dev->hLogFile != win16::HFILE_ERROR;
  if (log) LogValue(lpDestDev, "\r\nOutput", wStyle);
  void* dibBrush = DibBrushOf(lpPBrush);
  if (log && dibBrush != lpPBrush) LogValue(lpDestDev, ">DeBrush", PointerValue(dibBrush));
  void* dibPen = DibPenOf(lpPPen);

  if (!dev) {
    // A bitmap: the DIB engine draws it as it is, without the clip.
    const int16_t r = dib::Output(lpDestDev, wStyle, wCount, lpPoints, dibPen, dibBrush, lpDrawMode, nullptr);
    return static_cast<uint16_t>(r);
  }

  DataSegmentPin pin;
  if (wStyle != win16::OS_SCANLINES) TraceComment(dev, "OutStyle", wStyle);
  int16_t result = 1;
  switch (wStyle) {
    case win16::OS_BEGINNSCAN:
      result = BeginScan(dev, lpPPen, lpPBrush, dibPen, dibBrush, lpDrawMode, lpClipRect);
      break;
    case win16::OS_ENDNSCAN:
      g_seriesUnderWay = SeriesUnderWay{};
      result = dib::Output(dev->lpDibEngine, win16::OS_ENDNSCAN, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
      break;
    case win16::OS_SCANLINES:
      result = ScanLines(dev, wCount, lpPoints, lpPPen, lpPBrush, dibPen, dibBrush);
      break;
    case win16::OS_POLYLINE:
      g_seriesUnderWay = SeriesUnderWay{};
      result = Polyline(dev, wCount, lpPoints, lpPPen, dibPen, lpDrawMode, lpClipRect);
      break;
    default:
      result = -1;  // GDI simulates the figure with polylines and scan lines
      break;
  }
  if (dev->hLogFile != win16::HFILE_ERROR) LogValue(dev, "rtn", result);
  return result;
}

}  // namespace

namespace {

// A row of the band's own pen: its spans join the ink record and the engine
// draws it, as the full path would, without the full path's tests.
__attribute__((noinline, noclone)) int32_t DrawRow(void* lpDestDev, int16_t wStyle, int16_t wCount,
                                                   win16::POINT* lpPoints, void* lpPPen, void* lpPBrush,
                                                   win16::DRAWMODE* lpDrawMode, win16::RECT* lpClipRect) {
  auto* dev = static_cast<PDEVICE*>(lpDestDev);
  QuickSeries& q = *g_seriesUnderWay.series;
  DataSegmentPin pin;
  const int16_t row = lpPoints[0].y;
  const int16_t bandRow = static_cast<int16_t>(row - q.yTop);
  if (q.drawInk) AddRowInk(*q.drawInk, bandRow, ChunksUnder(lpPoints + 1, wCount - 1, q.pixels, q.chunkPixelsShift));
  lpPoints[0].y = bandRow;
  const int16_t r =
      dib::Output(dev->lpDibEngine, win16::OS_SCANLINES, wCount, lpPoints, q.dibPen, q.dibBrush, &dev->dmScan, q.clip);
  lpPoints[0].y = row;
  return r;
}

// A knockout row on a row with ink: left out when its spans meet none of it.
// The entry's own arguments, so that it is reached, and leaves, by a jump.
__attribute__((noinline, noclone)) int32_t InkedKnockoutRow(void* lpDestDev, int16_t wStyle, int16_t wCount,
                                                            win16::POINT* lpPoints, void* lpPPen, void* lpPBrush,
                                                            win16::DRAWMODE* lpDrawMode, win16::RECT* lpClipRect) {
  const QuickSeries& q = *g_seriesUnderWay.series;
  if (SpansOnWhite(q, int32_t{lpPoints[0].y} - q.yTop, lpPoints + 1, wCount - 1)) return q.answer;
  return OutputCall(lpDestDev, wStyle, wCount, lpPoints, lpPPen, lpPBrush, lpDrawMode, lpClipRect);
}

}  // namespace

LUMERIC_ENTRY int32_t OUTPUT(void* lpDestDev, int16_t wStyle, int16_t wCount, win16::POINT* lpPoints, void* lpPPen,
                             void* lpPBrush, win16::DRAWMODE* lpDrawMode, win16::RECT* lpClipRect) {
  if (wStyle == win16::OS_SCANLINES && lpDestDev == g_seriesUnderWay.dev) {
    int16_t result;
    switch (QuickRow(*g_seriesUnderWay.series, wCount, lpPoints, lpPPen, lpPBrush, result)) {
      case RowPath::kAnswered:
        return result;
      case RowPath::kInked:
        return InkedKnockoutRow(lpDestDev, wStyle, wCount, lpPoints, lpPPen, lpPBrush, lpDrawMode, lpClipRect);
      case RowPath::kDraw:
        return DrawRow(lpDestDev, wStyle, wCount, lpPoints, lpPPen, lpPBrush, lpDrawMode, lpClipRect);
      case RowPath::kFull:
        break;
    }
  }
  return OutputCall(lpDestDev, wStyle, wCount, lpPoints, lpPPen, lpPBrush, lpDrawMode, lpClipRect);
}

LUMERIC_PLT_ALIAS(int32_t, OUTPUT, (void*, int16_t, int16_t, win16::POINT*, void*, void*, win16::DRAWMODE*, win16::RECT*))
