#include "import/render.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "import/reach.h"
#include "import/clipping.h"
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

bool Same(const win16::PixelBounds& a, const win16::PixelBounds& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Where a picture goes on the page: dotted at the engraver's resolution
// (the visible part of it), in gray levels likewise on a gray surface, as
// true colour, or nowhere.
struct Placed {
  enum class Kind { Off, Dots, Levels, TrueColor } kind = Kind::Off;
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
  const bool gray = dev.bitsPixel == 4 || dev.bitsPixel == 8;
  if ((dev.bitsPixel != 1 && !gray) || w * h > 400LL * 1000 * 1000) {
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
  pl.kind = gray ? Placed::Kind::Levels : Placed::Kind::Dots;
  pl.at = vis;
  return pl;
}

DotStyle StyleOf(const Placed& pl, const Placement& p) {
  return {p.dither, p.tone, pl.kind == Placed::Kind::Levels, p.grayPowers, p.grayInverted};
}

// The clear DIB of a picture's dots.
std::shared_ptr<win16::Dib> DotsDib(const Placed& pl) {
  return std::make_shared<win16::Dib>(
      win16::Dib::Make(pl.at.right - pl.at.left, pl.at.bottom - pl.at.top, pl.kind == Placed::Kind::Levels ? 8 : 1));
}

void MakeDots(const DitherSource& from, const DotStyle& style, win16::Dib& into) {
  if (style.levels) ToneInto(from, style.method, style.tone, style.powers, style.inverted, into);
  else DitherInto(from, style.method, style.tone, into);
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
// threads, which is given back when they are made (or fail to be). The job
// writes only the bits of a DIB whose header is final, and holds on to the
// DIB, the pixels it reads and the count of those decoded, if they still are
// being (rows); the last copy of the DIB handed out waits for it.
StartedDots StartDots(const Placed& pl, const DotStyle& style, const std::shared_ptr<DitherThreads>& threads,
                      std::shared_ptr<const DecodedRows> rows = nullptr) {
  struct GiveBack {
    DitherThreads* threads;
    ~GiveBack() {
      if (threads) threads->Give();
    }
  } unless{threads.get()};
  StartedDots s{pl.src, pl.dst, pl.at, style, nullptr, {}};
  DitherSource from = Shown(pl);
  from.rows = rows.get();
  auto into = DotsDib(pl);
  // The thread is given back before the dots are ready, so that whoever
  // waits for them finds it free.
  auto job = std::make_shared<std::packaged_task<void()>>(
      [from, pic = pl.src, rows = std::move(rows), into, style, pool = threads.get()] {
        GiveBack done{pool};
        MakeDots(from, style, *into);
      });
  s.ready = job->get_future().share();
  struct Waiting {
    std::shared_ptr<win16::Dib> dib;
    std::shared_future<void> ready;
    ~Waiting() {
      if (ready.valid()) ready.wait();
    }
  };
  auto waiting = std::make_shared<Waiting>();
  waiting->dib = into;
  waiting->ready = s.ready;
  s.dib = std::shared_ptr<win16::Dib>(waiting, into.get());
  threads->Run([job] { (*job)(); });
  unless.threads = nullptr;  // the job's now
  return s;
}

}  // namespace

DitherThreads::DitherThreads(int count)
    : free_(count >= 0 ? count : static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency()))) - 1) {
  const int creator = win16::CurrentProcessor();
  const int wanted = free_.load();
  // A thread that cannot be had (no memory, or the system's limit) leaves the
  // pool smaller; pictures beyond it are dithered where they are read. The
  // threads started are kept: one dropped while running would end the
  // program.
  try {
    workers_.reserve(wanted);
    for (int i = 0; i < wanted; ++i) workers_.emplace_back([this, creator] { Work(creator); });
  } catch (const std::exception&) {
  }
  free_ = static_cast<int>(workers_.size());
}

DitherThreads::~DitherThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void DitherThreads::Work(int creator) {
  win16::LeaveProcessor(creator);  // beside the reading and recording
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // A thread woken is often put on its waker's processor, which is busy
    // reading or recording.
    if (win16::CurrentProcessor() == job.from) win16::LeaveProcessor(job.from);
    job.run();
  }
}

void DitherThreads::Run(std::function<void()> job) {
  Job j{std::move(job), win16::CurrentProcessor()};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(j));
  }
  wake_.notify_one();
}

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
    if ((pl.kind != Placed::Kind::Dots && pl.kind != Placed::Kind::Levels) || !threads_->Take()) return;
    // The room for them first: dots once started wait for rows that only the
    // caller ends, so nothing may fail between starting them and handing
    // them over.
    auto dots = std::make_shared<StartedDots>();
    *dots = StartDots(pl, StyleOf(pl, placement_), threads_, std::move(rows));
    im.dots = std::move(dots);
  } catch (const std::exception&) {
  }
}

