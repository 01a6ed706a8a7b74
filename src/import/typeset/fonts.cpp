/*
 * Finds installed fonts for a CSS-style request and opens them for shaping with HarfBuzz and for
 * outlines with FreeType. A family list is split into names, each name is put to fontconfig, the
 * weight is refined by CSS's order, and the file and index found are loaded through a cache. Vary
 * then turns a variable face into an instance with the requested axis values, and ForChar looks
 * for a face that has a given character. FontLibrary owns the faces and hands out raw pointers,
 * which must not outlive it. Its caches are guarded by mutex_, while each face locks its own
 * outlines.
 */
#include "import/typeset/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_MULTIPLE_MASTERS_H
#include <hb.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace lumeric::import::typeset {
namespace {

std::string Lower(std::string s) {
  // The cast matters for bytes of UTF-8 text: tolower is undefined for a negative char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Match also relies on this: a generic name accepts whatever family fontconfig answers with, while
// any other name must be found among the face's own names.
bool Generic(const std::string& f) {
  static const char* const kGeneric[] = {"serif", "sans-serif", "monospace", "cursive", "fantasy",
                                         "system-ui", "ui-serif", "ui-sans-serif", "ui-monospace"};
  std::string l = Lower(f);
  for (const char* g : kGeneric)
    if (l == g) return true;
  return false;
}

// fontconfig's names for the generic families that CSS spells otherwise.
std::string FcFamily(const std::string& f) {
  std::string l = Lower(f);
  if (l == "system-ui" || l == "ui-sans-serif") return "sans-serif";
  if (l == "ui-serif") return "serif";
  if (l == "ui-monospace") return "monospace";
  // Generic names go out in lower case; a real family keeps the spelling it was given.
  return Generic(f) ? l : f;
}

// The static's initialiser runs once even when threads race to it. The result may be null, which
// callers have to test for.
FcConfig* Config() {
  static FcConfig* config = [] {
    FcInit();
    // fontconfig's own state goes at exit, as the other users of it in the
    // process leave it (finishing twice is harmless).
    std::atexit(FcFini);
    return FcConfigGetCurrent();
  }();
  return config;
}

// File and index together identify a face, since one file may be a collection of several.
struct Found {
  std::string file;
  int index = 0;
  std::string family;
};

// Among the faces of the family fontconfig chose, of its slant and width,
// the weight CSS picks: for a light weight the nearest lighter one first,
// for a heavy one the nearest heavier, for 400 to 500 those up to 500
// first (fontconfig takes the nearest either way).
void CssWeight(FcConfig* config, Found& out, const FaceRequest& r) {
  // A pattern with nothing but the family lists its faces in every weight, where FcFontMatch would
  // give a single best one.
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(out.family.c_str()));
  FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_VARIABLE, nullptr);
  FcFontSet* set = FcFontList(config, pat, os);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  if (!set) return;
  // The first pass looks up the slant and width of the face already chosen. A property that cannot
  // be read stays -1 here and in the second pass, so faces lacking it still compare equal.
  int slant = -1, width = -1;
  for (int i = 0; i < set->nfont; ++i) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
    if (out.file == reinterpret_cast<char*>(file) && out.index == index) {
      FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
      FcPatternGetInteger(set->fonts[i], FC_WIDTH, 0, &width);
    }
  }
  const double want = std::clamp(r.weight, 1, 1000);
  // Lower is better: the order CSS tries weights in.
  auto rank = [&](double w) {
    bool middle = want >= 400 && want <= 500;
    if (middle) return w >= want && w <= 500 ? w - want : w < want ? 1000 + (want - w) : 2000 + w;
    if (want < 400) return w <= want ? want - w : 1000 + w;
    return w >= want ? w - want : 1000 + (want - w);
  };
  double best = 1e9;
  // Starts as the face already chosen, so that one stands if no other qualifies.
  Found pick = out;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* f = set->fonts[i];
    FcChar8* file = nullptr;
    int index = 0, s = -1, wd = -1;
    double fw = 0;
    FcBool variable = FcFalse;
    if (FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(f, FC_INDEX, 0, &index);
    FcPatternGetInteger(f, FC_SLANT, 0, &s);
    FcPatternGetInteger(f, FC_WIDTH, 0, &wd);
    FcPatternGetBool(f, FC_VARIABLE, 0, &variable);
    // A variable face's weights come from its axis: fontconfig's match stands.
    if (variable || s != slant || wd != width || FcPatternGetDouble(f, FC_WEIGHT, 0, &fw) != FcResultMatch) {
      int iw = 0;
      // A second try, reading the weight as an integer. The other conditions are repeated so that
      // a face of the wrong slant or width still ends in the continue below.
      if (variable || s != slant || wd != width || FcPatternGetInteger(f, FC_WEIGHT, 0, &iw) != FcResultMatch) {
        // One variable face in the family, whatever its slant, ends the search with out unchanged.
        // The set has to be freed on this way out as well.
        if (variable) {
          FcFontSetDestroy(set);
          return;
        }
        continue;
      }
      fw = iw;
    }
    // fontconfig has its own weight scale, on which bold is 200; rank works in CSS weights, where
    // it is 700.
    double w = FcWeightToOpenTypeDouble(fw);
    // The file name belongs to the set, so it is copied into a string before the set is destroyed.
    // On a tie the face listed first stays.
    if (double k = rank(w); k < best) best = k, pick.file = reinterpret_cast<char*>(file), pick.index = index;
  }
  FcFontSetDestroy(set);
  out.file = pick.file;
  out.index = pick.index;
}

