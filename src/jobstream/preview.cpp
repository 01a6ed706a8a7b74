/*
 * Draws a page of an engraving job by reading the job twice with the same event walker. The first
 * pass, LayoutScan, measures orientation, pitches and bounds into a PageLayout; Frame turns those
 * and the options into cell size, origin and image size; the second pass, Renderer, replays the
 * events into the cells of one band. The order matters, since Band relies on the layout, cell size
 * and width the earlier steps left in the image. Shrunken images sum power during the second pass,
 * and Resolve turns the sums into means at its end. A job comes from memory or, when a path is
 * given, from a file.
 */
#include "jobstream/preview.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "jobstream/packets.h"
#include "jobstream/page_walk.h"
#include "jobstream/preview_legend.h"
#include "jobstream/reader.h"

namespace lumeric::jobstream {

// Keeps the head's position, pen and scan settings for the wanted page and hands its work to Gray,
// Raster and Cut, which the two passes override. The page tracker sees each event, also those of
// other pages, or its count would be wrong.
void page_walk::PageWalker::OnEvent(const Event& e) {
  // The counter is raised inside the first test, so it reads 2 while the second event is handled.
  // A job must open with a full zero fill at offset 0 followed directly by its name.
  if (events_++ == 0) job_start_ = e.offset == 0 && e.kind == EventKind::ZeroFill && e.length >= kPageFill;
  else if (events_ == 2) job_start_ = job_start_ && e.kind == EventKind::JobName;
  const int page = pages_.Page(e);
  if (page != page_) {
    // Page numbers only grow, so once a later page begins, nothing of the wanted one can follow.
    // Page 0, between pages, is merely skipped.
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
    case EventKind::VectorMode: down_ = false; break;
    case EventKind::Mnemonic:
      if (e.IsMnemonic("PU")) down_ = false;
      if (e.IsMnemonic("PD")) down_ = true;
      // Pens are numbered from 1 in the job and from 0 here: a value of 3 gives index 2, while 0
      // or 9 gives -1, no pen.
      if (e.IsMnemonic("SP") && e.has_value) pen_ = e.value >= 1 && e.value <= kPens ? int(e.value) - 1 : -1;
      break;
    case EventKind::Comment:
      // Comments that are not a pen's name leave the current pen as it is.
      if (int p = PenFromName(e.text); p >= 0) pen_ = p;
      break;
    case EventKind::Move:
      // The cut runs from where the head stood, so it must be drawn before the position is
      // updated.
      if (down_) Cut(pen_, hx_, hy_, e.x, e.y);
      hx_ = e.x, hy_ = e.y;
      break;
    case EventKind::RasterLine: {
      const double travel = Travel(e);
      const double sign = (e.direction == 'e' || e.direction == 'n') ? 1 : -1;
      // The sweep leaves the head at its far end: one going 'e' from X 1000 with a travel of 200
      // ends at 1200, where a following pen-down move starts. This holds for unsound lines too,
      // though the passes draw nothing for them.
      hx_ = e.x, hy_ = e.y;
      if (e.direction == 'e' || e.direction == 'w') hx_ += sign * travel;
      else hy_ += sign * travel;
      Raster(e);
      break;
    }
    case EventKind::End: done_ = true; break;
    default: break;
  }
}

namespace {

using page_walk::Box;
using page_walk::PageWalker;

// Pulls a far edge just inside its last cell. With cells of 4 steps, work from 0 to exactly 400
// would take floor(400 / 4) + 1 = 101 columns; ending a hair earlier it takes 100.
constexpr double kEdge = 1e-6;

// Gathers bounds in machine coordinates during the walk; Finish converts them to the frame and
// must run after the last event. Raster and cuts keep separate boxes because a raster row has a
// thickness and a cut has none here.
class LayoutScan : public PageWalker {
 public:
  LayoutScan(int page, PageLayout& layout) : PageWalker(page), layout_(layout) {}
  void Finish(const MachineConfig& machine) {
    layout_.found = found();
    layout_.landscape = !portrait_;
    // The common divisor stays 0 when no two raster lines lie apart. Then the pitch along the line
    // stands in, and 4 steps if no sound line gave one.
    layout_.line_pitch = gcd_ > 0 ? gcd_ : (layout_.scan_pitch > 0 ? layout_.scan_pitch : 4);
    if (layout_.scan_pitch <= 0) layout_.scan_pitch = pitch_ > 0 ? pitch_ : 4;
    layout_.has_work = !raster_.empty() || !cuts_.empty();
    const double minor = machine.MinorTravel();
    // Sweeps and rows end just before their far edge.
    const double lp = layout_.line_pitch - kEdge;
    Box f;  // in frame coordinates
    // The last argument widens the box across the lines and is 0 where no thickness applies.
    auto frame = [&](double x, double y, double extra_v) {
      if (layout_.landscape) f.Add(x, minor - y + extra_v);
      else f.Add(y, x + extra_v);
    };
    if (!raster_.empty()) {
      // A landscape line at Y burns the row from minor - Y down by one line
      // pitch; a portrait line at X the row from X on.
      frame(raster_.x0, raster_.y0, layout_.landscape ? lp : 0);
      // In landscape the lowest Y gives the largest v, so the line's thickness goes to y0. With a
      // minor travel of 11000 and lines from Y 2000 to 2996 at pitch 4, v runs from 8004 to just
      // under 9004.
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
    // The renderer skips the same lines, so counts and bounds match what is drawn.
    if (!e.sound) return;
    layout_.raster_lines++;
    if (pen_ >= 0) layout_.pen_lines[pen_]++;
    // The first sound line settles the page's pitch, as it does the orientation below; later
    // changes do not alter either.
    if (layout_.scan_pitch == 0) layout_.scan_pitch = pitch_;
    const bool portrait = e.direction == 'n' || e.direction == 's';
    if (layout_.raster_lines == 1) portrait_ = portrait;
    const int cross = portrait ? e.x : e.y;
    // The divisor starts at 0, and gcd(0, n) is n, so the first gap is taken whole. Lines at 100,
    // 104 and 112 have gaps of 4 and 8 and give a pitch of 4, even where blank lines were left
    // out.
    if (have_cross_ && cross != last_cross_) gcd_ = std::gcd(gcd_, std::abs(cross - last_cross_));
    have_cross_ = true, last_cross_ = cross;
    const double travel = Travel(e);
    const double sign = (e.direction == 'e' || e.direction == 'n') ? 1 : -1;
    raster_.Add(e.x, e.y);
    if (portrait) raster_.Add(e.x, e.y + sign * (travel - kEdge));
    else raster_.Add(e.x + sign * (travel - kEdge), e.y);
  }
  void Cut(int pen, double x0, double y0, double x1, double y1) override {
    layout_.cuts++;
    if (pen >= 0) layout_.pen_cuts[pen]++;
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

// Burns the page's events into the band held by the image. The image must already be framed and
// its band allocated, as the constructor takes grid offsets and minor travel from there and from
// the machine.
class Renderer : public PageWalker {
 public:
  Renderer(int page, PreviewImage& img, const MachineConfig& machine, bool reference)
      : PageWalker(page), img_(img), minor_(machine.MinorTravel()), reference_(reference) {
    // Lines that come before a gray-power event use the table kept by the layout pass; each event
    // met later replaces it.
    std::copy(img.layout.gray_powers, img.layout.gray_powers + 16, gray_);
    // The origin is a whole number of cells, so rounding recovers that number even if the division
    // lands slightly below it.
    col0_ = std::llround(img.origin_u / img.cell_u);
    row0_ = std::llround(img.origin_v / img.cell_v);
    own_ = !reference && img.cell_u == double(img.layout.scan_pitch);
    line_.resize(65536);
  }

 protected:
  void Gray(const uint8_t* powers) override { std::copy(powers, powers + 16, gray_); }

  void Raster(const Event& e) override {
    if (!e.sound) return;
    const bool portrait = e.direction == 'n' || e.direction == 's';
    const int d = (e.direction == 'e' || e.direction == 'n') ? 1 : -1;
    const double s = portrait ? e.y : e.x;  // along the sweep: frame u
    const double lp = img_.layout.line_pitch;
    const double a = portrait ? e.x : minor_ - e.y;  // across: frame v, the row burned is (a, a + lp]
    const double sp = pitch_;
    // Cells larger than a dot show the mean power over their area:
    // each dot adds its power by the share of it that falls in the cell.
    // (Counting a dot whole in the cell that holds its middle would leave a
    // moire of lighter rows and columns wherever cells and dots do not
    // divide evenly.)
    const bool mean = !own_ && img_.cell_u >= sp && img_.cell_v >= lp && (img_.cell_u > sp || img_.cell_v > lp);
    long long r0, r1;
    if (mean) {
      // Cells here are at least a line high, so a line touches two rows at most. The small term
      // keeps a line that ends exactly on a boundary out of the next row: with cells of 10 and a
      // pitch of 4, one from 6 to 10 stays in row 0.
      r0 = static_cast<long long>(std::floor(a / img_.cell_v));
      r1 = static_cast<long long>(std::floor((a + lp) / img_.cell_v - 1e-9));
    } else {
      // Takes the rows whose centre lies in (a, a + lp]. With cells of 1, a = 8 and a pitch of 4,
      // these are rows 8 to 11; the half-open range keeps neighbouring lines from claiming the
      // same row.
      r0 = static_cast<long long>(std::floor(a / img_.cell_v - 0.5)) + 1;
      r1 = static_cast<long long>(std::floor((a + lp) / img_.cell_v - 0.5));
      // A line that covers no centre still marks the row holding its middle, so it does not
      // vanish.
      if (r1 < r0) r0 = r1 = static_cast<long long>(std::floor((a + lp / 2) / img_.cell_v));
    }
    // The share of the row each image row holds, before the frame's offset.
    double row_share[2] = {1, 0};
    if (mean && r1 > r0) {
      // With cells of 10, a = 7 and a pitch of 4, three of the four steps fall in the first row:
      // shares 0.75 and 0.25.
      row_share[0] = (double(r0 + 1) * img_.cell_v - a) / lp;
      row_share[1] = 1 - row_share[0];
    }
    // Kept before the clamp to the band, since the shares are indexed from the line's true first
    // row. If the band starts at the second row, that row must still get the second share.
    const long long first_row = r0 - row0_;
    r0 -= row0_, r1 -= row0_;
    // Lines of other bands are passed over before their data is unpacked.
    r0 = std::max<long long>(r0, img_.band_top);
    r1 = std::min<long long>(r1, img_.band_top + img_.band_rows - 1);
    if (r0 > r1) return;
    if (!UnpackPackets(e.data, e.count, line_.data()).ok) return;
    const int ppb = DotsPerByte(format_);
    const long long dots = static_cast<long long>(e.count) * ppb;
    // The column of dot 0 when a cell is one dot wide; dot i lies i columns further in the
    // direction of travel. With a pitch of 4 and s = 8, a forward sweep starts in column 2 (8 to
    // 12) and a backward one in column 1 (4 to 8).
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
    if (mean) {
      for (long long i = 0; i < dots; ++i) {
        // Jumps over eight blank dots: 7 here and 1 from the loop. Only 1-bit data allows it,
        // because a zero in gray data still goes through the power table.
        if (!reference_ && ppb == 8 && (i & 7) == 0 && line_[size_t(i >> 3)] == 0) {
          i += 7;
          continue;
        }
        const uint8_t power = Power(i, ppb);
        if (power == 0) continue;
        // The dot's lower edge in either direction. With s = 100, a pitch of 4 and i = 2, it is
        // 108 going forward and 88 going backward.
        const double lo = d > 0 ? s + double(i) * sp : s - double(i + 1) * sp;  // exact: whole steps
        const long long u0 = static_cast<long long>(std::floor(lo / img_.cell_u));
        const long long u1 = static_cast<long long>(std::floor((lo + sp) / img_.cell_u - 1e-9));
        for (long long u = u0; u <= u1; ++u) {
          // A dot spans two columns at most, since cells are no narrower than it. With cells of
          // 10, a dot from 8 to 12 gives half its power to each side.
          const double share =
              u0 == u1 ? 1 : (u == u0 ? double(u0 + 1) * img_.cell_u - lo : lo + sp - double(u1) * img_.cell_u) / sp;
          const long long c = u - col0_;
          if (c < 0 || c >= img_.width) continue;
          for (long long r = r0; r <= r1; ++r)
            img_.Accumulate(int(c), int(r), pen_, float(power * share * row_share[r - first_row]));
        }
      }
      return;
    }
    // A cell at least a dot wide takes the dots whose middle it holds; a
    // smaller one, every dot whose sweep covers its centre.
    const bool wide = img_.cell_u >= sp;
    for (long long i = 0; i < dots; ++i) {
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
        const double lo = d > 0 ? s + double(i) * sp : s - double(i + 1) * sp;  // exact: whole steps
        const double mid = lo + sp / 2, hi = lo + sp;
        if (wide) {
          c0 = c1 = static_cast<long long>(std::floor(mid / img_.cell_u));
        } else {
          // The centre rule used for rows, applied to columns: a dot from 8 to 12 fills columns 8
          // to 11 of one step each.
          c0 = static_cast<long long>(std::floor(lo / img_.cell_u - 0.5)) + 1;
          c1 = static_cast<long long>(std::floor(hi / img_.cell_u - 0.5));
          if (c1 < c0) c0 = c1 = static_cast<long long>(std::floor(mid / img_.cell_u));
        }
        c0 -= col0_, c1 -= col0_;
      }
      c0 = std::max<long long>(c0, 0);
      c1 = std::min<long long>(c1, img_.width - 1);
      // Where dots overlap, the greater power stays; on a tie the later pen takes the cell. A dot
      // outside the image has an empty range after the clamps.
      for (long long r = r0; r <= r1; ++r)
        for (long long c = c0; c <= c1; ++c)
          if (power >= img_.power(int(c), int(r))) img_.Burn(int(c), int(r), pen_, power);
    }
  }

  // Bresenham's line between the cells of the two ends. It walks the whole line and tests each
  // cell against the image and band, so that separate bands pick cells of the same line and meet
  // without a jog. From (0,0) to (4,2) it visits (1,1), (2,1) and (3,2) on the way.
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
    const long long dx = std::llabs(bx - ax), dy = -std::llabs(by - ay);
    const long long sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
    long long err = dx + dy;
    for (;;) {
      if (ax >= 0 && ax < img_.width && img_.HoldsRow(ay)) img_.Cut(int(ax), int(ay), pen);
      if (ax == bx && ay == by) break;
      const long long e2 = 2 * err;
      if (e2 >= dy) err += dy, ax += sx;
      if (e2 <= dx) err += dx, ay += sy;
    }
  }

 private:
  // The first dot sits in the highest bits. A 4-bit pair 0x3A gives table entries 3 and then 10;
  // as an 8-bit dot it gives entry 3, the upper half alone choosing the power.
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

// A page's image is framed whole; what lies outside the frame is dropped.
PreviewResult Frame(const PreviewOptions& o, PreviewImage& img) {
  const PageLayout& l = img.layout;
  img.landscape = l.landscape;
  // Zero passes on purpose: it selects the job's own resolution below.
  if (!std::isfinite(o.dpi) || o.dpi < 0) return {false, "the preview's resolution must be a positive number"};
  const page_walk::Extent x = page_walk::Framed(l, o);
  const double u0 = x.u0, v0 = x.v0, u1 = x.u1, v1 = x.v1;
  // Counts cells of a grid fixed at frame zero, not at the work's edge: from 10 to 30 with cells
  // of 8, columns 1 to 3 are touched, three in all.
  auto cols = [&](double cell) { return static_cast<long long>(std::floor(u1 / cell) - std::floor(u0 / cell)) + 1; };
  auto rows = [&](double cell) { return static_cast<long long>(std::floor(v1 / cell) - std::floor(v0 / cell)) + 1; };
  if (o.dpi > 0) {
    img.cell_u = img.cell_v = 1000.0 / o.dpi;
  } else {
    img.cell_u = l.scan_pitch;
    img.cell_v = l.line_pitch;
    // Beyond the longer side's limit (the legend under the image counted),
    // square cells just large enough.
    const long long legend = o.decorate ? LegendHeight(l, o.max_side) : 0;
    // The legend's height was taken at the greatest width allowed. Its text scale never falls as
    // width grows, so the real legend is no taller.
    auto fits = [&](double cu, double cv) { return cols(cu) <= o.max_side && rows(cv) + legend <= o.max_side; };
    // A legend as tall as the limit would leave no rows to divide by, so the limit is then not
    // applied.
    if (o.max_side > 0 && legend < o.max_side && !fits(img.cell_u, img.cell_v)) {
      // The extent alone can come out one cell short because both ends are counted: 0 to 8000 in
      // cells of 2 needs 4001 columns. Growing the cell by 0.05% to 2.001 brings that to 3999.
      double cell = std::max((u1 - u0) / o.max_side, (v1 - v0) / double(o.max_side - legend));
      while (!fits(cell, cell)) cell *= 1.0005;
      img.cell_u = img.cell_v = cell;
    }
  }
  const long long c0 = static_cast<long long>(std::floor(u0 / img.cell_u));
  const long long r0 = static_cast<long long>(std::floor(v0 / img.cell_v));
  const long long w = cols(img.cell_u), h = rows(img.cell_v);
  // The sides are bounded first, so their product fits 64 bits and each side fits an int.
  if (w <= 0 || h <= 0 || w > 1'000'000 || h > 1'000'000 || uint64_t(w) * uint64_t(h) > o.max_pixels) {
    return {false, "the preview would be " + std::to_string(w) + " x " + std::to_string(h) +
                       " pixels; choose a lower --dpi"};
  }
  img.origin_u = double(c0) * img.cell_u;
  img.origin_v = double(r0) * img.cell_v;
  img.width = int(w), img.height = int(h);
  return {true, ""};
}

// Reads the page again for these rows alone. Allocation clears the cells but leaves the frame, so
// one framed image can serve band after band; the problems found replace those of the band before.
PreviewResult Band(std::span<const uint8_t> job, const std::string* path, const PreviewOptions& o, int top, int rows,
                   PreviewImage& img) {
  img.AllocateBand(img.width, img.height, top, rows);
  Renderer renderer(o.page, img, o.machine, o.reference);
  PreviewResult r = page_walk::Walk(job, path, renderer);
  // The number of dots in a full cell: cells of 10 by 10 over pitches of 4 by 4 hold 2.5 * 2.5 =
  // 6.25.
  img.Resolve(img.cell_u / img.layout.scan_pitch * (img.cell_v / img.layout.line_pitch));
  img.problems = std::move(renderer.problems());
  return r;
}

PreviewResult Render(std::span<const uint8_t> job, const std::string* path, const PreviewOptions& o,
                     PreviewImage& img) {
  img = PreviewImage{};
  PreviewResult r = page_walk::Scan(job, path, o.page, o.machine, img.layout);
  if (!r.ok) return r;
  r = Frame(o, img);
  if (!r.ok) return r;
  return Band(job, path, o, 0, img.height, img);
}

}  // namespace

// Only a failure to read the input counts as an error here. A path, when given, takes precedence
// over the job's bytes.
PreviewResult page_walk::Walk(std::span<const uint8_t> job, const std::string* path, EventSink& sink) {
  ReadResult r = path ? ReadJobFile(*path, sink) : ReadJob(job, sink);
  if (r.io_error) return {false, "cannot read the job: " + r.error};
  return {true, ""};
}

PreviewResult page_walk::Scan(std::span<const uint8_t> job, const std::string* path, int page,
                              const MachineConfig& machine, PageLayout& layout) {
  layout = PageLayout{};
  LayoutScan scan(page, layout);
  PreviewResult r = Walk(job, path, scan);
  if (!r.ok) return r;
  // Tested before the page is looked for, so that foreign data is reported as such and not as a
  // missing page.
  if (!scan.job_start())
    return {false, "not an engraver job (a job opens with " + std::to_string(kPageFill) +
                       " zero bytes and the job's name)"};
  scan.Finish(machine);
  if (!layout.found) {
    const int n = scan.pages_seen();
    return {false, "the job has no page " + std::to_string(page) + " (it holds " + std::to_string(n) +
                       (n == 1 ? " page)" : " pages)")};
  }
  return {true, ""};
}

page_walk::Extent page_walk::Framed(const PageLayout& l, const PreviewOptions& o) {
  const double major = o.machine.major_steps, minor = o.machine.MinorTravel();
  const Extent bed{0, 0, l.landscape ? major : minor, l.landscape ? minor : major};
  // Without work the bounds are all zero, so the bed is shown whatever framing was asked for.
  if (!l.has_work) return bed;
  switch (o.framing) {
    case Framing::Work: return {l.u0, l.v0, l.u1, l.v1};
    case Framing::Bed: return bed;
    case Framing::BedAndWork:
      return {std::min(bed.u0, l.u0), std::min(bed.v0, l.v0), std::max(bed.u1, l.u1), std::max(bed.v1, l.v1)};
  }
  return bed;
}

// Cells are held for the band's rows only, though height stays that of the whole image. The sums
// stay empty until the first Accumulate.
void PreviewImage::AllocateBand(int w, int h, int top, int rows) {
  width = w, height = h;
  band_top = top, band_rows = rows;
  const size_t n = size_t(w) * size_t(rows);
  sum_.clear();
  power_.assign(n, 0);
  pen_.assign(n, 0);
  cut_.assign(n, 0);
}

// Turns summed power into the mean over a cell, rounded down: one full dot in a cell of 6.25 gives
// 255 / 6.25 = 40. A touched cell gets at least 1 so that faint work still shows, and the small
// term makes up for rounding in the sums. Without sums, the power written by Burn stays as it is.
void PreviewImage::Resolve(double dots_per_cell) {
  if (sum_.empty()) return;
  for (size_t i = 0; i < sum_.size(); ++i)
    if (sum_[i] > 1e-3f)
      power_[i] = static_cast<uint8_t>(std::min(255.0, std::max(1.0, std::floor(sum_[i] / dots_per_cell + 1e-6))));
  sum_.clear();
  sum_.shrink_to_fit();
}

// Raster in the gray of its power; a cut in its pen's colour over it.
Rgb PreviewImage::Pixel(int x, int y) const {
  const size_t i = Index(x, y);
  // Cut cells hold the pen index plus one, leaving 0 for no cut.
  if (cut_[i]) return kPenColors[cut_[i] - 1];
  const uint8_t g = static_cast<uint8_t>(255 - power_[i]);
  return Rgb{g, g, g};
}

// The row must lie in the current band, and the buffer must hold 3 * width bytes.
void PreviewImage::RowRgb(int y, uint8_t* rgb) const {
  const size_t base = Index(0, y);
  for (int x = 0; x < width; ++x, rgb += 3) {
    const size_t i = base + size_t(x);
    if (cut_[i]) {
      const Rgb c = kPenColors[cut_[i] - 1];
      rgb[0] = c.r, rgb[1] = c.g, rgb[2] = c.b;
    } else {
      rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(255 - power_[i]);
    }
  }
}

PreviewResult ScanPage(std::span<const uint8_t> job, int page, const MachineConfig& machine, PageLayout& layout) {
  return page_walk::Scan(job, nullptr, page, machine, layout);
}

PreviewResult ScanPageFile(const std::string& path, int page, const MachineConfig& machine, PageLayout& layout) {
  return page_walk::Scan({}, &path, page, machine, layout);
}

// Starts from a fresh image, so a frame that fails leaves no old pixels. RenderBand needs the
// image this prepares and the same options.
PreviewResult FramePreview(const PageLayout& layout, const PreviewOptions& options, PreviewImage& image) {
  image = PreviewImage{};
  image.layout = layout;
  return Frame(options, image);
}

PreviewResult RenderBand(std::span<const uint8_t> job, const std::string* path, const PreviewOptions& options,
                         int top, int rows, PreviewImage& image) {
  return Band(job, path, options, top, rows, image);
}

PreviewResult RenderPreview(std::span<const uint8_t> job, const PreviewOptions& options, PreviewImage& image) {
  return Render(job, nullptr, options, image);
}

PreviewResult RenderPreviewFile(const std::string& path, const PreviewOptions& options, PreviewImage& image) {
  return Render({}, &path, options, image);
}

}  // namespace lumeric::jobstream
