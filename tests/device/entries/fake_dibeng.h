// A DIB engine that records what the driver hands it. This program links it
// in place of the platform's engine, so the tests see exactly which surface,
// coordinates, raster operation, draw mode and objects each entry passes on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dibeng/dibeng.h"

namespace fake {

struct Call {
  uint16_t ordinal = 0;
  void* dst = nullptr;
  int16_t x = 0, y = 0;
  void* src = nullptr;
  int16_t sx = 0, sy = 0, xExt = 0, yExt = 0;
  uint32_t rop = 0;
  void* object = nullptr;       // brush, font, pen, bits
  void* out = nullptr;
  bool hasDrawMode = false;
  alignas(4) win16::DRAWMODE dm{};
  uint32_t colour = 0;
  int16_t count = 0;            // StrBlt count, style, scans
  alignas(4) win16::RECT clip{};
  bool hasClip = false;
  uint32_t extra = 0;           // origin, flags, client data
  void* surface = nullptr;      // the device surface of 400 and 402
  alignas(4) uint8_t in[32] = {};          // copy of a realized object's input
  uint8_t pattern[16] = {};     // a BS_PATTERN brush's bits at realization
  bool hadPattern = false;
};

struct Engine {
  std::vector<Call> calls;
  int16_t bitbltResult = 1;
  uint32_t strbltExtent = 0x0014'0032;   // height 20, width 50
  int16_t scanlrResult = -1;
  int16_t selectResult = -1;
  uint32_t createResult = 0xFFFFFFFF;    // as computed from the header unless set
  uint16_t dibDeviceSize = sizeof(win16::DIBENGINE);
  uint16_t engineRaster = 0xFFFF;
  uint32_t dibbltResult = 33;
  int16_t enumResult = 7;

  std::vector<Call> Of(uint16_t ordinal) const;
  void Reset() { *this = Engine{}; }
};

Engine& engine();

}  // namespace fake