// With needs at 0 the best face of the family is wanted; otherwise the face must also have that
// character. out may be partly filled even when the answer is false, so it counts only after true.
bool Match(const std::string& family, const FaceRequest& r, char32_t needs, Found& out) {
  FcConfig* config = Config();
  if (!config) return false;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(FcFamily(family).c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(std::clamp(r.weight, 1, 1000)));
  FcPatternAddInteger(pat, FC_SLANT, r.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // fontconfig's width scale is a percentage with 100 as normal, so the stretch needs no
  // conversion.
  FcPatternAddInteger(pat, FC_WIDTH, std::clamp(r.stretch, 50, 200));
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcCharSet* cs = nullptr;
  if (needs) {
    cs = FcCharSetCreate();
    FcCharSetAddChar(cs, needs);
    FcPatternAddCharSet(pat, FC_CHARSET, cs);
  }
  // Both substitutions must come before FcFontMatch: they apply the configuration's rules and
  // aliases and fill in the properties the pattern leaves open.
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(config, pat, &result);
  // The match is a pattern of its own, so the request can go now. The strings read from found live
  // only until it is destroyed at the end, hence the copies.
  FcPatternDestroy(pat);
  if (cs) FcCharSetDestroy(cs);
  if (!found) return false;
  bool ok = true;
  FcChar8* s = nullptr;
  if (FcPatternGetString(found, FC_FILE, 0, &s) == FcResultMatch) out.file = reinterpret_cast<char*>(s);
  else ok = false;
  FcPatternGetInteger(found, FC_INDEX, 0, &out.index);
  if (FcPatternGetString(found, FC_FAMILY, 0, &s) == FcResultMatch) out.family = reinterpret_cast<char*>(s);
  if (ok && !Generic(family)) {
    // fontconfig always answers: the face counts only when it is the family
    // asked for (by any of the names the face gives itself).
    ok = false;
    std::string want = Lower(family);
    for (int i = 0; FcPatternGetString(found, FC_FAMILY, i, &s) == FcResultMatch; ++i)
      if (Lower(reinterpret_cast<char*>(s)) == want) ok = true, out.family = reinterpret_cast<char*>(s);
  }
  // Skipped when a character is needed, because CssWeight does not look at character sets and
  // could move to a face without it.
  if (ok && !needs) CssWeight(config, out, r);
  if (ok && needs) {
    // The character set in the request is only a preference to fontconfig, which may answer with a
    // face that lacks the character, so the answer is checked.
    FcCharSet* has = nullptr;
    ok = FcPatternGetCharSet(found, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, needs);
  }
  FcPatternDestroy(found);
  return ok;
}

// Collects a FreeType outline as a path; quadratic pieces become cubics.
struct OutlineSink {
  // FreeType passes the control and end points of a curve but not its start, so the sink remembers
  // the current point in at.
  Path* path;
  PointD at;
};

// FreeType opens each contour with this call, which is why the other callbacks can rely on
// subpaths.back(). Contours are closed by definition, hence the true. Returning 0 lets the
// decomposition go on.
int MoveTo(const FT_Vector* to, void* u) {
  auto* s = static_cast<OutlineSink*>(u);
  s->at = {double(to->x), double(to->y)};
  s->path->subpaths.push_back({s->at, {}, true});
  return 0;
}
int LineTo(const FT_Vector* to, void* u) {
  auto* s = static_cast<OutlineSink*>(u);
  s->at = {double(to->x), double(to->y)};
  s->path->subpaths.back().segments.push_back({false, {}, {}, s->at});
  return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* u) {
  auto* s = static_cast<OutlineSink*>(u);
  PointD p0 = s->at, q{double(c->x), double(c->y)}, p{double(to->x), double(to->y)};
  // The exact cubic for a quadratic has its controls two thirds of the way from each end to the
  // quadratic's control: with 0, 3 and 6 along one axis they fall at 2 and 4.
  PointD c1{p0.x + 2.0 / 3 * (q.x - p0.x), p0.y + 2.0 / 3 * (q.y - p0.y)};
  PointD c2{p.x + 2.0 / 3 * (q.x - p.x), p.y + 2.0 / 3 * (q.y - p.y)};
  s->path->subpaths.back().segments.push_back({true, c1, c2, p});
  s->at = p;
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
  auto* s = static_cast<OutlineSink*>(u);
  s->at = {double(to->x), double(to->y)};
  s->path->subpaths.back().segments.push_back(
      {true, {double(c1->x), double(c1->y)}, {double(c2->x), double(c2->y)}, s->at});
  return 0;
}

}  // namespace

