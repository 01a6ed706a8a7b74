// Recording: the drawing calls become the page's display list.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gdi/printdc_impl.h"
#include "platform/win16/logfont.h"

namespace win16 {

using namespace printdc_detail;

// Cuts b to the clip and, when there is one, to the region's bounds, then appends the item to the
// display list. PlayBand plays items in list order, so later items land over earlier ones.
void PrintDC::Impl::AddItem(Kind kind, uint32_t object, uint32_t data, PixelBounds b, const RECT& clipIn, COLORREF text,
                      const std::shared_ptr<const Region>& region) {
  RECT clip = clipIn;
  uint32_t r = kNoRegion;
  if (region) {
    const PixelBounds rb = region->bounds();
    clip = Intersect(clip, {static_cast<int16_t>(rb.left), static_cast<int16_t>(rb.top),
                            static_cast<int16_t>(rb.right), static_cast<int16_t>(rb.bottom)});
    // Only the last entry is compared, so a run of items under one region shares an entry, while a
    // region that comes back after another gets a new one.
    if (regions_.empty() || regions_.back() != region) regions_.push_back(region);
    r = static_cast<uint32_t>(regions_.size() - 1);
  }
  b = Cut(b, clip);
  // An item wholly clipped away leaves no trace in the colours, the picture count or graphics_;
  // its data stays in fills_ or texts_, with no item pointing there.
  if (b.empty()) return;
  items_.push_back({kind, object, data, DrawModeFor(text), b, clip, r});
  if (kind == Kind::Text) {
    NoteColor(text, false);
  } else if (kind == Kind::Line) {
    LOGPEN lp;
    std::memcpy(&lp, objects_[object].logical.data(), sizeof lp);
    NoteColor(lp.lopnColor, true);
  } else if (kind == Kind::Fill) {
    LOGBRUSH lb;
    std::memcpy(&lb, objects_[object].logical.data(), sizeof lb);
    NoteColor(lb.lbColor, false);
  } else if (kind == Kind::Image) {
    ++picturesDrawn_;
  }
  // graphics_ is the union of all non-text bounds, which EndPage hands to the driver in BANDINFO;
  // text is reported apart, through hasText_.
  if (kind != Kind::Text) {
    if (graphics_.empty()) {
      graphics_ = b;
    } else {
      graphics_.left = std::min(graphics_.left, b.left);
      graphics_.top = std::min(graphics_.top, b.top);
      graphics_.right = std::max(graphics_.right, b.right);
      graphics_.bottom = std::max(graphics_.bottom, b.bottom);
    }
  }
}

void PrintDC::Impl::LineTo(PointD p) {
  StrokeLine({current_, p}, false);
  current_ = p;
}

void PrintDC::Impl::Polyline(const PointD* points, size_t count) {
  if (count < 2) return;
  StrokeLine(win16::Polyline(points, points + count), false);
  current_ = points[count - 1];
}

void PrintDC::Impl::PolyBezier(const PointD* points, size_t count) {
  if (count < 4) return;
  win16::Polyline line{points[0]};
  // Each curve starts at the end point of the one before: 7 points give two curves, 6 give one and
  // the last two are ignored.
  for (size_t i = 1; i + 2 < count; i += 3) FlattenCubic(points[i - 1], points[i], points[i + 1], points[i + 2], line);
  StrokeLine(line, false);
}

void PrintDC::Impl::Polygon(const PointD* points, size_t count) {
  if (count < 2) return;
  PolyPolygon({win16::Polyline(points, points + count)});
}

void PrintDC::Impl::PolyPolygon(const std::vector<win16::Polyline>& contours) {
  // The fill goes first so that the outline is played over it.
  FillContours(contours);
  for (const auto& c : contours) StrokeLine(c, true);
}

void PrintDC::Impl::FillContours(const std::vector<win16::Polyline>& contours) {
  if (brush_.lbStyle == BS_NULL) return;
  if (StartFigureHelpers()) {
    FigureJob job;
    job.contours = contours;
    QueueFigure(std::move(job));
    return;
  }
  EdgeTable t;
  for (const auto& c : contours) t.AddContour(c);
  t.Finish();
  FinishFill(t, brush_, fillRule_, clip_, SpanCache{}, region_);
}

void PrintDC::Impl::FinishFill(EdgeTable& t, const LOGBRUSH& brush, FillRule rule, const RECT& clip,
                         const SpanCache& spans, const std::shared_ptr<const Region>& region) {
  if (t.edgeCount() == 0) return;
  PixelBounds b = Cut(t.bounds(), clip);
  if (b.empty()) return;
  uint32_t obj = ObjectFor(OBJ_BRUSH, &brush, sizeof brush);
  // Moving leaves the caller's table spent. fills_, fillRules_ and spanCache_ must grow together,
  // as PlayFill looks up all three with the item's one index.
  fills_.push_back(std::move(t));
  fillRules_.push_back(rule);
  spanCache_.push_back(spans);
  AddItem(Kind::Fill, obj, static_cast<uint32_t>(fills_.size() - 1), b, clip, 0, region);
}

void PrintDC::Impl::Later(std::function<void()> f) {
  // With helpers running, f outlives this call, so it must own what it uses instead of referring
  // to the caller's locals.
  if (figureThreads_.empty()) {
    f();
  } else {
    deferred_.push_back(std::move(f));
  }
}

namespace {

// UTF-8 to the 8-bit character set of the fonts (Latin-1); characters
// beyond it become '?'.
std::string ToLatin1(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    uint32_t cp;
    size_t n;
    // The lead byte gives the length and the top bits: C3 A9 starts as 3 with n = 2, and the loop
    // makes (3 << 6) | 29h = E9h.
    if (c < 0x80) cp = c, n = 1;
    else if ((c >> 5) == 6) cp = c & 0x1F, n = 2;
    else if ((c >> 4) == 14) cp = c & 0x0F, n = 3;
    else if ((c >> 3) == 30) cp = c & 0x07, n = 4;
    else cp = '?', n = 1;
    // A sequence cut off by the end of the string still yields one '?': any further shift of '?'
    // takes it past 255.
    if (i + n > in.size()) n = in.size() - i, cp = '?';
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
    out.push_back(cp < 256 ? static_cast<char>(cp) : '?');
    i += n;
  }
  return out;
}

}  // namespace