double DrawingScale(const Placement& p, const Drawing& d, double pageW, double pageH) {
  if (!(d.width > 0 && d.height > 0)) return 1;
  if (p.fit) return std::min(pageW / d.width, pageH / d.height);
  if (p.width > 0) return p.width / d.width;
  if (p.height > 0) return p.height / d.height;
  return p.scale;
}

void RenderDrawing(const Drawing& d, win16::PrintDC& dc, const Placement& p, std::vector<std::string>& warnings,
                   const std::shared_ptr<DitherThreads>& threads) {
  double dpiX, dpiY;
  DeviceDpi(dc.info(), dpiX, dpiY);
  Map m = PageMap(dpiX, dpiY, p);
  const Device dev = DeviceOf(dc);
  double pageW = dc.width() / m.sx, pageH = dc.height() / m.sy;
  m.k = DrawingScale(p, d, pageW, pageH);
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
    if (!im || im->mask || (!im->dots && pool->available() <= 0)) continue;  // a masked one is another picture
    Placed pl = PlacePicture(*im, m, dev);
    if (pl.kind != Placed::Kind::Dots && pl.kind != Placed::Kind::Levels) continue;
    const DotStyle style = StyleOf(pl, p);
    if (const StartedDots* s = im->dots.get();
        s && s->picture == im->picture && Same(s->dst, pl.dst) && Same(s->at, pl.at) && s->style == style) {
      dotting.emplace(i, *s);
    } else if (pool->Take()) {
      dotting.emplace(i, StartDots(pl, style, pool));
    }
  }
  std::vector<bool> closed;
  UnreachedInk unreached(p.rasterFirst, p.rasterEnd, dev.width, dev.height);
  DeviceClips clips([&](const Path& path) {
    std::vector<bool> c;
    return Flatten(path, m, c);
  }, {0, 0, dc.width(), dc.height()}, unit);
  // Each item is drawn once, or under a mask once for each share of it that
  // shows somewhere (cover), each time kept to where that share shows.
  auto covers = [&](const Clip* clip, const Mask* mask, auto&& draw) {
    if (mask) {
      for (const DeviceClips::Level& l : clips.LevelsOf(*mask, clip)) {
        dc.SelectClipRegion(l.region);
        draw(l.cover);
      }
    } else {
      dc.SelectClipRegion(clips.RegionOf(clip));
      draw(1.0);
    }
    dc.SelectClipRegion(nullptr);
  };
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
      const bool clipped = s->mask || clips.RegionOf(s->clip.get());
      double w = s->strokeWidth * unit;
      // Cut or engraved as classified on the drawing as drawn; an engraved
      // stroke thinner than a pixel is still engraved, a pixel wide.
      const bool cut = s->stroke && (s->strokeKind == Shape::Kind::Undecided ? plan::IsHairline(s->strokeWidth, p.hairline)
                                                                              : s->strokeKind == Shape::Kind::Cut);
      if (s->stroke && !cut) {
        if (const double widest = WidestStroke(far, dev.width, dev.height); !(w <= widest)) {
          std::ostringstream os;
          os.precision(3);
          os << s->element << ": stroke-width " << s->strokeWidth << " mm is wider than the page needs; drawn "
             << widest / unit << " mm wide, which covers the page the same";
          warnings.push_back(os.str());
          w = widest;
        }
      }
      // Ink the raster cannot reach, counted once however the item is drawn.
      if (s->fill && s->fillColor != 0x00FFFFFF) unreached.Fill(lines, s->fillRule);
      if (s->stroke && !cut && s->strokeColor != 0x00FFFFFF) {
        if (!s->strokeOutline.empty()) {
          for (const Path& part : s->strokeOutline) {
            std::vector<bool> partClosed;
            unreached.Fill(Flatten(part, m, partClosed), win16::FillRule::Winding);
          }
        } else {
          win16::StrokeStyle st = s->strokeStyle;
          st.width = w;
          std::vector<double> dashes;
          for (double dash : s->dashes) dashes.push_back(dash * unit);
          unreached.Stroke(lines, closed, st, dashes, s->dashOffset * unit);
        }
      }
      auto raster = [&](double cover) {
        if (s->fill) {
          dc.SelectBrush({win16::BS_SOLID, clipped ? OnWhiteColor(s->fillColor, cover) : s->fillColor, 0, 0});
          dc.SetPolyFillMode(s->fillRule);
          dc.FillContours(lines);
        }
        if (!s->stroke || cut) return;
        win16::COLORREF color = clipped ? OnWhiteColor(s->strokeColor, cover) : s->strokeColor;
        if (!s->strokeOutline.empty()) {
          // Made where the stroke was drawn: filled as it is, part by part.
          dc.SelectBrush({win16::BS_SOLID, color, 0, 0});
          dc.SetPolyFillMode(win16::FillRule::Winding);
          for (const Path& part : s->strokeOutline) {
            std::vector<bool> partClosed;
            dc.FillContours(Flatten(part, m, partClosed));
          }
          return;
        }
        win16::Pen pen;
        pen.color = color;
        pen.width = std::max(w, kThinnestEngraved);
        pen.stroke = s->strokeStyle;
        pen.stroke.width = pen.width;
        for (double dash : s->dashes) pen.dashes.push_back(dash * unit);
        pen.dashOffset = s->dashOffset * unit;
        dc.SelectPen(pen);
        for (size_t i = 0; i < lines.size(); ++i) dc.StrokeLine(lines[i], closed[i]);
      };
      if (!clipped) raster(1.0);
      else covers(s->clip.get(), s->mask.get(), raster);
      if (cut) {
        win16::Pen pen;
        pen.color = s->strokeColor;
        pen.stroke = s->strokeStyle;
        pen.stroke.width = 0;
        for (double dash : s->dashes) pen.dashes.push_back(dash * unit);
        pen.dashOffset = s->dashOffset * unit;
        if (!clipped) {
          dc.SelectPen(pen);
          for (size_t i = 0; i < lines.size(); ++i) dc.StrokeLine(lines[i], closed[i]);
        } else {
          // A cut is made only where it shows; dashed first, so that the
          // dashes keep their places along the line.
          std::vector<win16::Polyline> pieces = lines;
          std::vector<bool> pieceClosed = closed;
          if (!pen.dashes.empty()) {
            pieces.clear();
            for (size_t i = 0; i < lines.size(); ++i)
              for (auto& dash : win16::DashPolyline(lines[i], closed[i], pen.dashes, pen.dashOffset))
                pieces.push_back(std::move(dash));
            pieceClosed.assign(pieces.size(), false);
            pen.dashes.clear();
          }
          dc.SelectPen(pen);
          for (const auto& piece : clips.Cut(pieces, pieceClosed, s->clip.get(), s->mask.get()))
            dc.StrokeLine(piece, false);
        }
      }
    } else if (const TextRun* tr = std::get_if<TextRun>(&item)) {
      win16::Font f;
      f.face = tr->family;
      f.height = tr->size * unit;
      f.weight = tr->weight;
      f.italic = tr->italic;
      dc.SelectFont(f);
      PointD o = m(tr->origin);
      int align = tr->anchor == TextRun::Anchor::Start ? 0 : tr->anchor == TextRun::Anchor::Middle ? 1 : 2;
      auto text = [&](double cover) {
        dc.SetTextColor(cover < 1 ? OnWhiteColor(tr->color, cover) : tr->color);
        dc.TextOut(o, tr->text, align, tr->follows, tr->shift * unit);
      };
      if (!tr->mask && !clips.RegionOf(tr->clip.get())) text(1.0);
      else covers(tr->clip.get(), tr->mask.get(), text);
    } else if (const ImagePlacement* im = std::get_if<ImagePlacement>(&item)) {
      ImagePlacement masked;
      if (im->mask) {
        // Under a mask, the picture at the device's resolution blended with
        // white as the mask lets it show; too large for that, it shows
        // where the mask lets at least half show.
        Placed at = PlacePicture(*im, m, dev);
        std::shared_ptr<const Picture> pic;
        if (at.kind != Placed::Kind::Off && im->picture)
          pic = clips.MaskedPicture(*im->picture, at.dst, *im->mask, im->clip.get());
        if (pic) {
          masked = *im;
          masked.picture = std::move(pic);
          masked.dots = nullptr;
          im = &masked;
          dc.SelectClipRegion(clips.AnyOf(*im->mask, im->clip.get()));
        } else {
          dc.SelectClipRegion(clips.HalfOf(*im->mask, im->clip.get()));
        }
      } else if (im->clip) {
        dc.SelectClipRegion(clips.RegionOf(im->clip.get()));
      }
      struct Unclip {
        win16::PrintDC& dc;
        ~Unclip() { dc.SelectClipRegion(nullptr); }
      } unclip{dc};
      if (auto it = dotting.find(i); it != dotting.end()) {
        if (im->picture) unreached.Picture(*im->picture, it->second.dst);
        dc.StretchDIB(it->second.at, std::move(it->second.dib), std::move(it->second.ready));
      } else {
        Placed pl = PlacePicture(*im, m, dev);
        if (pl.kind != Placed::Kind::Off) unreached.Picture(*pl.src, pl.dst);
        if (pl.kind == Placed::Kind::Dots || pl.kind == Placed::Kind::Levels) {
          auto dib = DotsDib(pl);
          MakeDots(Shown(pl), StyleOf(pl, p), *dib);
          dc.StretchDIB(pl.at, std::move(dib));
        } else if (pl.kind == Placed::Kind::TrueColor) {
          dc.StretchDIB(pl.at, std::make_shared<win16::Dib>(TrueColorDib(*pl.src)));
        }
      }
    }
  }
  if (auto w = UnreachedInkWarning(unreached, p.rasterFirst, p.rasterEnd, dev.width, m.sx, m.sy, p.offsetX, p.offsetY))
    warnings.push_back(*w);
}

}  // namespace lumeric::import