// Commas inside quotes belong to the name, so "One, Two", serif gives two names. Empty names are
// dropped and the order, which is the order of preference, is kept.
std::vector<std::string> FamilyList(const std::string& list) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && (std::isspace(static_cast<unsigned char>(list[i])) || list[i] == ',')) ++i;
    if (i >= list.size()) break;
    std::string name;
    if (list[i] == '"' || list[i] == '\'') {
      char q = list[i++];
      size_t end = list.find(q, i);
      // Without a closing quote the name runs to the end of the list.
      if (end == std::string::npos) end = list.size();
      name = list.substr(i, end - i);
      i = end + 1;
      while (i < list.size() && list[i] != ',') ++i;
    } else {
      size_t end = list.find(',', i);
      if (end == std::string::npos) end = list.size();
      // An unquoted name is its words with single spaces between them.
      bool space = false;
      // A space is written only when another character follows it and the name has begun, so runs
      // shrink to one and trailing spaces vanish.
      for (size_t k = i; k < end; ++k) {
        char c = list[k];
        if (std::isspace(static_cast<unsigned char>(c))) {
          space = !name.empty();
        } else {
          if (space) name.push_back(' ');
          space = false;
          name.push_back(c);
        }
      }
      i = end;
    }
    if (!name.empty()) out.push_back(name);
  }
  return out;
}

// This closes the FreeType face, so it has to run while the FreeType library is still open.
Face::~Face() {
  if (hb_) hb_font_destroy(hb_);
  if (ft_) FT_Done_Face(static_cast<FT_Face>(ft_));
}

bool Face::HasChar(char32_t c) const {
  hb_codepoint_t g = 0;
  // Glyph 0 is the font's missing-glyph box, so a character mapped to it counts as absent.
  return hb_font_get_nominal_glyph(hb_, c, &g) && g != 0;
}

