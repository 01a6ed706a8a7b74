/*
 * Paints a shape's area with copies of a pattern's content. ResolvePattern gathers the attributes
 * and the content along the href chain, and PaintPattern lays out the tiles that reach the painted
 * bounds, drawing the content anew for each through Children with a clip of one tile. While it
 * draws, the reader's clip, viewport size and paint stack are those of the pattern, and they are
 * put back afterwards. Limits on nesting, tile count and path segments keep a small document from
 * growing into a huge drawing.
 */
#include "import/svg/pattern.h"

#include <algorithm>
#include <cmath>

#include "import/svg/numbers.h"
#include "import/svg/paint.h"
#include "import/svg/reader.h"

namespace lumeric::import::svg {
namespace {

// Tiles of one paint; beyond them the tiles are too small to count.
constexpr double kMaxTiles = 10000;
// Counts the patterns already being painted: a pattern inside a pattern is drawn, one inside both
// is not.
constexpr size_t kMaxPatternNesting = 2;

}  // namespace

// Collects the chain first and then looks each attribute up along it, nearest element first. An
// empty why at the end means the chain ended properly.
bool ResolvePattern(pugi::xml_node p, const std::function<pugi::xml_node(const std::string&)>& findId,
                    double vpW, double vpH, Pattern& out, std::string& why) {
  std::vector<pugi::xml_node> chain{p};
  for (pugi::xml_node n = p;;) {
    std::string h = n.attribute("xlink:href").value();
    if (h.empty()) h = n.attribute("href").value();
    pugi::xml_node next = h.size() > 1 && h[0] == '#' ? findId(h.substr(1)) : pugi::xml_node();
    if (!next || SvgTag(next) != "pattern") break;
    // The length limit also ends a long chain without a loop; it is reported with the same words.
    if (std::find(chain.begin(), chain.end(), next) != chain.end() || chain.size() >= 64) {
      why = "refers to itself through href=\"" + h + "\"";
      break;  // what the chain gave up to there is used
    }
    chain.push_back(next);
    n = next;
  }
  auto attr = [&](const char* name) -> const char* {
    for (pugi::xml_node n : chain)
      if (pugi::xml_attribute a = n.attribute(name)) return a.value();
    return nullptr;
  };
  out = Pattern{};
  // The units have to be known before the lengths below are read, since they decide what a
  // percentage means. Any value but userSpaceOnUse counts as the bounding box.
  if (const char* u = attr("patternUnits")) out.boundingBox = Trim(u) != "userSpaceOnUse";
  if (const char* u = attr("patternContentUnits")) out.contentBoundingBox = Trim(u) == "objectBoundingBox";
  if (const char* t = attr("patternTransform")) {
    Matrix m;
    // One that flattens everything away is taken as none, as renderers do.
    if (ParseTransform(t, m) && std::fabs(m.a * m.d - m.b * m.c) > 1e-12) {
      // About the origin the element gives, in the viewport as for a shape.
      PointD o;
      // The matrix is checked for area before the origin is applied; moving the origin changes the
      // shift alone, not the determinant.
      if (const char* origin = attr("transform-origin"); origin && ParseTransformOrigin(origin, 0, 0, vpW, vpH, o))
        m = About(m, o);
      out.transform = m;
    }
  }
  // Percentages are of 1 in bounding box units, so 25% is 0.25 of the box, and of the viewport
  // otherwise. A length that cannot be read leaves v at 0, and a tile without width or height
  // paints nothing.
  auto length = [&](const char* name, double percentOf, double& v) {
    double d;
    if (const char* a = attr(name); a && Length(Trim(a), d, out.boundingBox ? 1 : percentOf) && std::isfinite(d)) v = d;
  };
  length("x", vpW, out.x);
  length("y", vpH, out.y);
  length("width", vpW, out.width);
  length("height", vpH, out.height);
  if (const char* v = attr("viewBox")) out.viewBox = v;
  if (const char* a = attr("preserveAspectRatio")) out.aspect = a;
  // The first element of the chain with a child element gives the whole content; children of
  // several elements are not mixed.
  for (pugi::xml_node n : chain) {
    for (pugi::xml_node c = n.first_child(); c && !out.content; c = c.next_sibling())
      if (c.type() == pugi::node_element) out.content = n;
    if (out.content) break;
  }
  return why.empty();
}

// Draws the tiles into drawing_ as ordinary items. box is what the pattern is measured by, cover
// the bounds to be filled, both in the space of ctm. inside is the clip the tiles start from: the
// shape's own area for a fill, while for a stroke PaintServer passes the plain clip and reworks
// the items afterwards.
void Reader::PaintPattern(pugi::xml_node n, pugi::xml_node pattern, std::shared_ptr<const Clip> inside,
                          const Box& box, const Box& cover, const Matrix& ctm, double alpha) {
  // Content may use the pattern it belongs to, directly or through another one; without this check
  // the painting would never end.
  if (std::find(paintStack_.begin(), paintStack_.end(), pattern) != paintStack_.end()) {
    Warn("pattern-loop:" + Name(pattern), Name(pattern) + " is painted inside itself (through " + Name(n) +
                                              "); not painted there");
    return;
  }
  size_t nested = std::count_if(paintStack_.begin(), paintStack_.end(),
                                [](pugi::xml_node p) { return SvgTag(p) == "pattern"; });
  if (nested >= kMaxPatternNesting) {
    Warn("pattern-nest:" + Name(pattern), Name(pattern) + " is nested in patterns more than " +
                                              std::to_string(kMaxPatternNesting) + " deep (in " + Name(n) +
                                              "); not painted there");
    return;
  }
  Pattern pt;
  std::string why;
  if (!ResolvePattern(pattern, [this](const std::string& id) { return FindId(id); }, vpW_, vpH_, pt, why))
    Warn("pattern:" + Name(pattern), Name(pattern) + " " + why + "; what it has up to there is used");
  if (box.empty() || !pt.content) return;
  double x = pt.x, y = pt.y, w = pt.width, h = pt.height;
  // Fractions become user units: with a box from 10 to 50, x = 0.25 starts the tiles at 20 and
  // width = 0.5 makes them 20 wide.
  if (pt.boundingBox) {
    x = box.l + x * box.width(), y = box.t + y * box.height();
    w *= box.width(), h *= box.height();
  }
  Matrix inv;
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || !Invert(pt.transform, inv)) return;
  Matrix content;  // tile space to the content's
  // A viewBox takes precedence over patternContentUnits, which is looked at only without one.
  if (!pt.viewBox.empty()) {
    if (!ViewBoxTransform(pt.viewBox, pt.aspect, w, h, content, why)) {
      Warn("vb:" + why, why + " (" + Name(pattern) + "); not painted");
      return;
    }
  } else if (pt.contentBoundingBox) {
    content = Matrix::Scaling(box.width(), box.height());
  }
  // The tiles that reach the shape's bounds, in pattern space.
  double qx0 = 1e300, qx1 = -1e300, qy0 = 1e300, qy1 = -1e300;
  // All four corners are needed, as a rotated or skewed pattern can have its extremes at any of
  // them.
  for (PointD q : cover.corners()) {
    q = inv.Apply(q);
    qx0 = std::min(qx0, q.x), qx1 = std::max(qx1, q.x), qy0 = std::min(qy0, q.y), qy1 = std::max(qy1, q.y);
  }
  // Whole tiles counted from the pattern's origin. With x = 0 and w = 10, bounds from 3 to 27 give
  // 0 and 3, so tiles 0, 1 and 2 are drawn. Bounds without width on a tile's edge give equal
  // numbers; the count and the loops then take one tile.
  double i0 = std::floor((qx0 - x) / w), i1 = std::ceil((qx1 - x) / w);
  double j0 = std::floor((qy0 - y) / h), j1 = std::ceil((qy1 - y) / h);
  double count = std::max(1.0, i1 - i0) * std::max(1.0, j1 - j0);
  // The order matters: count is converted to an integer only once it is known to be finite and
  // within kMaxTiles. tiles_ adds up over the drawing, so many modest patterns reach a limit too.
  if (!std::isfinite(count) || count > kMaxTiles || tiles_ + static_cast<size_t>(count) > kMaxDrawnCopies) {
    Warn("tiles:" + Name(pattern), Name(pattern) + ": its tiles are too small to count (" + Name(n) +
                                       " would need more than " + std::to_string(static_cast<size_t>(kMaxTiles)) +
                                       "); not painted");
    return;
  }
  tiles_ += static_cast<size_t>(count);
  // The content inherits from the pattern's own ancestors, not from the shape it paints; the
  // paint's opacity is what comes from the shape.
  Style cs = StyleOf(pt.content);
  cs.opacity *= alpha;
  std::shared_ptr<const Clip> saved = clip_;
  double sw = vpW_, sh = vpH_;
  // Percentages in the content are of the viewBox. ViewBoxTransform has accepted the same text
  // above, which the indices rely on.
  if (!pt.viewBox.empty()) {
    std::vector<double> v = NumberList(pt.viewBox);
    vpW_ = v[2], vpH_ = v[3];
  }
  const size_t itemsBefore = drawing_.items.size(), segmentsBefore = segments_;
  paintStack_.push_back(pattern);
  Matrix space = ctm * pt.transform;
  Matrix toMm = Matrix::Scaling(kMmPerPx, kMmPerPx) * space;
  bool tooCostly = false;
  for (double j = j0; j < std::max(j1, j0 + 1) && !tooCostly; ++j)
    for (double i = i0; i < std::max(i1, i0 + 1); ++i) {
      double tx = x + i * w, ty = y + j * h;
      // Content that reaches beyond its tile is cut at the tile's edge, even under a rotated
      // transform, as the rectangle goes through toMm with the tile.
      clip_ = WithArea(inside, {RectPath(toMm, tx, ty, w, h)});
      size_t before = segments_;
      // Read from the right: the content is fitted to the tile, moved to the tile's place, put
      // through the pattern's transform and then into the shape's space.
      Children(pt.content, cs, space * Matrix::Translate(tx, ty) * content, 0);
      // The first tile tells what all of them cost: a pattern whose tiles
      // would take the drawing past its bound is left out, with a warning.
      if (i == i0 && j == j0 && (segments_ - before) * static_cast<double>(count) >
                                      static_cast<double>(opt_.maxDocumentSegments - std::min(opt_.maxDocumentSegments, before))) {
        tooCostly = true;
        break;
      }
    }
  paintStack_.pop_back();
  clip_ = saved;
  vpW_ = sw, vpH_ = sh;
  // The first tile is already in the drawing; its items and segments are taken back so that
  // nothing of the pattern remains.
  if (tooCostly) {
    drawing_.items.resize(itemsBefore);
    segments_ = segmentsBefore;
    Warn("tiles:" + Name(pattern), Name(pattern) + ": its " + std::to_string(static_cast<size_t>(count)) +
                                       " tiles on " + Name(n) + " take more path segments than a drawing may have; not painted");
  }
}

}  // namespace lumeric::import::svg
