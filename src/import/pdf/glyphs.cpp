/*
 * Turns a PDF font and a character code into a vector outline measured in ems, using FreeType.
 * Outline asks Load for the font's face, picks a glyph index from the Unicode value, glyph name,
 * code table or bare code, and has FreeType walk the glyph through the four callbacks, which build
 * a Path in an OutlineSink. Faces are kept per font object and outlines per glyph index, failures
 * included, so each font or glyph is tried once and a font's warning is set only on its first
 * failing load. Returned paths belong to this cache and live no longer than it does.
 */
#include "import/pdf/glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <poppler/GfxFont.h>
#include <poppler/XRef.h>
#include <poppler/fofi/FoFiTrueType.h>
#include <poppler/goo/gmem.h>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

namespace lumeric::import::pdf {

struct GlyphOutlines::Face {
  std::shared_ptr<GfxFont> font;  // kept alive: faces_ is keyed by its address
  // FreeType reads from this buffer without copying it, so it must not change or move while the
  // face is open. The destructor body closes the face before the members are destroyed.
  std::vector<unsigned char> data;
  FT_Face face = nullptr;
  // Character code (or CID) to glyph index; empty where the code is the index.
  std::vector<int> codeToGid;
  bool byName = false;    // 8-bit Type 1 and CFF: the encoding's glyph names
  bool embedded = false;  // a substitute is looked up by Unicode first
  double em = 1000;       // font units per em
  std::unordered_map<unsigned, std::unique_ptr<Path>> glyphs;  // by glyph index; null: no outline
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

GlyphOutlines::GlyphOutlines(XRef* xref) : xref_(xref) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) == 0) library_ = lib;
}

GlyphOutlines::~GlyphOutlines() {
  // Faces go before the library: FT_Done_FreeType frees the faces still open, and ~Face would then
  // close them a second time.
  faces_.clear();
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

namespace {

std::string FontName(const GfxFont& f) {
  if (f.getName()) return "font " + *f.getName();
  return "a font without a name";
}

bool ReadFile(const std::string& path, std::vector<unsigned char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !out.empty();
}

// FreeType's outline callbacks, gathering a Path in font units.
struct OutlineSink {
  Path path;
  // The current point in font units. FreeType hands the callbacks no starting point, and ConicTo
  // needs one.
  PointD at;
  SubPath* open() { return path.subpaths.empty() ? nullptr : &path.subpaths.back(); }
};

// poppler finds substitutes for fonts a file does not embed through
// fontconfig's current configuration, which it would load and never finish:
// loaded here, when first wanted, and finished at exit, as the platform does
// for its own fonts (finishing twice is harmless).
void StartFontconfig() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (FcConfig* c = FcInitLoadConfigAndFonts()) {
      FcConfigSetCurrent(c);
      FcConfigDestroy(c);
      std::atexit(FcFini);
    }
  });
}

PointD P(const FT_Vector* v) { return {double(v->x), double(v->y)}; }

int MoveTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  // FreeType has no callback for the end of a contour, so the start of the next one ends the one
  // before.
  if (SubPath* o = s->open()) o->closed = true;
  s->path.subpaths.push_back({P(to), {}, true});
  s->at = P(to);
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  // A nonzero return stops FT_Outline_Decompose, and Outline then gives no path for the glyph.
  if (!s->open()) return 1;
  s->open()->segments.push_back({false, {}, {}, P(to)});
  s->at = P(to);
  return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  if (!s->open()) return 1;
  // A quadratic as the cubic that draws the same curve.
  PointD q = P(c), e = P(to), a = s->at;
  // Each control point lies two thirds of the way from an end point to the quadratic's own: from
  // (0,0) to (600,0) with control (300,600), they are (200,400) and (400,400).
  PointD c1{a.x + 2.0 / 3 * (q.x - a.x), a.y + 2.0 / 3 * (q.y - a.y)};
  PointD c2{e.x + 2.0 / 3 * (q.x - e.x), e.y + 2.0 / 3 * (q.y - e.y)};
  s->open()->segments.push_back({true, c1, c2, e});
  s->at = e;
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  if (!s->open()) return 1;
  s->open()->segments.push_back({true, P(c1), P(c2), P(to)});
  s->at = P(to);
  return 0;
}

}  // namespace