// Coordinates are in font units with y upwards, to be scaled by the caller. The lock guards the
// FreeType face as well as the map, since loading a glyph overwrites the face's single glyph slot.
const Path& Face::Outline(uint32_t glyph) {
  std::lock_guard<std::mutex> lock(outlinesMutex_);
  auto it = outlines_.find(glyph);
  if (it != outlines_.end()) return it->second;
  // The entry is made before loading, so a glyph that fails or is only a bitmap is remembered as
  // an empty path and not tried again.
  Path& p = outlines_[glyph];
  FT_Face f = static_cast<FT_Face>(ft_);
  if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    OutlineSink sink{&p, {}};
    // A decomposition that breaks off would leave half a glyph; the path is emptied instead.
    if (FT_Outline_Decompose(&f->glyph->outline, &funcs, &sink) != 0) p = {};
  }
  return p;
}

FontLibrary& FontLibrary::Shared() {
  static FontLibrary* lib = new FontLibrary;  // lives as long as the process, like fontconfig's cache
  return *lib;
}

FontLibrary::FontLibrary() {
  FT_Library ft = nullptr;
  if (FT_Init_FreeType(&ft) == 0) ft_ = ft;
}

FontLibrary::~FontLibrary() {
  // Faces must go before the library: FT_Done_FreeType closes any face still open, and ~Face would
  // then close it a second time.
  instances_.clear();
  faces_.clear();
  if (ft_) FT_Done_FreeType(static_cast<FT_Library>(ft_));
}

// Takes no lock itself; Find and ForChar call it with mutex_ held. A file that cannot be opened is
// cached as null, so it is not tried again.
Face* FontLibrary::Load(const std::string& file, int index) {
  auto key = std::make_pair(file, index);
  if (auto it = faces_.find(key); it != faces_.end()) return it->second.get();
  std::unique_ptr<Face> face = Open(file, index);
  Face* raw = face.get();
  faces_[key] = std::move(face);
  return raw;
}

