#include "vector/clip.h"

#include "driver/debuglog.h"
#include "platform/win16/int16.h"

namespace lumeric {
namespace {

inline bool Inside(const win16::RECT& r, const win16::POINT& p) {
  return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}

// The clipping code logs through the calling task's device context.
inline void Log(const char* label, int32_t value) { LogValue(nullptr, label, value); }

// P onto the row yc, with the x of the segment there.
int ClipToRow(const win16::RECT& r, win16::POINT& p, const win16::POINT& q, int16_t yc) {
  Log("ClpY", yc);
  const int16_t n = InterpolateAt(q.x, p.x, q.y, p.y, yc);
  if (r.left <= n && n < r.right) {
    p = win16::POINT{n, yc};
    return 1;
  }
  Log("xp out", 1);
  return 0;
}

// P onto the column xc; on to a row when the segment crosses the column
// above or below the rectangle.
int ClipToColumn(const win16::RECT& r, win16::POINT& p, const win16::POINT& q, int16_t xc) {
  Log("ClpX", xc);
  const int16_t m = InterpolateAt(q.y, p.y, q.x, p.x, xc);
  if (r.top <= m && m < r.bottom) {
    p = win16::POINT{xc, m};
    return 1;
  }
  if (m < r.top) return q.y < r.top ? 0 : ClipToRow(r, p, q, r.top);
  return q.y >= r.bottom ? 0 : ClipToRow(r, p, q, static_cast<int16_t>(r.bottom - 1));
}

}  // namespace

int16_t InterpolateAt(int16_t uQ, int16_t uP, int16_t vQ, int16_t vP, int16_t v) {
  // 64-bit so that coordinates at the ends of the 16-bit range neither wrap
  // nor overflow; within range this is the 32-bit formula exactly.
  const int64_t dv = int64_t{vQ} - vP;
  if (dv == 0) return uP;
  const int64_t num = (int64_t{uQ} - uP) * (int64_t{v} - vP) + dv / 2;
  return win16::sat16(int64_t{uP} + num / dv);
}

int ClipEndPoint(const win16::RECT& r, win16::POINT& p, const win16::POINT& q) {
  if (Inside(r, p)) return 1;
  if (r.right <= r.left || r.bottom <= r.top) {
    Log("NullClip", 1);
    return 0;
  }
  if (p.x < r.left) {
    if (q.x < r.left) {
      Log("left", 1);
      return 0;
    }
    return ClipToColumn(r, p, q, r.left);
  }
  if (p.x >= r.right) {
    Log("xLim", r.right);
    if (q.x >= r.right) {
      Log("right", 1);
      return 0;
    }
    return ClipToColumn(r, p, q, static_cast<int16_t>(r.right - 1));
  }
  if (p.y < r.top) {
    if (q.y < r.top) {
      Log("above", 1);
      return 0;
    }
    return ClipToRow(r, p, q, r.top);
  }
  // Below: inside the columns and not above, so p.y >= bottom.
  if (q.y >= r.bottom) {
    Log("below", 1);
    return 0;
  }
  return ClipToRow(r, p, q, static_cast<int16_t>(r.bottom - 1));
}

}  // namespace lumeric
