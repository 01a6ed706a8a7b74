// Faces and glyphs for the DIB engine's text.
#include "platform/dibeng/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>

namespace win16::dibeng {
namespace {

// Ems beyond this are rendered at this size: a glyph is em^2 / 8 bytes.
constexpr int kMaxEm = 2048;
constexpr int kDefaultCell = 16;
constexpr size_t kMaxFaces = 16;

// Windows-1252 for 0x80 .. 0x9F; the rest of the code page is Latin-1.
constexpr uint16_t kCp1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint32_t Unicode(uint8_t ch) { return ch >= 0x80 && ch < 0xA0 ? kCp1252[ch - 0x80] : ch; }

// Created on first use. A failure is remembered as null, after which faces fall back to drawn
// boxes.
FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Weight and slant are those of the file found, not those requested; FontFace compares the two to
// decide what it must synthesize.
struct Match {
  std::string file;
  int index = 0;
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
};

// fontconfig's best face for the family; false when the family it offers is
// not the one asked for (fontconfig always answers something).
FcConfig* Config() {
  // Fontconfig keeps caches until it is finished; finish it at exit so that
  // they are not taken for leaks.
  static FcConfig* config = [] {
    FcConfig* c = FcInitLoadConfigAndFonts();
    if (c) {
      FcConfigSetCurrent(c);
      FcConfigDestroy(c);  // the current configuration holds its own reference
      std::atexit(FcFini);
    }
    return c;
  }();
  return config ? FcConfigGetCurrent() : nullptr;
}

bool MatchFamily(const std::string& family, int weight, bool italic, Match* out, bool must_match) {
  FcConfig* config = Config();
  if (!config) return false;
  FcPattern* pat = FcPatternCreate();
  if (!pat) return false;
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // A weight of 0 means no preference and becomes normal; 700 maps to FC_WEIGHT_BOLD on
  // fontconfig's different scale.
  FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight <= 0 ? FW_NORMAL : std::min(weight, 1000)));
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(config, pat, &result);
  FcPatternDestroy(pat);
  if (!found) return false;
  bool ok = true;
  // A font may list several family names and one equal name suffices. An alias, another family
  // offered for the requested one, fails here and sends the constructor to its sans-serif request.
  if (must_match) {
    ok = false;
    const std::string want = Lower(family);
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(found, FC_FAMILY, i, &name) == FcResultMatch; ++i)
      if (Lower(reinterpret_cast<const char*>(name)) == want) ok = true;
  }
  FcChar8* file = nullptr;
  if (ok && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
    // The strings belong to found, so the path is copied before the pattern is destroyed.
    out->file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(found, FC_INDEX, 0, &out->index);
    FcPatternGetInteger(found, FC_WEIGHT, 0, &out->weight);
    FcPatternGetInteger(found, FC_SLANT, 0, &out->slant);
  } else {
    ok = false;
  }
  FcPatternDestroy(found);
  return ok;
}

}  // namespace

// One realized LOGFONT: the constructor finds and opens the file and fixes size and metrics, and
// glyphs are rendered on first request and kept. face_ null means no usable font; SetSize and
// Render then use invented metrics and outline boxes, so callers get a glyph either way. The
// destructor closes face_, which is why copying is forbidden.
class FontFace {
 public:
  explicit FontFace(const LOGFONT& lf) : lf_(lf) {
    // One byte longer than the field and zeroed, so a name that fills lfFaceName still ends.
    char name[LF_FACESIZE + 1] = {};
    std::memcpy(name, lf.lfFaceName, LF_FACESIZE);
    const std::string family = name;
    const bool italic = lf.lfItalic != 0;
    Match m;
    const bool found = (!family.empty() && MatchFamily(family, lf.lfWeight, italic, &m, true)) ||
                       MatchFamily("sans-serif", lf.lfWeight, italic, &m, false);
    if (found && Library() && FT_New_Face(Library(), m.file.c_str(), m.index, &face_) != 0) face_ = nullptr;
    if (face_ && !FT_IS_SCALABLE(face_)) {
      FT_Done_Face(face_);
      face_ = nullptr;
    }
    // Bold is synthesized only if the file lacks it: 700 requested and a regular face found
    // thickens the outline, a demibold or heavier one is left alone.
    bold_ = lf.lfWeight >= 600 && m.weight < FC_WEIGHT_DEMIBOLD;
    oblique_ = italic && m.slant == FC_SLANT_ROMAN;
    // Must come last: it renders the letter x for the average width and so needs bold_ and
    // oblique_.
    SetSize();
  }
  ~FontFace() {
    if (face_) FT_Done_Face(face_);
  }
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // Only the fields that shape glyphs here count, so fonts differing in, say, underline share one
  // face.
  bool Is(const LOGFONT& lf) const {
    return lf.lfHeight == lf_.lfHeight && lf.lfWeight == lf_.lfWeight && (lf.lfItalic != 0) == (lf_.lfItalic != 0) &&
           std::memcmp(lf.lfFaceName, lf_.lfFaceName, LF_FACESIZE) == 0;
  }
  const FontMetrics& metrics() const { return metrics_; }

  const Glyph& Get(uint8_t ch) {
    // A separate flag is needed since a space has no bits even when rendered.
    if (!loaded_[ch]) {
      Render(ch, &glyphs_[ch]);
      loaded_[ch] = true;
    }
    return glyphs_[ch];
  }

