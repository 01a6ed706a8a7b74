/*
 * Draws one page of a job as a pixel image, a PNG file or an SVG document. The job is read twice:
 * LayoutScan first measures the work, orientation and pitches, then Renderer or SvgWriter draws
 * with that layout. All three derive from PageWalker, which tracks head, pen and raster format and
 * calls their hooks. They share a frame with u along the sweep and v across it, so a portrait page
 * has its axes swapped. For pixels, Frame must fix the cell size and origin between the two
 * passes.
 */
#include "jobstream/preview.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>

#include "jobstream/packets.h"
#include "jobstream/pages.h"
#include "jobstream/reader.h"

namespace lumeric::jobstream {
namespace {

constexpr size_t kMaxProblems = 100;
// Taken off far edges so that work ending exactly on a cell boundary does not claim another cell:
// 400 steps at cell size 4 make 100 columns, not 101.
constexpr double kEdge = 1e-6;

// Follows the head, the pen and the raster format through one page and hands
// on its raster lines and cuts.
class PageWalker : public EventSink {
 public:
  PageWalker(int page) : page_(page) {}
  void OnEvent(const Event& e) override {
    // The tracker has to see every event, also those of other pages, or its page count would be
    // wrong.
    const int page = pages_.Page(e);
    if (page != page_) {
      // A later page ends the walk even if the wanted one never sent its End.
      if (page > page_) done_ = true;
      return;
    }
    found_ = true;
    switch (e.kind) {
      case EventKind::GrayPowers: Gray(e.data.data()); break;
      case EventKind::ScanStep:
        pitch_ = ScanPitch(e.value);
        format_ = ScanFormat(e.value);
        break;
      // The vector mode sequence itself contains pen-up commands, so the next move is travel.
      case EventKind::VectorMode: down_ = false; break;
      case EventKind::Mnemonic:
        if (e.IsMnemonic("PU")) down_ = false;
        if (e.IsMnemonic("PD")) down_ = true;
        // SP counts pens from 1; SP0 or a number above 8 leaves no pen, index -1.
        if (e.IsMnemonic("SP") && e.has_value)
          pen_ = e.value >= 1 && e.value <= kPens ? int(e.value) - 1 : -1;
        break;
      // A pen change with laser parameters sends SP0 and then the colour name, so the name selects
      // the pen too. Other comments give -1 and change nothing.
      case EventKind::Comment:
        if (int p = PenFromName(e.text); p >= 0) pen_ = p;
        break;
      case EventKind::Move:
        // The cut starts at the old head position, so it must be handed on before the head is
        // updated.
        if (down_) Cut(pen_, hx_, hy_, e.x, e.y);
        hx_ = e.x, hy_ = e.y;
        break;
      // The sweep leaves the head at its far end, where a following pen-down move would start.
      // East and north increase the coordinate.
      case EventKind::RasterLine: {
        const double travel = Travel(e);
        const double sign = (e.direction == 'e' || e.direction == 'n') ? 1 : -1;
        hx_ = e.x, hy_ = e.y;
        if (e.direction == 'e' || e.direction == 'w') hx_ += sign * travel;
        else hy_ += sign * travel;
        Raster(e);
        break;
      }
      case EventKind::End:
        done_ = true;
        break;
      default: break;
    }
  }
  void OnProblem(const Problem& p) override {
    // Faults met before the page starts or after it ends are not kept.
    if (found_ && !done_ && problems_.size() < kMaxProblems) problems_.push_back(p);
  }
  bool Done() const override { return done_; }
  bool found() const { return found_; }
  int pages_seen() const { return pages_.count(); }
  std::vector<Problem>& problems() { return problems_; }

 protected:
  // Steps the raster line sweeps under the current ESC r.
  double Travel(const Event& e) const { return double(SweepDots(e.count, format_)) * pitch_; }
  // The hooks do nothing by default, so a subclass overrides what it needs. When Raster runs, the
  // head is already at the end of the sweep, so the start must be taken from the event.
  virtual void Gray(const uint8_t* powers) {}
  virtual void Raster(const Event& e) {}
  virtual void Cut(int pen, double x0, double y0, double x1, double y1) {}

  int pen_ = -1;
  // Pitch assumed until the page sends its first scan step.
  int pitch_ = 4;
  int format_ = 0;