// Gives null when FreeType cannot open the file or the face has only bitmaps. The result belongs
// to the caller and is in no cache yet.
std::unique_ptr<Face> FontLibrary::Open(const std::string& file, int index) {
  std::unique_ptr<Face> face;
  FT_Face f = nullptr;
  if (ft_ && FT_New_Face(static_cast<FT_Library>(ft_), file.c_str(), index, &f) == 0) {
    if (!FT_IS_SCALABLE(f)) {
      // No Face owns the handle yet, so it has to be closed here.
      FT_Done_Face(f);
    } else {
      face.reset(new Face);
      face->ft_ = f;
      face->file_ = file;
      face->index_ = index;
      hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
      // FreeType's index may carry a named instance in its upper 16 bits; HarfBuzz gets only the
      // face number. The destroy calls around this drop our own references, while the font keeps
      // the face and the face keeps the blob.
      hb_face_t* hf = hb_face_create(blob, static_cast<unsigned>(index & 0xFFFF));
      hb_blob_destroy(blob);
      face->hb_ = hb_font_create(hf);
      hb_face_destroy(hf);
      face->upem_ = f->units_per_EM ? f->units_per_EM : 1000;
      // With the scale at units per em, HarfBuzz's advances come out in the same font units as the
      // outlines.
      hb_font_set_scale(face->hb_, static_cast<int>(face->upem_), static_cast<int>(face->upem_));
      face->family_ = f->family_name ? f->family_name : "";
      face->ascender_ = f->ascender;
      face->descender_ = f->descender;
      // With a table position of -100 and a thickness of 50, FreeType reports -125; adding 25
      // gives -100 back.
      if (f->underline_thickness > 0) {
        // FreeType moves the table's position to the stem's middle; renderers
        // centre the line on the position as the table gives it.
        face->underlinePos_ = f->underline_position + f->underline_thickness / 2;
        face->underlineThickness_ = f->underline_thickness;
      } else {
        face->underlinePos_ = -0.1 * face->upem_;
        face->underlineThickness_ = 0.05 * face->upem_;
      }
      // Defaults as parts of the em, set first so that each holds unless the OS/2 table below
      // gives a usable value.
      face->strikePos_ = 0.25 * face->upem_;
      face->strikeThickness_ = face->underlineThickness_;
      face->xHeight_ = 0.5 * face->upem_;
      face->subOffset_ = 0.2 * face->upem_;
      face->superOffset_ = 0.4 * face->upem_;
      // FreeType marks a missing OS/2 table with version 0xFFFF.
      if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
        if (os2->yStrikeoutSize > 0) {
          face->strikePos_ = os2->yStrikeoutPosition;
          face->strikeThickness_ = os2->yStrikeoutSize;
        }
        // The x-height field exists only from version 2 of the table on.
        if (os2->version >= 2 && os2->sxHeight > 0) face->xHeight_ = os2->sxHeight;
        if (os2->ySubscriptYOffset > 0) face->subOffset_ = os2->ySubscriptYOffset;
        if (os2->ySuperscriptYOffset > 0) face->superOffset_ = os2->ySuperscriptYOffset;
      }
      FT_MM_Var* mm = nullptr;
      if (FT_HAS_MULTIPLE_MASTERS(f) && FT_Get_MM_Var(f, &mm) == 0) {
        // FreeType gives axis limits in 16.16 fixed point: 26214400 / 65536 is 400.
        for (FT_UInt a = 0; a < mm->num_axis; ++a)
          face->axes_.push_back({static_cast<uint32_t>(mm->axis[a].tag), mm->axis[a].minimum / 65536.0,
                                 mm->axis[a].def / 65536.0, mm->axis[a].maximum / 65536.0});
        FT_Done_MM_Var(static_cast<FT_Library>(ft_), mm);
      }
    }
  }
  return face;
}

