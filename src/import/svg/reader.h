// The reader: the walk over the document that turns elements into the
// drawing's items, in document order.
#pragma once

#include <pugixml.hpp>

#include <functional>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "import/svg.h"
#include "import/svg/css.h"
#include "import/svg/marker.h"
#include "import/svg/numbers.h"
#include "import/svg/paint.h"
#include "import/svg/style.h"
#include "import/svg/transform.h"

namespace lumeric::import::svg {

constexpr double kMmPerPx = 25.4 / 96;
// A drawing larger than this on a side is a broken file, not a job.
constexpr double kMaxDrawingMm = 10000;
// Drawings read as pictures: within how many others one may be, and how
// many one drawing may hold at all depths.
constexpr size_t kMaxPictureNesting = 8;
constexpr size_t kMaxSvgPictures = 100;

// Refuses the whole document, with the reason.
struct Fail {
  std::string message;
};

// A figure of a clip path, or of an element whose bounding box is wanted:
// in mm, with its clip rule and its own clip path.
struct Captured {
  Path path;
  FillRule rule = FillRule::Winding;
  std::vector<ClipArea> within;
};

class Reader {
 public:
  Reader(const std::string& baseDir, const SvgOptions& o)
      : baseDir_(baseDir), opt_(o), sheets_([this](const std::string& key, const std::string& text) { Warn(key, text); }, o.maxStyleMatching) {}
  Drawing Read(pugi::xml_node root);

