// Outlines of text runs, for clip paths made of text: the glyphs of the face
// fontconfig finds for the run, as FreeType draws them unhinted.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "import/svg/clip.h"

namespace lumeric::import::svg {
namespace {

// Glyphs are loaded at this many units to the em and scaled from there.
constexpr int kEm = 1024;

uint32_t NextCodePoint(const std::string& s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  if (i + n > s.size()) n = s.size() - i;
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

// The faces opened so far, by family, weight and slant; the library and
// faces live as long as the process (as the system's font cache does).
class Faces {
 public:
  FT_Face Find(const std::string& family, int weight, bool italic) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto key = std::make_tuple(family, weight, italic);
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second;
    FT_Face face = nullptr;
    if (!library_ && FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    if (library_ && FcInit()) {
      FcPattern* pat = FcPatternCreate();
      FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
      FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
      FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
      FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
      FcConfigSubstitute(nullptr, pat, FcMatchPattern);
      FcDefaultSubstitute(pat);
      FcResult result;
      FcPattern* found = FcFontMatch(nullptr, pat, &result);
      FcPatternDestroy(pat);
      FcChar8* file = nullptr;
      int index = 0;
      if (found && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(found, FC_INDEX, 0, &index);
        if (FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &face) != 0 ||
            FT_Set_Pixel_Sizes(face, 0, kEm) != 0)
          face = nullptr;
      }
      if (found) FcPatternDestroy(found);
    }
    faces_.emplace(key, face);
    return face;
  }

 private:
  std::mutex mutex_;
  FT_Library library_ = nullptr;
  std::map<std::tuple<std::string, int, bool>, FT_Face> faces_;
};

Faces& TheFaces() {
  static Faces* faces = new Faces;  // never destroyed: faces may be in use at exit
  return *faces;
}

struct Drawer {
  Path* path;
  double k;    // mm per unit
  PointD at;   // the pen position, mm
  PointD last;
  PointD Map(const FT_Vector* v) const { return {at.x + v->x / 64.0 * k, at.y - v->y / 64.0 * k}; }
};

int MoveTo(const FT_Vector* to, void* u) {
  auto* d = static_cast<Drawer*>(u);
  SubPath sp;
  sp.start = d->last = d->Map(to);
  sp.closed = true;
  d->path->subpaths.push_back(sp);
  return 0;
}
int LineTo(const FT_Vector* to, void* u) {
  auto* d = static_cast<Drawer*>(u);
  if (d->path->subpaths.empty()) return 1;
  d->last = d->Map(to);
  d->path->subpaths.back().segments.push_back({false, {}, {}, d->last});
  return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* u) {
  auto* d = static_cast<Drawer*>(u);
  if (d->path->subpaths.empty()) return 1;
  PointD p0 = d->last, q = d->Map(c), p = d->Map(to);
  d->path->subpaths.back().segments.push_back(
      {true, {p0.x + 2.0 / 3 * (q.x - p0.x), p0.y + 2.0 / 3 * (q.y - p0.y)},
       {p.x + 2.0 / 3 * (q.x - p.x), p.y + 2.0 / 3 * (q.y - p.y)}, p});
  d->last = p;
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
  auto* d = static_cast<Drawer*>(u);
  if (d->path->subpaths.empty()) return 1;
  d->last = d->Map(to);
  d->path->subpaths.back().segments.push_back({true, d->Map(c1), d->Map(c2), d->last});
  return 0;
}

}  // namespace

double TextOutline(const TextRun& run, PointD origin, Path& out) {
  FT_Face face = TheFaces().Find(run.family, run.weight, run.italic);
  if (!face || !(run.size > 0)) return 0;
  const double k = run.size / kEm;
  FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
  Drawer d{&out, k, origin, origin};
  static std::mutex glyphs;  // a face's glyph slot is one at a time
  std::lock_guard<std::mutex> lock(glyphs);
  for (size_t i = 0; i < run.text.size();) {
    uint32_t cp = NextCodePoint(run.text, i);
    if (FT_Load_Char(face, cp, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
    FT_GlyphSlot g = face->glyph;
    if (g->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Decompose(&g->outline, &funcs, &d);
    d.at.x += g->advance.x / 64.0 * k;
  }
  return d.at.x - origin.x;
}

}  // namespace lumeric::import::svg
