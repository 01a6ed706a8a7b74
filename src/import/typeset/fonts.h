// Faces for text set as outlines: found by fontconfig from a CSS family list
// (generic families included), loaded with FreeType, shaped with HarfBuzz.
// Text drawn this way is a shape like any other: its colour and tint go
// through the same brushes, and it turns and skews with its transform.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "import/drawing.h"

struct hb_font_t;

namespace lumeric::import::typeset {

// What a piece of text asks for, as CSS says it.
struct FaceRequest {
  std::string families = "sans-serif";  // the font-family list as written
  int weight = 400;                     // 1..1000
  bool italic = false;                  // italic or oblique
  int stretch = 100;                    // font-stretch in percent
  bool oblique = false;                 // a slant, for a face with a slant axis
  double size = 16;                     // px, for a face with an optical size axis
  // font-variation-settings, over what the properties above set by themselves.
  std::vector<std::pair<uint32_t, float>> variations;
};

// One loaded face. Metrics are in font units, y up.
class Face {
 public:
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  const std::string& family() const { return family_; }
  double unitsPerEm() const { return upem_; }
  double ascender() const { return ascender_; }
  double descender() const { return descender_; }  // negative below the baseline
  double underlinePosition() const { return underlinePos_; }
  double underlineThickness() const { return underlineThickness_; }
  double strikeoutPosition() const { return strikePos_; }
  double strikeoutThickness() const { return strikeThickness_; }
  double xHeight() const { return xHeight_; }
  // How far subscripts drop and superscripts rise, font units.
  double subscriptOffset() const { return subOffset_; }
  double superscriptOffset() const { return superOffset_; }

  bool HasChar(char32_t c) const;
  // The glyph's outline in font units, y up; empty for a blank glyph.
  const Path& Outline(uint32_t glyph);
  hb_font_t* hb() const { return hb_; }
  // Design axes of a variable face: tag, least, default and greatest value.
  struct Axis {
    uint32_t tag;
    double min, def, max;
  };
  const std::vector<Axis>& axes() const { return axes_; }

 private:
  friend class FontLibrary;
  Face() = default;
  void* ft_ = nullptr;  // FT_Face
  hb_font_t* hb_ = nullptr;
  std::string family_;
  std::string file_;
  int index_ = 0;
  std::vector<Axis> axes_;
  double upem_ = 1000, ascender_ = 800, descender_ = -200;
  double underlinePos_ = -100, underlineThickness_ = 50, strikePos_ = 250, strikeThickness_ = 50, xHeight_ = 500;
  double subOffset_ = 200, superOffset_ = 400;
  std::mutex outlinesMutex_;
  std::unordered_map<uint32_t, Path> outlines_;
};

struct FaceMatch {
  Face* face = nullptr;     // null only when no usable font is installed at all
  std::string substituted;  // when the face is not one the list names: what was asked
};

// The faces of a process, loaded once each: font files do not change while
// a job is read.
class FontLibrary {
 public:
  static FontLibrary& Shared();

  FaceMatch Find(const FaceRequest& r);
  // A face that has the character, for one the requested face lacks; null
  // when no installed face has it.
  Face* ForChar(const FaceRequest& r, char32_t c);
  // The instance of a variable face that the request's weight, stretch,
  // style, size and variation settings ask for; the face itself when it has
  // no axes.
  Face* Vary(Face* face, const FaceRequest& r);

 private:
  FontLibrary();
  ~FontLibrary();
  Face* Load(const std::string& file, int index);
  std::unique_ptr<Face> Open(const std::string& file, int index);
  std::mutex mutex_;
  std::map<std::pair<std::string, int>, std::unique_ptr<Face>> faces_;
  std::map<std::string, FaceMatch> found_;
  std::map<std::pair<std::string, char32_t>, Face*> fallback_;
  std::map<std::pair<const Face*, std::vector<double>>, std::unique_ptr<Face>> instances_;
  void* ft_ = nullptr;  // FT_Library
};

// The families of a CSS font-family list, unquoted, in order.
std::vector<std::string> FamilyList(const std::string& list);

}  // namespace lumeric::import::typeset