 private:
  void Warn(const std::string& key, const std::string& text) {
    if (ahead_) return;  // said when the element is read in its turn
    if (warned_.insert(key).second) drawing_.warnings.push_back(text);
  }
  static std::string Name(pugi::xml_node n) {
    std::string s = std::string("<") + n.name();
    if (const char* id = n.attribute("id").value(); *id) s += std::string(" id=\"") + id + "\"";
    return s + ">";
  }
  void Element(pugi::xml_node n, const Style& parent, const Matrix& ctm, int depth);
  void Children(pugi::xml_node n, const Style& s, const Matrix& ctm, int depth) {
    // Each level costs stack: a document nested absurdly deep is refused.
    if (++nesting_ > kMaxNesting)
      throw Fail{"elements are nested more than " + std::to_string(kMaxNesting) + " deep"};
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) Element(c, s, ctm, depth);
    --nesting_;
  }
  static constexpr int kMaxNesting = 500;
  int nesting_ = 0;
  bool ComputeStyle(pugi::xml_node n, const Style& parent, Style& s, Css& css);
  // The properties of text layout, from the same declarations.
  void TextProperties(pugi::xml_node n, const Style& parent, Style& s,
                      const std::function<std::string_view(size_t)>& prop);
  bool ParsePaint(pugi::xml_node n, const std::string& v, Paint& p, const char* prop, COLORREF currentColor);
  // label names the shape in messages, when the element alone does not
  // (the characters of a piece of text).
  void EmitShape(pugi::xml_node n, Path&& userPath, const Style& s, const Matrix& ctm,
                 const std::string& label = {});
  // Paint servers (paint.cpp, pattern.cpp): the items that paint a shape's
  // fill or stroke, sh being the shape on the page and box its bounds in
  // user space.
  void PaintServer(pugi::xml_node n, const Shape& sh, const Paint& p, double alpha, const Box& box,
                   const Matrix& ctm, bool stroke, double strokeWidth);
  // Tiles over cover, the pattern's units taken from box.
  void PaintPattern(pugi::xml_node n, pugi::xml_node pattern, std::shared_ptr<const Clip> inside,
                    const Box& box, const Box& cover, const Matrix& ctm, double alpha);
  // One colour for what cannot be painted in steps (text): a gradient's
  // middle colour; false for a pattern, which leaves it unpainted.
  bool ServerColor(pugi::xml_node n, const Paint& p, double alpha, COLORREF& out);
  // The style of an element that is drawn where it is referenced (pattern and
  // marker content): inherited from its own ancestors.
  Style StyleOf(pugi::xml_node n);
  std::vector<pugi::xml_node> paintStack_;  // patterns and markers being drawn
  size_t tiles_ = 0;                        // pattern tiles and markers drawn
  // Markers (marker.cpp) at the vertices of a shape's path in user space.
  void MarkerProperties(const Css& css, const char* start, const char* mid, const char* end, Style& s);
  // box: the shape's bounds in its user space, for its context paint.
  void Markers(pugi::xml_node n, const std::vector<MarkerVertex>& vertices, const Style& s, const Matrix& ctm,
               const Box& box);
  // The fill and stroke of the element drawn with style s under ctm (its
  // bounds box there), as the context paint of what it draws.
  static void SetContext(const Style& s, const Matrix& ctm, const Box& box, Style& content);
  void Text(pugi::xml_node n, const Style& s, const Matrix& ctm);
  void Image(pugi::xml_node n, const Style& s, const Matrix& ctm);
  // A picture that is a drawing itself (image.cpp): read by a reader of its
  // own (its own ids and style sheets).
  void SvgPicture(pugi::xml_node n, const Style& s, const Matrix& ctm, const std::string& bytes,
                  const std::string& label);
  // That reader's walk: the document's content drawn with place mapping its
  // viewport (0, 0, w, h), under opacity.
  void ReadAsPicture(pugi::xml_node root, const Matrix& place, double w, double h, double opacity);
  // Drawings read as pictures: how deep this one is, and how many so far at
  // all depths together.
  size_t pictureDepth_ = 0;
  size_t svgPictures_ = 0;
  // Pictures ahead: before the drawing is read in order, the pictures among
  // the root's descendants through groups are read, placed and decoded, so
  // that their dots (pictureRead) start before the rest of the drawing has
  // been read; a picture is the slowest item to make ready. The pass says
  // nothing and throws nothing: what goes wrong in it is found again, and
  // said, when the element is read in its turn, which takes the picture up.
  void PicturesAhead(pugi::xml_node n, const Style& parent, const Matrix& ctm, int depth);
  bool ahead_ = false;
  std::map<const void*, ImagePlacement> readAhead_;  // by element
  std::map<const void*, std::string> failedAhead_;   // by element: why it cannot be read
  void Use(pugi::xml_node n, const Style& s, const Matrix& ctm, int depth);
  void NestedSvg(pugi::xml_node n, const Style& s, const Matrix& ctm, int depth, double w, double h);
  double Len(pugi::xml_node n, const char* name, double percentOf, double dflt, const Style& s) {
    const char* v = n.attribute(name).value();
    double out;
    if (!*v) return dflt;
    if (!Length(v, out, percentOf, s.fontSize)) {
      Warn(std::string("len:") + name, "bad length " + std::string(name) + "=\"" + v + "\" in " + Name(n) + "; 0 used");
      return 0;
    }
    return out;
  }
  pugi::xml_node FindId(const std::string& id) {
    auto it = ids_.find(id);
    return it == ids_.end() ? pugi::xml_node() : it->second;
  }
  void IndexIds(pugi::xml_node root) {
    std::vector<pugi::xml_node> todo{root};
    while (!todo.empty()) {
      pugi::xml_node n = todo.back();
      todo.pop_back();
      if (n.type() != pugi::node_element) continue;
      if (const char* id = n.attribute("id").value(); *id) ids_.emplace(id, n);
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) todo.push_back(c);
    }
  }

  void ReadStyleSheets(pugi::xml_node root);
  // The root's background-color, as a fill of its viewport (w x h).
  void Background(pugi::xml_node root, double w, double h);
  // Clip paths, masks and viewports (clip.cpp, mask.cpp, viewport.cpp).
  // An element's clip-path and mask hold while its content is read, and are
  // given to the items it made as it ends (Effects).
  class Effects;
  // While set, shapes are captured here instead of drawn.
  std::vector<Captured>* capture_ = nullptr;
  bool noEffects_ = false;    // reading an element only for its bounding box
  bool maskContent_ = false;  // reading a mask's items: colours on black
  bool maskAlpha_ = false;    // and only their opacity counts (mask-type: alpha)
  std::vector<pugi::xml_node> clipStack_, maskStack_;
  // Clips and masks made for the same reference in the same user space are
  // one, so that the elements under them share it (and the device makes
  // its pixels once).
  std::map<std::pair<std::string, std::array<double, 10>>, std::shared_ptr<const Clip>> clips_;
  std::map<std::pair<std::string, std::array<double, 10>>, std::shared_ptr<const Mask>> masks_;
  size_t boxedClips_ = 0;  // clip paths measured by an element's box, so far
  size_t clipReads_ = 0;
  // The areas of the clip path ref names, for element n (style s, its
  // transform ctm, parent's parentCtm); false when n is not to be drawn.
  void CaptureShape(pugi::xml_node n, Path&& user, const Matrix& ctm);
  bool ClipAreas(pugi::xml_node n, const std::string& ref, const Style& parent, const Matrix& parentCtm,
                 const Matrix& ctm, std::vector<ClipArea>& areas);
  // The mask ref names for element n; false when n is not to be drawn.
  bool MaskOf(pugi::xml_node n, const std::string& ref, const Style& parent, const Matrix& parentCtm,
              const Matrix& ctm, std::shared_ptr<const Mask>& mask);
  // n's bounding box in its user space (after its own transform): false
  // when it has no geometry.
  bool BBox(pugi::xml_node n, const Style& parent, const Matrix& parentCtm, const Matrix& ctm, double box[4]);
  // A viewport (in the user space of ctm) that clips what is drawn in it
  // from item first on, where it reaches outside.
  void ClipToViewport(size_t first, const Matrix& ctm, double x, double y, double w, double h);
  // A nested viewport's overflow hides what reaches outside it.
  static bool ClipsOverflow(pugi::xml_node n);
  // The root's width or height given as a percentage, against the viewBox.
  bool RootPercent(const char* v, const std::vector<double>& vb, int axis, double& out);
  // A stroke's width on the page and, under a transform that does not scale
  // evenly, its outline (stroke.cpp).
  void StrokeGeometry(pugi::xml_node n, const Path& user, const Style& s, const Matrix& ctm, Shape& sh);

  std::string baseDir_;
  SvgOptions opt_;
  StyleSheets sheets_;
  Drawing drawing_;
  std::set<std::string> warned_;
  std::map<std::string, pugi::xml_node> ids_;
  std::vector<pugi::xml_node> useStack_;
  size_t segments_ = 0;
  double vpW_ = 0, vpH_ = 0;  // viewport for percentages, user units
  // What the items being read are clipped to (pattern tiles, markers).
  std::shared_ptr<const Clip> clip_;
};

// The element's name without an svg: prefix; empty for another vocabulary's
// (editors' metadata).
std::string SvgTag(pugi::xml_node n);

// Names each element of the document as SvgTag reads it: an element of
// SVG's namespace (as its prefix, or none, is bound where it stands) by its
// own name, any other under a prefix of its own. Once, before the walk.
void BindNamespaces(pugi::xml_node root);

// The element's transform: the transform property where a style sheet or
// the style attribute gives one (css, the element's cascade), else its
// transform attribute.
std::string TransformOf(pugi::xml_node n, const Css& css);

// The element's transform-origin, from its cascade else its attribute.
std::string TransformOriginOf(pugi::xml_node n, const Css& css);

// The element's transform, about its transform-origin in a viewport of
// vpW x vpH, after its parent's into ctm; false when it cannot be read.
bool ElementCtm(pugi::xml_node n, const Css& css, const Matrix& parentCtm, Matrix& ctm, double vpW, double vpH);

}  // namespace lumeric::import::svg
