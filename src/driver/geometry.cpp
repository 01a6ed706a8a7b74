/*
 * Turns the engraver's settings into page geometry and derives the sizes and figures GDI and the
 * band surface need. ComputePageGeometry comes first: it picks pitches and scales for the
 * orientation and rotary fixture, and the page functions work from its PageGeometry, so they
 * should run only after it returned true. ENABLE feeds the resulting cxPage through RowBytes,
 * BandRows and SurfaceBytes to size the surface memory. Nothing is kept between calls.
 */
#include "driver/geometry.h"

#include <algorithm>

#include "driver/pdevice.h"
#include "settings/laserdevmode.h"
#include "platform/win16/ddi.h"
#include "platform/win16/int16.h"

namespace lumeric {

namespace {

// The 32-bit signed steps of the formulas, wrapping as the machine's
// registers did rather than overflowing.
constexpr int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// A zero divisor gives 0 instead of trapping. Division by -1 is a wrapped negation, because the
// lowest int32_t divided by -1 would overflow.
constexpr int32_t Div32(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return Wrap32(-int64_t{a});
  return a / b;
}

}  // namespace

// Tenths of a millimetre to pixels. Each division truncates, so the order of steps affects the
// result. With A and K 1016, length 2540 and pitch 2: 2580640, 10160, 10160000, 5080000, then 5000
// pixels.
int16_t ScaleToPixels(int16_t length, int16_t pitch, uint16_t A, uint16_t K) {
  int32_t v = Wrap32(int64_t{A} * length);
  v = Div32(v, 254);
  v = Wrap32(int64_t{v} * 1000);
  v = Div32(v, pitch);
  v = Div32(v, K);
  return win16::wrap16(v);
}

// Rounds the row up to a power of two from 4 to 32768, so that rows fill a 64K segment exactly and
// none straddles two. 5000 pixels at 1 bit need 625 bytes and get 1024.
uint16_t RowBytes(int16_t width, uint8_t bits) {
  const int32_t need = (int32_t{width} * bits + 7) / 8;
  uint32_t n = 4;
  while (static_cast<int64_t>(n) < need && n < 0x8000) n <<= 1;
  return static_cast<uint16_t>(n);
}

// Whole rows in 64K; widths of 2 or less get 32767, which also keeps 0 from being a divisor and
// the answer within int16_t.
uint16_t RowsPerSegment(uint16_t rowBytes) {
  return rowBytes > 2 ? static_cast<uint16_t>(65536u / rowBytes) : 32767;
}

// Rows that fit the memory allowed, at most the page. 0 KB means automatic, starting from 2048 KB;
// smaller or negative settings are raised to 256.
int16_t BandRows(uint16_t rowBytes, int16_t pageRows, int16_t bandKBytes) {
  if (rowBytes == 0) return 1;
  const int32_t perSegment = RowsPerSegment(rowBytes);
  const bool automatic = bandKBytes == 0;
  int32_t kb = automatic ? 2048 : bandKBytes;
  if (kb < 256) kb = 256;
  int32_t rows = ((kb % 64) * 1024) / rowBytes + (kb / 64) * perSegment;
  if (rows > 32767) rows = 32767;
  if (rows >= pageRows) return pageRows;
  // No page needs more than about a hundred bands.
  if (automatic && pageRows / rows >= 100) rows = pageRows / 99;
  // Rounding down to a multiple of 8 comes last, so it also covers the automatic enlargement:
  // 32735 page rows at 32768 bytes give 64 rows, then 330, then 328.
  if (rows >= 8) rows &= ~7;
  return static_cast<int16_t>(rows);
}

// A full segment costs 64K even where its rows leave a gap; the last one counts only its rows. 22
// rows of 3000 bytes take 65536 + 3000.
uint32_t SurfaceBytes(uint16_t rowBytes, int16_t rows) {
  if (rows <= 0) return 0;
  const uint32_t perSegment = RowsPerSegment(rowBytes);
  const uint32_t r = static_cast<uint32_t>(rows);
  return (r / perSegment) * 65536u + (r % perSegment) * rowBytes;
}

int16_t BandOverlap(const PageGeometry& g, uint8_t resolution, uint8_t scanResolution) {
  if (!g.taper) return 0;
  return (resolution == 1 && scanResolution == 1) ? 16 : 8;
}

// Must agree with the layout FillDeviceBlock makes: fixed part, engine part, line buffer. The
// buffer is sized from the unrounded row, so 625 bytes add 634, or 2539 with taper.
uint16_t DeviceBlockSize(const PageGeometry& g, uint16_t dibDeviceSize, bool realDC) {
  uint32_t size = static_cast<uint32_t>(kPDeviceFixedSize) + dibDeviceSize + 2;
  if (realDC) {
    const uint32_t rowBytes = static_cast<uint32_t>((int32_t{g.cxPage} * g.bits + 7) / 8);
    size += rowBytes * 65 / (g.taper ? 16 : 64);
  }
  return win16::wrapu16(size);
}

// Divides by the greatest common divisor, then, if the larger side still exceeds a nonzero limit,
// scales both down with rounding. 1000:999 with limit 181 is divided by 6 and becomes 167:167.
Ratio ReduceRatio(uint32_t a, uint32_t b, uint32_t limit) {
  uint32_t x = a, y = b;
  while (y != 0) {
    const uint32_t r = x % y;
    x = y;
    y = r;
  }
  const uint32_t g = x;
  if (g == 0) return {0, 0};
  uint64_t ra = a / g, rb = b / g;
  const uint64_t larger = std::max(ra, rb);
  if (limit != 0 && larger > limit) {
    const uint64_t o = (larger + limit - 1) / limit;
    ra = (ra + o / 2) / o;
    rb = (rb + o / 2) / o;
  }
  return {win16::wrap16(static_cast<int32_t>(ra & 0xFFFF)), win16::wrap16(static_cast<int32_t>(rb & 0xFFFF))};
}

uint16_t IntSqrt16(uint16_t v) {
  uint32_t r = 0;
  while ((r + 1) * (r + 1) <= v) ++r;
  return static_cast<uint16_t>(r);
}

bool ComputePageGeometry(const GeometrySettings& s, PageGeometry* g) {
  *g = PageGeometry{};
  g->landscape = s.dmOrientation == 2;
  g->bits = (s.PixelBits == 4 || s.PixelBits == 8) ? s.PixelBits : 1;
  g->pixelsPerByte = static_cast<uint8_t>(8 / g->bits);
  g->taper = s.Taper && g->bits == 1;
  g->unit = g->taper ? 2 : g->pixelsPerByte;
  g->pageY = g->landscape ? s.dmPaperWidth : s.dmPaperLength;
  g->pageX = g->landscape ? s.dmPaperLength : s.dmPaperWidth;
  // The scale wraps at 16 bits: 1000 gives 1016, but 64504 gives 65536 and so 0, which the check
  // below turns down.
  g->A = win16::wrapu16(uint32_t{s.RotorSteps} * 1016u / 1000u);

  g->linePitch = s.Resolution;
  // On the rotor the line pitch only grows: A 2032, Resolution 2 and circumference 1016 give 4,
  // while a larger circumference leaves it at Resolution.
  if (s.Rotary && s.RotorCircumference != 0) {
    const uint32_t t = uint32_t{g->A} * s.Resolution / s.RotorCircumference;
    if (t > s.Resolution) g->linePitch = win16::wrapu16(t);
  }
  g->scanPitch = s.ScanResolution;
  g->minorTravel = s.Rotary ? s.RotorSteps : s.MinorSteps;
  g->Kx = g->A;
  g->Ky = g->A;
  // The circumference replaces A as the scale of the side running round the rotor, and that side
  // is cut to a quarter of it, 10000 allowing 2500.
  if (s.Rotary) {
    if (g->landscape)
      g->Ky = s.RotorCircumference;
    else
      g->Kx = s.RotorCircumference;
    const int32_t limit = s.RotorCircumference >> 2;
    int16_t& across = g->landscape ? g->pageY : g->pageX;
    if (across > limit) across = static_cast<int16_t>(limit);
  }
  // These values are divisors from here on. On false the structure is only partly filled.
  if (g->A == 0 || g->scanPitch == 0 || g->linePitch == 0 || g->Kx == 0 || g->Ky == 0) return false;

  auto cut = [](uint32_t v) { return static_cast<int16_t>(std::min<uint32_t>(v, 32735)); };
  if (g->landscape) {
    g->maxX = cut(s.MajorSteps / g->scanPitch);
    g->maxY = cut(g->minorTravel / g->linePitch);
    g->majorPitch = g->scanPitch;
    g->minorPitch = g->linePitch;
  } else {
    g->maxX = cut(g->minorTravel / g->scanPitch);
    g->maxY = cut(s.MajorSteps / g->linePitch);
    g->majorPitch = g->linePitch;
    g->minorPitch = g->scanPitch;
  }

  // The axis travel caps the page first and the minimum is applied last, so a maxX of 30 still
  // yields 40 columns.
  g->cxPage = ScaleToPixels(g->pageX, static_cast<int16_t>(g->scanPitch), g->A, g->Kx);
  if (g->cxPage > g->maxX) g->cxPage = g->maxX;
  if (g->cxPage < 40) g->cxPage = 40;
  g->cyPage = ScaleToPixels(g->pageY, static_cast<int16_t>(g->linePitch), g->A, g->Ky);
  if (g->cyPage > g->maxY) g->cyPage = g->maxY;
  if (g->cyPage < 1) g->cyPage = 1;
  return true;
}

void FillGdiInfo(const PageGeometry& g, uint8_t technology, uint16_t engineRaster, uint16_t deviceSize,
                 win16::GDIINFO* info) {
  *info = win16::GDIINFO{};
  info->dpVersion = 0x0400;
  info->dpTechnology = technology == 2 ? win16::DT_RASPRINTER : win16::DT_PLOTTER;

  // Millimetres: pixels back to steps, steps to tenths of a millimetre, rounded.
  auto size = [&](int16_t pixels, uint16_t K, uint16_t pitch) {
    // The reverse of ScaleToPixels: 5000 pixels at pitch 2 with K equal to A give 10000, then 2540
    // tenths, then 254 mm.
    int32_t v = Wrap32(int64_t{pixels} * K);
    v = Wrap32(int64_t{v} * pitch);
    v = Div32(v, g.A);
    v = Div32(Wrap32(int64_t{v} * 254), 1000);
    return win16::wrap16((v + 5) / 10);
  };
  info->dpHorzSize = size(g.cxPage, g.Kx, g.scanPitch);
  info->dpVertSize = size(g.cyPage, g.Ky, g.linePitch);
  info->dpHorzRes = g.cxPage;
  info->dpVertRes = g.cyPage;
  info->dpBitsPixel = g.bits;
  info->dpPlanes = 1;
  info->dpNumBrushes = 8;
  info->dpNumPens = 8;
  info->dpNumFonts = 0;
  info->dpNumColors = static_cast<int16_t>(1 << g.bits);
  info->dpDEVICEsize = deviceSize;
  info->dpCurves = 0;
  info->dpLines = win16::LC_POLYLINE;
  info->dpPolygonals = win16::PC_SCANLINE;
  info->dpText = win16::TC_RA_ABLE;
  info->dpClip = 0;
  // Of the engine's abilities only blits, device-independent bitmaps, big
  // fonts and device bitmaps pass; banding is ours.
  info->dpRaster = static_cast<uint16_t>((engineRaster & 0xA68B) | win16::RC_BANDING);

  // The limit of 181 keeps the sum of squares below within 16 bits: 2 * 181 * 181 is 65522,
  // whereas 182 would give 66248.
  const Ratio aspect = ReduceRatio(uint32_t{g.scanPitch} * g.Kx, uint32_t{g.linePitch} * g.Ky, 181);
  info->dpAspectX = aspect.a;
  info->dpAspectY = aspect.b;
  const uint16_t sq = static_cast<uint16_t>(static_cast<uint16_t>(aspect.a * aspect.a) +
                                            static_cast<uint16_t>(aspect.b * aspect.b));
  info->dpAspectXY = static_cast<int16_t>(IntSqrt16(sq));
  info->dpStyleLen = aspect.a;

  struct Extent {
    uint32_t f;
    win16::POINT* win;
    win16::POINT* vpt;
  };
  const Extent extents[] = {
      {254, &info->dpMLoWin, &info->dpMLoVpt},  {2540, &info->dpMHiWin, &info->dpMHiVpt},
      {100, &info->dpELoWin, &info->dpELoVpt},  {1000, &info->dpEHiWin, &info->dpEHiVpt},
      {1440, &info->dpTwpWin, &info->dpTwpVpt},
  };
  // Each f is a mapping mode's units per inch, and viewport over window is pixels per unit. For
  // 254 with K equal to A and pitch 2, that is 250 over 127.
  for (const Extent& e : extents) {
    const Ratio x = ReduceRatio(1000u * g.A, e.f * g.Kx * g.scanPitch, 32767);
    const Ratio y = ReduceRatio(1000u * g.A, e.f * g.Ky * g.linePitch, 32767);
    e.vpt->x = x.a;
    e.win->x = x.b;
    e.vpt->y = y.a;
    e.win->y = y.b;
  }
  // Half the pitch is added before dividing to round to nearest: 1000 steps at pitch 7 give 143.
  info->dpLogPixelsX = win16::wrap16(Div32(Div32(Wrap32(1000 * int64_t{g.A}), g.Kx) + g.scanPitch / 2, g.scanPitch));
  info->dpLogPixelsY = win16::wrap16(Div32(Div32(Wrap32(1000 * int64_t{g.A}), g.Ky) + g.linePitch / 2, g.linePitch));
}

// The lead is two units, or at least 16 steps when inverted, rounded up to a multiple of 8
// columns. Inverting needs a nonzero scanResolution, as it divides by it.
int16_t RasterStartColumn(const PageGeometry& g, uint8_t scanResolution, bool invertColor) {
  int16_t lead = static_cast<int16_t>(2 * g.unit);
  if (invertColor && lead * scanResolution < 16) lead = static_cast<int16_t>((scanResolution + 15) / scanResolution);
  return static_cast<int16_t>((lead + 7) & ~7);
}

// Stops 8 columns short of the travel along a scan line. A limit above 32767 is stored as
// negative, and RasterReach reads it back unsigned: 39984 is held as -25552.
int16_t RasterLimitSteps(const PageGeometry& g, uint16_t majorSteps, uint8_t scanResolution) {
  return win16::wrap16(int32_t{g.landscape ? majorSteps : g.minorTravel} - 8 * scanResolution);
}

// Unmirrored, the end falls back to a whole group of pixels less one group: 19992 columns in
// groups of 8 give 19984. Mirrored, both ends are counted from the right edge.
RasterColumns RasterReach(const PageGeometry& g, int16_t startColumn, int16_t limitSteps, bool mirror) {
  const int32_t ppb = g.taper ? 2 : g.pixelsPerByte;
  const int32_t limit = g.scanPitch ? static_cast<uint16_t>(limitSteps) / g.scanPitch : 0;
  const int32_t cx = g.cxPage;
  if (mirror) return {cx - limit, cx - 1 - startColumn};
  return {startColumn, limit / ppb * ppb - ppb};
}

GeometrySettings GeometryOf(const LASERDEVMODE& dm) {
  GeometrySettings s;
  s.dmOrientation = dm.dmOrientation;
  s.dmPaperLength = dm.dmPaperLength;
  s.dmPaperWidth = dm.dmPaperWidth;
  s.MajorSteps = dm.MajorSteps;
  s.MinorSteps = dm.MinorSteps;
  s.RotorSteps = dm.RotorSteps;
  s.RotorCircumference = dm.RotorCircumference;
  s.BandKBytes = dm.BandKBytes;
  s.PixelBits = dm.PixelBits;
  s.Resolution = dm.Resolution;
  s.ScanResolution = dm.ScanResolution;
  s.Rotary = dm.Rotary;
  s.Taper = dm.Taper;
  return s;
}

// Takes the same steps as FillDeviceBlock does for xRasterStart and xRasterLimit, so a change to
// one must be made in the other. Settings without a valid page give an empty-initialised result.
RasterColumns RasterReachOf(const LASERDEVMODE& dm) {
  PageGeometry g;
  if (!ComputePageGeometry(GeometryOf(dm), &g)) return {};
  return RasterReach(g, RasterStartColumn(g, dm.ScanResolution, dm.InvertColor != 0),
                     RasterLimitSteps(g, dm.MajorSteps, dm.ScanResolution), dm.TMirror != 0);
}

}  // namespace lumeric
