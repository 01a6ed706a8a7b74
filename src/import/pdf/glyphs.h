// The outlines of a PDF font's glyphs, read with FreeType from the font the
// file embeds or, where it embeds none, the one poppler substitutes for it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <poppler/CharTypes.h>

#include "import/drawing.h"

class GfxFont;
class XRef;

namespace lumeric::import::pdf {

class GlyphOutlines {
 public:
  explicit GlyphOutlines(XRef* xref);
  ~GlyphOutlines();
  GlyphOutlines(const GlyphOutlines&) = delete;
  GlyphOutlines& operator=(const GlyphOutlines&) = delete;

  // The outline of the glyph a font draws for a character code, in ems of
  // its glyph space (y up), or null where the font draws nothing for it.
  // A font that cannot be loaded gives null for all its codes and sets
  // warning, once.
  const Path* Outline(const std::shared_ptr<GfxFont>& font, CharCode code, const Unicode* u, int uLen,
                      std::string& warning);

 private:
  struct Face;
  Face* Load(const std::shared_ptr<GfxFont>& font, std::string& warning);

  XRef* xref_;
  void* library_ = nullptr;  // FT_Library
  std::map<const GfxFont*, std::unique_ptr<Face>> faces_;
};

}  // namespace lumeric::import::pdf