 private:
  int page_;
  PageTracker pages_;
  bool found_ = false, done_ = false;
  bool down_ = false;
  double hx_ = 0, hy_ = 0;
  std::vector<Problem> problems_;
};

struct Box {
  // The inverted limits mark an empty box, and the first point added replaces all four.
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  bool empty() const { return x0 > x1; }
  void Add(double x, double y) {
    x0 = std::min(x0, x), x1 = std::max(x1, x);
    y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
};

// First pass: gathers the extent of rasters and cuts in machine coordinates. Finish must follow
// the walk, as it turns them into frame coordinates and fills the gaps in the layout.
class LayoutScan : public PageWalker {
 public:
  LayoutScan(int page, PageLayout& layout) : PageWalker(page), layout_(layout) {}
  void Finish(const MachineConfig& machine) {
    layout_.found = found();
    // The first sound raster line decides the orientation; a page with nothing but cuts counts as
    // landscape.
    layout_.landscape = !portrait_;
    // The spacing of the raster lines falls back on the dot pitch when all lines share one
    // position. Both pitches end up above zero, which later divisions by them rely on.
    layout_.line_pitch = gcd_ > 0 ? gcd_ : (layout_.scan_pitch > 0 ? layout_.scan_pitch : 4);
    if (layout_.scan_pitch <= 0) layout_.scan_pitch = pitch_ > 0 ? pitch_ : 4;
    layout_.has_work = !raster_.empty() || !cuts_.empty();
    const double minor = machine.MinorTravel();
    // Sweeps and rows end just before their far edge.
    const double lp = layout_.line_pitch - kEdge;
    Box f;  // in frame coordinates
    // Landscape flips Y so that v grows downwards from the far side of the short axis. With 11000
    // minor steps and lines from Y 2000 to 3000 at line pitch 4, v runs from 8000 to just under
    // 9004.
    auto frame = [&](double x, double y, double extra_v) {
      if (layout_.landscape) f.Add(x, minor - y + extra_v);
      else f.Add(y, x + extra_v);
    };
    if (!raster_.empty()) {
      // A landscape line at Y burns the row from minor - Y down by one line
      // pitch; a portrait line at X the row from X on.
      frame(raster_.x0, raster_.y0, layout_.landscape ? lp : 0);
      frame(raster_.x1, raster_.y1, layout_.landscape ? 0 : lp);
      frame(raster_.x0, raster_.y1, 0);
      frame(raster_.x1, raster_.y0, layout_.landscape ? lp : 0);
    }
    if (!cuts_.empty()) {
      frame(cuts_.x0, cuts_.y0, 0);
      frame(cuts_.x1, cuts_.y1, 0);
    }
    if (!f.empty()) layout_.u0 = f.x0, layout_.v0 = f.y0, layout_.u1 = f.x1, layout_.v1 = f.y1;
  }

 protected:
  void Gray(const uint8_t* powers) override { std::copy(powers, powers + 16, layout_.gray_powers); }
  void Raster(const Event& e) override {
    // Renderer and SvgWriter skip unsound lines too, so these must not widen the frame.
    if (!e.sound) return;
    layout_.raster_lines++;
    if (layout_.scan_pitch == 0) layout_.scan_pitch = pitch_;
    const bool portrait = e.direction == 'n' || e.direction == 's';
    if (layout_.raster_lines == 1) portrait_ = portrait;
    const int cross = portrait ? e.x : e.y;
    // Takes the greatest common divisor of the gaps between successive lines: Y 100, 104 and 112
    // give gaps 4 and 8, so a line pitch of 4. Blank rows that the job leaves out therefore do not
    // enlarge the pitch as long as some gap shows it.
    if (have_cross_ && cross != last_cross_) gcd_ = std::gcd(gcd_, std::abs(cross - last_cross_));
    have_cross_ = true, last_cross_ = cross;
    const double travel = Travel(e);
    const double sign = (e.direction == 'e' || e.direction == 'n') ? 1 : -1;
    raster_.Add(e.x, e.y);
    if (portrait) raster_.Add(e.x, e.y + sign * (travel - kEdge));
    else raster_.Add(e.x + sign * (travel - kEdge), e.y);
  }
  void Cut(int, double x0, double y0, double x1, double y1) override {
    layout_.cuts++;
    cuts_.Add(x0, y0);
    cuts_.Add(x1, y1);
  }

