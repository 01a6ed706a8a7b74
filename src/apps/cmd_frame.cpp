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
#include "import/printjob.h"
#include "platform/gdi/driverentries.h"
#include "platform/user/messagebox.h"

namespace lumeric::app {
namespace {

using win16::PointD;

struct FrameOptions {
  std::vector<std::string> inputs;
  std::string output, setup, offset;
  std::vector<std::string> sets;
  bool hull = false;
  double scale = 1, dpi = 96;
};

// Where a drawing may leave ink, as points in its millimetres: its figures'
// points and control points, pictures' corners, text's likely extent.
void InkPoints(const import::Drawing& d, std::vector<PointD>& out) {
  for (const import::Item& item : d.items) {
    if (const auto* s = std::get_if<import::Shape>(&item)) {
      if (!s->fill && !s->stroke) continue;
      if (s->fill && !s->stroke && s->fillColor == 0x00FFFFFF) continue;
      const double w = s->stroke ? s->strokeWidth / 2 : 0;
      for (const import::SubPath& sp : s->path.subpaths) {
        auto add = [&](PointD p) {
          out.push_back({p.x - w, p.y - w});
          out.push_back({p.x + w, p.y + w});
          out.push_back({p.x - w, p.y + w});
          out.push_back({p.x + w, p.y - w});
        };
        add(sp.start);
        for (const import::Segment& seg : sp.segments) {
          if (seg.cubic) add(seg.c1), add(seg.c2);
          add(seg.to);
        }
      }
    } else if (const auto* t = std::get_if<import::TextRun>(&item)) {
      // Without shaping: an em high, at most an em wide per character.
      const double len = t->size * static_cast<double>(t->text.size());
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

double Cross(PointD o, PointD a, PointD b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The convex hull, counter-clockwise (monotone chain).
std::vector<PointD> Hull(std::vector<PointD> p) {
  std::sort(p.begin(), p.end(), [](PointD a, PointD b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  if (p.size() < 3) return p;
  std::vector<PointD> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && Cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  h.resize(k - 1);
  return h;
}

const CommandRegistrar kFrame(11, [](CLI::App& app, GlobalOptions& global) {
  auto o = std::make_shared<FrameOptions>();
  CLI::App* cmd = app.add_subcommand(
      "frame", "A job that traces where the drawings will land at zero power, for the engraver's pointer");
  cmd->add_option("INPUT", o->inputs, "Documents as they would be printed")->required();
  cmd->add_option("-o,--output", o->output, "Job file (default: the first input's name with -frame.prn, here)")
      ->type_name("FILE");
  cmd->add_flag("--hull", o->hull, "Trace the drawing's convex hull rather than its bounding box");
  cmd->add_option("--scale", o->scale, "Scaled as print --scale would")->check(CLI::Range(1e-6, 1e6));
  cmd->add_option("--offset", o->offset, "Moved on the page as print --offset would, in mm")->type_name("X,Y");
  cmd->add_option("--setup", o->setup, "Setup file to take the engraver settings from")->type_name("FILE.las");
  cmd->add_option("--set", o->sets, "A settings key for this job only (repeatable)")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  cmd->add_flag("-q,--quiet", global.quiet, "No warnings");
  cmd->callback([o, &global] {
    double ox = 0, oy = 0;
    if (!o->offset.empty()) {
      char extra;
      if (std::sscanf(o->offset.c_str(), "%lf,%lf%c", &ox, &oy, &extra) != 2)
        throw CommandError{"--offset " + o->offset + ": give X,Y in millimetres", 2};
    }
    std::vector<PointD> ink;
    for (const std::string& in : o->inputs) {
      std::vector<import::Drawing> pages;
      std::string error;
      if (!import::ReadDocumentPages(in, 431.8, 279.4, o->dpi, {}, pages, error)) throw CommandError{error};
      for (const import::Drawing& d : pages) InkPoints(d, ink);
    }
    ink.erase(std::remove_if(ink.begin(), ink.end(), [](PointD p) { return !std::isfinite(p.x) || !std::isfinite(p.y); }),
              ink.end());
    if (ink.empty()) throw CommandError{o->inputs.front() + ": nothing to frame: the drawing leaves no ink", 1};
    for (PointD& p : ink) p = {std::max(0.0, p.x * o->scale + ox), std::max(0.0, p.y * o->scale + oy)};
    std::vector<PointD> outline;
    if (o->hull) {
      outline = Hull(ink);
    } else {
      double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
      for (PointD p : ink) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
      outline = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    }
    double w = 1, h = 1;
    for (PointD p : outline) w = std::max(w, p.x + 1), h = std::max(h, p.y + 1);
    // The frame as a drawing of its own: one hairline, on the page where
    // the drawings would be.
    const std::string output = o->output.empty()
                                   ? std::filesystem::path(o->inputs.front()).stem().string() + "-frame.prn"
                                   : o->output;
    char tmpl[] = "/tmp/lumeric-frame-XXXXXX.svg";
    const int fd = ::mkstemps(tmpl, 4);
    if (fd < 0) throw CommandError{"cannot make a temporary drawing for the frame"};
    ::close(fd);
    struct Remove {
      std::string path;
      ~Remove() { std::filesystem::remove(path); }
    } remove{tmpl};
    {
      std::ofstream svg(tmpl);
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
    // Zero power is this job's alone: Override on, every pen at 0 %.
    std::vector<std::string> sets = o->sets;
    sets.push_back("Override=1");
    sets.push_back("PenPowers=0,0,0,0,0,0,0,0");
    const bool quiet = global.quiet;
    req.warn = [quiet](const std::string& m) {
      if (!quiet) PrintError("warning: " + m);
    };
    auto old = win16::SetMessageBoxSink([](const std::string& text, const std::string& caption, win16::UINT) {
      PrintError(caption + ": " + text);
      return win16::IDOK;
    });
    std::string why;
    auto module = win16::DriverModule::Load(req.driverPath, &why);
    if (!module) throw CommandError{why};
    req.devMode = JobDevMode(module->entries(), o->setup, sets, req.output, req.warn);
    std::string error;
    const bool ok = import::RunPrintJob(req, error);
    win16::SetMessageBoxSink(old);
    if (!ok) throw CommandError{error};
    if (!quiet)
      std::fprintf(stderr, "%s: frame of %s, %.1f x %.1f mm at %.1f, %.1f mm, at zero power\n", output.c_str(),
                   o->hull ? "the convex hull" : "the bounding box",
                   [&] { double a = INFINITY, b = -INFINITY; for (PointD p : outline) a = std::min(a, p.x), b = std::max(b, p.x); return b - a; }(),
                   [&] { double a = INFINITY, b = -INFINITY; for (PointD p : outline) a = std::min(a, p.y), b = std::max(b, p.y); return b - a; }(),
                   [&] { double a = INFINITY; for (PointD p : outline) a = std::min(a, p.x); return a; }(),
                   [&] { double a = INFINITY; for (PointD p : outline) a = std::min(a, p.y); return a; }());
  });
});

}  // namespace
}  // namespace lumeric::app
