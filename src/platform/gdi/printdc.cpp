#include "platform/gdi/printdc.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/dibeng/dibeng.h"
#include "platform/kernel/globalmem.h"
#include "platform/gdi/spooler.h"
#include "platform/kernel/processors.h"
#include "platform/win16/logfont.h"

namespace win16 {

namespace {

// Polylines go to the driver in 16-bit coordinates; strokes are cut to this
// box first, far enough outside any page that the cut never shows.
constexpr double kLineLimit = 30000;
// Points per OS_POLYLINE call; longer polylines continue in the next call.
constexpr size_t kMaxLinePoints = 8000;
// A page that never ends its bands is a driver fault, not a long page.
constexpr int kMaxBandsPerPage = 1 << 20;

bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (Empty(r)) r = {0, 0, 0, 0};
  return r;
}

PixelBounds Cut(PixelBounds b, const RECT& r) {
  b.left = std::max<int32_t>(b.left, r.left);
  b.top = std::max<int32_t>(b.top, r.top);
  b.right = std::min<int32_t>(b.right, r.right);
  b.bottom = std::min<int32_t>(b.bottom, r.bottom);
  return b;
}

bool Meets(const PixelBounds& b, const RECT& r) {
  return b.left < r.right && r.left < b.right && b.top < r.bottom && r.top < b.bottom;
}

// Liang-Barsky: the part of a..b inside the line box, or false.
bool ClipSegment(PointD& a, PointD& b) {
  double t0 = 0, t1 = 1, dx = b.x - a.x, dy = b.y - a.y;
  auto edge = [&](double p, double q) {
    if (p == 0) return q >= 0;
    double t = q / p;
    if (p < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  if (!edge(-dx, a.x + kLineLimit) || !edge(dx, kLineLimit - a.x) || !edge(-dy, a.y + kLineLimit) ||
      !edge(dy, kLineLimit - a.y))
    return false;
  PointD a0 = a;
  if (t1 < 1) b = {a0.x + t1 * dx, a0.y + t1 * dy};
  if (t0 > 0) a = {a0.x + t0 * dx, a0.y + t0 * dy};
  return true;
}

POINT Round(PointD p) {
  return {static_cast<int16_t>(std::lround(p.x)), static_cast<int16_t>(std::lround(p.y))};
}

}  // namespace

Dib Dib::Make(int32_t width, int32_t height, int bitCount) {
  Dib d;
  int colors = bitCount <= 8 ? 1 << bitCount : 0;
  d.header.assign(sizeof(BITMAPINFOHEADER) + colors * sizeof(RGBQUAD), 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(d.header.data());
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = width;
  h->biHeight = -height;
  h->biPlanes = 1;
  h->biBitCount = static_cast<WORD>(bitCount);
  h->biClrUsed = static_cast<DWORD>(colors);
  auto* pal = reinterpret_cast<RGBQUAD*>(d.header.data() + sizeof(BITMAPINFOHEADER));
  for (int i = 0; i < colors; ++i) {
    BYTE v = static_cast<BYTE>(i * 255 / (colors - 1));
    pal[i] = {v, v, v, 0};
  }
  d.bits.assign(d.stride() * static_cast<size_t>(height), 0);
  return d;
}

std::unique_ptr<PrintDC> PrintDC::Create(const DriverEntries& driver, const std::string& device,
                                         const std::string& port, void* devMode, std::string* error) {
  std::unique_ptr<PrintDC> dc(new PrintDC);
  dc->driver_ = driver;
  dc->deviceName_ = device;
  dc->port_ = port;
  const char* portName = port.empty() ? nullptr : dc->port_.c_str();
  // First call: the capabilities and the size of the device block.
  if (driver.Enable(&dc->info_, 1, dc->deviceName_.c_str(), portName, devMode) == 0) {
    if (error) *error = "the driver does not describe the device (ENABLE)";
    return nullptr;
  }
  size_t size = dc->info_.dpDEVICEsize;
  if (size == 0) {
    if (error) *error = "the driver asks for an empty device block";
    return nullptr;
  }
  dc->device_ = std::make_unique<uint8_t[]>(size);
  std::memset(dc->device_.get(), 0, size);
  if (driver.Enable(dc->device_.get(), 0, dc->deviceName_.c_str(), portName, devMode) == 0) {
    dc->device_.reset();
    if (error) *error = "the driver cannot build the device context (ENABLE)";
    return nullptr;
  }
  dc->clip_ = {0, 0, dc->info_.dpHorzRes, dc->info_.dpVertRes};
  return dc;
}

PrintDC::~PrintDC() {
  StopFigureHelpers();
  if (docOpen_) AbortDoc();
  if (device_) driver_.Disable(device_.get());
}

// ": " and the system's reason for the spooler's last failure, or nothing.
static std::string SpoolReason() {
  const SpoolFailure f = LastSpoolFailure();
  if (f.error == 0) return "";
  std::string s = std::string(": ") + std::strerror(f.error);
  switch (f.error) {
    case ENOSPC:
    case EDQUOT: return s + " (the disk is full)";
    case EFBIG: return s + " (larger than the file system takes)";
    case ENXIO: return f.action == "open" ? s + " (nothing reads the pipe)" : s;
    default: return s;
  }
}

bool PrintDC::Fail(const std::string& why) {
  if (error_.empty()) error_ = why;
  return false;
}

bool PrintDC::StartDoc(const std::string& title, const std::string& output) {
  if (docOpen_) return Fail("a document is already open");
  driver_.Control(device_.get(), SETABORTPROC, &hdc_, nullptr);
  DOCINFO di{static_cast<int16_t>(sizeof(DOCINFO)), title.c_str(), output.empty() ? nullptr : output.c_str()};
  int32_t r;
  try {
    r = driver_.Control(device_.get(), STARTDOC, const_cast<char*>(title.c_str()), &di);
  } catch (...) {
    // Left part way (no memory), the job the driver may have opened is
    // withdrawn: nobody else would.
    driver_.Control(device_.get(), ABORTDOC, nullptr, nullptr);
    throw;
  }
  if (r <= 0) return Fail("cannot open the job file" + SpoolReason());
  docOpen_ = true;
  page_ = 0;
  colorsUsed_.clear();
  colorIndex_.clear();
  picturesDrawn_ = 0;
  return true;
}

bool PrintDC::StartPage() {
  if (!docOpen_) return Fail("no document is open");
  ClearPage();
  pageOpen_ = true;
  ++page_;
  return true;
}

void PrintDC::ClearPage() {
  StopFigureHelpers();
  figuresInline_ = 0;
  items_.clear();
  objects_.clear();
  drawModeColors_.clear();
  drawModes_.clear();
  fills_.clear();
  fillRules_.clear();
  spanCache_.clear();
  spanCacheBytes_.store(0, std::memory_order_relaxed);
  mainWork_.arena.Clear();
  for (auto& w : workerWork_) w->arena.Clear();
  lines_.clear();
  texts_.clear();
  images_.clear();
  regions_.clear();
  hasText_ = false;
  imageBrush_ = UINT32_MAX;
  graphics_ = {};
  current_ = {};
}

uint32_t PrintDC::ObjectFor(int16_t style, const void* logical, size_t size) {
  const auto* p = static_cast<const uint8_t*>(logical);
  for (size_t i = 0; i < objects_.size(); ++i)
    if (objects_[i].style == style && objects_[i].logical.size() == size &&
        std::memcmp(objects_[i].logical.data(), p, size) == 0)
      return static_cast<uint32_t>(i);
  objects_.push_back({style, std::vector<uint8_t>(p, p + size), {}});
  return static_cast<uint32_t>(objects_.size() - 1);
}

uint32_t PrintDC::DrawModeFor(COLORREF text) {
  for (size_t i = 0; i < drawModeColors_.size(); ++i)
    if (drawModeColors_[i] == text) return static_cast<uint32_t>(i);
  drawModeColors_.push_back(text);
  return static_cast<uint32_t>(drawModeColors_.size() - 1);
}

void PrintDC::NoteColor(COLORREF c, bool cut) {
  auto [it, fresh] = colorIndex_.try_emplace(c, colorsUsed_.size());
  if (fresh) colorsUsed_.push_back({c, -1, false, false});
  ColorUse& u = colorsUsed_[it->second];
  (cut ? u.cut : u.raster) = true;
}

int PrintDC::EstimateBands(int32_t bandHeight) {
  if (bandHeight <= 0) return 0;
  // The driver walks one band for every band row of every pen that has
  // raster there; a figure's bounds stand for the rows it covers. (Rows a
  // band shares with the next under the edge taper are not counted: an
  // estimate, which the walk corrects as it goes.)
  std::map<COLORREF, int16_t> pens;
  auto penOf = [&](COLORREF c) {
    auto [it, fresh] = pens.try_emplace(c, -1);
    if (fresh) {
      uint32_t physical = 0xFFFFFFFF;
      if (driver_.ColorInfo) driver_.ColorInfo(device_.get(), c, &physical);
      it->second = static_cast<int16_t>(physical & 0xFFFF);
    }
    return it->second;
  };
  const int32_t rows = std::max(1, height());
  const size_t slots = static_cast<size_t>((rows + bandHeight - 1) / bandHeight);
  std::vector<std::vector<bool>> used(8, std::vector<bool>(slots, false));
  for (const Item& item : items_) {
    COLORREF color = 0;  // pictures are dots of black
    if (item.kind == Kind::Line) continue;  // cuts: the vector pass
    if (item.kind == Kind::Text) color = drawModeColors_[item.drawMode];
    if (item.kind == Kind::Fill) {
      LOGBRUSH lb;
      std::memcpy(&lb, objects_[item.object].logical.data(), sizeof lb);
      color = lb.lbColor;
    }
    const int16_t pen = penOf(color);
    if (pen < 0 || pen >= 8 || item.bounds.empty()) continue;
    int32_t first = item.bounds.top, last = item.bounds.bottom - 1;
    if (item.kind == Kind::Fill && item.data < spanCache_.size()) {
      // The rows the marking pass handed on, where they were remembered.
      const SpanCache& c = spanCache_[item.data];
      if (c.built && c.rowCount > 0) first = c.top, last = c.records[c.rows[c.rowCount - 1]].y;
      if (c.built && c.rowCount == 0) continue;
    }
    // As the driver marks a row y: the bands of rows y and y + 1.
    const int32_t top = std::clamp<int32_t>(first, 0, rows);
    const int32_t bottom = std::clamp<int32_t>(last + 1, 0, rows);
    for (int32_t k = top / bandHeight; k <= bottom / bandHeight && k < static_cast<int32_t>(slots); ++k)
      used[pen][static_cast<size_t>(k)] = true;
  }
  int count = 2;  // the marking and vector passes
  for (const auto& pen : used) count += static_cast<int>(std::count(pen.begin(), pen.end(), true));
  return count;
}

std::vector<ColorUse> PrintDC::ColorsUsed() const {
  std::vector<ColorUse> out = colorsUsed_;
  for (ColorUse& u : out) u.pen = PenOfColor(u.color);
  return out;
}

int16_t PrintDC::PenOfColor(COLORREF c) const {
  uint32_t physical = 0xFFFFFFFF;
  if (driver_.ColorInfo) driver_.ColorInfo(device_.get(), c, &physical);
  return static_cast<int16_t>(physical & 0xFFFF);
}

void PrintDC::AddItem(Kind kind, uint32_t object, uint32_t data, PixelBounds b, const RECT& clipIn, COLORREF text,
                      const std::shared_ptr<const Region>& region) {
  RECT clip = clipIn;
  uint32_t r = kNoRegion;
  if (region) {
    const PixelBounds rb = region->bounds();
    clip = Intersect(clip, {static_cast<int16_t>(rb.left), static_cast<int16_t>(rb.top),
                            static_cast<int16_t>(rb.right), static_cast<int16_t>(rb.bottom)});
    if (regions_.empty() || regions_.back() != region) regions_.push_back(region);
    r = static_cast<uint32_t>(regions_.size() - 1);
  }
  b = Cut(b, clip);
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

void PrintDC::LineTo(PointD p) {
  StrokeLine({current_, p}, false);
  current_ = p;
}

void PrintDC::Polyline(const PointD* points, size_t count) {
  if (count < 2) return;
  StrokeLine(win16::Polyline(points, points + count), false);
  current_ = points[count - 1];
}

void PrintDC::PolyBezier(const PointD* points, size_t count) {
  if (count < 4) return;
  win16::Polyline line{points[0]};
  for (size_t i = 1; i + 2 < count; i += 3) FlattenCubic(points[i - 1], points[i], points[i + 1], points[i + 2], line);
  StrokeLine(line, false);
}

void PrintDC::Polygon(const PointD* points, size_t count) {
  if (count < 2) return;
  PolyPolygon({win16::Polyline(points, points + count)});
}

void PrintDC::PolyPolygon(const std::vector<win16::Polyline>& contours) {
  FillContours(contours);
  for (const auto& c : contours) StrokeLine(c, true);
}

void PrintDC::FillContours(const std::vector<win16::Polyline>& contours) {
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

void PrintDC::BuildFigure(FigureJob& job, SpanWork& work) {
  if (job.widen) {
    for (const auto& c : WidenPolyline(job.line, job.closed, job.style)) job.table.AddContour(c);
  } else {
    for (const auto& c : job.contours) job.table.AddContour(c);
  }
  job.table.Finish();
  job.contours = {};
  job.line = {};
  // The spans as the marking pass over the whole page would remember them;
  // once the page is being played, the first band's helpers make them.
  if (job.table.edgeCount() == 0 || figuresClosing_.load(std::memory_order_relaxed)) return;
  PixelBounds b = Cut(job.table.bounds(), job.clip);
  RECT page = Intersect({0, 0, static_cast<int16_t>(width()), static_cast<int16_t>(height())}, job.clip);
  if (b.empty() || Empty(page) || !Meets(b, page) || page.top > b.top || page.bottom < b.bottom) return;
  BuildSpanCache(job.spans, job.table, job.rule, b, page.left, page.right, work);
  job.spans.guessed = true;
}

void PrintDC::FinishFill(EdgeTable& t, const LOGBRUSH& brush, FillRule rule, const RECT& clip,
                         const SpanCache& spans, const std::shared_ptr<const Region>& region) {
  if (t.edgeCount() == 0) return;
  PixelBounds b = Cut(t.bounds(), clip);
  if (b.empty()) return;
  uint32_t obj = ObjectFor(OBJ_BRUSH, &brush, sizeof brush);
  fills_.push_back(std::move(t));
  fillRules_.push_back(rule);
  spanCache_.push_back(spans);
  AddItem(Kind::Fill, obj, static_cast<uint32_t>(fills_.size() - 1), b, clip, 0, region);
}

void PrintDC::QueueFigure(FigureJob&& job) {
  job.rule = fillRule_;
  job.clip = clip_;
  job.region = region_;
  FigureJob* queued;
  {
    std::lock_guard<std::mutex> lock(figureMutex_);
    figureJobs_.push_back(std::move(job));
    queued = &figureJobs_.back();
  }
  figureWork_.notify_one();
  deferred_.push_back([this, queued, brush = brush_] {
    FinishFill(queued->table, brush, queued->rule, queued->clip, queued->spans, queued->region);
  });
}

void PrintDC::Later(std::function<void()> f) {
  if (figureThreads_.empty()) {
    f();
  } else {
    deferred_.push_back(std::move(f));
  }
}

int PrintDC::Helpers() const {
  if (spanWorkers_ >= 0) return spanWorkers_;
  // One core for playback, the others up to five: more than that measured
  // no faster at 250 dpi, where the helpers' share of the page is largest.
  unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? static_cast<int>(std::min(cores - 1, 5u)) : 0;
}

bool PrintDC::StartFigureHelpers() {
  if (!figureThreads_.empty()) return true;
  int helpers = Helpers();
  // Small pages are recorded without helpers: starting them costs about as
  // much as widening and tabling a few dozen figures.
  if (helpers == 0 || (spanWorkers_ < 0 && ++figuresInline_ < 32)) return false;
  figuresTaken_ = figuresDone_ = 0;
  figuresClosed_ = false;
  figuresClosing_.store(false, std::memory_order_relaxed);
  while (workerWork_.size() < static_cast<size_t>(helpers)) workerWork_.push_back(std::make_unique<SpanWork>());
  for (int i = 0; i < helpers; ++i) {
    try {
      figureThreads_.emplace_back([this, work = workerWork_[i].get(), from = CurrentProcessor()] {
        LeaveProcessor(from);
        std::unique_lock<std::mutex> lock(figureMutex_);
        for (;;) {
          figureWork_.wait(lock, [this] { return figuresClosed_ || figuresTaken_ < figureJobs_.size(); });
          if (figuresTaken_ == figureJobs_.size()) return;
          TakeFigure(lock, *work);
        }
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  return !figureThreads_.empty();
}

void PrintDC::TakeFigure(std::unique_lock<std::mutex>& lock, SpanWork& work) {
  FigureJob& job = figureJobs_[figuresTaken_++];
  lock.unlock();
  try {
    BuildFigure(job, work);
  } catch (...) {
    job.failed = true;
  }
  lock.lock();
  if (++figuresDone_ == figureJobs_.size() && figuresClosed_) figureDone_.notify_all();
}

bool PrintDC::FinishRecording() {
  if (figureThreads_.empty()) return true;
  {
    std::unique_lock<std::mutex> lock(figureMutex_);
    figuresClosed_ = true;
    figuresClosing_.store(true, std::memory_order_relaxed);
    figureWork_.notify_all();
    // Playback waits for the figures: help with them meanwhile.
    while (figuresTaken_ < figureJobs_.size()) TakeFigure(lock, mainWork_);
    figureDone_.wait(lock, [this] { return figuresDone_ == figureJobs_.size(); });
  }
  for (std::thread& t : figureThreads_) t.join();
  figureThreads_.clear();
  bool ok = true;
  for (const FigureJob& job : figureJobs_) ok = ok && !job.failed;
  // The page's records in the order they were made, into lists grown once.
  if (ok) {
    items_.reserve(items_.size() + deferred_.size());
    fills_.reserve(fills_.size() + figureJobs_.size());
    fillRules_.reserve(fillRules_.size() + figureJobs_.size());
    spanCache_.reserve(spanCache_.size() + figureJobs_.size());
    for (auto& f : deferred_) f();
  }
  deferred_.clear();
  figureJobs_.clear();
  return ok;
}

void PrintDC::StopFigureHelpers() {
  if (figureThreads_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(figureMutex_);
    figuresClosed_ = true;
    // Jobs not yet taken are dropped with the page.
    figureJobs_.resize(figuresTaken_);
  }
  figureWork_.notify_all();
  {
    std::unique_lock<std::mutex> lock(figureMutex_);
    figureDone_.wait(lock, [this] { return figuresDone_ == figuresTaken_; });
  }
  for (std::thread& t : figureThreads_) t.join();
  figureThreads_.clear();
  deferred_.clear();
  figureJobs_.clear();
}

void PrintDC::StrokeLine(const win16::Polyline& line, bool closed) {
  if (pen_.style == PS_NULL || line.empty()) return;
  std::vector<win16::Polyline> pieces;
  bool dashed = !pen_.dashes.empty();
  if (dashed) {
    pieces = DashPolyline(line, closed, pen_.dashes, pen_.dashOffset);
  } else {
    pieces.push_back(line);
  }
  // A device without polylines gets even cosmetic lines as filled figures.
  if (pen_.width <= 1 && (info_.dpLines & LC_POLYLINE)) {
    for (auto& p : pieces) {
      if (closed && !dashed && p.size() > 1) p.push_back(p.front());
      Later([this, p = std::move(p), color = pen_.color, clip = clip_, region = region_] {
        StrokeCosmetic(p, color, clip, region);
      });
    }
    return;
  }
  // A wide pen is a filled figure of the pen's colour, one per piece: the
  // outlines of two pieces may wind opposite ways.
  LOGBRUSH saved = brush_;
  FillRule savedRule = fillRule_;
  brush_ = {BS_SOLID, pen_.color, 0, 0x00FFFFFF};
  fillRule_ = FillRule::Winding;
  StrokeStyle style = pen_.stroke;
  style.width = std::max(1.0, pen_.width);
  for (auto& p : pieces) {
    if (StartFigureHelpers()) {
      FigureJob job;
      job.widen = true;
      job.line = std::move(p);
      job.closed = closed && !dashed;
      job.style = style;
      QueueFigure(std::move(job));
    } else {
      FillContours(WidenPolyline(p, closed && !dashed, style));
    }
  }
  brush_ = saved;
  fillRule_ = savedRule;
}

void PrintDC::StrokeCosmetic(const win16::Polyline& line, COLORREF color, const RECT& clip,
                             const std::shared_ptr<const Region>& region) {
  LOGPEN lp{PS_SOLID, {1, 0}, color};
  uint32_t obj = ObjectFor(OBJ_PEN, &lp, sizeof lp);
  std::vector<POINT> run;
  auto flush = [&]() {
    if (run.size() >= 2) {
      PixelBounds b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
      for (const POINT& p : run) {
        b.left = std::min<int32_t>(b.left, p.x);
        b.top = std::min<int32_t>(b.top, p.y);
        b.right = std::max<int32_t>(b.right, p.x + 1);
        b.bottom = std::max<int32_t>(b.bottom, p.y + 1);
      }
      lines_.push_back(run);
      AddItem(Kind::Line, obj, static_cast<uint32_t>(lines_.size() - 1), b, clip, 0, region);
    }
    run.clear();
  };
  for (size_t i = 1; i < line.size(); ++i) {
    PointD a = line[i - 1], b = line[i];
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) {
      flush();
      continue;
    }
    bool cutStart = false;
    PointD a0 = a;
    if (!ClipSegment(a, b)) {
      flush();
      continue;
    }
    cutStart = a.x != a0.x || a.y != a0.y;
    POINT pa = Round(a), pb = Round(b);
    if (cutStart) flush();
    if (run.empty() || run.back().x != pa.x || run.back().y != pa.y) {
      if (!run.empty()) flush();
      run.push_back(pa);
    }
    if (run.back().x != pb.x || run.back().y != pb.y) run.push_back(pb);
    if (run.size() >= kMaxLinePoints) {
      POINT last = run.back();
      flush();
      run.push_back(last);
    }
  }
  flush();
}

// UTF-8 to the 8-bit character set of the fonts (Latin-1); characters
// beyond it become '?'.
std::string ToLatin1(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) cp = c, n = 1;
    else if ((c >> 5) == 6) cp = c & 0x1F, n = 2;
    else if ((c >> 4) == 14) cp = c & 0x0F, n = 3;
    else if ((c >> 3) == 30) cp = c & 0x07, n = 4;
    else cp = '?', n = 1;
    if (i + n > in.size()) n = in.size() - i, cp = '?';
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
    out.push_back(cp < 256 ? static_cast<char>(cp) : '?');
    i += n;
  }
  return out;
}

void PrintDC::TextOut(PointD origin, const std::string& text, int align, bool follows, double shift) {
  std::string t = ToLatin1(text);
  if (t.empty() || !std::isfinite(origin.x) || !std::isfinite(origin.y)) return;
  if (std::fabs(origin.x) > kLineLimit || std::fabs(origin.y) > kLineLimit) return;
  // The cell is known once the font is realized; for culling, a box that no
  // text of this size reaches beyond.
  double h = std::max(1.0, font_.height);
  double span = h * (static_cast<double>(t.size()) + 2);
  PixelBounds b{static_cast<int32_t>(std::floor(origin.x - span)), static_cast<int32_t>(std::floor(origin.y - 2 * h)),
                static_cast<int32_t>(std::ceil(origin.x + span)), static_cast<int32_t>(std::ceil(origin.y + h))};
  if (follows) b.left = INT32_MIN / 2, b.right = INT32_MAX / 2;  // where it starts is known later
  LOGFONT lf{};
  lf.lfHeight = static_cast<int16_t>(-std::clamp<long>(std::lround(font_.height), 1, 4000));
  lf.lfWeight = static_cast<int16_t>(font_.weight);
  lf.lfItalic = font_.italic ? 1 : 0;
  std::strncpy(lf.lfFaceName, font_.face.c_str(), sizeof lf.lfFaceName - 1);
  Later([this, lf, origin, t = std::move(t), align, follows, shift, b, clip = clip_, color = textColor_,
         region = region_] {
    uint32_t obj = ObjectFor(OBJ_FONT, &lf, sizeof lf);
    texts_.push_back({origin, t, align, follows, shift, obj});
    hasText_ = true;
    AddItem(Kind::Text, obj, static_cast<uint32_t>(texts_.size() - 1), b, clip, color, region);
  });
}

void PrintDC::StretchDIB(const PixelBounds& dst, std::shared_ptr<const Dib> dib, std::shared_future<void> ready) {
  if (!dib || dst.empty() || dib->width() <= 0 || dib->height() <= 0) return;
  Later([this, dst, dib = std::move(dib), ready = std::move(ready), clip = clip_, region = region_]() mutable {
    if (imageBrush_ == UINT32_MAX || imageBrush_ >= objects_.size()) {
      LOGBRUSH black{BS_SOLID, 0, 0, 0};
      imageBrush_ = ObjectFor(OBJ_BRUSH, &black, sizeof black);
    }
    images_.push_back({dst, std::move(dib), std::move(ready), false, {}});
    AddItem(Kind::Image, 0, static_cast<uint32_t>(images_.size() - 1), dst, clip, 0, region);
  });
}

bool PrintDC::RealizeObjects() {
  for (Object& o : objects_) {
    int32_t size = driver_.RealizeObject(device_.get(), o.style, o.logical.data(), nullptr, 0);
    if (size <= 0) return Fail("the driver cannot realize a drawing object");
    o.physical.assign(static_cast<size_t>(size), 0);
    if (driver_.RealizeObject(device_.get(), o.style, o.logical.data(), o.physical.data(), 0) == 0)
      return Fail("the driver cannot realize a drawing object");
  }
  PlaceTexts();
  drawModes_.clear();
  uint32_t white = 0;
  driver_.ColorInfo(device_.get(), 0x00FFFFFF, &white);
  for (COLORREF c : drawModeColors_) {
    uint32_t text = 0;
    driver_.ColorInfo(device_.get(), c, &text);
    DRAWMODE dm{};
    dm.Rop2 = R2_COPYPEN;
    dm.bkMode = TRANSPARENT;
    dm.bkColor = white;
    dm.TextColor = text;
    dm.LbkColor = 0x00FFFFFF;
    dm.LTextColor = c;
    drawModes_.push_back(dm);
  }
  return true;
}

void PrintDC::DeleteObjects() {
  for (Object& o : objects_) {
    if (o.physical.empty()) continue;
    if (o.style == OBJ_FONT) {  // nothing of the driver's to give back
      o.physical.clear();
      continue;
    }
    driver_.RealizeObject(device_.get(), static_cast<int16_t>(-o.style), o.logical.data(), o.physical.data(), 0);
    o.physical.clear();
  }
}

bool PrintDC::EndPage() {
  if (!pageOpen_) return Fail("no page is open");
  pageOpen_ = false;
  if (!FinishRecording()) {
    ClearPage();
    AbortDoc();
    return Fail("out of memory while recording the page");
  }
  if (!RealizeObjects()) {
    FreeImageBitmaps();
    DeleteObjects();
    AbortDoc();
    return false;
  }
  // A band that throws (no memory) gives back the page's bitmaps and objects
  // on its way out.
  struct PageRelease {
    PrintDC* dc;
    ~PageRelease() {
      dc->FreeImageBitmaps();
      dc->DeleteObjects();
      dc->ClearPage();
    }
  } release{this};
  int band = 0, bands = 0;
  bool ok = true;
  spanCache_.resize(fills_.size());
  for (;;) {
    POINT origin{};
    RECT r{};
    int32_t res = driver_.Control(device_.get(), NEXTBAND, &origin, &r);
    if (res < 0) {
      // The driver has withdrawn the job already.
      docOpen_ = false;
      const std::string reason = SpoolReason();
      ok = Fail(reason.empty() ? "the job could not be written (the driver gave up at band " + std::to_string(band + 1) + ")"
                               : "the job could not be written" + reason);
      break;
    }
    if (Empty(r)) break;
    if (abortProc_ && !abortProc_()) {
      ok = Fail("the job was cancelled");
      AbortDoc();
      break;
    }
    if (++band > kMaxBandsPerPage) {
      ok = Fail("the driver does not end its bands");
      AbortDoc();
      break;
    }
    BANDINFOSTRUCT in{static_cast<BOOL>(!graphics_.empty()), static_cast<BOOL>(hasText_),
                      {static_cast<int16_t>(graphics_.left), static_cast<int16_t>(graphics_.top),
                       static_cast<int16_t>(graphics_.right), static_cast<int16_t>(graphics_.bottom)}};
    BANDINFOSTRUCT out{};
    driver_.Control(device_.get(), BANDINFO, &in, &out);
    if (progress_) {
      bool whole = r.left == 0 && r.top == 0 && r.right == width() && r.bottom == height();
      // A whole-page band after the marking pass is a raster band where the
      // band surface holds the whole page (draft), else the vector pass,
      // which comes last.
      if (band == 2) bands = EstimateBands(r.bottom - r.top);
      const bool vector = whole && band > 1 && band >= bands;
      bands = std::max(bands, vector ? band : band + 1);
      progress_({page_, band, r, whole && band == 1, vector, band > 1 ? bands : 0});
    }
    if (band == 1) {
      struct Stop {
        PrintDC* dc;
        ~Stop() { dc->StopSpanHelpers(); }
      } stop{this};
      StartSpanHelpers(r);
      PlayBand(r);
    } else {
      PlayBand(r);
    }
  }
  if (ok) driver_.Control(device_.get(), NEWFRAME, nullptr, nullptr);
  return ok;
}

void PrintDC::PlayBand(const RECT& band) {
  for (const Item& it : items_) {
    if (!Meets(it.bounds, band)) continue;
    RECT clip = Intersect(band, it.clip);
    if (Empty(clip)) continue;
    switch (it.kind) {
      case Kind::Fill: PlayFill(it, clip); break;
      case Kind::Line: PlayLine(it, clip); break;
      case Kind::Text: PlayText(it, clip); break;
      case Kind::Image: PlayImage(it, clip); break;
    }
  }
}

void* PrintDC::SpanArena::Take(size_t bytes) {
  bytes = (bytes + 7) & ~size_t{7};
  if (bytes > left_) {
    // Blocks of 256 KB: few enough to allocate, small enough that the last
    // one's unused end is no loss. A larger figure has a block of its own.
    constexpr size_t kBlock = 256u << 10;
    size_t size = std::max(bytes, kBlock);
    blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(size));
    unsigned char* block = blocks_.back().get();
    if (size > kBlock) return block;
    at_ = block;
    left_ = size;
  }
  void* p = at_;
  at_ += bytes;
  left_ -= bytes;
  return p;
}

void PrintDC::BuildSpanCache(SpanCache& cache, const EdgeTable& table, FillRule rule, const PixelBounds& b,
                             int32_t left, int32_t right, SpanWork& work) {
  if (spanCacheBytes_.load(std::memory_order_relaxed) >= spanCacheBudget_) return;
  SpanRecords& spans = work.spans;
  work.converter.Records(table, rule, b.top, b.bottom, left, right, spans);
  const POINT* records = spans.points.data();
  const std::vector<uint32_t>& rows = spans.rows;
  size_t recordBytes = spans.used * sizeof(POINT), rowBytes = rows.size() * sizeof(uint32_t);
  auto* store = static_cast<unsigned char*>(work.arena.Take(recordBytes + rowBytes));
  std::memcpy(store, records, recordBytes);
  if (rowBytes) std::memcpy(store + recordBytes, rows.data(), rowBytes);
  cache.records = reinterpret_cast<POINT*>(store);
  cache.rows = reinterpret_cast<const uint32_t*>(store + recordBytes);
  cache.rowCount = rows.size();
  cache.left = left;
  cache.right = right;
  if (!rows.empty()) {
    cache.top = records[rows.front()].y;
    cache.dense = records[rows.back()].y - cache.top + 1 == static_cast<int32_t>(rows.size());
  }
  cache.built = true;
  cache.guessed = false;
  spanCacheBytes_.fetch_add(recordBytes + rowBytes, std::memory_order_relaxed);
}

bool PrintDC::HelpWithSpans(SpanWork& work) {
  for (;;) {
    size_t k = nextSpanJob_.fetch_add(1, std::memory_order_relaxed);
    if (k >= spanJobs_.size()) return false;
    const SpanJob& job = spanJobs_[k];
    std::atomic<uint32_t>& claim = spanClaims_[job.fill];
    uint32_t expect = kUnclaimed;
    if (!claim.compare_exchange_strong(expect, kHelperBusy, std::memory_order_acquire)) continue;
    try {
      BuildSpanCache(spanCache_[job.fill], fills_[job.fill], fillRules_[job.fill], job.rows, job.left, job.right,
                     work);
    } catch (...) {
      // Out of memory: the figure is left unremembered, scan converted in
      // every band instead.
    }
    claim.store(kHelperDone, std::memory_order_release);
    claim.notify_all();
    return true;
  }
}

void PrintDC::StartSpanHelpers(const RECT& band) {
  int helpers = Helpers();
  if (helpers == 0 || spanCacheBudget_ == 0) return;
  // The figures the band's playback would remember, in its order.
  spanJobs_.clear();
  size_t rows = 0;
  for (const Item& it : items_) {
    if (it.kind != Kind::Fill || !Meets(it.bounds, band)) continue;
    RECT clip = Intersect(band, it.clip);
    if (Empty(clip) || clip.top > it.bounds.top || clip.bottom < it.bounds.bottom) continue;
    const SpanCache& known = spanCache_[it.data];
    if (known.built && (!known.guessed || (known.left == clip.left && known.right == clip.right))) continue;
    spanJobs_.push_back({it.data, clip.left, clip.right, it.bounds});
    rows += static_cast<size_t>(it.bounds.bottom - it.bounds.top);
  }
  // Starting a thread costs about as much as scan converting a few hundred
  // rows: small pages are left to playback alone.
  if (spanJobs_.size() < 2 || (spanWorkers_ < 0 && rows < 4096)) return;
  spanClaims_ = std::make_unique<std::atomic<uint32_t>[]>(fills_.size());
  for (size_t i = 0; i < fills_.size(); ++i) spanClaims_[i].store(kUnclaimed, std::memory_order_relaxed);
  nextSpanJob_.store(0, std::memory_order_relaxed);
  while (workerWork_.size() < static_cast<size_t>(helpers)) workerWork_.push_back(std::make_unique<SpanWork>());
  for (int i = 0; i < helpers; ++i) {
    try {
      spanThreads_.emplace_back([this, work = workerWork_[i].get(), from = CurrentProcessor()] {
        LeaveProcessor(from);
        while (HelpWithSpans(*work)) {
        }
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others and playback do the rest
    }
  }
  if (spanThreads_.empty()) spanClaims_.reset();
}

void PrintDC::StopSpanHelpers() {
  // Nothing left to claim: the helpers finish what they hold and return.
  nextSpanJob_.store(spanJobs_.size(), std::memory_order_relaxed);
  for (std::thread& t : spanThreads_) t.join();
  spanThreads_.clear();
  spanClaims_.reset();
}

void PrintDC::PlayFill(const Item& it, const RECT& clipIn) {
  RECT clip = clipIn;
  void* brush = objects_[it.object].physical.data();
  DRAWMODE dm = drawModes_[it.drawMode];
  void* dev = device_.get();
  auto output = driver_.Output;
  if (spanClaims_) {
    // The figure's cache is playback's to look at once no helper holds it.
    std::atomic<uint32_t>& claim = spanClaims_[it.data];
    uint32_t state = kUnclaimed;
    if (!claim.compare_exchange_strong(state, kPlayback, std::memory_order_acquire)) {
      // Held by a helper: help with the figures after it meanwhile, and
      // wait only when none is left to take.
      while (state == kHelperBusy) {
        if (!HelpWithSpans(mainWork_)) claim.wait(kHelperBusy, std::memory_order_acquire);
        state = claim.load(std::memory_order_acquire);
      }
    }
  }
  SpanCache& cache = spanCache_[it.data];
  const PixelBounds& b = it.bounds;
  output(dev, OS_BEGINNSCAN, 0, nullptr, nullptr, brush, &dm, &clip);
  if ((!cache.built || (cache.guessed && (cache.left != clip.left || cache.right != clip.right))) &&
      clip.top <= b.top && clip.bottom >= b.bottom)
    BuildSpanCache(cache, fills_[it.data], fillRules_[it.data], b, clip.left, clip.right, mainWork_);
  if (cache.built && cache.left == clip.left && cache.right == clip.right) {
    // The band's first row with spans (searched for only when rows without
    // spans leave gaps), then its records one after another up to the first
    // row below the band; the closing record lies below every band.
    const uint32_t* rows = cache.rows;
    POINT* records = cache.records;
    size_t first = 0;
    if (clip.top > cache.top) {
      if (cache.dense) {
        first = std::min<size_t>(static_cast<size_t>(clip.top - cache.top), cache.rowCount);
      } else {
        first = static_cast<size_t>(std::lower_bound(rows, rows + cache.rowCount, clip.top,
                                                     [&](uint32_t at, int32_t y) { return records[at].y < y; }) -
                                    rows);
      }
    }
    if (first < cache.rowCount) {
      int32_t y1 = clip.bottom;
      for (POINT* p = records + rows[first]; p->y < y1;) {
        // Stepped before the call, so that nothing but p need live across it.
        POINT* row = p;
        int16_t n = static_cast<int16_t>(row->x + 1);
        p += n;
        if (it.region == kNoRegion) output(dev, OS_SCANLINES, n, row, nullptr, brush, &dm, &clip);
        else OutputSpans(it, row, n, brush, &dm, &clip);
      }
    }
  } else {
    SpanRecords& spans = mainWork_.spans;
    mainWork_.converter.Records(fills_[it.data], fillRules_[it.data], clip.top, clip.bottom, clip.left, clip.right,
                                spans);
    for (POINT* p = spans.points.data(); p->y < INT16_MAX;) {
      int16_t n = static_cast<int16_t>(p->x + 1);
      if (it.region == kNoRegion) output(dev, OS_SCANLINES, n, p, nullptr, brush, &dm, &clip);
      else OutputSpans(it, p, n, brush, &dm, &clip);
      p += n;
    }
  }
  output(dev, OS_ENDNSCAN, 0, nullptr, nullptr, brush, &dm, &clip);
}

void PrintDC::OutputSpans(const Item& it, POINT* record, int16_t n, void* brush, DRAWMODE* dm, RECT* clip) {
  size_t count;
  const int32_t* keep = regions_[it.region]->Row(record->y, count);
  std::vector<POINT>& out = clippedSpans_;
  out.assign(1, {0, record->y});
  // Both lists are sorted and disjoint: one merge walk.
  for (size_t i = 1, j = 0; i < static_cast<size_t>(n) && j < count;) {
    int32_t l = std::max<int32_t>(record[i].x, keep[2 * j]), r = std::min<int32_t>(record[i].y, keep[2 * j + 1]);
    if (l < r) out.push_back({static_cast<int16_t>(l), static_cast<int16_t>(r)});
    if (record[i].y < keep[2 * j + 1]) ++i;
    else ++j;
  }
  if (out.size() == 1) return;
  out[0].x = static_cast<int16_t>(out.size() - 1);
  driver_.Output(device_.get(), OS_SCANLINES, static_cast<int16_t>(out.size()), out.data(), nullptr, brush, dm, clip);
}

void PrintDC::PlayLine(const Item& it, RECT clip) {
  const auto& pts = lines_[it.data];
  linePoints_.assign(pts.begin(), pts.end());
  DRAWMODE dm = drawModes_[it.drawMode];
  driver_.Output(device_.get(), OS_POLYLINE, static_cast<int16_t>(linePoints_.size()), linePoints_.data(),
                 objects_[it.object].physical.data(), nullptr, &dm, &clip);
}

// Cell top-left of every text run, from the realized font: its ascent puts
// the baseline, its extent the alignment.
void PrintDC::PlaceTexts() {
  if (texts_.empty()) return;
  // A surface of the engine's own to measure on: the driver's StrBlt
  // measures only during its marking pass.
  alignas(8) uint8_t header[sizeof(DIBENGINE)] = {};
  Dib tiny = Dib::Make(8, 1, 1);
  uint8_t bits[4] = {};
  DibStrBltProc measure = reinterpret_cast<DibStrBltProc>(DibEngineEntry(kDibStrBlt));
  if (!dibeng::CreateSurface(reinterpret_cast<BITMAPINFO*>(tiny.header.data()), header, bits, 0)) measure = nullptr;
  std::vector<int>& widths = textWidths_;
  widths.assign(texts_.size(), 0);
  for (size_t i = 0; i < texts_.size(); ++i) {
    Text& t = texts_[i];
    Object& font = objects_[t.font];
    DWORD ext = 0;
    if (measure)
      ext = measure(header, 0, 0, nullptr, t.text.c_str(), static_cast<int16_t>(-static_cast<int>(t.text.size())),
                    font.physical.data(), nullptr, nullptr);
    int width = LOWORD(ext), height = HIWORD(ext);
    if (ext == 0) {  // no engine to ask: the usual proportions of a text face
      const LOGFONT* lf = reinterpret_cast<const LOGFONT*>(font.logical.data());
      height = -lf->lfHeight * 6 / 5;
      width = static_cast<int>(t.text.size()) * -lf->lfHeight / 2;
    }
    // The engine's physical font header: a 4-byte tag, the LOGFONT, then the
    // cell height and the ascent.
    int ascent = height * 4 / 5;
    uint32_t tag;
    std::memcpy(&tag, font.physical.data(), 4);
    if (tag == 0x31746E46 && font.physical.size() >= 4 + sizeof(LOGFONT) + 4) {
      int16_t a;
      std::memcpy(&a, font.physical.data() + 4 + sizeof(LOGFONT) + 2, 2);
      ascent = a;
    }
    widths[i] = width;
    t.y = static_cast<int16_t>(std::lround(t.origin.y) - ascent);
  }
  // A run and the runs that follow it make one line, aligned as a whole by
  // the first run's alignment.
  for (size_t i = 0; i < texts_.size();) {
    size_t j = i + 1;
    double line = widths[i];
    while (j < texts_.size() && texts_[j].follows) line += texts_[j].shift + widths[j], ++j;
    const Text& first = texts_[i];
    double x = first.origin.x - (first.align == 1 ? line / 2 : first.align == 2 ? line : 0);
    for (size_t k = i; k < j; ++k) {
      if (k > i) x += texts_[k].shift;
      texts_[k].x = static_cast<int16_t>(std::clamp<long>(std::lround(x), -kLineLimit, kLineLimit));
      x += widths[k];
    }
    i = j;
  }
}

void PrintDC::PlayText(const Item& it, RECT clip) {
  const Text& t = texts_[it.data];
  DRAWMODE dm = drawModes_[it.drawMode];
  if (!driver_.StrBlt) return;
  if (it.region == kNoRegion) {
    driver_.StrBlt(device_.get(), t.x, t.y, &clip, t.text.c_str(), static_cast<int16_t>(t.text.size()),
                   objects_[it.object].physical.data(), &dm, nullptr);
    return;
  }
  // As GDI does for a driver that clips to one rectangle: once per
  // rectangle of the region in the band.
  for (const RECT& r : regions_[it.region]->rects()) {
    if (r.top >= clip.bottom) break;
    RECT part = Intersect(clip, r);
    if (Empty(part)) continue;
    driver_.StrBlt(device_.get(), t.x, t.y, &part, t.text.c_str(), static_cast<int16_t>(t.text.size()),
                   objects_[it.object].physical.data(), &dm, nullptr);
  }
}

// The visible part of a picture scaled, nearest pixel, into scaled_, in the
// picture's own depth (24-bit rows bottom-up, as the driver's true-colour
// path wants them).
bool PrintDC::ScaleImage(const Image& im, const RECT& vis) {
  const Dib& src = *im.dib;
  int bpp = src.bitCount();
  if (bpp != 1 && bpp != 8 && bpp != 24) return false;
  int32_t w = vis.right - vis.left, h = vis.bottom - vis.top;
  int64_t dw = im.dst.right - im.dst.left, dh = im.dst.bottom - im.dst.top;
  scaled_.header.assign(src.header.begin(), src.header.end());
  auto* hd = reinterpret_cast<BITMAPINFOHEADER*>(scaled_.header.data());
  hd->biWidth = w;
  hd->biHeight = bpp == 24 ? h : -h;
  size_t stride = scaled_.stride();
  scaled_.bits.assign(stride * static_cast<size_t>(h), 0);
  if (dw == src.width() && dh == src.height()) {
    // One picture pixel per device pixel (pictures for a 1-bit surface are
    // dithered at the device's resolution): rows are copied, not sampled.
    int32_t ox = vis.left - im.dst.left, oy = vis.top - im.dst.top;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* s = src.row(oy + y);
      uint8_t* d = const_cast<uint8_t*>(scaled_.row(y));
      if (bpp == 24) {
        std::memcpy(d, s + 3 * static_cast<size_t>(ox), 3 * static_cast<size_t>(w));
      } else if (bpp == 8) {
        std::memcpy(d, s + ox, static_cast<size_t>(w));
      } else if (ox % 8 == 0) {
        std::memcpy(d, s + ox / 8, (static_cast<size_t>(w) + 7) / 8);
      } else {
        int sh = ox % 8;
        const uint8_t* p = s + ox / 8;
        size_t srcBytes = (static_cast<size_t>(src.width()) + 7) / 8 - ox / 8;
        for (size_t i = 0, n = (static_cast<size_t>(w) + 7) / 8; i < n; ++i) {
          unsigned hi = p[i], lo = i + 1 < srcBytes ? p[i + 1] : 0;
          d[i] = static_cast<uint8_t>((hi << sh) | (lo >> (8 - sh)));
        }
      }
    }
    return true;
  }
  std::vector<int32_t>& xs = xmap_;
  xs.resize(static_cast<size_t>(w));
  for (int32_t x = 0; x < w; ++x)
    xs[x] = static_cast<int32_t>(std::min<int64_t>(src.width() - 1, ((vis.left - im.dst.left + x) * 2 + 1) * src.width() / (2 * dw)));
  for (int32_t y = 0; y < h; ++y) {
    int32_t sy = static_cast<int32_t>(std::min<int64_t>(src.height() - 1, ((vis.top - im.dst.top + y) * 2 + 1) * src.height() / (2 * dh)));
    const uint8_t* s = src.row(sy);
    uint8_t* d = const_cast<uint8_t*>(scaled_.row(y));
    if (bpp == 24) {
      for (int32_t x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + 3 * xs[x], 3);
    } else if (bpp == 8) {
      for (int32_t x = 0; x < w; ++x) d[x] = s[xs[x]];
    } else {
      for (int32_t x = 0; x < w; ++x)
        if (s[xs[x] / 8] & (0x80 >> (xs[x] % 8))) d[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return true;
}

bool PrintDC::MakeImageBitmap(Image& im, DRAWMODE& dm) {
  im.made = true;
  RECT dst{static_cast<int16_t>(im.dst.left), static_cast<int16_t>(im.dst.top), static_cast<int16_t>(im.dst.right),
           static_cast<int16_t>(im.dst.bottom)};
  RECT area = Intersect(dst, {0, 0, static_cast<int16_t>(width()), static_cast<int16_t>(height())});
  if (Empty(area) || !driver_.DeviceBitmapBits || !driver_.BitBlt) return false;
  void* dev = device_.get();
  int16_t w = static_cast<int16_t>(area.right - area.left);
  int bits = info_.dpBitsPixel;
  // The one-block bitmap: the 48-byte header, rows of whole 32-bit words,
  // and a BITMAPINFO with up to 256 colours, within 64 KB.
  int32_t stride = ((w * bits + 31) / 32) * 4;
  int32_t rows = std::max<int32_t>(1, (65535 - 48 - 40 - 1024) / stride);
  // Room for every strip first: a block once allocated is never dropped.
  im.strips.reserve((area.bottom - area.top + rows - 1) / rows);
  for (int32_t top = area.top; top < area.bottom; top += rows) {
    Image::Strip st;
    st.area = {area.left, static_cast<int16_t>(top), area.right,
               static_cast<int16_t>(std::min<int32_t>(area.bottom, top + rows))};
    if (!ScaleImage(im, st.area)) break;
    int16_t h = static_cast<int16_t>(st.area.bottom - st.area.top);
    BITMAP& bm = st.header;
    bm.bmWidth = w;
    bm.bmHeight = h;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<BYTE>(bits);
    bm.bmWidthBytes = static_cast<int16_t>(((w * bits + 15) / 16) * 2);
    int32_t size = driver_.RealizeObject(dev, OBJ_PBITMAP, &bm, nullptr, 0);
    if (size <= 0) break;
    st.memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(size));
    st.bitmap = st.memory ? GlobalLock(st.memory) : nullptr;
    if (!st.bitmap || !driver_.RealizeObject(dev, OBJ_PBITMAP, &bm, st.bitmap, 0)) {
      if (st.bitmap) GlobalUnlock(st.memory);
      if (st.memory) GlobalFree(st.memory);
      // No memory for the bitmap: the job fails rather than be made
      // without the picture.
      throw std::bad_alloc();
    }
    driver_.DeviceBitmapBits(st.bitmap, 0, 0, h, scaled_.bits.data(),
                             reinterpret_cast<BITMAPINFO*>(scaled_.header.data()), &dm, nullptr);
    im.strips.push_back(st);
  }
  return !im.strips.empty();
}

void PrintDC::FreeImageBitmaps() {
  for (Image& im : images_) {
    for (Image::Strip& st : im.strips) {
      driver_.RealizeObject(device_.get(), static_cast<int16_t>(-OBJ_PBITMAP), &st.header, st.bitmap, 0);
      GlobalUnlock(st.memory);
      GlobalFree(st.memory);
    }
    im.strips.clear();
    im.made = false;
  }
}

void PrintDC::PlayImage(const Item& it, RECT clip) {
  Image& im = images_[it.data];
  if (im.ready.valid()) {
    // The bits were still being made: wait for them (a failure to make them
    // is thrown here).
    const std::shared_future<void> ready = std::move(im.ready);
    ready.get();
  }
  DRAWMODE dm = drawModes_[it.drawMode];
  RECT dst{static_cast<int16_t>(im.dst.left), static_cast<int16_t>(im.dst.top), static_cast<int16_t>(im.dst.right),
           static_cast<int16_t>(im.dst.bottom)};
  if (Empty(Intersect(dst, clip))) return;
  void* dev = device_.get();
  bool stretched = driver_.StretchDIBits != nullptr;
  auto blit = [&](RECT clip) {
    RECT vis = Intersect(dst, clip);
    if (Empty(vis)) return;
    if (stretched) {
      int32_t r = driver_.StretchDIBits(dev, 0, dst.left, dst.top, static_cast<int16_t>(dst.right - dst.left),
                                        static_cast<int16_t>(dst.bottom - dst.top), 0, 0,
                                        static_cast<int16_t>(im.dib->width()), static_cast<int16_t>(im.dib->height()),
                                        im.dib->bits.data(), im.dib->info(), nullptr, SRCCOPY, nullptr, &dm, &clip);
      if (r != -1) return;
      stretched = false;
    }
    // Declined: GDI scales the picture into a memory bitmap of the device's
    // depth, sets its bits and copies the band's part of it onto the page.
    if (!im.made) MakeImageBitmap(im, dm);
    void* brush = imageBrush_ < objects_.size() ? objects_[imageBrush_].physical.data() : nullptr;
    for (const Image::Strip& st : im.strips) {
      RECT part = Intersect(vis, st.area);
      if (Empty(part)) continue;
      driver_.BitBlt(dev, part.left, part.top, st.bitmap, static_cast<int16_t>(part.left - st.area.left),
                     static_cast<int16_t>(part.top - st.area.top), static_cast<int16_t>(part.right - part.left),
                     static_cast<int16_t>(part.bottom - part.top), SRCCOPY, brush, &dm);
    }
  };
  if (it.region == kNoRegion) {
    blit(clip);
    return;
  }
  for (const RECT& r : regions_[it.region]->rects()) {
    if (r.top >= clip.bottom) break;
    RECT part = Intersect(clip, r);
    if (!Empty(part)) blit(part);
  }
}

bool PrintDC::EndDoc() {
  if (!docOpen_) return Fail(error_.empty() ? "no document is open" : error_);
  bool ok = true;
  if (pageOpen_) ok = EndPage();
  if (!docOpen_) return false;
  int32_t r = driver_.Control(device_.get(), ENDDOC, nullptr, nullptr);
  docOpen_ = false;
  if (r <= 0) return Fail("the job could not be finished" + SpoolReason());
  return ok;
}

void PrintDC::AbortDoc() {
  if (!docOpen_) return;
  driver_.Control(device_.get(), ABORTDOC, nullptr, nullptr);
  docOpen_ = false;
  pageOpen_ = false;
}

}  // namespace win16