 private:
  PageLayout& layout_;
  bool portrait_ = false;
  bool have_cross_ = false;
  int last_cross_ = 0;
  int gcd_ = 0;
  Box raster_, cuts_;
};

// Second pass: burns the page's dots and cuts into the image. Its constructor copies the layout,
// cell size and origin-derived values, so the frame must be settled first.
class Renderer : public PageWalker {
 public:
  Renderer(int page, PreviewImage& img, const MachineConfig& machine, bool reference)
      : PageWalker(page), img_(img), minor_(machine.MinorTravel()), reference_(reference) {
    // Starts from the gray powers the scan ended with; a table met during this pass replaces them.
    std::copy(img.layout.gray_powers, img.layout.gray_powers + 16, gray_);
    // The origin is a whole number of cells, so rounding recovers that number exactly despite the
    // floating-point product.
    col0_ = std::llround(img.origin_u / img.cell_u);
    row0_ = std::llround(img.origin_v / img.cell_v);
    // When a cell is as long as a dot, successive dots fall in successive cells and the position
    // need be computed just once per line.
    own_ = !reference && img.cell_u == double(img.layout.scan_pitch);
    // A line's byte count is 16 bits wide, so this buffer holds the longest one.
    line_.resize(65536);
  }

 protected:
  void Gray(const uint8_t* powers) override { std::copy(powers, powers + 16, gray_); }

  void Raster(const Event& e) override {
    if (!e.sound) return;
    if (!UnpackPackets(e.data, e.count, line_.data()).ok) return;
    const bool portrait = e.direction == 'n' || e.direction == 's';
    const int d = (e.direction == 'e' || e.direction == 'n') ? 1 : -1;
    const double s = portrait ? e.y : e.x;  // along the sweep: frame u
    const double lp = img_.layout.line_pitch;
    const double a = portrait ? e.x : minor_ - e.y;  // across: frame v, the row burned is (a, a + lp]
    // Picks the rows whose centres lie in the burned strip, open at the top and closed at the
    // bottom, so that neighbouring lines do not share a row. With a = 8, line pitch 4 and cells of
    // 1 step, the rows are 8 to 11.
    long long r0 = static_cast<long long>(std::floor(a / img_.cell_v - 0.5)) + 1;
    long long r1 = static_cast<long long>(std::floor((a + lp) / img_.cell_v - 0.5));
    // Cells taller than the line pitch may have no centre in the strip; the line then goes to the
    // row holding its middle. With a = 0, pitch 4 and cells of 10 steps, r1 comes out as -1 and
    // both become 0.
    if (r1 < r0) r0 = r1 = static_cast<long long>(std::floor((a + lp / 2) / img_.cell_v));
    // From here rows count from the image's top edge and are clipped to it.
    r0 -= row0_, r1 -= row0_;
    r0 = std::max<long long>(r0, 0);
    r1 = std::min<long long>(r1, img_.height - 1);
    if (r0 > r1) return;
    const int ppb = DotsPerByte(format_);
    const long long dots = static_cast<long long>(e.count) * ppb;
    const double sp = pitch_;
    // Column of the first dot. At pitch 4 from X 100, an eastward sweep starts in cell 25 and a
    // westward one in cell 24, so the two meet without overlapping.
    const long long k0 = static_cast<long long>(std::floor((d > 0 ? s + sp : s) / img_.cell_u - 0.5)) - col0_;
    if (own_) {
      // One cell per dot, consecutive along the sweep.
      const uint8_t pen = static_cast<uint8_t>(pen_ + 1);
      for (long long r = r0; r <= r1; ++r) {
        uint8_t* pw = img_.power_row(int(r));
        uint8_t* pn = img_.pen_row(int(r));
        for (long long b = 0; b < e.count; ++b) {
          if (line_[size_t(b)] == 0) continue;
          for (int j = 0; j < ppb; ++j) {
            const long long i = b * ppb + j;
            const uint8_t power = Power(i, ppb);
            const long long c = k0 + d * i;
            if (power == 0 || c < 0 || c >= img_.width) continue;
            pw[c] = power;
            pn[c] = pen;
          }
        }
      }
      return;
    }
    // A cell at least a dot wide takes the dots whose middle it holds; a
    // smaller one, every dot whose sweep covers its centre.
    const bool wide = img_.cell_u >= sp;
    // Cells at least one dot long and one line high may take several dots, so powers are summed
    // here and averaged by Resolve at the end.
    const bool mean = wide && img_.cell_v >= lp;
    for (long long i = 0; i < dots; ++i) {
      // A zero byte of 1-bit data burns nothing, so all eight dots are passed over: at i = 16 this
      // sets 23 and the loop's increment goes on to 24. Reference rendering does without this
      // shortcut.
      if (!reference_ && ppb == 8 && (i & 7) == 0 && line_[size_t(i >> 3)] == 0) {
        i += 7;
        continue;
      }
      const uint8_t power = Power(i, ppb);
      if (power == 0) continue;
      long long c0, c1;
      if (own_) {
        c0 = c1 = k0 + d * i;
      } else {
        // Dot i of a backward sweep lies below the start: from 100 at pitch 4, dot 0 covers 96 to
        // 100.
        const double lo = d > 0 ? s + double(i) * sp : s - double(i + 1) * sp;  // exact: whole steps
        const double mid = lo + sp / 2, hi = lo + sp;
        if (wide) {
          c0 = c1 = static_cast<long long>(std::floor(mid / img_.cell_u));
        } else {
          // The same centre rule as for rows, with the cell holding the dot's middle when no
          // centre is covered.
          c0 = static_cast<long long>(std::floor(lo / img_.cell_u - 0.5)) + 1;
          c1 = static_cast<long long>(std::floor(hi / img_.cell_u - 0.5));
          if (c1 < c0) c0 = c1 = static_cast<long long>(std::floor(mid / img_.cell_u));
        }
        c0 -= col0_, c1 -= col0_;
      }
      c0 = std::max<long long>(c0, 0);
      c1 = std::min<long long>(c1, img_.width - 1);
      // Without averaging, a weaker dot leaves a stronger one in place, while an equal one burns
      // again and so brings in the later pen.
      for (long long r = r0; r <= r1; ++r)
        for (long long c = c0; c <= c1; ++c)
          if (mean) img_.Accumulate(int(c), int(r), pen_, power);
          else if (power >= img_.power(int(c), int(r))) img_.Burn(int(c), int(r), pen_, power);
    }
  }

