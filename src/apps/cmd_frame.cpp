// lumeric frame [options] INPUT...: a job that traces where the drawings
// will land, at zero power, so that the engraver's pointer shows it on the
// material before anything burns.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "apps/command.h"
#include "apps/job_settings.h"
#include "apps/placement_options.h"
#include "import/printjob.h"
#include "import/render.h"
#include "platform/gdi/driverentries.h"
#include "platform/user/messagebox.h"

namespace lumeric::app {
namespace {

using win16::PointD;

// Builds an engraver job whose only work is the outline of where the input drawings would land.
// The callback loads the driver first, since the page size that the inputs are read and scaled
// against comes from a device context opened with the job's own settings. InkPoints gathers points
// for each drawing, which are scaled and shifted into page millimetres; these become a box or,
// through Hull, a convex polygon, and OnPage cuts that to the page. The result is written as a
// temporary SVG and sent through RunPrintJob with the same settings block, in which the pens are
// set to zero power.
struct FrameOptions {
  std::vector<std::string> inputs;
  std::string output, setup, pages;
  std::vector<std::string> sets;
  bool hull = false;
  PlacementArgs placement;
  double dpi = 96;
};

// A cubic's points at its ends, where it turns in x or in y (its box), and
// between, closely enough that their hull is the curve's to a fraction of
// a millimetre.
template <class F>
void CubicPoints(PointD p0, PointD p1, PointD p2, PointD p3, F&& add) {
  // Bernstein form of the cubic: the four weights add up to 1, so t = 0 gives p0 and t = 1 gives
  // p3.
  auto at = [&](double t) {
    const double u = 1 - t;
    return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
  };
  // Starts at 1 because the caller has already added the curve's start; i = 16 is the end point
  // itself.
  for (int i = 1; i <= 16; ++i) add(at(i / 16.0));
  // Where the derivative of one coordinate is 0: a t^2 + b t + c = 0.
  auto turns = [&](double q0, double q1, double q2, double q3) {
    // These are the coefficients of the derivative divided by 3, which leaves its roots where they
    // are. For q = 0, 1, 1, 0 they are a = 0, b = -2, c = 1, so the linear case below gives t =
    // 0.5, the top of the arch.
    const double a = -q0 + 3 * q1 - 3 * q2 + q3, b = 2 * (q0 - 2 * q1 + q2), c = q1 - q0;
    auto take = [&](double t) {
      // Roots outside the open interval lie on the curve's extension, not on the drawn part, and
      // would make the frame too large.
      if (t > 0 && t < 1) add(at(t));
    };
    // With a near 0 the quadratic formula would divide by almost nothing, so the equation is
    // solved as b t + c = 0. If b is near 0 too, the coordinate moves steadily and its extremes
    // are the end points.
    if (std::abs(a) < 1e-12) {
      if (std::abs(b) > 1e-12) take(-c / b);
      return;
    }
    const double d = b * b - 4 * a * c;
    // No real root: this coordinate never turns back, so the ends bound it.
    if (d < 0) return;
    take((-b + std::sqrt(d)) / (2 * a));
    take((-b - std::sqrt(d)) / (2 * a));
  };
  turns(p0.x, p1.x, p2.x, p3.x);
  turns(p0.y, p1.y, p2.y, p3.y);
}

// Where a drawing may leave ink, as points in its millimetres: its figures'
// outlines (curves followed), pictures' corners, text's likely extent.
void InkPoints(const import::Drawing& d, std::vector<PointD>& out) {
  for (const import::Item& item : d.items) {
    if (const auto* s = std::get_if<import::Shape>(&item)) {
      if (!s->fill && !s->stroke) continue;
      // A white fill without a stroke marks nothing, so it must not widen the frame.
      if (s->fill && !s->stroke && s->fillColor == 0x00FFFFFF) continue;
      // Half of the stroke's width falls on either side of the path; a shape that is only filled
      // ends at its outline.
      const double w = s->stroke ? s->strokeWidth / 2 : 0;
      for (const import::SubPath& sp : s->path.subpaths) {
        // Each point becomes the corners of a square of side 2w around it, so that both the box
        // and the hull take in the stroke's thickness. With w = 0 the four coincide, which Hull
        // tolerates because it drops repeated points.
        auto add = [&](PointD p) {
          out.push_back({p.x - w, p.y - w});
          out.push_back({p.x + w, p.y + w});
          out.push_back({p.x - w, p.y + w});
          out.push_back({p.x + w, p.y - w});
        };
        add(sp.start);
        PointD at = sp.start;
        // Each segment begins where the last one ended, so the current point has to move on after
        // every segment, straight or curved; CubicPoints needs it as its first control point.
        for (const import::Segment& seg : sp.segments) {
          if (seg.cubic) CubicPoints(at, seg.c1, seg.c2, seg.to, add);
          add(seg.to);
          at = seg.to;
        }
      }
    } else if (const auto* t = std::get_if<import::TextRun>(&item)) {
      // Without shaping: an em high, at most an em wide per character.
      const double len = t->size * static_cast<double>(t->text.size());
      // The anchor says which part of the text sits at the origin. Five characters of size 10 give
      // len = 50, so text anchored in the middle at x = 100 is taken to run from 75 to 125.
      const double x0 = t->anchor == import::TextRun::Anchor::Start    ? t->origin.x
                        : t->anchor == import::TextRun::Anchor::Middle ? t->origin.x - len / 2
                                                                       : t->origin.x - len;
      out.push_back({x0, t->origin.y - t->size});
      out.push_back({x0 + len, t->origin.y + t->size / 4});
    } else if (const auto* im = std::get_if<import::ImagePlacement>(&item)) {
      out.push_back({im->x, im->y});
      out.push_back({im->x + im->width, im->y + im->height});
    }
  }
}

// Twice the signed area of the triangle o, a, b: positive when b lies to the left of the line from
// o to a, 0 when the three are in line. For (0,0), (1,0), (0,1) it is 1.
double Cross(PointD o, PointD a, PointD b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The convex hull, counter-clockwise (monotone chain).
std::vector<PointD> Hull(std::vector<PointD> p) {
  // The chain needs the points by x, then by y. The comparison is a valid ordering only without
  // NaN, which is why the callback removes points that are not finite before calling here.
  std::sort(p.begin(), p.end(), [](PointD a, PointD b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  if (p.size() < 3) return p;
  // Room for both chains: neither pass can hold more than one entry per point it visits.
  std::vector<PointD> h(2 * p.size());
  size_t k = 0;
  // The lower chain, left to right. A point that makes a right turn or lies on a straight line is
  // popped, so (0,0), (0,2), (1,1), (2,0) leaves only (0,0) and (2,0).
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  // The upper chain, right to left. The limit t keeps the pops from eating into the finished lower
  // chain. In the same example (1,1) is pushed, then popped as in line between (2,0) and (0,2),
  // and the walk ends back at (0,0).
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && Cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  // The last point pushed is the first one again, so it is dropped; the example leaves (0,0),
  // (2,0), (0,2).
  h.resize(k - 1);
  return h;
}

// The part of a convex polygon inside the page [0, w] x [0, h]
// (Sutherland-Hodgman, an edge of the page at a time).
std::vector<PointD> OnPage(std::vector<PointD> poly, double w, double h) {
  // Rewrites poly in place, so each call works on what the one before it left. Corners inside are
  // kept, and an edge that changes sides adds its crossing point. An empty polygon skips the loop,
  // and with it the remainder by its size.
  auto clip = [&](auto inside, auto cross) {
    std::vector<PointD> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      const PointD a = poly[i], b = poly[(i + 1) % poly.size()];
      if (inside(a)) out.push_back(a);
      if (inside(a) != inside(b)) out.push_back(cross(a, b));
    }
    poly = std::move(out);
  };
  auto atX = [](double x) {
    // Only called for edges with one end on each side, so b.x and a.x differ and the division
    // holds. From (-10,0) to (10,20), cut at x = 0, it gives (0,10).
    return [x](PointD a, PointD b) { return PointD{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
  };
  auto atY = [](double y) {
    return [y](PointD a, PointD b) { return PointD{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
  };
  // The comparisons include the border, so a frame lying exactly on the page's edge is kept.
  clip([](PointD p) { return p.x >= 0; }, atX(0));
  clip([w](PointD p) { return p.x <= w; }, atX(w));
  clip([](PointD p) { return p.y >= 0; }, atY(0));
  clip([h](PointD p) { return p.y <= h; }, atY(h));
  return poly;
}

// The options are held by a shared pointer that the callback copies, because the callback runs
// during parsing, after this function has returned.
const CommandRegistrar kFrame(11, [](CLI::App& app, GlobalOptions& global) {
  auto o = std::make_shared<FrameOptions>();
  CLI::App* cmd = app.add_subcommand(
      "frame", "A job that traces where the drawings will land at zero power, for the engraver's pointer");
  cmd->add_option("INPUT", o->inputs, "Documents as they would be printed")->required();
  cmd->add_option("-o,--output", o->output, "Job file (default: the first input's name with -frame.prn, here)")
      ->type_name("FILE");
  cmd->add_flag("--hull", o->hull, "Trace the drawing's convex hull rather than its bounding box");
  // Placed as print places them, on the page the settings give.
  AddPlacementOptions(*cmd, o->placement);
  cmd->add_option("--pages", o->pages, "Pages of each PDF to frame (default: all)")->type_name("1-3,7");
  cmd->add_option("--dpi", o->dpi, "Resolution of pictures that do not give one")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 100000.0));
  cmd->add_option("--setup", o->setup, "Setup file to take the engraver settings from")->type_name("FILE.las");
  // One value for each --set, so that an INPUT following it is not taken as another key.
  cmd->add_option("--set", o->sets, "A settings key for this job only (repeatable)")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  cmd->add_flag("-q,--quiet", global.quiet, "No warnings, no summary line");
  cmd->callback([o, &global] {
    import::Placement placement;
    ApplyPlacement(o->placement, placement);
    std::vector<import::PageRange> pageRanges;
    if (!o->pages.empty()) {
      auto ranges = import::ParsePageRanges(o->pages);
      if (!ranges) throw CommandError{"--pages " + o->pages + ": give pages and ranges from 1, as 1-3,7 or 5-", 2};
      pageRanges = std::move(*ranges);
    }
    // Only the stem of the first input is used, without its folder: art/box.svg gives
    // box-frame.prn in the current directory.
    const std::string output = o->output.empty()
                                   ? std::filesystem::path(o->inputs.front()).stem().string() + "-frame.prn"
                                   : o->output;
    const bool quiet = global.quiet;
    auto warn = [quiet](const std::string& m) {
      if (!quiet) PrintError("warning: " + m);
    };
    // Message boxes raised while the job is made turn into error lines and are answered with OK at
    // once, so the command never waits for a click.
    auto old = win16::SetMessageBoxSink([](const std::string& text, const std::string& caption, win16::UINT) {
      PrintError(caption + ": " + text);
      return win16::IDOK;
    });
    // Puts the former sink back on every way out of the callback, the throws below included.
    struct RestoreSink {
      win16::MessageBoxSink old;
      ~RestoreSink() { win16::SetMessageBoxSink(old); }
    } restore{old};
    std::string why;
    auto module = win16::DriverModule::Load(win16::DriverModule::DefaultPath(), &why);
    if (!module) throw CommandError{why};
    // Zero power is this job's alone: Override on, every pen at 0 %.
    std::vector<std::string> sets = o->sets;
    sets.push_back("Override=1");
    sets.push_back("PenPowers=0,0,0,0,0,0,0,0");
    const std::vector<uint8_t> devMode = JobDevMode(module->entries(), o->setup, sets, output, warn);
    // The page the job would be made on, as the device gives it.
    double pageW, pageH;
    {
      // Create is handed a writable pointer, so it gets a copy; devMode itself goes unchanged into
      // the print request below. The block also ends this context before the real job is printed
      // to the same output.
      std::vector<uint8_t> dm = devMode;
      auto dc = win16::PrintDC::Create(module->entries(), "Lumeric", output, dm.data(), &why);
      if (!dc) throw CommandError{why};
      // Dots to millimetres: 12000 dots at 600 dpi make 508 mm. The lower bound of 1 avoids
      // dividing by a resolution of 0.
      pageW = dc->width() * 25.4 / std::max<int>(1, dc->info().dpLogPixelsX);
      pageH = dc->height() * 25.4 / std::max<int>(1, dc->info().dpLogPixelsY);
    }
    std::vector<PointD> ink;
    for (const std::string& in : o->inputs) {
      std::vector<import::Drawing> pages;
      std::string error;
      if (!import::ReadDocumentPages(in, pageW, pageH, o->dpi, pageRanges, pages, error)) throw CommandError{error};
      for (const import::Drawing& d : pages) {
        // Only the points this drawing adds may be transformed, since earlier ones are already in
        // page millimetres and each drawing can have its own scale. With k = 0.5 and an offset of
        // 10, x = 40 lands at 30.
        const size_t from = ink.size();
        InkPoints(d, ink);
        const double k = import::DrawingScale(placement, d, pageW, pageH);
        for (size_t i = from; i < ink.size(); ++i)
          ink[i] = {ink[i].x * k + placement.offsetX, ink[i].y * k + placement.offsetY};
      }
    }
    ink.erase(std::remove_if(ink.begin(), ink.end(), [](PointD p) { return !std::isfinite(p.x) || !std::isfinite(p.y); }),
              ink.end());
    if (ink.empty()) throw CommandError{o->inputs.front() + ": nothing to frame: the drawing leaves no ink", 1};
    std::vector<PointD> outline;
    if (o->hull) {
      outline = Hull(ink);
    } else {
      double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
      for (PointD p : ink) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
      outline = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    }
    // The page clips the work, and so the frame.
    outline = OnPage(std::move(outline), pageW, pageH);
    if (outline.empty()) throw CommandError{o->inputs.front() + ": nothing to frame: the drawing lies off the page", 1};
    // Measured again after clipping, since both the SVG's size and the summary line must describe
    // the frame as it will be traced.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (PointD p : outline) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    // The frame as a drawing of its own, one hairline in page millimetres,
    // printed at its own size from the page's corner.
    char tmpl[] = "/tmp/lumeric-frame-XXXXXX.svg";
    // The 4 is the length of ".svg", the suffix mkstemps must leave alone behind the X's; change
    // one with the other. The file is then reopened by name, so the descriptor is closed at once.
    const int fd = ::mkstemps(tmpl, 4);
    if (fd < 0) throw CommandError{"cannot make a temporary drawing for the frame"};
    ::close(fd);
    // Deletes the temporary drawing when the callback ends, however it ends. It has to stay in
    // this outer scope, because RunPrintJob still reads the file.
    struct Remove {
      std::string path;
      ~Remove() { std::filesystem::remove(path); }
    } remove{tmpl};
    {
      // The canvas reaches 1 mm past the frame's far corner, so the line does not sit on its edge,
      // but no further than the page and never under 1 mm. Width and viewBox carry the same
      // numbers, which makes one SVG unit one millimetre.
      const double w = std::max(1.0, std::min(pageW, x1 + 1)), h = std::max(1.0, std::min(pageH, y1 + 1));
      std::ofstream svg(tmpl);
      // The stream's default of six significant digits would turn 1234.5678 into 1234.57.
      svg.precision(10);
      svg << "<svg xmlns='http://www.w3.org/2000/svg' width='" << w << "mm' height='" << h << "mm' viewBox='0 0 " << w
          << ' ' << h << "'><path fill='none' stroke='#ff0000' stroke-width='0.01' d='M";
      for (PointD p : outline) svg << ' ' << p.x << ',' << p.y;
      svg << " Z'/></svg>";
      if (!svg) throw CommandError{std::string(tmpl) + ": cannot write the frame's drawing"};
    }
    import::PrintRequest req;
    req.inputs = {tmpl};
    req.output = output;
    req.title = "Lumeric frame - " + o->inputs.front();
    req.driverPath = win16::DriverModule::DefaultPath();
    req.cutPlan.order = plan::Order::Document;
    req.warn = warn;
    req.devMode = devMode;
    std::string error;
    if (!import::RunPrintJob(req, error)) throw CommandError{error};
    if (!quiet)
      std::fprintf(stderr, "%s: frame of %s, %.1f x %.1f mm at %.1f, %.1f mm, at zero power\n", output.c_str(),
                   o->hull ? "the convex hull" : "the bounding box", x1 - x0, y1 - y0, x0, y0);
  });
});

}  // namespace
}  // namespace lumeric::app
