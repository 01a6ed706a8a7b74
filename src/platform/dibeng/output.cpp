// Output: scan-line fills and one-pixel polylines.
//
// Lines. A segment from (x0, y0) to (x1, y1) steps along its major axis (x
// when |dx| >= |dy|, so exact diagonals are x-major) one pixel per step. At
// step i (0 <= i < D, D the major distance) the minor coordinate is the start's
// plus round(i * m / D), m the minor distance, with an exact half rounded away
// from the start. The first pixel of a segment is drawn, its last is not: each
// joint of a polyline is drawn once, by the segment that starts there, and the
// polyline's own last point is left out, as GDI's lines are.
//
// Clipping does not walk the invisible part of a segment: the visible range of
// steps is found from the major axis directly and from the minor axis by
// bisection, so a segment reaching far outside costs no more than its
// visible pixels.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/dibeng/objects.h"
#include "platform/dibeng/spanfill.h"

namespace win16::dibeng {
namespace {

struct LineRange {
  int64_t first, end;  // steps [first, end)
};

// Steps i in [0, d) whose minor offset floor((2 i m + d) / (2 d)) is in [lo, hi).
LineRange MinorRange(int64_t d, int64_t m, int64_t lo, int64_t hi) {
  auto offset = [&](int64_t i) { return (2 * i * m + d) / (2 * d); };
  auto first_at_least = [&](int64_t v) {
    int64_t a = 0, b = d;  // answer in [0, d]
    while (a < b) {
      const int64_t mid = (a + b) / 2;
      if (offset(mid) >= v) b = mid;
      else a = mid + 1;
    }
    return a;
  };
  return {first_at_least(lo), first_at_least(hi)};
}

// The visible steps of one segment.
struct Steps {
  bool x_major;
  int a0, b0, sa, sb;  // start and direction on the major (a) and minor (b) axes
  int64_t first, end;
  int64_t q, rem;      // minor offset at step first, and its remainder
  int64_t step, den;
};

// A solid pen's pair is one byte replicated over the pixels, so a pixel's
// bits go through the whole byte's pair under the pixel's mask. The walk
// carries the byte offset and the mask from pixel to pixel.
template <int Bpp>
void Walk(const Surface& s, [[maybe_unused]] const Clip& c, Steps st, const SpanOp& op) {
  constexpr int kPerByte = 8 / Bpp;
  constexpr unsigned kFirst = ((1u << Bpp) - 1) << (8 - Bpp), kLast = (1u << Bpp) - 1;
  const BYTE a = op.a[0], xo = op.x[0];
  const int am = st.a0 + st.sa * static_cast<int>(st.first), bm = st.b0 + st.sb * static_cast<int>(st.q);
  int x = st.x_major ? am : bm, y = st.x_major ? bm : am;
  ptrdiff_t off = static_cast<ptrdiff_t>(y) * s.delta + x / kPerByte;
  unsigned m = kFirst >> (Bpp * (x % kPerByte));
  auto plot = [&] {
    assert(c.Contains(x, y));
    BYTE& b = s.row0[off];
    b = static_cast<BYTE>((b & (a | ~m)) ^ (xo & m));
  };
  auto step_x = [&](int dir) {
    x += dir;
    if (dir > 0) {
      m >>= Bpp;
      if (!m) m = kFirst, ++off;
    } else {
      m = (m << Bpp) & 0xFF;
      if (!m) m = kLast, --off;
    }
  };
  auto step_y = [&](int dir) { y += dir, off += dir > 0 ? s.delta : -s.delta; };
  int64_t rem = st.rem;
  if (st.x_major) {
    for (int64_t i = st.first; i < st.end; ++i) {
      plot();
      step_x(st.sa);
      rem += st.step;
      if (rem >= st.den) rem -= st.den, step_y(st.sb);
    }
  } else {
    for (int64_t i = st.first; i < st.end; ++i) {
      plot();
      step_y(st.sa);
      rem += st.step;
      if (rem >= st.den) rem -= st.den, step_x(st.sb);
    }
  }
}

void Segment(const Surface& s, const Clip& c, POINT p0, POINT p1, const SpanOp& op) {
  const int dx = p1.x - p0.x, dy = p1.y - p0.y;
  if (dx == 0 && dy == 0) return;
  const bool x_major = std::abs(dx) >= std::abs(dy);
  const int64_t d = x_major ? std::abs(dx) : std::abs(dy);
  const int64_t m = x_major ? std::abs(dy) : std::abs(dx);
  const int a0 = x_major ? p0.x : p0.y, b0 = x_major ? p0.y : p0.x;
  const int sa = (x_major ? dx : dy) < 0 ? -1 : 1;
  const int sb = (x_major ? dy : dx) < 0 ? -1 : 1;
  const int amin = x_major ? c.left : c.top, amax = x_major ? c.right : c.bottom;
  const int bmin = x_major ? c.top : c.left, bmax = x_major ? c.bottom : c.right;
  int64_t first = 0, end = d;
  if (!c.Contains(p0.x, p0.y) || !c.Contains(p1.x, p1.y)) {
    // Every step lies in the box of the two ends, so a segment with both
    // ends inside is wholly inside.
    if (sa > 0) {
      first = std::max<int64_t>(first, amin - a0);
      end = std::min<int64_t>(end, amax - a0);
    } else {
      first = std::max<int64_t>(first, a0 - amax + 1);
      end = std::min<int64_t>(end, a0 - amin + 1);
    }
    const int64_t lo = sb > 0 ? bmin - b0 : b0 - bmax + 1;
    const int64_t hi = sb > 0 ? bmax - b0 : b0 - bmin + 1;
    const LineRange r = MinorRange(d, m, lo, hi);
    first = std::max(first, r.first);
    end = std::min(end, r.end);
  }

  if (first >= end) return;
  // The minor offset floor((2 i m + d) / (2 d)) carried from step to step as
  // quotient and remainder: one division per segment, not one per pixel.
  const int64_t den = 2 * d;
  const int64_t start = 2 * first * m + d;  // d from the first step: quotient 0
  const Steps st{x_major, a0, b0, sa, sb, first, end, first ? start / den : 0, first ? start % den : d, 2 * m, den};
  switch (s.bpp) {
    case 1: Walk<1>(s, c, st, op); break;
    case 4: Walk<4>(s, c, st, op); break;
    default: Walk<8>(s, c, st, op); break;
  }
}

[[gnu::noinline]] int16_t Polyline(const Surface& s, int16_t count, const POINT* pts, const void* pen_obj, int16_t rop2,
                 const RECT* clip) {
  const PhysPen* pen = AsPen(pen_obj);
  if (!pen) return 0;
  if (pen->style == PS_NULL || count < 2) return 1;
  if (!pts) return 0;
  const Clip c = SurfaceClip(s, clip);
  if (c.Empty()) return 1;
  const SpanOp op = SolidOp(s.bpp, pen->index, rop2);
  for (int k = 0; k + 1 < count; ++k) Segment(s, c, pts[k], pts[k + 1], op);
  return 1;
}

// A pattern brush's row, out of the hot path.
[[gnu::noinline]] int16_t PatternSpans(Surface& s, BYTE* row, int16_t count, const POINT* pts, const PhysBrush& brush,
                                       const DRAWMODE* dm, int left, int right, int16_t rop2) {
  if (!dm) ResolveSurface(s.object, &s);  // the default colours come from the table
  const SpanOp op = BrushRowOp(brush, ModeOf(dm, s), s.bpp, pts[0].y, rop2);
  switch (s.bpp) {
    case 1: FillSpans<1>(row, pts + 1, count - 1, left, right, op); break;
    case 4: FillSpans<4>(row, pts + 1, count - 1, left, right, op); break;
    default: FillSpans<8>(row, pts + 1, count - 1, left, right, op); break;
  }
  return 1;
}

// A filled figure comes as one OS_SCANLINES call per row, each with the same
// surface, objects, mode and clip. What a solid fill derives from them (the
// rows, the clip, the and/xor words) is kept per thread from the last call
// and used again when every input it came from compares equal: the header's
// first 24 bytes (deType .. deVersion) and deBits, the object's bytes up to
// its colour index, the ROP2 and the clip rectangle. A header changed in any
// way (bits freed, a new size), another object or mode resolves afresh, so
// the state is a pure cache and the results are those of the full path.
struct ScanKey {
  const void* dev;
  uint64_t head[3];   // DIBENGINE bytes 0 .. 23: deType .. deVersion
  uint64_t bits;      // deBits
  const void* brush;
  const void* pen;    // when there is no brush
  uint64_t obj;       // the colour's object (brush, else pen): bytes 0 .. 7
  uint32_t obj_index; // and 8 .. 11
  int32_t rop2;
  int32_t has_clip;
  uint64_t clip;      // the RECT's bytes
};

struct ScanState {
  ScanKey key{};
  bool valid = false;
  int bpp = 0;
  BYTE* row0 = nullptr;
  ptrdiff_t delta = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  SpanWords op{};
};

// Initial-exec: the engine's library is loaded with the program, and the
// state is looked at on every call.
[[gnu::tls_model("initial-exec")]] thread_local ScanState t_scan;

// A pattern brush's rows the same way: its eight row operations (a row's
// depends on y modulo 8), each made when a row first asks for it, kept with
// the brush's bytes and the draw mode's colours they were made from. Not
// without a draw mode, whose default colours come from the colour table.
struct PatternState {
  const void* dev = nullptr;
  uint64_t head[3]{};
  uint64_t bits = 0;
  const void* brush = nullptr;
  uint64_t brush_bytes[kDibBrushSize / 8]{};
  int32_t rop2 = 0, bk_mode = 0;
  DWORD bk = 0, text = 0;
  int32_t has_clip = 0;
  uint64_t clip = 0;
  bool valid = false;
  int bpp = 0;
  BYTE* row0 = nullptr;
  ptrdiff_t delta = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  Mode mode;
  unsigned have = 0;  // bit r: ops[r] is made
  SpanOp ops[8]{};
};
static_assert(kDibBrushSize % 8 == 0 && offsetof(PhysBrush, index) == 8 && offsetof(PhysBrush, flags) < 8);

[[gnu::tls_model("initial-exec")]] thread_local PatternState t_pattern;

inline uint64_t Word(const void* p, size_t at) {
  uint64_t v;
  std::memcpy(&v, static_cast<const BYTE*>(p) + at, sizeof v);
  return v;
}
inline uint32_t Half(const void* p, size_t at) {
  uint32_t v;
  std::memcpy(&v, static_cast<const BYTE*>(p) + at, sizeof v);
  return v;
}
static_assert(sizeof(RECT) == sizeof(uint64_t));

inline void KeyOf(ScanKey* k, const void* dev, const void* brush, const void* pen, int16_t rop2, const RECT* clip) {
  const void* obj = brush ? brush : pen;
  k->dev = dev;
  k->head[0] = Word(dev, 0), k->head[1] = Word(dev, 8), k->head[2] = Word(dev, 16);
  k->bits = Word(dev, offsetof(DIBENGINE, deBits));
  k->brush = brush;
  k->pen = brush ? nullptr : pen;
  k->obj = Word(obj, 0);
  k->obj_index = Half(obj, 8);
  k->rop2 = rop2;
  k->has_clip = clip != nullptr;
  k->clip = clip ? Word(clip, 0) : 0;
}

template <int Bpp>
[[gnu::always_inline]] inline void SolidSpans(const ScanState& st, int y, const POINT* spans, int count) {
  SpanFill<Bpp, true>::Spans(st.row0 + static_cast<ptrdiff_t>(y) * st.delta, spans, count, st.left, st.right, st.op);
}

[[gnu::always_inline]] inline int16_t PlayState(const ScanState& st, int16_t count, const POINT* pts) {
  const int y = pts[0].y;
  if (y < st.top || y >= st.bottom) return 1;
  switch (st.bpp) {
    case 1: SolidSpans<1>(st, y, pts + 1, count - 1); break;
    case 4: SolidSpans<4>(st, y, pts + 1, count - 1); break;
    default: SolidSpans<8>(st, y, pts + 1, count - 1); break;
  }
  return 1;
}

inline int16_t PlayPattern(PatternState& ps, int16_t count, const POINT* pts, const PhysBrush& brush) {
  const int y = pts[0].y;
  if (y < ps.top || y >= ps.bottom) return 1;
  const int r = y & 7;
  if (!(ps.have >> r & 1)) {
    ps.ops[r] = BrushRowOp(brush, ps.mode, ps.bpp, y, static_cast<int16_t>(ps.rop2));
    ps.have |= 1u << r;
  }
  BYTE* row = ps.row0 + static_cast<ptrdiff_t>(y) * ps.delta;
  switch (ps.bpp) {
    case 1: FillSpans<1>(row, pts + 1, count - 1, ps.left, ps.right, ps.ops[r]); break;
    case 4: FillSpans<4>(row, pts + 1, count - 1, ps.left, ps.right, ps.ops[r]); break;
    default: FillSpans<8>(row, pts + 1, count - 1, ps.left, ps.right, ps.ops[r]); break;
  }
  return 1;
}

// The full path. Only the rows are resolved; the colour table and the draw
// mode's colours are looked at only for a pattern brush.
[[gnu::noinline]] int16_t ScanLines(void* dev, int16_t count, const POINT* pts, const void* pen_obj,
                                    const void* brush_obj, const DRAWMODE* dm, const RECT* clip) {
  Surface s;
  if (!ResolveRows(dev, &s)) return 0;
  if (!pts) return count <= 0 ? 1 : 0;
  const PhysBrush* brush = AsBrush(brush_obj);
  const PhysPen* pen = AsPen(pen_obj);
  if (!brush && !pen) return 0;
  if (count < 2) return 1;
  if (brush && BrushHollow(*brush)) return 1;
  if (!brush && pen->style == PS_NULL) return 1;
  const Clip c = SurfaceClip(s, clip);
  const int y = pts[0].y;
  if (c.Empty() || y < c.top || y >= c.bottom) return 1;
  const int16_t rop2 = dm ? dm->Rop2 : R2_COPYPEN;
  WORD type;
  std::memcpy(&type, dev, sizeof type);
  if (brush && !(brush->flags & kBrushSolid)) {
    if (type != kDibEngineType || !dm) return PatternSpans(s, s.Row(y), count, pts, *brush, dm, c.left, c.right, rop2);
    PatternState& ps = t_pattern;
    ps.dev = dev;
    for (int i = 0; i < 3; ++i) ps.head[i] = Word(dev, 8 * i);
    ps.bits = Word(dev, offsetof(DIBENGINE, deBits));
    ps.brush = brush;
    for (size_t i = 0; i < kDibBrushSize / 8; ++i) ps.brush_bytes[i] = Word(brush, 8 * i);
    ps.rop2 = rop2, ps.bk_mode = dm->bkMode, ps.bk = dm->bkColor, ps.text = dm->TextColor;
    ps.has_clip = clip != nullptr;
    ps.clip = clip ? Word(clip, 0) : 0;
    ps.valid = true;
    ps.bpp = s.bpp;
    ps.row0 = s.row0;
    ps.delta = s.delta;
    ps.left = c.left, ps.top = c.top, ps.right = c.right, ps.bottom = c.bottom;
    ps.mode = ModeOf(dm, s);
    ps.have = 0;
    return PlayPattern(ps, count, pts, *brush);
  }
  ScanState& st = t_scan;
  st.valid = type == kDibEngineType;  // a GDI BITMAP is resolved every time
  if (st.valid) KeyOf(&st.key, dev, brush, pen, rop2, clip);
  st.bpp = s.bpp;
  st.row0 = s.row0;
  st.delta = s.delta;
  st.left = c.left, st.top = c.top, st.right = c.right, st.bottom = c.bottom;
  st.op = WordsOf(SolidOp(s.bpp, brush ? brush->index : pen->index, rop2));
  return PlayState(st, count, pts);
}

// The kept state, when it holds for this call: the inputs compared in
// place, one word at a time.
inline const ScanState* Kept(void* dev, int16_t count, const POINT* pts, const void* pen_obj, const void* brush_obj,
                             const DRAWMODE* dm, const RECT* clip) {
  const ScanState& st = t_scan;
  const ScanKey& k = st.key;
  if (!st.valid || dev != k.dev || !pts || count < 2) return nullptr;
  if (brush_obj != k.brush || (!brush_obj && pen_obj != k.pen)) return nullptr;
  if (Word(dev, 0) != k.head[0] || Word(dev, 8) != k.head[1] || Word(dev, 16) != k.head[2] ||
      Word(dev, offsetof(DIBENGINE, deBits)) != k.bits)
    return nullptr;
  const void* obj = brush_obj ? brush_obj : pen_obj;
  if (Word(obj, 0) != k.obj || Half(obj, 8) != k.obj_index) return nullptr;
  if ((dm ? dm->Rop2 : R2_COPYPEN) != k.rop2) return nullptr;
  if (clip ? !k.has_clip || Word(clip, 0) != k.clip : k.has_clip) return nullptr;
  return &st;
}

// The kept pattern state, when it holds for this call.
[[gnu::noinline]] PatternState* KeptPattern(void* dev, int16_t count, const POINT* pts, const void* brush_obj,
                                            const DRAWMODE* dm, const RECT* clip) {
  PatternState& ps = t_pattern;
  if (!ps.valid || dev != ps.dev || brush_obj != ps.brush || !pts || count < 2 || !dm) return nullptr;
  for (int i = 0; i < 3; ++i)
    if (Word(dev, 8 * i) != ps.head[i]) return nullptr;
  if (Word(dev, offsetof(DIBENGINE, deBits)) != ps.bits) return nullptr;
  // What a row's operation reads of the brush: its flags, colour index and
  // mono rows, and the cells of a colour pattern.
  const void* kept = ps.brush_bytes;
  if (Word(brush_obj, 0) != Word(kept, 0) || Half(brush_obj, offsetof(PhysBrush, index)) != Half(kept, offsetof(PhysBrush, index)) ||
      Word(brush_obj, offsetof(PhysBrush, mono)) != Word(kept, offsetof(PhysBrush, mono)))
    return nullptr;
  if (static_cast<const PhysBrush*>(brush_obj)->flags & kBrushColour)
    for (size_t i = 0; i < 8; ++i)
      if (Word(brush_obj, offsetof(PhysBrush, cells) + 8 * i) != Word(kept, offsetof(PhysBrush, cells) + 8 * i))
        return nullptr;
  if (dm->Rop2 != ps.rop2 || dm->bkMode != ps.bk_mode || dm->bkColor != ps.bk || dm->TextColor != ps.text)
    return nullptr;
  if (clip ? !ps.has_clip || Word(clip, 0) != ps.clip : ps.has_clip) return nullptr;
  return &ps;
}

}  // namespace

int16_t Output(void* lpDestDev, int16_t wStyle, int16_t wCount, POINT* lpPoints, void* lpPPen, void* lpPBrush,
               DRAWMODE* lpDrawMode, RECT* lpClipRect) {
  if (wStyle == OS_SCANLINES) {
    if (const ScanState* st = Kept(lpDestDev, wCount, lpPoints, lpPPen, lpPBrush, lpDrawMode, lpClipRect))
      return PlayState(*st, wCount, lpPoints);
    if (PatternState* ps = KeptPattern(lpDestDev, wCount, lpPoints, lpPBrush, lpDrawMode, lpClipRect))
      return PlayPattern(*ps, wCount, lpPoints, *static_cast<const PhysBrush*>(lpPBrush));
    return ScanLines(lpDestDev, wCount, lpPoints, lpPPen, lpPBrush, lpDrawMode, lpClipRect);
  }
  Surface s;
  if (!ResolveRows(lpDestDev, &s)) return 0;
  switch (wStyle) {
    case OS_BEGINNSCAN:
    case OS_ENDNSCAN:
      return 1;  // every scan-line call carries its own objects
    case OS_POLYLINE:
      return Polyline(s, wCount, lpPoints, lpPPen, lpDrawMode ? lpDrawMode->Rop2 : R2_COPYPEN, lpClipRect);
    default:
      return -1;  // GDI breaks other figures down itself
  }
}

int16_t ScanLinesReference(void* lpDestDev, int16_t wCount, const POINT* lpPoints, const void* lpPPen,
                           const void* lpPBrush, const DRAWMODE* lpDrawMode, const RECT* lpClipRect) {
  Surface s;
  if (!ResolveSurface(lpDestDev, &s)) return 0;
  if (!lpPoints) return wCount <= 0 ? 1 : 0;
  const PhysBrush* brush = AsBrush(lpPBrush);
  const PhysPen* pen = AsPen(lpPPen);
  if (!brush && !pen) return 0;
  if (wCount < 2) return 1;
  if (brush && BrushHollow(*brush)) return 1;
  if (!brush && pen->style == PS_NULL) return 1;
  const Mode m = ModeOf(lpDrawMode, s);
  const Clip c = SurfaceClip(s, lpClipRect);
  const int y = lpPoints[0].y;
  if (c.Empty() || y < c.top || y >= c.bottom) return 1;
  const unsigned table = Rop2Table(m.rop2);
  const DepthOps& ops = Ops(s.bpp);
  BYTE* row = s.Row(y);
  const bool transparent = brush && (brush->flags & kBrushHatch) && m.bk_mode == TRANSPARENT;
  for (int k = 1; k < wCount; ++k) {
    for (int x = std::max<int>(lpPoints[k].x, c.left); x < std::min<int>(lpPoints[k].y, c.right); ++x) {
      if (transparent && !((brush->mono[y & 7] >> (7 - (x & 7))) & 1)) continue;
      const uint32_t p = (brush ? BrushIndex(*brush, m, s.bpp, x, y) : pen->index) & s.Mask();
      const uint32_t d = ops.get(row, x);
      uint32_t r = 0;
      for (int bit = 0; bit < s.bpp; ++bit) {
        const unsigned pd = (p >> bit & 1) << 1 | (d >> bit & 1);
        r |= ((table >> pd) & 1u) << bit;
      }
      ops.put(row, x, r);
    }
  }
  return 1;
}

}  // namespace win16::dibeng