  // Walks the cells from one end to the other with Bresenham's integer line steps. From (0,0) to
  // (3,1) it visits (0,0), (1,0), (2,1) and (3,1).
  void Cut(int pen, double x0, double y0, double x1, double y1) override {
    const bool land = img_.landscape;
    auto cell = [&](double x, double y, long long& cx, long long& cy) {
      const double u = land ? x : y, v = land ? minor_ - y : x;
      cx = static_cast<long long>(std::floor(u / img_.cell_u)) - col0_;
      cy = static_cast<long long>(std::floor(v / img_.cell_v)) - row0_;
    };
    long long ax, ay, bx, by;
    cell(x0, y0, ax, ay);
    cell(x1, y1, bx, by);
    // dy is kept negative so that one error term serves both axes and every slope.
    const long long dx = std::llabs(bx - ax), dy = -std::llabs(by - ay);
    const long long sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
    long long err = dx + dy;
    for (;;) {
      // Clipping cell by cell keeps the slope of a cut that runs partly outside the image. The end
      // test comes after the drawing, so a cut of no length still marks one cell.
      if (ax >= 0 && ay >= 0 && ax < img_.width && ay < img_.height) img_.Cut(int(ax), int(ay), pen);
      if (ax == bx && ay == by) break;
      const long long e2 = 2 * err;
      if (e2 >= dy) err += dy, ax += sx;
      if (e2 <= dx) err += dx, ay += sy;
    }
  }

 private:
  // Dots are packed from the high bits down. For 1-bit data dot 10 is bit 5 of byte 1 and means
  // full power or none; 4-bit data holds two gray levels per byte, the even dot in the high half;
  // of 8-bit data the top four bits choose the level.
  uint8_t Power(long long i, int ppb) const {
    switch (ppb) {
      case 8: return (line_[size_t(i >> 3)] >> (7 - (i & 7))) & 1 ? 255 : 0;
      case 2: return gray_[(line_[size_t(i >> 1)] >> ((i & 1) ? 0 : 4)) & 0x0F];
      default: return gray_[line_[size_t(i)] >> 4];
    }
  }

