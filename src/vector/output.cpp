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
#include "driver/pdevice.h"
#include "driver/datasegment.h"
#include "driver/dibimport.h"
#include "platform/win16/ddi.h"
#include "platform/win16/int16.h"
#include "raster/bandwalk.h"
#include "vector/clip.h"
#include "vector/physobj.h"

namespace lumeric {
namespace {

constexpr win16::COLORREF kWhite = 0x00FFFFFF;

inline int32_t PointValue(win16::POINT p) {
  return static_cast<int32_t>(win16::MAKELONG(static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y)));
}

// Rows moved into the band surface; saturated, so that a point far outside
// the 16-bit range of the band cannot wrap round into it.
inline int16_t ToBandRow(const PDEVICE* dev, int16_t y) { return win16::sat16(int32_t{y} - dev->yBandTop); }

// In a raster band every other pen's figure is filled white, so that it
// knocks out what lies under it. Most of its rows fall on white: there the
// fill changes nothing and its call is left out. Whether the engine takes the
// figure's objects (its answer for every row) is asked once at the figure's
// start, with a record of no spans.
struct WhiteFill {
  const PDEVICE* dev = nullptr;  // the figure being played, or none
  const void* pen = nullptr;     // the engine's objects it was asked with
  const void* brush = nullptr;
  int16_t answer = 0;
} g_whiteFill;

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

// True when every pixel the spans could touch in row y of the engine's
// surface is white already (whole bytes of 0xFF, the white of its grey ramp).
bool SpansOnWhite(const PDEVICE* dev, int y, const win16::POINT* spans, int n) {
  const auto* de = static_cast<const win16::DIBENGINE*>(dev->lpDibEngine);
  if (!de || de->deType != win16::kDibEngineType || !de->deBits) return false;
  const int bpp = de->deBitsPixel;
  if ((bpp != 1 && bpp != 4 && bpp != 8) || y < 0 || y >= de->deHeight) return false;
  const int32_t rowBytes = de->deWidthBytes;
  const int32_t memoryRow = (de->deFlags & win16::kDeBottomUp) ? de->deHeight - 1 - y : y;
  const uint8_t* row = de->deBits + static_cast<ptrdiff_t>(memoryRow) * rowBytes;
  const int32_t pixels = rowBytes * 8 / bpp;
  for (int k = 0; k < n; ++k) {
    const int32_t x0 = std::max<int32_t>(spans[k].x, 0), x1 = std::min<int32_t>(spans[k].y, pixels);
    if (x0 >= x1) continue;
    const int32_t b0 = x0 * bpp / 8, b1 = (x1 * bpp - 1) / 8 + 1;
    if (!AllOnes(row + b0, static_cast<size_t>(b1 - b0))) return false;
  }
  return true;
}

int16_t BeginScan(PDEVICE* dev, void* pen, void* brush, void* dibPen, void* dibBrush, win16::DRAWMODE* mode,
                  win16::RECT* clip) {
  dev->iScanPen = -1;
  if (IsLaserPen(pen)) dev->iScanPen = static_cast<int8_t>(static_cast<LASERPEN*>(pen)->iPen);
  if (IsLaserBrush(brush)) dev->iScanPen = static_cast<int8_t>(static_cast<LASERBRUSH*>(brush)->iPen);
  dev->fScanClip = clip ? 1 : 0;
  PageRectToBand(dev, &dev->rcScanClip, clip);
  const win16::DRAWMODE none{};
  BandDrawMode(dev, dev->iScanPen, mode ? mode : &none, &dev->dmScan);
  const int16_t r =
      dib::Output(dev->lpDibEngine, win16::OS_BEGINNSCAN, 0, nullptr, dibPen, dibBrush, &dev->dmScan, nullptr);
  g_whiteFill.dev = nullptr;
  if (dev->fRasterBand && dev->dmScan.Rop2 == win16::R2_WHITE) {
    win16::POINT none_yet{0, 0};
    g_whiteFill.answer =
        dib::Output(dev->lpDibEngine, win16::OS_SCANLINES, 1, &none_yet, dibPen, dibBrush, &dev->dmScan, nullptr);
    g_whiteFill.dev = dev;
    g_whiteFill.pen = dibPen;
    g_whiteFill.brush = dibBrush;
  }
  return r;
}

int16_t ScanLines(PDEVICE* dev, int16_t count, win16::POINT* points, void* dibPen, void* dibBrush) {
  if (dev->fDebugDriver) TraceComment(dev, "Scans", count);
  if (count <= 0) return 1;
  if (!points) return 0;
  const int16_t row = points[0].y;
  if (dev->fRasterBand) {
    const int16_t bandRow = ToBandRow(dev, row);
    // A row outside the surface has nothing to draw.
    if (bandRow < 0 || bandRow >= dev->bmBand.bmHeight) return 1;
    if (g_whiteFill.dev == dev && g_whiteFill.pen == dibPen && g_whiteFill.brush == dibBrush &&
        dev->dmScan.Rop2 == win16::R2_WHITE && count >= 2 && SpansOnWhite(dev, bandRow, points + 1, count - 1))
      return g_whiteFill.answer;
    points[0].y = bandRow;
    const int16_t r = dib::Output(dev->lpDibEngine, win16::OS_SCANLINES, count, points, dibPen, dibBrush, &dev->dmScan,
                                dev->fScanClip ? &dev->rcScanClip : nullptr);
    points[0].y = row;
    return r;
  }
  MarkBands(dev, dev->iScanPen, row, win16::sat16(int32_t{row} + 1));
  return 1;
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
    std::vector<win16::POINT> band(points, points + count);
    for (auto& p : band) p.y = ToBandRow(dev, p.y);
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
    // Points on the line through start and cur extend the segment, whatever
    // their direction along it. Products in 64 bits: coordinate differences
    // span up to 17 bits.
    while (next < n) {
      const win16::POINT& nx = at(next);
      const int64_t lhs = (int64_t{nx.x} - cur.x) * (int64_t{cur.y} - start.y);
      const int64_t rhs = (int64_t{nx.y} - cur.y) * (int64_t{cur.x} - start.x);
      if (lhs != rhs) break;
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

LUMERIC_ENTRY int32_t OUTPUT(void* lpDestDev, int16_t wStyle, int16_t wCount, win16::POINT* lpPoints, void* lpPPen,
                             void* lpPBrush, win16::DRAWMODE* lpDrawMode, win16::RECT* lpClipRect) {
  PDEVICE* dev = AsDeviceBlock(lpDestDev);
  // Scan lines come a row per call: with the log closed, as it nearly always
  // is, one test of the device block stands for the log's own checks.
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
      g_whiteFill.dev = nullptr;
      result = dib::Output(dev->lpDibEngine, win16::OS_ENDNSCAN, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
      break;
    case win16::OS_SCANLINES:
      result = ScanLines(dev, wCount, lpPoints, dibPen, dibBrush);
      break;
    case win16::OS_POLYLINE:
      result = Polyline(dev, wCount, lpPoints, lpPPen, dibPen, lpDrawMode, lpClipRect);
      break;
    default:
      result = -1;  // GDI simulates the figure with polylines and scan lines
      break;
  }
  if (dev->hLogFile != win16::HFILE_ERROR) LogValue(dev, "rtn", result);
  return result;
}

LUMERIC_PLT_ALIAS(int32_t, OUTPUT, (void*, int16_t, int16_t, win16::POINT*, void*, void*, win16::DRAWMODE*, win16::RECT*))
