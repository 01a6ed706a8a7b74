#include "import/render.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "import/reach.h"
#include "plan/classify.h"
#include "platform/kernel/processors.h"

namespace lumeric::import {
namespace {

using win16::PointD;

struct Map {
  double sx, sy, k, ox, oy;  // px = (mm * k + o) * s
  PointD operator()(PointD p) const { return {(p.x * k + ox) * sx, (p.y * k + oy) * sy}; }
};

std::vector<win16::Polyline> Flatten(const Path& path, const Map& m, std::vector<bool>& closed) {
  std::vector<win16::Polyline> out;
  closed.clear();
  for (const SubPath& sp : path.subpaths) {
    win16::Polyline l{m(sp.start)};
    for (const Segment& s : sp.segments) {
      if (s.cubic) win16::FlattenCubic(l.back(), m(s.c1), m(s.c2), m(s.to), l);
      else l.push_back(m(s.to));
    }
    out.push_back(std::move(l));
    closed.push_back(sp.closed);
  }
  return out;
}

}  // namespace

win16::Dib TrueColorDib(const Picture& pic) {
  win16::Dib d = win16::Dib::Make(pic.width, pic.height, 24);
  auto* h = reinterpret_cast<win16::BITMAPINFOHEADER*>(d.header.data());
  h->biHeight = pic.height;  // bottom-up, as the true-colour fast path wants
  for (int32_t y = 0; y < pic.height; ++y) {
    uint8_t* row = const_cast<uint8_t*>(d.row(y));
    const uint8_t* src = pic.rgb.data() + static_cast<size_t>(y) * pic.width * 3;
    for (int32_t x = 0; x < pic.width; ++x) {
      row[3 * x] = src[3 * x + 2];
      row[3 * x + 1] = src[3 * x + 1];
      row[3 * x + 2] = src[3 * x];
    }
  }
  return d;
}

namespace {

// What a picture's place depends on of the device beside the page mapping.
struct Device {
  int32_t width = 0, height = 0;
  int bitsPixel = 1;
};

Device DeviceOf(const win16::PrintDC& dc) { return {dc.width(), dc.height(), dc.info().dpBitsPixel}; }

// The device's resolution, 96 dpi where it names none.
void DeviceDpi(const win16::GDIINFO& gi, double& dpiX, double& dpiY) {
  dpiX = gi.dpLogPixelsX > 0 ? gi.dpLogPixelsX : 96;
  dpiY = gi.dpLogPixelsY > 0 ? gi.dpLogPixelsY : 96;
}

// Drawing millimetres to device pixels, before any fitting to the page.
Map PageMap(double dpiX, double dpiY, const Placement& p) { return {dpiX / 25.4, dpiY / 25.4, 1, p.offsetX, p.offsetY}; }

// Past a pixel, so that the device widens it rather than drawing it as a
// cosmetic line (a cut).
constexpr double kThinnestEngraved = 1.0 + 1e-9;

// Drawing mm to page mm: fitted to the page, or as asked.
double Scale(const Placement& p, const Drawing& d, double pageW, double pageH) {
  if (!(d.width > 0 && d.height > 0)) return 1;
  if (p.fit) return std::min(pageW / d.width, pageH / d.height);
  if (p.width > 0) return p.width / d.width;
  if (p.height > 0) return p.height / d.height;
  return p.scale;
}

bool Same(const win16::PixelBounds& a, const win16::PixelBounds& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Where a picture goes on the page: dotted at the engraver's resolution
// (the visible part of it), as true colour, or nowhere.
struct Placed {
  enum class Kind { Off, Dots, TrueColor } kind = Kind::Off;
  win16::PixelBounds dst{};  // the whole picture
  win16::PixelBounds at{};   // where it is drawn
  std::shared_ptr<const Picture> src;  // the picture
};

Placed PlacePicture(const ImagePlacement& im, const Map& m, const Device& dev) {
  Placed pl;
  PointD a = m({im.x, im.y}), c = m({im.x + im.width, im.y + im.height});
  // Far off the page is as good as a million pixels off it.
  auto px = [](double v) { return static_cast<int32_t>(std::lround(std::isfinite(v) ? std::clamp(v, -1e6, 1e6) : 0.0)); };
  win16::PixelBounds dst{px(a.x), px(a.y), px(c.x), px(c.y)};
  if (dst.empty()) return pl;
  int64_t w = dst.right - dst.left, h = dst.bottom - dst.top;
  pl.src = im.picture;
  pl.dst = dst;
  if (dev.bitsPixel != 1 || w * h > 400LL * 1000 * 1000) {
    pl.kind = Placed::Kind::TrueColor;
    pl.at = dst;
    return pl;
  }
  // Dots are placed at the engraver's own resolution; the clipped-off part
  // of a huge picture is not worth dithering.
  win16::PixelBounds vis = dst;
  vis.left = std::max<int32_t>(vis.left, 0);
  vis.top = std::max<int32_t>(vis.top, 0);
  vis.right = std::min<int32_t>(vis.right, dev.width);
  vis.bottom = std::min<int32_t>(vis.bottom, dev.height);
  if (vis.empty()) return pl;
  pl.kind = Placed::Kind::Dots;
  pl.at = vis;
  return pl;
}

// The pixels of a picture placed as dots that are dotted: the source pixels
// under its visible part.
DitherSource Shown(const Placed& pl) {
  const win16::PixelBounds &dst = pl.dst, &vis = pl.at;
  const Picture* src = pl.src.get();
  if (Same(vis, dst)) return DitherSource::Whole(*src);
  int64_t w = dst.right - dst.left, h = dst.bottom - dst.top;
  int32_t x0 = static_cast<int32_t>(std::floor((vis.left - dst.left) * double(src->width) / w));
  int32_t x1 = static_cast<int32_t>(std::ceil((vis.right - dst.left) * double(src->width) / w));
  int32_t y0 = static_cast<int32_t>(std::floor((vis.top - dst.top) * double(src->height) / h));
  int32_t y1 = static_cast<int32_t>(std::ceil((vis.bottom - dst.top) * double(src->height) / h));
  x1 = std::clamp(x1, x0 + 1, src->width);
  y1 = std::clamp(y1, y0 + 1, src->height);
  return {src, x0, y0, x1 - x0, y1 - y0, nullptr};
}

// Starts making the dots of a placed picture on a thread already taken from
// threads, which it gives back when they are made (or fail to be). The
// thread writes only the bits of a DIB whose header is final, and holds on
// to the DIB, the pixels it reads and the count of those decoded, if they
// still are being (rows): the last copy of ready waits for it.
StartedDots StartDots(const Placed& pl, Dither method, const std::shared_ptr<DitherThreads>& threads,
                      std::shared_ptr<const DecodedRows> rows = nullptr) {
  struct GiveBack {
    DitherThreads* threads;
    ~GiveBack() {
      if (threads) threads->Give();
    }
  } unless{threads.get()};
  StartedDots s{pl.src, pl.dst, pl.at, method, nullptr, {}};
  DitherSource from = Shown(pl);
  from.rows = rows.get();
  s.dib = std::make_shared<win16::Dib>(win16::Dib::Make(pl.at.right - pl.at.left, pl.at.bottom - pl.at.top, 1));
  s.ready = std::async(std::launch::async,
                       [from, pic = pl.src, rows = std::move(rows), into = s.dib, method, threads,
                        creator = win16::CurrentProcessor()] {
                         win16::LeaveProcessor(creator);  // beside the reading and recording
                         GiveBack done{threads.get()};
                         DitherInto(from, method, *into);
                       })
                .share();
  unless.threads = nullptr;  // the thread's now
  return s;
}

}  // namespace

DitherThreads::DitherThreads(int count)
    : free_(count >= 0 ? count : static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency()))) - 1) {}