// A null face or one without axes comes back as it is. Otherwise the result is an instance owned
// by this library, or the face itself if none can be made. Locks mutex_, which is not recursive,
// so it must not be called with that lock held.
Face* FontLibrary::Vary(Face* face, const FaceRequest& r) {
  if (!face || face->axes().empty()) return face;
  constexpr uint32_t kWght = HB_TAG('w', 'g', 'h', 't'), kWdth = HB_TAG('w', 'd', 't', 'h'),
                     kSlnt = HB_TAG('s', 'l', 'n', 't'), kItal = HB_TAG('i', 't', 'a', 'l'),
                     kOpsz = HB_TAG('o', 'p', 's', 'z');
  std::vector<double> coords;
  for (const Face::Axis& a : face->axes()) {
    // Every axis gets a coordinate, its default when nothing asks for another, because FreeType
    // takes the values by position.
    double v = a.def;
    // What the font properties set by themselves, as browsers set them.
    if (a.tag == kWght) v = r.weight;
    else if (a.tag == kWdth) v = r.stretch;
    else if (a.tag == kSlnt && r.oblique) v = -14;  // oblique's default angle, clockwise
    else if (a.tag == kItal && r.italic && !r.oblique) v = 1;
    else if (a.tag == kOpsz) v = r.size;
    // Runs after the font properties, so an explicit setting overrides them: a weight of 400 with
    // 'wght' 650 gives 650.
    for (const auto& [tag, value] : r.variations)
      if (tag == a.tag) v = value;
    coords.push_back(std::clamp(v, a.min, a.max));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The key holds clamped values, so weights 950 and 1000 share one instance on an axis that ends
  // at 900.
  auto key = std::make_pair(static_cast<const Face*>(face), coords);
  if (auto it = instances_.find(key); it != instances_.end()) return it->second.get();
  // An instance is a face of its own: its outlines and advances differ.
  std::unique_ptr<Face> inst = Open(face->file_, face->index_ & 0xFFFF);
  if (inst) {
    // FreeType wants bare 16.16 numbers in axis order, HarfBuzz pairs of tag and value. Both must
    // describe the same point, or the advances would not fit the outlines.
    std::vector<FT_Fixed> fixed;
    std::vector<hb_variation_t> hv;
    for (size_t i = 0; i < coords.size(); ++i) {
      fixed.push_back(static_cast<FT_Fixed>(std::lround(coords[i] * 65536)));
      hv.push_back({face->axes()[i].tag, static_cast<float>(coords[i])});
    }
    if (FT_Set_Var_Design_Coordinates(static_cast<FT_Face>(inst->ft_), static_cast<FT_UInt>(fixed.size()),
                                      fixed.data()) != 0)
      inst.reset();
    else
      hb_font_set_variations(inst->hb_, hv.data(), static_cast<unsigned>(hv.size()));
  }
  // A failed instance is not cached, so the next request tries again.
  Face* raw = inst ? inst.get() : face;
  if (inst) instances_[key] = std::move(inst);
  return raw;
}

// The first family in the list that is installed and can be loaded wins. If none is, substituted
// names the first one asked for. The face can still be null when no default can be loaded either,
// and that answer is cached too.
FaceMatch FontLibrary::Find(const FaceRequest& r) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Size, oblique and variations are left out of the key because the search does not read them;
  // Vary applies them afterwards.
  std::string key = r.families + '\n' + std::to_string(r.weight) + (r.italic ? "i" : "r") + std::to_string(r.stretch);
  if (auto it = found_.find(key); it != found_.end()) return it->second;
  FaceMatch m;
  std::vector<std::string> families = FamilyList(r.families);
  for (const std::string& f : families) {
    Found found;
    if (!Match(f, r, 0, found)) continue;
    if ((m.face = Load(found.file, found.index))) break;
  }
  if (!m.face) {
    // None of the list installed: the browsers' default face, a serif one.
    Found found;
    if (Match("serif", r, 0, found)) m.face = Load(found.file, found.index);
    if (!m.face && Match("sans-serif", r, 0, found)) m.face = Load(found.file, found.index);
    m.substituted = families.empty() ? std::string("sans-serif") : families.front();
  }
  found_[key] = m;
  return m;
}

// Tries the requested families first, then sans-serif, then every scalable face that fontconfig
// lists with the character. Null means none was found.
Face* FontLibrary::ForChar(const FaceRequest& r, char32_t c) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto key = std::make_pair(r.families + '\n' + std::to_string(r.weight) + (r.italic ? "i" : "r"), c);
  if (auto it = fallback_.find(key); it != fallback_.end()) return it->second;
  Face* face = nullptr;
  std::vector<std::string> families = FamilyList(r.families);
  families.push_back("sans-serif");
  for (const std::string& f : families) {
    Found found;
    // HasChar asks the opened face itself, beyond what fontconfig has on record about it.
    if (Match(f, r, c, found) && (face = Load(found.file, found.index)) && face->HasChar(c)) break;
    // The condition above may have loaded a face without the character; clearing it keeps that
    // face from being returned when the list runs out.
    face = nullptr;
  }
  if (!face) {
    // Any face at all that has it.
    FcConfig* config = Config();
    FcPattern* pat = FcPatternCreate();
    FcCharSet* cs = FcCharSetCreate();
    FcCharSetAddChar(cs, c);
    FcPatternAddCharSet(pat, FC_CHARSET, cs);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = config ? FcFontList(config, pat, os) : nullptr;
    // Stops at the first face that really has the character. Those rejected on the way stay in the
    // face cache.
    for (int i = 0; set && i < set->nfont && !face; ++i) {
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
      face = Load(reinterpret_cast<char*>(file), index);
      if (face && !face->HasChar(c)) face = nullptr;
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcCharSetDestroy(cs);
    FcPatternDestroy(pat);
  }
  // Null is stored as well, so the costly search for a character that no font has is made once for
  // each key.
  fallback_[key] = face;
  return face;
}

}  // namespace lumeric::import::typeset
