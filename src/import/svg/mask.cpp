/*
 * Turns an element's mask reference into a Mask, a list of drawn items plus a clip area, and
 * scales colours towards black by an opacity. MaskOf settles the mask's rectangle and content
 * matrix, then borrows the reader's own item list while Children draws the mask's content, so the
 * drawing's items must be set aside and put back. It returns true with the output untouched when a
 * reference is ignored, and false when the masked element should not show. A mask that itself has
 * a mask is handled by recursion with the same element.
 */
#include <algorithm>
#include <cmath>

#include "import/svg/clip.h"
#include "import/svg/numbers.h"

namespace lumeric::import::svg {
namespace {

constexpr size_t kMaxMaskDepth = 8;

// x, y, width or height of a mask in objectBoundingBox units: a fraction
// or a percentage of the box.
bool Fraction(const char* v, double dflt, double& out) {
  // Blank text takes the default and "25%" gives 0.25; two numbers, as in "1 2", are refused.
  std::string t = Trim(v);
  if (t.empty()) return out = dflt, true;
  if (t.back() == '%') {
    std::vector<double> n = NumberList(std::string_view(t).substr(0, t.size() - 1));
    if (n.size() != 1) return false;
    out = n[0] / 100;
    return true;
  }
  std::vector<double> n = NumberList(t);
  if (n.size() != 1) return false;
  out = n[0];
  return true;
}

}  // namespace

win16::COLORREF OnBlack(win16::COLORREF c, double a) {
  a = std::clamp(a, 0.0, 1.0);
  // Each 8-bit channel is scaled and rounded separately, then shifted back into place: 200 at
  // opacity 0.5 becomes 100.
  auto ch = [&](int shift) { return static_cast<win16::COLORREF>(std::lround(((c >> shift) & 0xFF) * a)) << shift; };
  return ch(0) | ch(8) | ch(16);
}

bool Reader::MaskOf(pugi::xml_node n, const std::string& ref, const Style& parent, const Matrix& parentCtm,
                    const Matrix& ctm, std::shared_ptr<const Mask>& out) {
  std::string id = UrlId(ref);
  pugi::xml_node target = id.empty() ? pugi::xml_node() : FindId(id);
  if (!target || SvgTag(target) != "mask") {
    Warn("mask-ref:" + ref, Name(n) + ": mask=\"" + ref + "\" names no mask; drawn unmasked");
    return true;
  }
  if (std::find(maskStack_.begin(), maskStack_.end(), target) != maskStack_.end() ||
      maskStack_.size() >= kMaxMaskDepth) {
    Warn("mask-cycle:" + id, Name(n) + ": mask=\"" + ref + "\" refers back to " + Name(target) +
                                 ", which it is part of; that reference is ignored");
    return true;
  }
  bool boxUnits = Trim(target.attribute("maskUnits").value()) != "userSpaceOnUse";
  bool boxContent = Trim(target.attribute("maskContentUnits").value()) == "objectBoundingBox";
  // One in user space is the same wherever it is used in the same space.
  std::shared_ptr<const Mask>* same = nullptr;
  if (!boxUnits && !boxContent) {
    // The viewport size is part of the key because percentage lengths depend on it. The lookup
    // makes an empty entry, which stays empty if building fails, so the next use tries again.
    same = &masks_[{ref, {ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f, vpW_, vpH_}}];
    if (*same) {
      out = *same;
      return true;
    }
  }
  double box[4] = {0, 0, 0, 0};
  if ((boxUnits || boxContent) && (!BBox(n, parent, parentCtm, ctm, box) || !(box[2] > 0) || !(box[3] > 0)))
    return false;  // nothing to measure the mask by: nothing shows
  double x, y, w, h;
  if (boxUnits) {
    if (!Fraction(target.attribute("x").value(), -0.1, x) || !Fraction(target.attribute("y").value(), -0.1, y) ||
        !Fraction(target.attribute("width").value(), 1.2, w) || !Fraction(target.attribute("height").value(), 1.2, h)) {
      Warn("mask-size:" + id, Name(target) + ": bad x, y, width or height; not drawn");
      return false;
    }
    // A box at 100, 50 sized 200 by 100 with the default fractions gives x 80, y 40, width 240 and
    // height 120.
    x = box[0] + x * box[2], y = box[1] + y * box[3], w *= box[2], h *= box[3];
  } else {
    Style none;
    x = Len(target, "x", vpW_, -0.1 * vpW_, none), y = Len(target, "y", vpH_, -0.1 * vpH_, none);
    w = Len(target, "width", vpW_, 1.2 * vpW_, none), h = Len(target, "height", vpH_, 1.2 * vpH_, none);
  }
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
  if (!(w > 0) || !(h > 0)) return false;
  Matrix content = ctm;
  // Maps the unit square onto the box, so content at 0.5, 0.5 lands at its centre.
  if (boxContent) content = ctm * Matrix{box[2], 0, 0, box[3], box[0], box[1]};
  auto mask = std::make_shared<Mask>();
  {
    // The mask's own items, read in place of the drawing's.
    std::vector<Item> items;
    std::swap(items, drawing_.items);
    bool savedContent = maskContent_, savedAlpha = maskAlpha_;
    maskContent_ = true;
    maskAlpha_ = Declared(target, "mask-type") == "alpha";
    maskStack_.push_back(target);
    // Restoring in a destructor also covers the early return below, when the mask's own mask
    // fails.
    struct Restore {
      Reader& r;
      std::vector<Item>& items;
      bool content, alpha;
      ~Restore() {
        std::swap(items, r.drawing_.items);
        r.maskContent_ = content;
        r.maskAlpha_ = alpha;
        r.maskStack_.pop_back();
      }
    } restore{*this, items, savedContent, savedAlpha};
    Style ms;
    Css css;
    if (ComputeStyle(target, Style{}, ms, css)) Children(target, ms, content, 0);
    for (const Item& it : drawing_.items)
      if (std::holds_alternative<TextRun>(it))
        Warn("mask-content", Name(target) + ": text in masks gives them no light here; only shapes and pictures do");
    mask->items = std::move(drawing_.items);
    // A moved-from vector has no promised contents, so it is emptied before the nested call and
    // the swap back.
    drawing_.items.clear();
    // A mask on the mask masks what it is made of, measured by the same
    // element.
    std::string own = ms.mask;
    // One whose masks lead back to itself is drawn without them, as
    // renderers draw it.
    std::vector<pugi::xml_node> chain{target};
    for (std::string next = own; !next.empty() && next != "none";) {
      pugi::xml_node m = FindId(UrlId(next));
      if (!m || SvgTag(m) != "mask") break;
      // If a is masked by b and b by a, the walk from a meets a again and drops a's own mask. The
      // length limit ends long chains the same way.
      if (std::find(chain.begin(), chain.end(), m) != chain.end() || chain.size() > kMaxMaskDepth) {
        Warn("mask-cycle:" + id, Name(n) + ": mask=\"" + ref + "\" refers back to " + Name(target) +
                                     ", which it is part of; that reference is ignored");
        own.clear();
        break;
      }
      chain.push_back(m);
      Style next_s;
      Css next_css;
      next = ComputeStyle(m, Style{}, next_s, next_css) ? next_s.mask : "";
    }
    std::shared_ptr<const Mask> inner;
    if (!own.empty() && own != "none") {
      if (!MaskOf(n, own, parent, parentCtm, ctm, inner)) return false;
      // Items that already carry a mask keep it; inner is null when the nested reference was
      // ignored.
      if (inner)
        for (Item& it : mask->items) std::visit([&](auto& i) { if (!i.mask) i.mask = inner; }, it);
    }
  }
  Matrix toMm = Matrix::Scaling(kMmPerPx, kMmPerPx) * ctm;
  SubPath sp;
  sp.start = toMm.Apply({x, y});
  // Corners are transformed one by one, since a rotated or skewed matrix turns the rectangle into
  // a parallelogram.
  for (PointD p : {PointD{x + w, y}, PointD{x + w, y + h}, PointD{x, y + h}})
    sp.segments.push_back({false, {}, {}, toMm.Apply(p)});
  sp.closed = true;
  Clip area;
  area.areas.push_back({Path{{sp}}, FillRule::Winding});
  mask->clip = std::make_shared<const Clip>(std::move(area));
  out = std::move(mask);
  // Stored only once the items and clip are complete.
  if (same) *same = out;
  return true;
}

}  // namespace lumeric::import::svg
