// lumeric print [options] INPUT...: drawings and photos to one engraver job.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "apps/command.h"
#include "apps/job_settings.h"
#include "apps/placement_options.h"
#include "apps/print_progress.h"
#include "apps/print_summary.h"
#include "driver/geometry.h"
#include "import/printjob.h"
#include "jobstream/preview_png.h"
#include "platform/gdi/driverentries.h"
#include "platform/gdi/spooler.h"
#include "platform/user/messagebox.h"
#include "settings/laserdevmode.h"

namespace lumeric::app {
namespace {

// Turns the command line into one print request and runs it. The callback settles the output and
// checks the options against each other before it loads the driver, whose entry points are needed
// to build the settings block. From that block come the columns raster lines can reach, and then
// RunPrintJob does the work while reporting bands to the progress display and totals to the
// report. The summary and the optional preview follow only if the job succeeded, the preview being
// rendered from the finished job file.
struct PrintOptions {
  std::vector<std::string> inputs;
  std::string output, setup, title, preview, pages, dither = "floyd-steinberg", progress = "auto";
  std::vector<std::string> sets;
  bool verbose = false;
  PlacementArgs placement;
  double hairline = 0.1, dpi = 96;
  std::string cut, engrave, order = "optimize";
  bool keepDuplicates = false;
};

// A job stopped by a signal leaves no hidden temporary file behind.
extern "C" void RemoveJobAndStop(int sig) {
  // After the cleanup the default action is restored and the signal raised again, so the process
  // still dies of that signal and its parent sees why. The signal is blocked while its handler
  // runs, so it takes effect on return.
  win16::RemoveOpenJobTemporaries();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Installs the handler for as long as the object lives and then puts back what was there. The two
// arrays go by the same index, so another signal needs both sizes and both loops changed.
struct SignalCleanup {
  struct sigaction old[2];
  static constexpr int kSignals[2] = {SIGINT, SIGTERM};
  SignalCleanup() {
    struct sigaction sa {};
    sa.sa_handler = RemoveJobAndStop;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &sa, &old[i]);
  }
  ~SignalCleanup() {
    for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &old[i], nullptr);
  }
};

// The options and the tone are held by shared pointers that the callback copies, because it runs
// during parsing, after this function has returned.
const CommandRegistrar kPrint(10, [](CLI::App& app, GlobalOptions& global) {
  auto o = std::make_shared<PrintOptions>();
  CLI::App* cmd =
      app.add_subcommand("print", "Print drawings (SVG, PDF) and photos (PNG, JPEG, GIF, WebP) as one engraver job");
  cmd->add_option("INPUT", o->inputs, "Documents to print, in order: a PDF's pages, any other one page")->required();
  cmd->add_option("--pages", o->pages, "Pages of each PDF to print, in order (default: all)")->type_name("1-3,7");
  cmd->add_option("-o,--output", o->output, "Job file (default: the first input's name with .prn, here)")
      ->type_name("FILE");
  cmd->add_option("--setup", o->setup, "Setup file to take the engraver settings from")->type_name("FILE.las");
  // One KEY=VALUE each: a drawing after it is an input, not another key.
  cmd->add_option("--set", o->sets, "A settings key for this job only (repeatable)")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  cmd->add_option("--title", o->title, "Document title (default: \"Lumeric - \" and the input)");
  cmd->add_flag("-q,--quiet", global.quiet, "No warnings, no progress, no summary");
  cmd->add_option("--progress", o->progress,
                  "auto: a bar on a terminal, nothing elsewhere; bar; plain: a line per band; none")
      ->capture_default_str()
      ->check(CLI::IsMember({"auto", "bar", "plain", "none"}));
  cmd->add_flag("-v,--verbose", o->verbose,
                "A fuller summary: each pen's work, the travel between cuts as planned and as drawn, head travel, "
                "time where known");
  AddPlacementOptions(*cmd, o->placement);
  cmd->add_option("--hairline", o->hairline, "Strokes this thin or thinner are cuts (mm)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 100.0));
  cmd->add_option("--cut", o->cut, "Strokes of these colours are cuts, whatever their width")
      ->type_name("COLOR[,COLOR...]");
  cmd->add_option("--engrave", o->engrave, "Strokes of these colours are engraved, whatever their width")
      ->type_name("COLOR[,COLOR...]");
  cmd->add_option("--order", o->order,
                  "Order of each pen's cuts: document; inner-first (what lies inside a closed path before it); "
                  "optimize (inner first, short travel)")
      ->capture_default_str()
      ->check(CLI::IsMember({"document", "inner-first", "optimize"}));
  cmd->add_flag("--keep-duplicates", o->keepDuplicates, "Cut edges drawn twice (shared by two parts) twice");
  // The names here and in the check on --dither must stay the same set: the callback looks the
  // choice up with at(), which throws for a name that is missing. The map is static, so the
  // callback can use it without capturing it.
  static const std::map<std::string, import::Dither> kDithers = {
      {"floyd-steinberg", import::Dither::FloydSteinberg}, {"jarvis", import::Dither::JarvisJudiceNinke},
      {"stucki", import::Dither::Stucki},                  {"atkinson", import::Dither::Atkinson},
      {"sierra", import::Dither::Sierra},                  {"ordered", import::Dither::Ordered},
      {"threshold", import::Dither::Threshold}};
  cmd->add_option("--dither", o->dither, "How photos become dots (or gray levels on a gray surface)")
      ->capture_default_str()
      ->check(CLI::IsMember({"floyd-steinberg", "jarvis", "stucki", "atkinson", "sierra", "ordered", "threshold"}));
  auto tone = std::make_shared<import::Tone>();
  cmd->add_option("--gamma", tone->gamma, "Photos' middle tones: above 1 lighter, below darker")
      ->capture_default_str()
      ->check(CLI::Range(0.1, 10.0));
  cmd->add_option("--brightness", tone->brightness, "Added to photos' lightness, -1 to 1")
      ->capture_default_str()
      ->check(CLI::Range(-1.0, 1.0));
  cmd->add_option("--contrast", tone->contrast, "Photos' contrast, -1 (flat) to 1 (stark)")
      ->capture_default_str()
      ->check(CLI::Range(-0.99, 0.99));
  cmd->add_option("--dpi", o->dpi, "Resolution of pictures that do not give one")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 100000.0));
  cmd->add_option("--preview", o->preview, "Also render the job's first page as the engraver would burn it")
      ->type_name("PNG");
  cmd->callback([o, tone, &global] {
    import::PrintRequest req;
    req.inputs = o->inputs;
    // Tells whether the first input is standard input, since the default output name and title are
    // both taken from that input.
    const bool fromStdin = o->inputs.front() == "-";
    if (o->output.empty() && fromStdin)
      throw CommandError{"reading standard input: give the job file with -o FILE (-o - for standard output)", 2};
    // The stem drops the folder, so plans/box.svg gives box.prn in the current directory.
    req.output = o->output.empty() ? std::filesystem::path(o->inputs.front()).stem().string() + ".prn" : o->output;
    if (req.output == "-") {
      // A job is binary data and would garble a terminal, so \"-\" is accepted only when standard
      // output leads elsewhere.
      if (isatty(STDOUT_FILENO))
        throw CommandError{"-o -: standard output is a terminal; send the job to a file or a pipe", 2};
      if (!o->preview.empty()) throw CommandError{"--preview reads the job file back: give -o FILE with it", 2};
      // This path also serves as the mark for standard output when the summary is written below.
      req.output = "/dev/stdout";  // the spooler writes straight to the descriptor
    }
    // The stream is used up by its first reader, so a second \"-\" would find nothing left.
    if (std::count(o->inputs.begin(), o->inputs.end(), "-") > 1)
      throw CommandError{"standard input (-) can be read only once", 2};
    req.title = o->title.empty() ? "Lumeric - " + (fromStdin ? std::string("stdin") : o->inputs.front()) : o->title;
    req.driverPath = win16::DriverModule::DefaultPath();
    ApplyPlacement(o->placement, req.placement);
    req.placement.hairline = o->hairline;
    // ParseColorList returns either the list or a message as a string; the message is put behind
    // the option's name, so the user sees which list is wrong. An option not given yields an empty
    // list.
    auto colors = [](const std::string& option, const std::string& list) {
      if (list.empty()) return std::vector<plan::ColorChoice>{};
      auto r = plan::ParseColorList(list);
      if (auto* e = std::get_if<std::string>(&r)) throw CommandError{option + " " + *e, 2};
      return std::get<std::vector<plan::ColorChoice>>(r);
    };
    // The parser admits just three names, so what is left over here is \"optimize\".
    req.cutPlan.order = o->order == "document"      ? plan::Order::Document
                        : o->order == "inner-first" ? plan::Order::InnerFirst
                                                    : plan::Order::Optimize;
    req.cutPlan.keepDuplicates = o->keepDuplicates;
    req.cutColors = colors("--cut", o->cut);
    req.engraveColors = colors("--engrave", o->engrave);
    // Needs both colour lists and the hairline, so it comes after they are parsed, and before the
    // driver is loaded.
    if (auto e = plan::Contradiction({o->hairline, req.cutColors, req.engraveColors}))
      throw CommandError{"--cut, --engrave: " + *e, 2};
    req.placement.dither = kDithers.at(o->dither);
    req.placement.tone = *tone;
    if (!o->pages.empty()) {
      auto ranges = import::ParsePageRanges(o->pages);
      if (!ranges) throw CommandError{"--pages " + o->pages + ": give pages and ranges from 1, as 1-3,7 or 5-", 2};
      req.pages = std::move(*ranges);
    }
    req.pictureDpi = o->dpi;
    // The user names the drawings to print, on their own disk: what those
    // name beside them is theirs to read too, with a warning.
    req.picturesAboveDrawing = true;
    bool quiet = global.quiet;
    req.warn = [quiet](const std::string& w) {
      if (!quiet) PrintError("warning: " + w);
    };
    // An explicit style is taken as given; only \"auto\" looks at whether standard error is a
    // terminal. --quiet overrides them all in the constructor call below.
    Progress::Style style = o->progress == "plain" ? Progress::Style::Plain
                            : o->progress == "bar"   ? Progress::Style::Bar
                            : o->progress == "none"  ? Progress::Style::None
                            : isatty(STDERR_FILENO)  ? Progress::Style::Bar
                                                     : Progress::Style::None;
    Progress progress(quiet ? Progress::Style::None : style);
    // Holds progress by reference, so progress must outlive the RunPrintJob call that invokes
    // this.
    req.progress = [&progress](const win16::BandEvent& e, int pages) { progress.Band(e, pages); };
    // Message boxes become error lines answered with OK, so a print run from a script does not
    // stall.
    auto old = win16::SetMessageBoxSink([](const std::string& text, const std::string& caption, win16::UINT) {
      PrintError(caption + ": " + text);
      return win16::IDOK;
    });
    std::string why;
    auto module = win16::DriverModule::Load(req.driverPath, &why);
    if (!module) throw CommandError{why};
    // Comes after loading the module, whose entry points it needs, and after req.warn is set,
    // through which it can warn.
    req.devMode = JobDevMode(module->entries(), o->setup, o->sets, req.output, req.warn);
    {
      // Raster lines reach neither edge of the page: ink there is reported.
      LASERDEVMODE dm{};
      // Copies no more than either side holds: a shorter block leaves the rest of dm zero, a
      // longer one is cut to the struct. Validation then works on this local copy, and req.devMode
      // keeps its bytes.
      std::memcpy(&dm, req.devMode.data(), std::min(sizeof dm, req.devMode.size()));
      ValidateDevMode(dm);
      const RasterColumns reach = RasterReachOf(dm);
      req.placement.rasterFirst = reach.first;
      req.placement.rasterEnd = reach.end;
    }
    import::PrintReport report;
    // The request only points to the report, which therefore has to outlive the run and is read
    // for the summary afterwards.
    req.report = &report;
    std::string error;
    bool ok;
    {
      // The handlers are in place only while the job is being written; the inner scope restores
      // the old ones before anything else happens.
      SignalCleanup cleanup;
      ok = import::RunPrintJob(req, error);
    }
    // The result is kept in ok rather than thrown at once, so that a failed job also ends its
    // progress display before the error is shown.
    progress.Done();
    win16::SetMessageBoxSink(old);
    if (!ok) throw CommandError{error};
    if (!quiet) {
      const bool toStdout = req.output == "/dev/stdout";
      // Goes to standard error because standard output may be carrying the job itself; in that
      // case the summary is given an empty name in place of the device path.
      std::fputs(PrintSummary(report, toStdout ? "" : req.output, o->verbose, JobMachine(req.devMode)).c_str(), stderr);
    }
    if (!o->preview.empty()) {
      // As `lumeric preview` makes it by default.
      jobstream::PreviewOptions po;
      po.framing = jobstream::Framing::BedAndWork;
      po.decorate = true;
      // Reads the job back from its file, which is why --preview is refused together with -o -. A
      // failure here is reported as an error although the job file has already been written.
      const jobstream::PreviewResult r = jobstream::PreviewJobToPng(req.output, po, o->preview);
      if (!r.ok) throw CommandError{req.output + ": preview: " + r.error};
    }
  });
});

}  // namespace
}  // namespace lumeric::app
