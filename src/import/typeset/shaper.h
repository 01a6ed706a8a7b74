// A run of text shaped into positioned glyphs with HarfBuzz: ligatures,
// kerning, marks and right-to-left scripts as the font says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import/typeset/fonts.h"
#include "import/utf8.h"

namespace lumeric::import::typeset {

struct ShapedGlyph {
  uint32_t glyph = 0;
  size_t cluster = 0;  // index of the glyph's first character in the text
  double advance = 0;  // font units
  double advanceY = 0;  // font units, y up: negative down a vertical line
  double offsetX = 0, offsetY = 0;  // font units, y up
};

struct ShapeOptions {
  bool rightToLeft = false;
  bool vertical = false;  // top to bottom, glyphs upright with vertical forms
  bool kerning = true;
  bool ligatures = true;
  bool smallCaps = false;  // the face's own small capitals (see HasSmallCaps)
  std::string language;  // BCP 47, empty for none
};

// Shapes text[from, from + length) with the rest of text as context. The
// glyphs come in visual order (right to left runs reversed).
std::vector<ShapedGlyph> ShapeRun(Face& face, const std::u32string& text, size_t from, size_t length,
                                  const ShapeOptions& o);

// The embedding level of each character of text as the Unicode
// bidirectional algorithm resolves them in a paragraph of the given
// direction; explicit embeddings, overrides and isolates are control
// characters in the text. Even levels run left to right.
std::vector<int> BidiLevels(const std::u32string& text, bool rightToLeft);

// The visual order of runs of the given levels, left to right: the
// reversals of the bidirectional algorithm applied to whole runs.
std::vector<size_t> VisualOrder(const std::vector<int>& levels);

// Whether the face has small capitals of its own (the smcp feature).
bool HasSmallCaps(Face& face);

// Whether a character's script joins its letters (Arabic, Syriac...), so
// that spacing between them would break the word apart.
bool Cursive(char32_t c);

// Whether a character only joins or marks the one before it (combining
// marks, joiners, variation selectors).
bool Combining(char32_t c);

// Whether a character stands upright in vertical text (ideographs, kana,
// Hangul, full-width forms), where other scripts lie on their side.
bool UprightInVertical(char32_t c);


}  // namespace lumeric::import::typeset