void PrintDC::Impl::TextOut(PointD origin, const std::string& text, int align, bool follows, double shift) {
  std::string t = ToLatin1(text);
  // NaN has to be stopped here, since it would pass the limit test below: comparisons with it are
  // false.
  if (t.empty() || !std::isfinite(origin.x) || !std::isfinite(origin.y)) return;
  if (std::fabs(origin.x) > kLineLimit || std::fabs(origin.y) > kLineLimit) return;
  // The cell is known once the font is realized; for culling, a box that no
  // text of this size reaches beyond.
  double h = std::max(1.0, font_.height);
  // The box reaches span to both sides because alignment may put the text on either: height 100
  // and 5 characters give 700 each way.
  double span = h * (static_cast<double>(t.size()) + 2);
  PixelBounds b{static_cast<int32_t>(std::floor(origin.x - span)), static_cast<int32_t>(std::floor(origin.y - 2 * h)),
                static_cast<int32_t>(std::ceil(origin.x + span)), static_cast<int32_t>(std::ceil(origin.y + h))};
  // AddItem cuts these to the clip; halved, their difference still fits int32_t.
  if (follows) b.left = INT32_MIN / 2, b.right = INT32_MAX / 2;  // where it starts is known later
  LOGFONT lf{};
  // A negative lfHeight asks for character height, not cell height, and at least 1 because 0 would
  // mean a default size.
  lf.lfHeight = static_cast<int16_t>(-std::clamp<long>(std::lround(font_.height), 1, 4000));
  lf.lfWeight = static_cast<int16_t>(font_.weight);
  lf.lfItalic = font_.italic ? 1 : 0;
  std::strncpy(lf.lfFaceName, font_.face.c_str(), sizeof lf.lfFaceName - 1);
  Later([this, lf, origin, t = std::move(t), align, follows, shift, b, clip = clip_, color = textColor_,
         region = region_] {
    uint32_t obj = ObjectFor(OBJ_FONT, &lf, sizeof lf);
    // Stored even if AddItem then drops the item, because PlaceTexts needs this run's width to
    // place the runs that follow it.
    texts_.push_back({origin, t, align, follows, shift, obj});
    hasText_ = true;
    AddItem(Kind::Text, obj, static_cast<uint32_t>(texts_.size() - 1), b, clip, color, region);
  });
}

}  // namespace win16
