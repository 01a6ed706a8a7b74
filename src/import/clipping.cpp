/*
 * Turns the clips and masks of imported drawings into device shapes and applies them to lines and
 * pictures. Clip paths become pixel regions. A mask's items are painted into a luminance buffer
 * and sorted by brightness into regions of equal cover, from which the half, any and
 * masked-picture results are drawn. Lines are cut either exactly against convex areas or, in fixed
 * point, by ClipperLib against the combined clip and mask polygons. DeviceClips keeps its results
 * in maps keyed by the addresses of Clip and Mask, so both must stay alive and unchanged while it
 * is in use.
 */
#include "import/clipping.h"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>

namespace lumeric::import {
namespace {

namespace cl = ClipperLib;

// Cuts are clipped in 1/256 pixel, as the scan converter rounds vertices;
// coordinates far off any page are held where the product stays exact.
constexpr double kFixed = 256;
// 2^22 pixels times 256 is 2^30, so two coordinates differ by at most 2^31 and a product of two
// differences stays within 2^62, which a signed 64-bit integer holds.
constexpr double kFar = 1 << 22;

// Clamps before scaling, then rounds to the nearest 1/256: 10.5 pixels becomes 2688. The input
// must be finite, which ToPaths checks before it calls this.
cl::IntPoint Fixed(win16::PointD p) {
  auto f = [](double v) { return static_cast<cl::cInt>(std::llround(std::clamp(v, -kFar, kFar) * kFixed)); };
  return {f(p.x), f(p.y)};
}

// A non-finite point is dropped and its neighbours are joined directly. Lines left with fewer than
// two points are dropped too, so an index into the result need not match the same index in the
// input.
cl::Paths ToPaths(const std::vector<win16::Polyline>& lines) {
  cl::Paths out;
  for (const win16::Polyline& l : lines) {
    cl::Path p;
    for (const win16::PointD& q : l)
      if (std::isfinite(q.x) && std::isfinite(q.y)) p.push_back(Fixed(q));
    if (p.size() >= 2) out.push_back(std::move(p));
  }
  return out;
}

cl::PolyFillType FillOf(win16::FillRule r) { return r == win16::FillRule::Winding ? cl::pftNonZero : cl::pftEvenOdd; }

// The weights add up to 1, so white stays 255; pure red gives 0.2125 * 255, rounded to 54. Red is
// the low byte of a COLORREF.
uint8_t Luminance(win16::COLORREF c) {
  double r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  return static_cast<uint8_t>(std::lround(0.2125 * r + 0.7154 * g + 0.0721 * b));
}

constexpr int kSteps = 64;  // coverage steps of a mask
// Rounds 0..255 to 0..64. 255 gives 16447 / 255 = 64 and 1 gives 0, so a nearly black mask pixel
// hides completely. 126 is the lowest luminance that reaches step 32, the half mark.
int Step(uint8_t lum) { return (lum * kSteps + 127) / 255; }

// The convex polygon an area is, when it is one (a viewport, a mask's
// rectangle): its points in order, counter-clockwise on the device.
bool Convex(const std::vector<win16::Polyline>& lines, win16::Polyline& out) {
  if (lines.size() != 1 || lines[0].size() < 3) return false;
  out = lines[0];
  // A repeated closing point would make a zero-length edge, and both cross products touching it
  // would be 0, leaving the turn at the start corner untested.
  if (out.size() > 3 && out.front().x == out.back().x && out.front().y == out.back().y) out.pop_back();
  double turn = 0;
  const size_t n = out.size();
  for (size_t i = 0; i < n; ++i) {
    win16::PointD a = out[i], b = out[(i + 1) % n], c = out[(i + 2) % n];
    double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    if (!std::isfinite(cross)) return false;
    // Points along a straight side do not turn and say nothing about direction; the first real
    // turn sets the sign that the later ones must share.
    if (cross == 0) continue;
    if (turn == 0) turn = cross;
    else if ((cross > 0) != (turn > 0)) return false;
  }
  // No turn at all means that the points lie on one line and enclose nothing.
  if (turn == 0) return false;
  // CutConvex takes a positive cross product as inside, so the order must give positive turns. The
  // square (0,0), (10,0), (10,10), (0,10) turns by +100 at each corner and is kept as it is.
  if (turn < 0) std::reverse(out.begin(), out.end());
  return true;
}

// The parts of lines inside the convex polygon (Cyrus-Beck): points inside
// are kept exactly as they are, so a line wholly inside comes out as it went
// in.
std::vector<win16::Polyline> CutConvex(const std::vector<win16::Polyline>& lines, const std::vector<bool>& closed,
                                       const win16::Polyline& poly) {
  std::vector<win16::Polyline> out;
  const size_t n = poly.size();
  // Narrows the part of a-b that is inside to the parameters t0..t1, one polygon edge at a time;
  // false when nothing is left. Points on an edge count as inside.
  auto clip = [&](win16::PointD a, win16::PointD b, double& t0, double& t1) {
    t0 = 0, t1 = 1;
    for (size_t i = 0; i < n; ++i) {
      win16::PointD u = poly[i], v = poly[(i + 1) % n];
      // Inside is left of u->v (y down: a positive cross product).
      double ea = (v.x - u.x) * (a.y - u.y) - (v.y - u.y) * (a.x - u.x);
      // ea and eb are proportional to the distances of a and b from the edge, so the crossing lies
      // at ea / (ea - eb): with ea = -2 and eb = 6 the line enters at t = 0.25.
      double eb = (v.x - u.x) * (b.y - u.y) - (v.y - u.y) * (b.x - u.x);
      if (ea < 0 && eb < 0) return false;
      if (ea < 0) t0 = std::max(t0, ea / (ea - eb));
      else if (eb < 0) t1 = std::min(t1, ea / (ea - eb));
    }
    // The strict comparison drops a segment that only touches the polygon in a point.
    return t0 < t1;
  };
  for (size_t k = 0; k < lines.size(); ++k) {
    const win16::Polyline& l = lines[k];
    const size_t firstPiece = out.size();
    win16::Polyline piece;
    // Closes the current piece and leaves it empty for the next one; a single point is not a line
    // and is dropped.
    auto flush = [&] {
      if (piece.size() >= 2) out.push_back(std::move(piece));
      piece.clear();
    };
    for (size_t i = 1; i < l.size(); ++i) {
      win16::PointD a = l[i - 1], b = l[i];
      double t0, t1;
      if (!clip(a, b, t0, t1)) {
        flush();
        continue;
      }
      // An uncut end is copied, not computed, so that it stays bit for bit the same. The
      // comparison that rejoins closed lines below depends on this.
      win16::PointD from = t0 > 0 ? win16::PointD{a.x + t0 * (b.x - a.x), a.y + t0 * (b.y - a.y)} : a;
      win16::PointD to = t1 < 1 ? win16::PointD{a.x + t1 * (b.x - a.x), a.y + t1 * (b.y - a.y)} : b;
      // t0 above 0 means the line comes in from outside, so whatever was collected before belongs
      // to another piece. In the same way t1 below 1 ends the piece after its point is added.
      if (t0 > 0) flush();
      if (piece.empty()) piece.push_back(from);
      piece.push_back(to);
      if (t1 < 1) flush();
    }
    flush();
    // A closed line cut open: the piece through its start is one cut.
    if (k < closed.size() && closed[k] && out.size() - firstPiece >= 2 && out[firstPiece].front().x == l.front().x &&
        out[firstPiece].front().y == l.front().y && out.back().back().x == l.back().x &&
        out.back().back().y == l.back().y) {
      // The last piece runs up to the shared start point and the first one runs on from it. The
      // first is appended without that point, and the result takes the first one's place. At least
      // two pieces are needed, or both references would name the same one.
      win16::Polyline& last = out.back();
      last.insert(last.end(), out[firstPiece].begin() + 1, out[firstPiece].end());
      out[firstPiece] = std::move(last);
      out.pop_back();
    }
  }
  return out;
}

}  // namespace

// Mixes each channel with white by opacity a and rounds: black at 0.25 gives 255 * 0.75 = 191.25,
// so 191 in each channel. The clamp keeps a result outside 0..255 from spilling into the next
// channel.
win16::COLORREF OnWhiteColor(win16::COLORREF c, double a) {
  auto ch = [&](int shift) {
    double v = ((c >> shift) & 0xFF) * a + 255 * (1 - a);
    return static_cast<win16::COLORREF>(std::clamp<long>(std::lround(v), 0, 255)) << shift;
  };
  return ch(0) | ch(8) | ch(16);
}

// Null means no limit beyond the page, whether there was no clip or it turned out to cover the
// whole page. A clip that lets nothing through gives a region that is empty but not null, and
// callers must keep the two apart.
std::shared_ptr<const win16::Region> DeviceClips::RegionOf(const Clip* clip) {
  if (!clip) return nullptr;
  auto it = regions_.find(clip);
  if (it != regions_.end()) return it->second;
  win16::Region r = clip->areas.empty() ? win16::Region::FromRect(page_)
                                         : win16::Region::FromContours(flatten_(clip->areas[0].path),
                                                                       clip->areas[0].rule, page_);
  // Each further area is worked out only within the bounds left so far, since nothing outside them
  // can survive the intersection.
  for (size_t i = 1; i < clip->areas.size() && !r.empty(); ++i)
    r.Intersect(win16::Region::FromContours(flatten_(clip->areas[i].path), clip->areas[i].rule, r.bounds()));
  // A clip that leaves the whole page is none: the page clips as well.
  bool whole = r.bounds().left == page_.left && r.bounds().top == page_.top && r.bounds().right == page_.right &&
               r.bounds().bottom == page_.bottom && r.rects().size() == 1;
  // The null for a whole-page clip is stored as well, so such a clip is not worked out again.
  auto shared = whole ? nullptr : std::make_shared<const win16::Region>(std::move(r));
  regions_.emplace(clip, shared);
  return shared;
}

// Paints the mask once for each pair of mask and clip. The figures are collected first, calling
// this method again for items that have masks of their own, then painted in strips and split into
// regions by step. When nothing can show, levels stays empty and half stays null; HalfOf and AnyOf
// allow for that.
DeviceClips::MaskPixels& DeviceClips::PixelsOf(const Mask& mask, const Clip* clip) {
  MaskKey key{&mask, clip};
  auto found = masks_.find(key);
  if (found != masks_.end()) return found->second;
  // This reference, and the level pointers that figures hold, are used while nested calls add
  // entries, so masks_ must be a map whose elements do not move on insertion.
  MaskPixels& out = masks_[key];
  // Where anything may show: the page, the item's clip and the mask's own.
  win16::Region allowed = win16::Region::FromRect(page_);
  if (auto r = RegionOf(clip)) allowed.Intersect(*r);
  if (auto r = RegionOf(mask.clip.get())) allowed.Intersect(*r);
  // The mask's figures, in painting order, each with its luminance: shapes
  // and pictures give a mask its light.
  struct Figure {
    win16::EdgeTable table;
    win16::FillRule rule;
    uint8_t lum;
    std::shared_ptr<const win16::Region> clip;
    const std::vector<Level>* mask = nullptr;  // its own mask's cover, which its light is seen through
    // A picture gives each pixel of its place (dst) the light of its
    // nearest pixel, as it would be scaled onto the device.
    const Picture* picture = nullptr;
    win16::PixelBounds dst{};
  };
  std::vector<Figure> figures;
  // Starts inside out, so that the first figure's bounds replace it entirely.
  win16::PixelBounds ink{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  // Captured by reference in add, so it has to be set for an item before that item's first add.
  const std::vector<Level>* itemMask = nullptr;
  auto add = [&](const std::vector<win16::Polyline>& contours, win16::FillRule rule, win16::COLORREF color,
                 const Clip* own, const Picture* picture = nullptr) {
    Figure f{{}, rule, Luminance(color), RegionOf(own), itemMask};
    for (const auto& c : contours) f.table.AddContour(c);
    f.table.Finish();
    // Contours that yield no edges, such as a degenerate path, paint nothing and must not widen
    // ink.
    if (f.table.edgeCount() == 0) return;
    if (picture) {
      f.picture = picture;
      f.dst = f.table.bounds();
      // The pixel data must hold three bytes for each pixel, as painting indexes it without a
      // further check: a 4 by 2 picture needs 24 bytes.
      if (f.dst.empty() || picture->width <= 0 || picture->height <= 0 ||
          picture->rgb.size() < static_cast<size_t>(picture->width) * picture->height * 3)
        return;
    }
    win16::PixelBounds b = f.table.bounds();
    ink = {std::min(ink.left, b.left), std::min(ink.top, b.top), std::max(ink.right, b.right),
           std::max(ink.bottom, b.bottom)};
    figures.push_back(std::move(f));
  };
  for (const Item& item : mask.items) {
    if (const ImagePlacement* im = std::get_if<ImagePlacement>(&item); im && im->picture) {
      itemMask = im->mask ? &PixelsOf(*im->mask, im->clip.get()).levels : nullptr;
      Path place;
      // The picture's place goes through flatten_ as a closed four-cornered path, just as shapes
      // do. The colour passed with it does not matter, because its light comes from the picture's
      // pixels.
      SubPath sp{{im->x, im->y}, {}, true};
      for (win16::PointD q : {win16::PointD{im->x + im->width, im->y}, win16::PointD{im->x + im->width, im->y + im->height},
                              win16::PointD{im->x, im->y + im->height}})
        sp.segments.push_back({false, {}, {}, q});
      place.subpaths.push_back(std::move(sp));
      add(flatten_(place), win16::FillRule::Winding, 0, im->clip.get(), im->picture.get());
      continue;
    }
    const Shape* s = std::get_if<Shape>(&item);
    if (!s) continue;
    // (The reader refuses masks that mask themselves, so this ends.)
    itemMask = s->mask ? &PixelsOf(*s->mask, s->clip.get()).levels : nullptr;
    std::vector<win16::Polyline> lines = flatten_(s->path);
    if (s->fill) add(lines, s->fillRule, s->fillColor, s->clip.get());
    if (!s->stroke) continue;
    // A ready-made outline replaces the stroke: width, style and dashes are then not applied.
    if (!s->strokeOutline.empty()) {
      for (const Path& p : s->strokeOutline) add(flatten_(p), win16::FillRule::Winding, s->strokeColor, s->clip.get());
      continue;
    }
    win16::StrokeStyle style = s->strokeStyle;
    // A stroke is at least one device pixel wide: a width of 1 with unit_ at 0.5 is widened to
    // 1.0. Dash lengths are scaled without such a floor.
    style.width = std::max(1.0, s->strokeWidth * unit_);
    std::vector<double> dashes;
    for (double d : s->dashes) dashes.push_back(d * unit_);
    // Lines and subpaths are paired by index to find the closed flag, so flatten_ has to return
    // one line for each subpath, in order.
    for (size_t k = 0; k < lines.size() && k < s->path.subpaths.size(); ++k) {
      bool closed = s->path.subpaths[k].closed;
      // Dashes of a closed line are open pieces, so only an undashed closed line is widened as
      // closed.
      std::vector<win16::Polyline> pieces =
          dashes.empty() ? std::vector<win16::Polyline>{lines[k]} : win16::DashPolyline(lines[k], closed, dashes, s->dashOffset * unit_);
      for (const auto& piece : pieces)
        add(win16::WidenPolyline(piece, closed && dashes.empty(), style), win16::FillRule::Winding, s->strokeColor,
            s->clip.get());
    }
  }
  win16::PixelBounds b = allowed.bounds();
  // Only pixels both allowed and inked need painting; the rest keep no cover and appear in no
  // level.
  b = {std::max(b.left, ink.left), std::max(b.top, ink.top), std::min(b.right, ink.right), std::min(b.bottom, ink.bottom)};
  if (figures.empty() || b.empty()) return out;
  // Luminance a stretch of rows at a time, then each row's pixels sorted by
  // their step into the rows of that step's region.
  const int32_t width = b.right - b.left, rows = b.bottom - b.top;
  constexpr int32_t kChunk = 64;
  // The buffer holds one strip only, so its size follows the width and not the height: 1000
  // columns take 64000 bytes.
  std::vector<uint8_t> lum(static_cast<size_t>(width) * kChunk);
  struct Rows {
    std::vector<uint32_t> starts;
    std::vector<int32_t> spans;
  };
  std::vector<Rows> steps(kSteps + 1), half(1);
  win16::ScanConverter sc;
  std::vector<uint8_t> seen(static_cast<size_t>(width));  // a masked figure's cover along a row, in 64ths
  for (int32_t y0 = b.top; y0 < b.bottom; y0 += kChunk) {
    int32_t y1 = std::min(b.bottom, y0 + kChunk);
    // Each strip starts black, so places where the mask paints nothing stay hidden.
    std::fill(lum.begin(), lum.end(), 0);
    for (const Figure& f : figures)
      sc.Spans(f.table, f.rule, y0, y1, b.left, b.right, [&](int32_t y, const int32_t* s, size_t n) {
        size_t cn = 0;
        const int32_t* keep = f.clip ? f.clip->Row(y, cn) : nullptr;
        uint8_t* row = lum.data() + static_cast<size_t>(y - y0) * width;
        if (f.mask) {
          // Pixels in no level of the figure's mask keep 0 and so leave what is beneath unchanged.
          // Levels do not overlap, so their order does not matter.
          std::fill(seen.begin(), seen.end(), 0);
          for (const Level& l : *f.mask) {
            size_t ln;
            const int32_t* ls = l.region->Row(y, ln);
            const auto k = static_cast<uint8_t>(std::lround(l.cover * kSteps));
            for (size_t j = 0; j < ln; ++j) {
              int32_t x0 = std::max(ls[2 * j], b.left), x1 = std::min(ls[2 * j + 1], b.right);
              if (x0 < x1) std::fill(seen.begin() + (x0 - b.left), seen.begin() + (x1 - b.left), k);
            }
          }
        }
        const uint8_t* picRow = nullptr;
        int64_t picW = 0;
        if (f.picture) {
          // Samples at pixel centres in whole numbers: 2 picture rows over 4 device rows give 1 *
          // 2 / 8 = 0, 3 * 2 / 8 = 0, 5 * 2 / 8 = 1 and 7 * 2 / 8 = 1.
          const int64_t h = f.dst.bottom - f.dst.top, py = (2 * int64_t{y - f.dst.top} + 1) * f.picture->height / (2 * h);
          picRow = f.picture->rgb.data() + static_cast<size_t>(std::clamp<int64_t>(py, 0, f.picture->height - 1) * f.picture->width) * 3;
          picW = f.dst.right - f.dst.left;
        }
        auto light = [&](int32_t x) {
          if (!picRow) return f.lum;
          int64_t px = std::clamp<int64_t>((2 * int64_t{x - f.dst.left} + 1) * f.picture->width / (2 * picW), 0, f.picture->width - 1);
          const uint8_t* c = picRow + 3 * px;
          return Luminance(win16::RGB(c[0], c[1], c[2]));
        };
        auto paint = [&](int32_t l, int32_t r) {
          if (!f.mask && !picRow) {
            std::fill(row + (l - b.left), row + (r - b.left), f.lum);
            return;
          }
          for (int32_t x = l; x < r; ++x) {
            uint8_t& v = row[x - b.left];
            if (!f.mask) {
              v = light(x);
              continue;
            }
            // Seen through its own mask: over what is beneath, as opacity.
            int k = seen[x - b.left];
            // Light 200 over 100 at k = 16 gives (3200 + 4800 + 32) / 64 = 125. Adding half of
            // kSteps rounds to nearest.
            v = static_cast<uint8_t>((light(x) * k + v * (kSteps - k) + kSteps / 2) / kSteps);
          }
        };
        for (size_t i = 0; i < n; ++i) {
          if (!f.clip) {
            paint(s[2 * i], s[2 * i + 1]);
            continue;
          }
          for (size_t j = 0; j < cn; ++j) {
            int32_t l = std::max(s[2 * i], keep[2 * j]), r = std::min(s[2 * i + 1], keep[2 * j + 1]);
            if (l < r) paint(l, r);
          }
        }
      });
    for (int32_t y = y0; y < y1; ++y) {
      // Every step records where its row begins, even if the row adds no spans, since FromRows
      // finds rows by counting from b.top. One more entry after the last row closes it: 3 rows
      // have 4 starts.
      for (Rows& r : steps) r.starts.push_back(static_cast<uint32_t>(r.spans.size()));
      half[0].starts.push_back(static_cast<uint32_t>(half[0].spans.size()));
      size_t an;
      const int32_t* a = allowed.Row(y, an);
      const uint8_t* row = lum.data() + static_cast<size_t>(y - y0) * width;
      for (size_t j = 0; j < an; ++j) {
        int32_t x = std::max(a[2 * j], b.left), end = std::min(a[2 * j + 1], b.right);
        // -1 means that no run is open, which needs page columns of 0 or more. The run spans
        // neighbouring steps as long as they reach 32, so half gets one span where levels gets
        // several.
        int32_t halfFrom = -1;
        while (x < end) {
          int step = Step(row[x - b.left]);
          int32_t e = x + 1;
          while (e < end && Step(row[e - b.left]) == step) ++e;
          // Step 0 shows nothing and gets no spans; its rows are still counted but never made into
          // a region.
          if (step > 0) steps[step].spans.insert(steps[step].spans.end(), {x, e});
          bool shows = step * 2 >= kSteps;
          if (shows && halfFrom < 0) halfFrom = x;
          if (!shows && halfFrom >= 0) half[0].spans.insert(half[0].spans.end(), {halfFrom, x}), halfFrom = -1;
          x = e;
        }
        if (halfFrom >= 0) half[0].spans.insert(half[0].spans.end(), {halfFrom, end});
      }
    }
  }
  for (Rows& r : steps) r.starts.push_back(static_cast<uint32_t>(r.spans.size()));
  half[0].starts.push_back(static_cast<uint32_t>(half[0].spans.size()));
  (void)rows;
  for (int k = 1; k <= kSteps; ++k) {
    win16::Region r = win16::Region::FromRows(b.top, std::move(steps[k].starts), std::move(steps[k].spans));
    // k / 64 is exact in a double, so readers get the step back with lround(cover * kSteps).
    if (!r.empty()) out.levels.push_back({std::make_shared<const win16::Region>(std::move(r)), double(k) / kSteps});
  }
  out.half = std::make_shared<const win16::Region>(
      win16::Region::FromRows(b.top, std::move(half[0].starts), std::move(half[0].spans)));
  return out;
}

const std::vector<DeviceClips::Level>& DeviceClips::LevelsOf(const Mask& mask, const Clip* clip) {
  return PixelsOf(mask, clip).levels;
}

// Here nothing to show is an empty region and never null, unlike RegionOf, where null means
// unlimited.
std::shared_ptr<const win16::Region> DeviceClips::HalfOf(const Mask& mask, const Clip* clip) {
  MaskPixels& p = PixelsOf(mask, clip);
  if (!p.half) p.half = std::make_shared<const win16::Region>();
  return p.half;
}

std::shared_ptr<const win16::Region> DeviceClips::AnyOf(const Mask& mask, const Clip* clip) {
  MaskPixels& p = PixelsOf(mask, clip);
  if (!p.any) {
    // The union of the levels, which never overlap: row by row, merged.
    win16::PixelBounds b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const Level& l : p.levels) {
      win16::PixelBounds lb = l.region->bounds();
      b = {std::min(b.left, lb.left), std::min(b.top, lb.top), std::max(b.right, lb.right), std::max(b.bottom, lb.bottom)};
    }
    std::vector<uint32_t> starts;
    std::vector<int32_t> spans, row;
    for (int32_t y = b.top; !p.levels.empty() && y < b.bottom; ++y) {
      starts.push_back(static_cast<uint32_t>(spans.size()));
      row.clear();
      // A row gathers the spans of all levels, which lie side by side in no order across levels;
      // they are sorted before merging.
      for (const Level& l : p.levels) {
        size_t n;
        const int32_t* s = l.region->Row(y, n);
        row.insert(row.end(), s, s + 2 * n);
      }
      std::vector<std::pair<int32_t, int32_t>> pairs;
      for (size_t i = 0; i + 1 < row.size(); i += 2) pairs.push_back({row[i], row[i + 1]});
      std::sort(pairs.begin(), pairs.end());
      for (const auto& [l, r] : pairs) {
        // Touching spans merge: [0,5) and [5,9) become [0,9). The comparison with starts.back()
        // keeps a span from merging into the end of the previous row.
        if (!spans.empty() && spans.size() > starts.back() && spans.back() >= l) spans.back() = std::max(spans.back(), r);
        else spans.push_back(l), spans.push_back(r);
      }
    }
    starts.push_back(static_cast<uint32_t>(spans.size()));
    p.any = std::make_shared<const win16::Region>(
        p.levels.empty() ? win16::Region() : win16::Region::FromRows(b.top, std::move(starts), std::move(spans)));
  }
  return p.any;
}

// Builds a picture of dst's size with the mask blended in over white, so that it can be drawn
// without a mask. Null means that no such picture was made and the caller has to manage without
// it. pic.rgb must hold width * height * 3 bytes.
std::shared_ptr<const Picture> DeviceClips::MaskedPicture(const Picture& pic, const win16::PixelBounds& dst,
                                                          const Mask& mask, const Clip* clip) {
  const int64_t w = dst.right - dst.left, h = dst.bottom - dst.top;
  // Beyond this, the picture at the device's resolution is more memory
  // than a job should take.
  if (w <= 0 || h <= 0 || w * h > 16LL * 1000 * 1000 || pic.width <= 0 || pic.height <= 0) return nullptr;
  auto out = std::make_shared<Picture>();
  out->width = static_cast<int32_t>(w);
  out->height = static_cast<int32_t>(h);
  out->rgb.assign(static_cast<size_t>(w * h) * 3, 255);
  // The share that shows at each device pixel, in 64ths.
  std::vector<uint8_t> cover(static_cast<size_t>(w * h), 0);
  for (const Level& l : LevelsOf(mask, clip)) {
    const auto step = static_cast<uint8_t>(std::lround(l.cover * kSteps));
    win16::PixelBounds b = l.region->bounds();
    for (int32_t y = std::max(b.top, dst.top); y < std::min(b.bottom, dst.bottom); ++y) {
      size_t n;
      const int32_t* s = l.region->Row(y, n);
      uint8_t* row = cover.data() + static_cast<size_t>(y - dst.top) * w;
      for (size_t i = 0; i < n; ++i) {
        int32_t x0 = std::max(s[2 * i], dst.left), x1 = std::min(s[2 * i + 1], dst.right);
        if (x0 < x1) std::fill(row + (x0 - dst.left), row + (x1 - dst.left), step);
      }
    }
  }
  // Each device pixel from the nearest picture pixel to its centre, as the
  // picture would be scaled onto the device unmasked.
  std::vector<int32_t> xs(static_cast<size_t>(w));
  for (int64_t x = 0; x < w; ++x)
    xs[x] = static_cast<int32_t>(std::min<int64_t>(pic.width - 1, (2 * x + 1) * pic.width / (2 * w)));
  for (int64_t y = 0; y < h; ++y) {
    const int64_t sy = std::min<int64_t>(pic.height - 1, (2 * y + 1) * pic.height / (2 * h));
    const uint8_t* src = pic.rgb.data() + static_cast<size_t>(sy * pic.width) * 3;
    const uint8_t* c = cover.data() + static_cast<size_t>(y * w);
    uint8_t* d = out->rgb.data() + static_cast<size_t>(y * w) * 3;
    for (int64_t x = 0; x < w; ++x) {
      const int k = c[x];
      if (k == 0) continue;  // white
      // k = 64 returns the source unchanged. Black at k = 16 gives (255 * 48 + 32) / 64 = 191, as
      // OnWhiteColor does for an opacity of 0.25.
      for (int ch = 0; ch < 3; ++ch)
        d[3 * x + ch] = static_cast<uint8_t>((src[3 * xs[x] + ch] * k + 255 * (kSteps - k) + kSteps / 2) / kSteps);
    }
  }
  return out;
}

// The area where lines may show, as polygons in 1/256 pixel for Cut. Clip areas and mask are
// intersected one after another, and an empty result is kept as well.
const DeviceClips::Polygons& DeviceClips::PolygonsOf(const Clip* clip, const Mask* mask) {
  MaskKey key{mask, clip};
  auto found = polygons_.find(key);
  if (found != polygons_.end()) return found->second;
  cl::Paths area;
  bool any = false;
  auto intersect = [&](const cl::Paths& with, cl::PolyFillType rule) {
    cl::Clipper c;
    cl::Paths out;
    if (!any) {
      // The first area is united with itself under its own fill rule. That resolves its overlaps,
      // so the later steps and Cut can read the result as non-zero.
      c.AddPaths(with, cl::ptSubject, true);
      c.Execute(cl::ctUnion, out, rule, rule);
      // Set even if the area came out empty, so a later area is intersected with nothing and
      // cannot start afresh.
      any = true;
    } else {
      c.AddPaths(area, cl::ptSubject, true);
      c.AddPaths(with, cl::ptClip, true);
      c.Execute(cl::ctIntersection, out, cl::pftNonZero, rule);
    }
    area = std::move(out);
  };
  if (clip)
    for (const ClipArea& a : clip->areas) intersect(ToPaths(flatten_(a.path)), FillOf(a.rule));
  if (mask) {
    // The mask's pixels that show at least half, as squares of pixels.
    cl::Paths squares;
    for (const win16::RECT& r : HalfOf(*mask, clip)->rects()) {
      // Widened to cInt before the product. Right and bottom are exclusive, so pixel column 3
      // spans 768 to 1024.
      cl::cInt l = r.left * cl::cInt{256}, t = r.top * cl::cInt{256}, rr = r.right * cl::cInt{256},
               bb = r.bottom * cl::cInt{256};
      squares.push_back({{l, t}, {rr, t}, {rr, bb}, {l, bb}});
    }
    intersect(squares, cl::pftNonZero);
  }
  Polygons& out = polygons_[key];
  for (const cl::Path& p : area) {
    out.emplace_back();
    for (const cl::IntPoint& q : p) out.back().push_back({q.X, q.Y});
  }
  return out;
}

// Returns the parts of lines that show. Closed lines come back as open ones with their start point
// repeated at the end, and lines beyond the end of closed count as open. Without clip or mask
// nothing else changes.
std::vector<win16::Polyline> DeviceClips::Cut(const std::vector<win16::Polyline>& lines,
                                              const std::vector<bool>& closed, const Clip* clip, const Mask* mask) {
  std::vector<win16::Polyline> open = lines;
  for (size_t i = 0; i < open.size() && i < closed.size(); ++i)
    if (closed[i] && open[i].size() > 1) open[i].push_back(open[i].front());
  if (!clip && !mask) return open;
  if (!mask) {
    // Convex areas alone (viewports) are cut exactly, in place.
    bool convex = true;
    std::vector<win16::Polyline> polys;
    for (const ClipArea& a : clip->areas) {
      win16::Polyline poly;
      // One area that is not convex sends the whole clip through the polygons below. A clip
      // without areas passes the test and leaves the lines whole.
      if (!(convex = Convex(flatten_(a.path), poly))) break;
      polys.push_back(std::move(poly));
    }
    if (convex) {
      std::vector<bool> joined = closed;
      for (const win16::Polyline& poly : polys) {
        open = CutConvex(open, joined, poly);
        // After a cut the pieces no longer match the input lines by index, and they are open, so
        // the flags are reset before the next polygon.
        joined.assign(open.size(), false);
      }
      return open;
    }
  }
  const Polygons& area = PolygonsOf(clip, mask);
  // No area means that nothing shows, so no line survives.
  if (area.empty()) return {};
  cl::Paths clipPaths;
  for (const auto& p : area) {
    clipPaths.emplace_back();
    for (const auto& [x, y] : p) clipPaths.back().push_back({x, y});
  }
  cl::Clipper c;
  c.AddPaths(ToPaths(open), cl::ptSubject, false);
  c.AddPaths(clipPaths, cl::ptClip, true);
  // ClipperLib returns open paths only through a PolyTree; with plain paths as output it refuses
  // open subjects.
  cl::PolyTree tree;
  c.Execute(cl::ctIntersection, tree, cl::pftNonZero, cl::pftNonZero);
  cl::Paths kept;
  cl::OpenPathsFromPolyTree(tree, kept);
  std::vector<win16::Polyline> out;
  for (const cl::Path& p : kept) {
    win16::Polyline l;
    // Back to pixels: 2688 / 256 = 10.5. On this route even uncut points come back rounded to
    // 1/256, unlike those from CutConvex.
    for (const cl::IntPoint& q : p) l.push_back({q.X / kFixed, q.Y / kFixed});
    if (l.size() >= 2) out.push_back(std::move(l));
  }
  return out;
}

}  // namespace lumeric::import
