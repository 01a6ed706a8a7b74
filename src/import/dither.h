// Pictures made 1-bit for the engraver: scaled to the device's pixels and
// dithered into dots, white where the laser stays off.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "import/picture.h"
#include "platform/gdi/printdc.h"

namespace lumeric::import {

#include <array>

enum class Dither { FloydSteinberg, Ordered, Threshold, JarvisJudiceNinke, Stucki, Atkinson, Sierra };

// What a picture's gray goes through before it is dithered, as photo tools
// have it: brightness and contrast from -1 to 1 (0 leaves the picture as it
// is; contrast stretches about the middle gray, by (1 + c) / (1 - c)), then
// gamma (above 1 lightens the middle tones: out = in ^ (1 / gamma)).
struct Tone {
  double gamma = 1, brightness = 0, contrast = 0;
  bool operator==(const Tone&) const = default;
  bool Kept() const { return gamma == 1 && brightness == 0 && contrast == 0; }
  // The adjusted level of each gray level.
  std::array<uint8_t, 256> Table() const;
};

// The laser power the engraver gives each of the 16 gray levels of a gray
// raster, 0 for none; the engraver's own table unless set otherwise.
using GrayPowers = std::array<uint8_t, 16>;
inline constexpr GrayPowers kDefaultGrayPowers = {0, 10, 25, 75, 150, 180, 220, 255, 255, 255, 255, 255, 255, 255, 255, 255};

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
void DitherInto(const DitherSource& pic, Dither method, const Tone& tone, win16::Dib& d);

// Fills d, an 8-bit gray DIB, with the picture scaled to its size in gray
// levels of a gray raster, 255 - 17 * level, so that what the powers burn
// keeps the picture's tones: each pixel the level whose burn is nearest,
// the difference spread by the method's error diffusion (the nearest level
// alone for the ordered and threshold methods). Inverted (the engraver's
// InvertColor), the surface's gray is the level, 17 * level, and the burn
// follows the picture's lightness instead: a negative, its tones kept.
void ToneInto(const DitherSource& pic, Dither method, const Tone& tone, const GrayPowers& powers, bool inverted,
              win16::Dib& d);

// A picture scaled to w x h device pixels and made 1-bit by the given method.
win16::Dib DitherPicture(const Picture& pic, int32_t w, int32_t h, Dither method, const Tone& tone = {});

}  // namespace lumeric::import
