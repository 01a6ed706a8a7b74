// Fonts of the DIB engine: faces found by fontconfig, glyphs rendered by
// FreeType into 1-bit images and kept in a small module-wide cache (the
// system's font cache: it holds no state of any job).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win16/logfont.h"

namespace win16::dibeng {

struct Glyph {
  int16_t left = 0;      // ink origin from the pen position
  int16_t top = 0;       // rows of ink above the baseline
  int16_t advance = 0;   // pixels to the next character
  uint16_t width = 0, rows = 0, pitch = 0;
  std::vector<uint8_t> bits;  // rows of pitch bytes, leftmost pixel in bit 7
};

struct FontMetrics {
  int16_t height = 0, ascent = 0, descent = 0, avg_width = 0, max_width = 0, internal_leading = 0;
  int16_t underline_pos = 0;   // rows below the baseline
  int16_t line_thickness = 1;
};

class FontFace;

// The face for a logical font; never null: a face that is not installed
// falls back to a sans-serif one, and with no usable font file at all to a
// built-in box face.
FontFace* FindFace(const LOGFONT& lf);
const FontMetrics& Metrics(FontFace* face);
// The glyph of one character of the ANSI code page.
const Glyph& GlyphOf(FontFace* face, uint8_t ch);

}  // namespace win16::dibeng
