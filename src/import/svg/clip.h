// Clip paths and masks as the walk meets them: an element's clip-path and
// mask hold for what it draws, which is given them as the element ends.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "import/svg/reader.h"

namespace lumeric::import::svg {

// A property as the element declares it in style= or as an attribute;
// empty when it does not.
std::string Declared(pugi::xml_node n, std::string_view property);
// The id a url(#id) reference names; empty for none or another form.
std::string UrlId(const std::string& v);

// A colour seen through an opacity on black: a mask's items.
win16::COLORREF OnBlack(win16::COLORREF c, double a);

// The glyph outlines of a run set from origin (mm, on the baseline) into
// out; answers the run's advance (mm), 0 when no face outlines it.
double TextOutline(const TextRun& run, PointD origin, Path& out);

// A Path in mm, flattened finely enough for any engraver's resolution.
std::vector<win16::Polyline> FlattenMm(const Path& p);
// Closed polylines back into a Path.
Path FromPolylines(const std::vector<win16::Polyline>& lines);
// The union of figures, each kept to its own clip, as one area filled by
// the winding rule (curves flattened finely).
Path UnionOf(const std::vector<Captured>& figures);

class Reader::Effects {
 public:
  // For element n, read with style s and transform ctm, under its parent's.
  Effects(Reader& r, pugi::xml_node n, const Style& parent, const Style& s, const Matrix& parentCtm, const Matrix& ctm);
  ~Effects();
  Effects(const Effects&) = delete;
  Effects& operator=(const Effects&) = delete;
  // n is not to be drawn (its clip path or mask is broken).
  bool refused() const { return refused_; }

 private:
  Reader& r_;
  size_t firstItem_ = 0, firstCaptured_ = 0;
  bool refused_ = false;
  std::vector<ClipArea> areas_;
  std::shared_ptr<const Clip> clip_;
  std::shared_ptr<const Mask> mask_;
};

}  // namespace lumeric::import::svg
