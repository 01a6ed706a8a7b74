// The driver's physical pen and brush. GDI allocates them with the size that
// RealizeObject reports and hands them back to Output and BitBlt. Each carries
// the pen (PenIndex) its colour belongs to, in front of the DIB engine's own
// physical object, which the engine builds and draws with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/win16/records.h"

namespace lumeric {

inline constexpr uint16_t kLaserPenSignature = 0x4774;    // "tG"
inline constexpr uint16_t kLaserBrushSignature = 0x7447;  // "Gt"

#pragma pack(push, 1)
struct LASERPEN {
  uint16_t wSignature;     // kLaserPenSignature
  win16::LOGPEN lp;        // the logical pen, colour reduced to black or white
  int16_t iPen;            // PenIndex of the colour
  uint16_t wUnused;
  uint8_t abDibPen[1];     // the engine's physical pen, from byte 16 on
};

struct LASERBRUSH {
  uint16_t wSignature;     // kLaserBrushSignature
  win16::LOGBRUSH lb;      // the logical brush as handed to the engine
  int16_t iPen;            // PenIndex of the colour
  uint16_t wUnused;
  uint8_t abDibBrush[1];   // the engine's physical brush, from byte 18 on
};
#pragma pack(pop)

inline constexpr size_t kLaserPenHeader = 16;
inline constexpr size_t kLaserBrushHeader = 18;
static_assert(offsetof(LASERPEN, abDibPen) == kLaserPenHeader);
static_assert(offsetof(LASERBRUSH, abDibBrush) == kLaserBrushHeader);

inline bool IsLaserPen(const void* p) {
  uint16_t w = 0;
  if (p) std::memcpy(&w, p, sizeof w);
  return w == kLaserPenSignature;
}
inline bool IsLaserBrush(const void* p) {
  uint16_t w = 0;
  if (p) std::memcpy(&w, p, sizeof w);
  return w == kLaserBrushSignature;
}

// The engine's object inside ours, or the object itself when it is not ours.
inline void* DibPenOf(void* p) { return IsLaserPen(p) ? static_cast<uint8_t*>(p) + kLaserPenHeader : p; }
inline void* DibBrushOf(void* p) { return IsLaserBrush(p) ? static_cast<uint8_t*>(p) + kLaserBrushHeader : p; }

}  // namespace lumeric