GlyphOutlines::Face* GlyphOutlines::Load(const std::shared_ptr<GfxFont>& font, std::string& warning) {
  auto it = faces_.find(font.get());
  if (it != faces_.end()) return it->second->face ? it->second.get() : nullptr;
  auto f = std::make_unique<Face>();
  f->font = font;
  Face* face = f.get();
  // Stored before anything can fail: a font that does not load leaves an entry with a null face,
  // which the lookup above answers with nullptr and no second warning.
  faces_.emplace(font.get(), std::move(f));
  if (!library_) {
    warning = "text cannot be drawn: FreeType did not start";
    return nullptr;
  }
  Ref embedded;
  // Has to come before locateFont, which may search for a substitute; embedded fonts skip the
  // cost.
  if (!font->getEmbeddedFontID(&embedded)) StartFontconfig();
  std::optional<GfxFontLoc> loc = font->locateFont(xref_, nullptr);
  if (!loc) {
    warning = FontName(*font) + " is not embedded and has no substitute; its text is left out";
    return nullptr;
  }
  int faceIndex = 0;
  if (loc->locType == gfxFontLocEmbedded) {
    if (std::optional<std::vector<unsigned char>> d = font->readEmbFontFile(xref_)) face->data = std::move(*d);
    face->embedded = true;
  } else if (loc->locType == gfxFontLocExternal) {
    // The result can be ignored, since a failed read leaves the data empty and that is tested
    // below.
    ReadFile(loc->path, face->data);
    faceIndex = loc->fontNum;
  }
  FT_Face ft = nullptr;
  if (face->data.empty() ||
      FT_New_Memory_Face(static_cast<FT_Library>(library_), face->data.data(), static_cast<FT_Long>(face->data.size()),
                         faceIndex, &ft) != 0 ||
      !ft || !FT_IS_SCALABLE(ft)) {
    // Reached with an open face when the font holds only bitmaps; it is not yet owned by Face, so
    // it is closed here.
    if (ft) FT_Done_Face(ft);
    warning = FontName(*font) + (face->embedded ? " (embedded) cannot be loaded" : " cannot be loaded") +
              "; its text is left out";
    return nullptr;
  }
  face->face = ft;
  // Outline divides by this, so it must not be zero.
  face->em = ft->units_per_EM > 0 ? ft->units_per_EM : 1000;
  switch (loc->fontType) {
    case fontType1:
    case fontType1C:
    case fontType1COT:
      // A CID-keyed font has no 8-bit encoding to take names from; it keeps an empty codeToGid,
      // and the code itself serves as the index.
      face->byName = !font->isCIDFont();
      break;
    case fontTrueType:
    case fontTrueTypeOT:
    case fontCIDType2:
    case fontCIDType2OT: {
      if (font->isCIDFont()) {
        auto* cid = static_cast<GfxCIDFont*>(font.get());
        if (face->embedded) {
          // This map stays the font's property and is copied, whereas the getCodeToGIDMap results
          // below are the caller's to free.
          if (const int* map = cid->getCIDToGID()) face->codeToGid.assign(map, map + cid->getCIDToGIDLen());
        } else if (auto ff = FoFiTrueType::make(face->data.data(), static_cast<int>(face->data.size()), faceIndex)) {
          int n = 0;
          if (int* map = cid->getCodeToGIDMap(ff.get(), &n)) {
            face->codeToGid.assign(map, map + n);
            gfree(map);
          }
        }
      } else if (auto ff = FoFiTrueType::make(face->data.data(), static_cast<int>(face->data.size()), faceIndex)) {
        if (int* map = static_cast<Gfx8BitFont*>(font.get())->getCodeToGIDMap(ff.get())) {
          // One entry for each possible 8-bit code.
          face->codeToGid.assign(map, map + 256);
          gfree(map);
        }
      }
      break;
    }
    default:
      break;  // CID-keyed CFF: FreeType takes the CID as the glyph index
  }
  return face;
}

// Returns the outline with one em as 1, or null when there is nothing to draw. Only the first
// value of u is used.
const Path* GlyphOutlines::Outline(const std::shared_ptr<GfxFont>& font, CharCode code, const Unicode* u, int uLen,
                                   std::string& warning) {
  Face* f = Load(font, warning);
  if (!f) return nullptr;
  FT_Face ft = f->face;
  // Zero stands for "not found yet" throughout; each lookup that fails leaves it for the next to
  // try.
  unsigned gid = 0;
  if (!f->embedded && uLen > 0 && FT_Select_Charmap(ft, FT_ENCODING_UNICODE) == 0) gid = FT_Get_Char_Index(ft, u[0]);
  if (gid == 0) {
    if (f->byName) {
      char** enc = static_cast<Gfx8BitFont*>(font.get())->getEncoding();
      // Tried in order: the encoding's glyph name, the Unicode value, then the raw code in the
      // font's first charmap. The encoding has 256 entries, hence the bound on code.
      if (code < 256 && enc[code] && FT_HAS_GLYPH_NAMES(ft)) gid = FT_Get_Name_Index(ft, enc[code]);
      if (gid == 0 && uLen > 0 && FT_Select_Charmap(ft, FT_ENCODING_UNICODE) == 0) gid = FT_Get_Char_Index(ft, u[0]);
      if (gid == 0 && ft->num_charmaps > 0 && FT_Set_Charmap(ft, ft->charmaps[0]) == 0) gid = FT_Get_Char_Index(ft, code);
    } else if (!f->codeToGid.empty()) {
      // Codes past the end of the table and entries that are not positive count as not found.
      gid = code < f->codeToGid.size() && f->codeToGid[code] > 0 ? f->codeToGid[code] : 0;
    } else {
      gid = code;
    }
  }
  // Glyph 0 is the font's "missing glyph" shape, which is not drawn.
  if (gid == 0 || gid >= static_cast<unsigned>(ft->num_glyphs)) return nullptr;
  // The null entry goes in first, so a glyph that fails below is remembered as having no outline.
  auto [it, fresh] = f->glyphs.try_emplace(gid);
  if (!fresh) return it->second.get();
  // Unscaled loading gives coordinates in font units and needs no size set on the face.
  if (FT_Load_Glyph(ft, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0 || ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return nullptr;
  // Zeroed so that shift and delta leave the coordinates unchanged.
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;
  OutlineSink sink;
  if (FT_Outline_Decompose(&ft->glyph->outline, &funcs, &sink) != 0) return nullptr;
  for (SubPath& s : sink.path.subpaths) {
    // From font units to ems: with 2048 units per em, 1024 becomes 0.5.
    s.start = {s.start.x / f->em, s.start.y / f->em};
    for (Segment& g : s.segments) {
      g.c1 = {g.c1.x / f->em, g.c1.y / f->em};
      g.c2 = {g.c2.x / f->em, g.c2.y / f->em};
      g.to = {g.to.x / f->em, g.to.y / f->em};
    }
  }
  it->second = std::make_unique<Path>(std::move(sink.path));
  return it->second.get();
}

}  // namespace lumeric::import::pdf