  PreviewImage& img_;
  double minor_;
  uint8_t gray_[16];
  long long col0_, row0_;
  bool reference_;
  bool own_;
  std::vector<uint8_t> line_;
};

template <class Sink>
PreviewResult Walk(std::span<const uint8_t> job, const std::string* path, Sink& sink) {
  // A given path takes precedence over the bytes in memory. Only a read error fails the walk;
  // faults in the job itself reach the sink as problems.
  ReadResult r = path ? ReadJobFile(*path, sink) : ReadJob(job, sink);
  if (r.io_error) return {false, "cannot read the job: " + r.error};
  return {true, ""};
}

PreviewResult Scan(std::span<const uint8_t> job, const std::string* path, int page, const MachineConfig& machine,
                   PageLayout& layout) {
  layout = PageLayout{};
  LayoutScan scan(page, layout);
  PreviewResult r = Walk(job, path, scan);
  if (!r.ok) return r;
  scan.Finish(machine);
  if (!layout.found) {
    // A missing page means the reader was never stopped early, so this counts the pages of the
    // whole job.
    const int n = scan.pages_seen();
    return {false, "the job has no page " + std::to_string(page) + " (it holds " + std::to_string(n) +
                       (n == 1 ? " page)" : " pages)")};
  }
  return {true, ""};
}

// The framed area in frame coordinates: the page's work, or the machine's
// whole bed when asked for or when the page holds no work.
struct Extent {
  double u0, v0, u1, v1;
};
Extent Framed(const PageLayout& l, const PreviewOptions& o) {
  // The bed is given in frame coordinates, so its two sides change places for a portrait page.
  if (!o.whole_bed && l.has_work) return {l.u0, l.v0, l.u1, l.v1};
  const double major = o.machine.major_steps, minor = o.machine.MinorTravel();
  return {0, 0, l.landscape ? major : minor, l.landscape ? minor : major};
}

// Picks the cell size and the framed area.
PreviewResult Frame(const PreviewOptions& o, PreviewImage& img) {
  const PageLayout& l = img.layout;
  img.landscape = l.landscape;
  // 250 dpi gives square cells of 4 steps. Without a dpi, each cell is one dot by one raster line
  // and need not be square.
  if (o.dpi > 0) {
    img.cell_u = img.cell_v = 1000.0 / o.dpi;
  } else {
    img.cell_u = l.scan_pitch;
    img.cell_v = l.line_pitch;
  }
  const auto [u0, v0, u1, v1] = Framed(l, o);
  // Snaps the area outwards to whole cells: 1002 to just under 1400 with cells of 4 gives columns
  // 250 to 349, thus 100 columns starting at 1000.
  const long long c0 = static_cast<long long>(std::floor(u0 / img.cell_u));
  const long long c1 = static_cast<long long>(std::floor(u1 / img.cell_u)) + 1;
  const long long r0 = static_cast<long long>(std::floor(v0 / img.cell_v));
  const long long r1 = static_cast<long long>(std::floor(v1 / img.cell_v)) + 1;
  const long long w = c1 - c0, h = r1 - r0;
  // The limits on each side are tested first, so the product cannot overflow and both sides fit an
  // int.
  if (w <= 0 || h <= 0 || w > 1'000'000 || h > 1'000'000 || uint64_t(w) * uint64_t(h) > o.max_pixels) {
    return {false, "the preview would be " + std::to_string(w) + " x " + std::to_string(h) +
                       " pixels; choose a lower --dpi"};
  }
  img.origin_u = double(c0) * img.cell_u;
  img.origin_v = double(r0) * img.cell_v;
  img.Allocate(int(w), int(h));
  return {true, ""};
}

PreviewResult Render(std::span<const uint8_t> job, const std::string* path, const PreviewOptions& o,
                     PreviewImage& img) {
  img = PreviewImage{};
  PreviewResult r = Scan(job, path, o.page, o.machine, img.layout);
  if (!r.ok) return r;
  r = Frame(o, img);
  if (!r.ok) return r;
  Renderer renderer(o.page, img, o.machine, o.reference);
  r = Walk(job, path, renderer);
  // Dots that fit in one cell: cells of 8 steps with both pitches 4 hold 2 * 2 = 4. This must wait
  // until the walk has added all the powers.
  img.Resolve(img.cell_u / img.layout.scan_pitch * (img.cell_v / img.layout.line_pitch));
  img.problems = std::move(renderer.problems());
  return r;
}

}  // namespace

void PreviewImage::Allocate(int w, int h) {
  width = w, height = h;
  const size_t n = size_t(w) * size_t(h);
  // Zero in all three planes is a blank cell: no power, no pen and no cut.
  power_.assign(n, 0);
  pen_.assign(n, 0);
  cut_.assign(n, 0);
}

void PreviewImage::Resolve(double dots_per_cell) {
  // The sums are empty unless dots were averaged; power_ then already holds the final values.
  if (sum_.empty()) return;
  for (size_t i = 0; i < sum_.size(); ++i)
    if (sum_[i]) power_[i] = static_cast<uint8_t>(std::min(255.0, std::max(1.0, std::floor(sum_[i] / dots_per_cell))));
  // The sums are given back here, since drawing the pixels needs just the byte planes.
  sum_.clear();
  sum_.shrink_to_fit();
}

namespace {

// The pen's colour over white at a power: full power is the pen's colour.
Rgb Tint(int pen, unsigned power) {
  const Rgb c = kPenColors[pen];
  // The added 127 rounds to the nearest value. For ink 0, power 255 gives 0 and power 128 gives
  // 127; power 0 leaves white whatever the ink.
  auto mix = [power](uint8_t ink) { return static_cast<uint8_t>(255 - ((255 - ink) * power + 127) / 255); };
  return Rgb{mix(c.r), mix(c.g), mix(c.b)};
}

// Every pen and power is worked out once, so colouring a pixel is a table lookup.
struct TintTable {
  Rgb rgb[kPens + 1][256];  // [pen + 1][power]; row 0 is no pen, white
  TintTable() {
    for (unsigned p = 0; p < 256; ++p) {
      rgb[0][p] = Rgb{255, 255, 255};
      for (int pen = 0; pen < kPens; ++pen) rgb[pen + 1][p] = Tint(pen, p);
    }
  }
};

const TintTable& Tints() {
  static const TintTable table;
  return table;
}

}  // namespace

Rgb PreviewImage::Pixel(int x, int y) const {
  const size_t i = Index(x, y);
  // A cut hides any raster in the same cell and is drawn in its pen's full colour.
  if (cut_[i]) return kPenColors[cut_[i] - 1];
  return Tints().rgb[pen_[i]][power_[i]];
}

// Gives the same colours as Pixel, but looks up the table and row start once. The caller provides
// three bytes per column.
void PreviewImage::RowRgb(int y, uint8_t* rgb) const {
  const TintTable& t = Tints();
  const size_t base = Index(0, y);
  for (int x = 0; x < width; ++x, rgb += 3) {
    const size_t i = base + size_t(x);
    const Rgb c = cut_[i] ? kPenColors[cut_[i] - 1] : t.rgb[pen_[i]][power_[i]];
    rgb[0] = c.r, rgb[1] = c.g, rgb[2] = c.b;
  }
}

PreviewResult ScanPage(std::span<const uint8_t> job, int page, const MachineConfig& machine, PageLayout& layout) {
  return Scan(job, nullptr, page, machine, layout);
}

PreviewResult ScanPageFile(const std::string& path, int page, const MachineConfig& machine, PageLayout& layout) {
  return Scan({}, &path, page, machine, layout);
}

PreviewResult RenderPreview(std::span<const uint8_t> job, const PreviewOptions& options, PreviewImage& image) {
  return Render(job, nullptr, options, image);
}

PreviewResult RenderPreviewFile(const std::string& path, const PreviewOptions& options, PreviewImage& image) {
  return Render({}, &path, options, image);
}

PreviewResult WritePng(const PreviewImage& image, const std::string& path) {
  // The image goes to a temporary name first, so the target is not touched until the file is
  // complete.
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return {false, "cannot write " + path + ": " + std::strerror(errno)};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Built before setjmp, so that a jump back from libpng does not pass over its construction and
  // the normal return still frees it.
  std::vector<png_byte> row(size_t(image.width) * 3);
  // libpng reports later errors by jumping back here with a nonzero result, so this branch cleans
  // up for every call below. The null tests come first because the jump buffer lives inside png.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(tmp.c_str());
    return {false, "cannot write " + path + ": PNG encoding failed"};
  }
  png_init_io(png, f);
  // Previews are mostly white: the fastest compression already shrinks them
  // well, and at 1000 dpi a page is some 190 million pixels.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.cell_u == image.cell_v && image.cell_u > 0) {
    // Cells of 4 steps are 250 dots per inch, which rounds to 9843 per metre.
    const double per_metre = 1000.0 / image.cell_u / 0.0254;
    png_set_pHYs(png, info, png_uint_32(per_metre + 0.5), png_uint_32(per_metre + 0.5), PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    image.RowRgb(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered data may fail to reach the disk as late as the close, so its result is checked before
  // the rename.
  const bool closed = std::fclose(f) == 0;
  if (!closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return {false, "cannot write " + path + ": " + std::strerror(errno)};
  }
  return {true, ""};
}

PreviewResult PreviewJobToPng(const std::string& job_path, const PreviewOptions& options, const std::string& png_path) {
  PreviewImage image;
  PreviewResult r = RenderPreviewFile(job_path, options, image);
  if (!r.ok) return r;
  return WritePng(image, png_path);
}

namespace {

// A cut made with no pen selected appears in mid gray. The buffer just fits the seven characters
// and the terminator.
std::string Colour(int pen) {
  if (pen < 0) return "#808080";
  char s[8];
  std::snprintf(s, sizeof s, "#%02x%02x%02x", kPenColors[pen].r, kPenColors[pen].g, kPenColors[pen].b);
  return s;
}

// Writes cuts as polylines while the job is read, but collects rasters as one bounding box per
// pen. Close must follow the walk: it writes the boxes and ends the open elements.
class SvgWriter : public PageWalker {
 public:
  SvgWriter(int page, const PageLayout& layout, const MachineConfig& machine, double u0, double v0, std::ostream& out)
      : PageWalker(page), layout_(layout), minor_(machine.MinorTravel()), u0_(u0), v0_(v0), out_(out) {}
  void Close() {
    // The waiting points belong to the group still open, so they go out before its end tag.
    FlushPolyline();
    if (in_group_) out_ << "</g>\n";
    out_ << "<g id=\"raster\" fill=\"none\" stroke-width=\"" << layout_.scan_pitch << "\">\n";
    for (int p = 0; p < kPens; ++p) {
      const Box& b = boxes_[p];
      if (b.empty()) continue;
      out_ << "<rect data-pen=\"" << kPenNames[p] << "\" x=\"" << b.x0 << "\" y=\"" << b.y0 << "\" width=\""
           << (b.x1 - b.x0) << "\" height=\"" << (b.y1 - b.y0) << "\" stroke=\"" << Colour(p) << "\"/>\n";
    }
    out_ << "</g>\n</svg>\n";
  }

 protected:
  void Raster(const Event& e) override {
    // Without a pen there is no box to add to, as the index would be -1.
    if (!e.sound || pen_ < 0) return;
    const bool portrait = e.direction == 'n' || e.direction == 's';
    const double travel = Travel(e);
    const double sign = (e.direction == 'e' || e.direction == 'n') ? 1 : -1;
    const double s0 = portrait ? e.y : e.x, s1 = s0 + sign * travel;
    const double a = (portrait ? e.x : minor_ - e.y) - v0_;
    Box& b = boxes_[pen_];
    b.Add(std::min(s0, s1) - u0_, a);
    b.Add(std::max(s0, s1) - u0_, a + layout_.line_pitch);
  }
  void Cut(int pen, double x0, double y0, double x1, double y1) override {
    const double u0 = U(x0, y0), v0 = V(x0, y0), u1 = U(x1, y1), v1 = V(x1, y1);
    // A cut extends the current polyline if it has the same pen and starts where the last one
    // ended; A to B and B to C become A B C. At 1000 points the line is split, and the new one
    // repeats the joining point so that no gap appears.
    if (pen != poly_pen_ || points_.empty() || points_.back().first != u0 || points_.back().second != v0 ||
        points_.size() >= 1000) {
      FlushPolyline();
      // Consecutive polylines of one pen share a group; a pen used again later gets another, which
      // keeps the cutting order.
      if (pen != group_pen_ || !in_group_) {
        if (in_group_) out_ << "</g>\n";
        out_ << "<g data-pen=\"" << (pen >= 0 ? kPenNames[pen] : "none") << "\" fill=\"none\" stroke=\"" << Colour(pen)
             << "\" stroke-width=\"" << layout_.scan_pitch << "\">\n";
        in_group_ = true;
        group_pen_ = pen;
      }
      poly_pen_ = pen;
      points_.push_back({u0, v0});
    }
    points_.push_back({u1, v1});
  }

 private:
  double U(double x, double y) const { return (layout_.landscape ? x : y) - u0_; }
  double V(double x, double y) const { return (layout_.landscape ? minor_ - y : x) - v0_; }
  void FlushPolyline() {
    if (points_.size() >= 2) {
      out_ << "<polyline points=\"";
      for (size_t i = 0; i < points_.size(); ++i)
        out_ << (i ? " " : "") << points_[i].first << "," << points_[i].second;
      out_ << "\"/>\n";
    }
    points_.clear();
  }

  const PageLayout& layout_;
  double minor_, u0_, v0_;
  std::ostream& out_;
  Box boxes_[kPens];
  std::vector<std::pair<double, double>> points_;
  // -2 stands for nothing yet, distinct from -1, which is a real state with no pen.
  int poly_pen_ = -2, group_pen_ = -2;
  bool in_group_ = false;
};

// known: the page's layout when a render has scanned it already.
PreviewResult Svg(std::span<const uint8_t> job, const std::string* path, const PreviewOptions& o,
                  const PageLayout* known, std::ostream& out) {
  PageLayout layout;
  PreviewResult r{true, ""};
  // A known layout saves the first pass; it must come from the same page and machine, since
  // orientation and line pitch are taken from it unchecked.
  if (known) layout = *known;
  else r = Scan(job, path, o.page, o.machine, layout);
  if (!r.ok) return r;
  const auto [u0, v0, u1, v1] = Framed(layout, o);
  // A page with a single straight cut has no height or width in one direction, so each side is at
  // least one step.
  const double w = std::max(1.0, u1 - u0), h = std::max(1.0, v1 - v0);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w / 1000 << "in\" height=\"" << h / 1000
      << "in\" viewBox=\"0 0 " << w << " " << h << "\">\n"
      << "<!-- page " << o.page << ", " << (layout.landscape ? "landscape" : "portrait")
      << "; units are engraver steps of 1/1000 inch -->\n";
  SvgWriter writer(o.page, layout, o.machine, u0, v0, out);
  r = Walk(job, path, writer);
  if (!r.ok) return r;
  writer.Close();
  return {true, ""};
}

}  // namespace

PreviewResult WriteSvg(std::span<const uint8_t> job, const PreviewOptions& options, std::string& svg) {
  std::ostringstream out;
  PreviewResult r = Svg(job, nullptr, options, nullptr, out);
  // The text is assigned on failure too and may then be empty or incomplete, so the result has to
  // be checked before it is used.
  svg = out.str();
  return r;
}

namespace {

PreviewResult SvgFile(const std::string& job_path, const PreviewOptions& options, const PageLayout* known,
                      const std::string& svg_path) {
  const std::string tmp = svg_path + ".tmp";
  std::ofstream out(tmp, std::ios::binary);
  if (!out) return {false, "cannot write " + svg_path};
  PreviewResult r = Svg({}, &job_path, options, known, out);
  // Closing flushes the stream, so a late write error shows in its state before the file is
  // renamed.
  out.close();
  if (r.ok && (!out || std::rename(tmp.c_str(), svg_path.c_str()) != 0)) r = {false, "cannot write " + svg_path};
  if (!r.ok) std::remove(tmp.c_str());
  return r;
}

}  // namespace

PreviewResult WriteSvgFile(const std::string& job_path, const PreviewOptions& options, const std::string& svg_path) {
  return SvgFile(job_path, options, nullptr, svg_path);
}

// Skips the measuring pass by using a layout from an earlier scan or render of the same page.
PreviewResult WriteSvgFile(const std::string& job_path, const PreviewOptions& options, const PageLayout& layout,
                           const std::string& svg_path) {
  return SvgFile(job_path, options, &layout, svg_path);
}

}  // namespace lumeric::jobstream