bool DitherThreads::Take() {
  int n = free_.load();
  while (n > 0)
    if (free_.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

void DitherThreads::Give() { ++free_; }

std::optional<EarlyPlacement> EarlyPlacement::For(const win16::PrintDC& dc, const Placement& p,
                                                  std::shared_ptr<DitherThreads> threads) {
  if (p.fit || p.width > 0 || p.height > 0 || p.scale != 1 || !threads) return std::nullopt;
  EarlyPlacement e;
  DeviceDpi(dc.info(), e.dpiX_, e.dpiY_);
  Device dev = DeviceOf(dc);
  e.width_ = dev.width;
  e.height_ = dev.height;
  e.bitsPixel_ = dev.bitsPixel;
  e.placement_ = p;
  e.threads_ = std::move(threads);
  return e;
}

void EarlyPlacement::Start(ImagePlacement& im, std::shared_ptr<const DecodedRows> rows) const {
  if (!im.picture || im.dots || threads_->available() <= 0) return;
  // A picture that cannot be started here (no memory, no thread) is placed
  // and dotted again when rendered, where a failure is reported.
  try {
    Placed pl = PlacePicture(im, PageMap(dpiX_, dpiY_, placement_), {width_, height_, bitsPixel_});
    if (pl.kind != Placed::Kind::Dots || !threads_->Take()) return;
    im.dots = std::make_shared<const StartedDots>(StartDots(pl, placement_.dither, threads_, std::move(rows)));
  } catch (const std::exception&) {
  }
}

void RenderDrawing(const Drawing& d, win16::PrintDC& dc, const Placement& p, std::vector<std::string>& warnings,
                   const std::shared_ptr<DitherThreads>& threads) {
  double dpiX, dpiY;
  DeviceDpi(dc.info(), dpiX, dpiY);
  Map m = PageMap(dpiX, dpiY, p);
  const Device dev = DeviceOf(dc);
  double pageW = dc.width() / m.sx, pageH = dc.height() / m.sy;
  m.k = Scale(p, d, pageW, pageH);
  // How much of the drawing's area lies off the page.
  double l = m.ox, t = m.oy, r = m.ox + d.width * m.k, b = m.oy + d.height * m.k;
  double inside = std::max(0.0, std::min(r, pageW) - std::max(l, 0.0)) * std::max(0.0, std::min(b, pageH) - std::max(t, 0.0));
  double all = (r - l) * (b - t);
  if (all > 0 && inside < all * 0.9999) {
    std::ostringstream os;
    os.precision(3);
    os << "the drawing (" << d.width * m.k << " x " << d.height * m.k << " mm at " << m.ox << ", " << m.oy
       << " mm) reaches beyond the page (" << pageW << " x " << pageH << " mm); " << (100 - 100 * inside / all)
       << "% of its area is clipped";
    warnings.push_back(os.str());
  }
  double unit = (m.sx + m.sy) / 2 * m.k;  // pixels per drawing mm
  // Pictures dithered on threads of their own, as many as are free, started
  // before anything is recorded (or taken up from the reading, when they
  // were started there for this very place): the dots are made while GDI
  // records and starts to play the page, and it waits for them where a band
  // first needs them. The rest are dithered in turn.
  const std::shared_ptr<DitherThreads> pool = threads ? threads : std::make_shared<DitherThreads>(p.photoThreads);
  std::map<size_t, StartedDots> dotting;  // by item
  for (size_t i = 0; i < d.items.size(); ++i) {
    const ImagePlacement* im = std::get_if<ImagePlacement>(&d.items[i]);
    if (!im || (!im->dots && pool->available() <= 0)) continue;
    Placed pl = PlacePicture(*im, m, dev);
    if (pl.kind != Placed::Kind::Dots) continue;
    if (const StartedDots* s = im->dots.get();
        s && s->picture == im->picture && Same(s->dst, pl.dst) && Same(s->at, pl.at) && s->method == p.dither) {
      dotting.emplace(i, *s);
    } else if (pool->Take()) {
      dotting.emplace(i, StartDots(pl, p.dither, pool));
    }
  }
  std::vector<bool> closed;
  UnreachedInk unreached(p.rasterFirst, p.rasterEnd, dev.width, dev.height);
  for (size_t i = 0; i < d.items.size(); ++i) {
    const Item& item = d.items[i];
    if (const Shape* s = std::get_if<Shape>(&item)) {
      auto lines = Flatten(s->path, m, closed);
      // Coordinates that are no numbers (a transform that overflowed) are
      // refused; any finite ones the scan converter clips. Widths beyond
      // what could make a difference on the page are narrowed: a double
      // holds the outline of a stroke 1e17 pixels wide no closer than some
      // hundred pixels.
      const double far = Farthest(lines);
      if (!std::isfinite(far)) {
        warnings.push_back(s->element + ": coordinates beyond what the engraver can hold; skipped");
        continue;
      }
      if (s->fill) {
        dc.SelectBrush({win16::BS_SOLID, s->fillColor, 0, 0});
        dc.SetPolyFillMode(s->fillRule);
        dc.FillContours(lines);
        if (s->fillColor != 0x00FFFFFF) unreached.Fill(lines, s->fillRule);
      }
      if (s->stroke) {
        win16::Pen pen;
        pen.color = s->strokeColor;
        double w = s->strokeWidth * unit;
        if (const double widest = WidestStroke(far, dev.width, dev.height); !(w <= widest)) {
          std::ostringstream os;
          os.precision(3);
          os << s->element << ": stroke-width " << s->strokeWidth << " mm is wider than the page needs; drawn "
             << widest / unit << " mm wide, which covers the page the same";
          warnings.push_back(os.str());
          w = widest;
        }
        // Cut or engraved as classified on the drawing as drawn; an engraved
        // stroke thinner than a pixel is still engraved, a pixel wide.
        const bool cut = s->strokeKind == Shape::Kind::Undecided ? plan::IsHairline(s->strokeWidth, p.hairline)
                                                                 : s->strokeKind == Shape::Kind::Cut;
        pen.width = cut ? 0 : std::max(w, kThinnestEngraved);
        pen.stroke = s->strokeStyle;
        pen.stroke.width = pen.width;
        for (double dash : s->dashes) pen.dashes.push_back(dash * unit);
        pen.dashOffset = s->dashOffset * unit;
        dc.SelectPen(pen);
        for (size_t i = 0; i < lines.size(); ++i) dc.StrokeLine(lines[i], closed[i]);
        if (pen.width > 0 && s->strokeColor != 0x00FFFFFF)
          unreached.Stroke(lines, closed, pen.stroke, pen.dashes, pen.dashOffset);
      }
    } else if (const TextRun* tr = std::get_if<TextRun>(&item)) {
      win16::Font f;
      f.face = tr->family;
      f.height = tr->size * unit;
      f.weight = tr->weight;
      f.italic = tr->italic;
      dc.SelectFont(f);
      dc.SetTextColor(tr->color);
      PointD o = m(tr->origin);
      int align = tr->anchor == TextRun::Anchor::Start ? 0 : tr->anchor == TextRun::Anchor::Middle ? 1 : 2;
      dc.TextOut(o, tr->text, align, tr->follows, tr->shift * unit);
    } else if (const ImagePlacement* im = std::get_if<ImagePlacement>(&item)) {
      if (auto it = dotting.find(i); it != dotting.end()) {
        if (im->picture) unreached.Picture(*im->picture, it->second.dst);
        dc.StretchDIB(it->second.at, std::move(it->second.dib), std::move(it->second.ready));
        continue;
      }
      Placed pl = PlacePicture(*im, m, dev);
      if (pl.kind != Placed::Kind::Off) unreached.Picture(*pl.src, pl.dst);
      if (pl.kind == Placed::Kind::Dots) {
        auto dib = std::make_shared<win16::Dib>(win16::Dib::Make(pl.at.right - pl.at.left, pl.at.bottom - pl.at.top, 1));
        DitherInto(Shown(pl), p.dither, *dib);
        dc.StretchDIB(pl.at, std::move(dib));
      } else if (pl.kind == Placed::Kind::TrueColor) {
        dc.StretchDIB(pl.at, std::make_shared<win16::Dib>(TrueColorDib(*pl.src)));
      }
    }
  }
  if (auto w = UnreachedInkWarning(unreached, p.rasterFirst, p.rasterEnd, dev.width, m.sx, m.sy, p.offsetX, p.offsetY))
    warnings.push_back(*w);
}

}  // namespace lumeric::import
