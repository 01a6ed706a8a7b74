// Pictures made 1-bit for the engraver: scaled to the device's pixels and
// dithered into dots, white where the laser stays off.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "import/picture.h"
#include "platform/gdi/printdc.h"

namespace lumeric::import {

enum class Dither { FloydSteinberg, Ordered, Threshold };

// The pixels a picture's dots are made from: the whole of it, or the part
// (from column x0 and row y0) under the visible part of its place. With
// rows, the picture is still being decoded.
struct DitherSource {
  const Picture* pic = nullptr;
  int32_t x0 = 0, y0 = 0, width = 0, height = 0;
  const DecodedRows* rows = nullptr;
  const uint8_t* Row(int32_t y) const { return pic->rgb.data() + (static_cast<size_t>(y0 + y) * pic->width + x0) * 3; }
  static DitherSource Whole(const Picture& pic) { return {&pic, 0, 0, pic.width, pic.height, nullptr}; }
};

// The decode a picture's dots followed failed: they are given up.
struct DecodeFailed : std::runtime_error {
  DecodeFailed() : std::runtime_error("the picture could not be decoded") {}
};

// Fills d, a clear 1-bit DIB, with the picture scaled to its size; throws
// DecodeFailed when the decode it follows fails.
void DitherInto(const DitherSource& pic, Dither method, win16::Dib& d);

// A picture scaled to w x h device pixels and made 1-bit by the given method.
win16::Dib DitherPicture(const Picture& pic, int32_t w, int32_t h, Dither method);

}  // namespace lumeric::import