 private:
  void SetSize() {
    int em;
    if (lf_.lfHeight < 0) {
      em = -static_cast<int>(lf_.lfHeight);
    } else {
      const int cell = lf_.lfHeight > 0 ? lf_.lfHeight : kDefaultCell;
      const int span = face_ ? face_->ascender - face_->descender : 0;
      // Positive heights are whole cells. With ascender 1854, descender -434 and 2048 units per
      // em, a cell of 16 gives 16 * 2048 / 2288 = 14.
      em = span > 0 ? static_cast<int>(static_cast<int64_t>(cell) * face_->units_per_EM / span) : cell;
    }
    em_ = std::clamp(em, 1, kMaxEm);
    FontMetrics& fm = metrics_;
    if (face_ && FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(em_)) == 0) {
      const FT_Size_Metrics& sm = face_->size->metrics;
      // FreeType sizes are in 64ths of a pixel; rounding up keeps partial rows, so 833 becomes 14
      // and 832 becomes 13.
      fm.ascent = static_cast<int16_t>((sm.ascender + 63) / 64);
      fm.descent = static_cast<int16_t>((-sm.descender + 63) / 64);
      fm.max_width = static_cast<int16_t>((sm.max_advance + 63) / 64);
      const int upem = face_->units_per_EM ? face_->units_per_EM : 2048;
      fm.underline_pos = static_cast<int16_t>(-face_->underline_position * em_ / upem);
      fm.line_thickness = static_cast<int16_t>(std::max(1, face_->underline_thickness * em_ / upem));
    } else {
      if (face_) FT_Done_Face(face_);
      face_ = nullptr;
      fm.ascent = static_cast<int16_t>(em_ - em_ / 5);
      fm.descent = static_cast<int16_t>(em_ / 5);
      fm.max_width = static_cast<int16_t>(std::max(1, em_ / 2));
      fm.underline_pos = static_cast<int16_t>(std::max(1, em_ / 10));
      fm.line_thickness = static_cast<int16_t>(std::max(1, em_ / 14));
    }
    fm.height = static_cast<int16_t>(fm.ascent + fm.descent);
    fm.internal_leading = static_cast<int16_t>(std::max(0, fm.height - em_));
    // Needs ascent already set, because the box drawn without a face takes its height from it.
    fm.avg_width = Get('x').advance;
  }

  void Render(uint8_t ch, Glyph* g) {
    if (face_ && FT_Load_Char(face_, Unicode(ch), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) == 0) {
      FT_GlyphSlot slot = face_->glyph;
      // Both change the outline, so they must run before rendering turns it into bits.
      if (bold_) FT_GlyphSlot_Embolden(slot);
      if (oblique_) FT_GlyphSlot_Oblique(slot);
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0) {
        const FT_Bitmap& bm = slot->bitmap;
        g->advance = static_cast<int16_t>((slot->advance.x + 32) / 64);
        g->left = static_cast<int16_t>(slot->bitmap_left);
        g->top = static_cast<int16_t>(slot->bitmap_top);
        g->width = static_cast<uint16_t>(bm.width);
        g->rows = static_cast<uint16_t>(bm.rows);
        g->pitch = static_cast<uint16_t>((bm.width + 7) / 8);
        g->bits.assign(static_cast<size_t>(g->pitch) * g->rows, 0);
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO && bm.buffer) {
          for (unsigned r = 0; r < bm.rows; ++r) {
            // A negative pitch means the bottom row comes first in memory; g->bits is packed
            // top-down without FreeType's row padding either way.
            const int src = bm.pitch >= 0 ? static_cast<int>(r) : static_cast<int>(bm.rows - 1 - r);
            std::memcpy(&g->bits[r * g->pitch], bm.buffer + static_cast<ptrdiff_t>(src) * std::abs(bm.pitch),
                        g->pitch);
          }
        }
        return;
      }
    }
    // The box face: an outline box for every printable character.
    const int w = std::max(1, em_ / 2), h = std::max<int>(1, metrics_.ascent);
    // At em 16 the box is 8 wide and advances 10, leaving a 2-pixel gap.
    g->advance = static_cast<int16_t>(w + std::max(1, em_ / 8));
    g->left = 0;
    g->top = static_cast<int16_t>(h);
    // Space and control codes keep the advance but have no bits.
    if (ch <= ' ') return;
    g->width = static_cast<uint16_t>(w);
    g->rows = static_cast<uint16_t>(h);
    g->pitch = static_cast<uint16_t>((w + 7) / 8);
    g->bits.assign(static_cast<size_t>(g->pitch) * h, 0);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        if (r == 0 || r == h - 1 || c == 0 || c == w - 1) g->bits[r * g->pitch + c / 8] |= 0x80 >> (c % 8);
  }

  LOGFONT lf_;
  FT_Face face_ = nullptr;
  int em_ = kDefaultCell;
  bool bold_ = false, oblique_ = false;
  FontMetrics metrics_;
  std::array<bool, 256> loaded_{};
  std::array<Glyph, 256> glyphs_;
};

FontFace* FindFace(const LOGFONT& lf) {
  static std::list<std::unique_ptr<FontFace>> cache;  // most recently used first
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if ((*it)->Is(lf)) {
      // Relinks the node without moving the FontFace, so pointers handed out earlier stay valid.
      cache.splice(cache.begin(), cache, it);
      return cache.front().get();
    }
  }
  cache.push_front(std::make_unique<FontFace>(lf));
  // The new face is at the front and can't be the one dropped. A returned pointer lasts only while
  // its face is among the sixteen used last.
  if (cache.size() > kMaxFaces) cache.pop_back();
  return cache.front().get();
}

const FontMetrics& Metrics(FontFace* face) { return face->metrics(); }
const Glyph& GlyphOf(FontFace* face, uint8_t ch) { return face->Get(ch); }

}  // namespace win16::dibeng
