// lumeric print [options] INPUT...: drawings and photos to one engraver job.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "apps/command.h"
#include "apps/print_summary.h"
#include "apps/settings_notes.h"
#include "driver/geometry.h"
#include "import/printjob.h"
#include "jobstream/preview_png.h"
#include "platform/gdi/driverentries.h"
#include "platform/gdi/spooler.h"
#include "platform/user/messagebox.h"
#include "settings/extdevicemode.h"
#include "settings/settingsfile.h"

namespace lumeric::app {
namespace {

struct PrintOptions {
  std::vector<std::string> inputs;
  std::string output, setup, title, preview, offset, pages, dither = "floyd-steinberg", progress = "auto";
  std::vector<std::string> sets;
  bool fit = false, verbose = false;
  double hairline = 0.1, dpi = 96;
};

bool IsPenKey(int key) {
  return key == kKeyPenFlags || key == kKeyPenPowers || key == kKeyPenRates || key == kKeyPenSpeeds ||
         key == kKeyPenSpeedsCips;
}

// The device-mode record for this job: the stored settings (with the setup
// file as the profile), then the --set keys, each of which must be one that
// a caller's record carries into the driver. The keys are read together, as
// from one file, so that a key validated against another (SlewScan against
// DebugOptions) does not depend on their order; what validation changed is
// said as `settings set` says it.
std::vector<uint8_t> JobDevMode(const win16::DriverEntries& e, const PrintOptions& o, const std::string& port,
                                const std::function<void(const std::string&)>& warn) {
  LASERDEVMODE base{};
  std::string profile;
  if (!o.setup.empty()) {
    if (std::optional<std::string> why = SetupFileProblem(o.setup, profile))
      throw CommandError{o.setup + ": cannot read the setup file: " + *why};
  }
  if (!e.ExtDeviceMode) throw CommandError{"the driver has no EXTDEVICEMODE entry"};
  int16_t r = e.ExtDeviceMode(0, 0, &base, "Lumeric", port.c_str(), nullptr, profile.empty() ? nullptr : profile.c_str(),
                              win16::DM_COPY);
  if (r < 0) throw CommandError{"the driver cannot give its settings (EXTDEVICEMODE answered " + std::to_string(r) + ")"};
  if (o.sets.empty()) {
    const auto* p = reinterpret_cast<const uint8_t*>(&base);
    return std::vector<uint8_t>(p, p + sizeof base);
  }
  // A key given twice counts as given last.
  std::map<int, std::string> keys;
  for (const std::string& kv : o.sets) {
    size_t eq = kv.find('=');
    std::string key = kv.substr(0, eq);
    if (eq == std::string::npos || key.empty()) throw CommandError{"--set " + kv + ": give KEY=VALUE", 2};
    if (kv.find_first_of("\r\n") != std::string::npos)
      throw CommandError{"--set " + key + ": a value cannot hold a line break", 2};
    int index = FindSettingsKey(key.c_str());
    if (index < 0) throw CommandError{"--set " + kv + ": there is no settings key \"" + key + "\"", 2};
    keys[index] = kv.substr(eq + 1);
  }
  // The keys are read by the driver's own settings reader, from a file of
  // this run's own, so that a value means what it means in Lumeric.ini.
  char dir[] = "/tmp/lumeric-set-XXXXXX";
  if (!mkdtemp(dir)) throw CommandError{std::string("cannot make a temporary directory for --set: ") + std::strerror(errno)};
  struct Remove {
    const char* dir;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } remove{dir};
  const std::string file = std::string(dir) + "/set.ini";
  auto read = [&](const LASERDEVMODE& from, const std::map<int, std::string>& which) {
    {
      std::ofstream f(file, std::ios::trunc);
      f << "[" << kSettingsSection << "]\n";
      for (const auto& [key, value] : which) f << SettingsKeyTable[key] << "=" << value << "\n";
      if (!f.flush()) throw CommandError{file + ": cannot write the --set keys: " + std::strerror(errno)};
    }
    LASERDEVMODE dm = from;
    ReadSettingsFile(dm, file.c_str());
    return dm;
  };
  for (const auto& [key, value] : keys) {
    LASERDEVMODE want = read(base, {{key, value}});
    LASERDEVMODE carried = base;
    MergeInputDevMode(carried, reinterpret_cast<const win16::DEVMODE&>(want));
    if (std::memcmp(&carried, &want, sizeof want) != 0)
      throw CommandError{"--set " + std::string(SettingsKeyTable[key]) + "=" + value + ": " + SettingsKeyTable[key] +
                             " is machine configuration, which a job's settings record cannot carry; set it in "
                             "Lumeric.ini or a setup file",
                         2};
  }
  LASERDEVMODE job = read(base, keys);
  for (const auto& [key, value] : keys) {
    for (const std::string& note : ValidationNotes(job, key, value))
      warn("--set " + std::string(SettingsKeyTable[key]) + "=" + value + ": " + note);
    if (IsPenKey(key) && !job.Override)
      warn(std::string("--set ") + SettingsKeyTable[key] +
           ": ignored, as Override is off: the engraver uses its own settings for each pen (--set Override=1 sends "
           "these)");
  }
  const auto* p = reinterpret_cast<const uint8_t*>(&job);
  return std::vector<uint8_t>(p, p + sizeof job);
}

// The machine the job was made for, from its own settings record.
jobstream::MachineConfig JobMachine(const std::vector<uint8_t>& devMode) {
  LASERDEVMODE dm;
  std::memcpy(&dm, devMode.data(), sizeof dm);
  jobstream::MachineConfig m;
  m.major_steps = dm.MajorSteps;
  m.minor_steps = dm.MinorSteps;
  m.rotor_steps = dm.RotorSteps;
  m.rotary = dm.Rotary != 0;
  m.speed_max = static_cast<uint16_t>(dm.SpeedMax);  // validated: 100..20000
  return m;
}

// A job stopped by a signal leaves no hidden temporary file behind.
extern "C" void RemoveJobAndStop(int sig) {
  win16::RemoveOpenJobTemporaries();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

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

// Progress of the job, band by band: a bar with the time left on a terminal,
// or one line per step (--progress=plain) for logs and other programs.
class Progress {
 public:
  enum class Style { None, Bar, Plain };
  explicit Progress(Style style) : style_(style), start_(std::chrono::steady_clock::now()) {}
  ~Progress() { Done(); }

  void Band(const win16::BandEvent& e, int pages) {
    if (style_ == Style::None) return;
    const char* pass = e.marking ? "marking pass" : e.vector ? "vector cuts" : "raster";
    // The page's share: its bands once the marking pass has told how many.
    const double page = e.bands > 0 ? std::min(1.0, double(e.band) / e.bands) : 0.0;
    const double done = (e.page - 1 + page) / std::max(1, pages);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string band = "band " + std::to_string(e.band) + (e.bands ? " of " + std::to_string(e.bands) : "");
    std::string left;
    // A guess from the pace so far, once there is a pace to go by.
    if (done > 0.02 && done < 1 && elapsed > 0.5) left = Clock(elapsed * (1 - done) / done) + " left";
    if (style_ == Style::Plain) {
      std::fprintf(stderr, "page %d/%d, %s (%s), %.0f%%%s\n", e.page, pages, band.c_str(), pass, done * 100,
                   left.empty() ? "" : (", " + left).c_str());
      return;
    }
    const int width = 30, filled = static_cast<int>(width * done);
    std::string bar(static_cast<size_t>(width), '.');
    for (int i = 0; i < filled; ++i) bar[static_cast<size_t>(i)] = '#';
    std::string line = "[" + bar + "] " + std::to_string(static_cast<int>(done * 100)) + "% page " +
                       std::to_string(e.page) + "/" + std::to_string(pages) + ", " + band + " (" + pass + ")" +
                       (left.empty() ? "" : ", " + left);
    std::fprintf(stderr, "\r%-*s", static_cast<int>(shown_), line.c_str());
    shown_ = std::max(shown_, line.size());
  }
  void Done() {
    if (style_ == Style::Bar && shown_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
    shown_ = 0;
  }

 private:
  static std::string Clock(double seconds) {
    const long s = std::lround(seconds);
    char buf[32];
    if (s >= 3600)
      std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
      std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
  }
  Style style_;
  std::chrono::steady_clock::time_point start_;
  size_t shown_ = 0;
};

const CommandRegistrar kPrint(10, [](CLI::App& app, GlobalOptions& global) {
  auto o = std::make_shared<PrintOptions>();
  CLI::App* cmd =
      app.add_subcommand("print", "Print drawings (SVG, PDF) and photos (PNG, JPEG) as one engraver job");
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
  cmd->add_flag("-v,--verbose", o->verbose, "A fuller summary: each pen's work, head travel, time where known");
  cmd->add_flag("--fit", o->fit, "Scale the drawing to the page");
  cmd->add_option("--offset", o->offset, "Move the drawing on the page, in mm")->type_name("X,Y");
  cmd->add_option("--hairline", o->hairline, "Strokes this thin or thinner are cuts (mm)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 100.0));
  cmd->add_option("--dither", o->dither, "How photos become dots on a 1-bit surface")
      ->capture_default_str()
      ->check(CLI::IsMember({"floyd-steinberg", "ordered", "threshold"}));
  cmd->add_option("--dpi", o->dpi, "Resolution of pictures that do not give one")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 100000.0));
  cmd->add_option("--preview", o->preview, "Also render the job's first page as the engraver would burn it")
      ->type_name("PNG");
  cmd->callback([o, &global] {
    import::PrintRequest req;
    req.inputs = o->inputs;
    const bool fromStdin = o->inputs.front() == "-";
    if (o->output.empty() && fromStdin)
      throw CommandError{"reading standard input: give the job file with -o FILE (-o - for standard output)", 2};
    req.output = o->output.empty() ? std::filesystem::path(o->inputs.front()).stem().string() + ".prn" : o->output;
    if (req.output == "-") {
      if (isatty(STDOUT_FILENO))
        throw CommandError{"-o -: standard output is a terminal; send the job to a file or a pipe", 2};
      if (!o->preview.empty()) throw CommandError{"--preview reads the job file back: give -o FILE with it", 2};
      req.output = "/dev/stdout";  // the spooler writes straight to the descriptor
    }
    if (std::count(o->inputs.begin(), o->inputs.end(), "-") > 1)
      throw CommandError{"standard input (-) can be read only once", 2};
    req.title = o->title.empty() ? "Lumeric - " + (fromStdin ? std::string("stdin") : o->inputs.front()) : o->title;
    req.driverPath = win16::DriverModule::DefaultPath();
    req.placement.fit = o->fit;
    req.placement.hairline = o->hairline;
    req.placement.dither = o->dither == "ordered"     ? import::Dither::Ordered
                           : o->dither == "threshold" ? import::Dither::Threshold
                                                      : import::Dither::FloydSteinberg;
    if (!o->offset.empty()) {
      double x, y;
      char extra;
      if (std::sscanf(o->offset.c_str(), "%lf,%lf%c", &x, &y, &extra) != 2)
        throw CommandError{"--offset " + o->offset + ": give X,Y in millimetres", 2};
      req.placement.offsetX = x;
      req.placement.offsetY = y;
    }
    if (!o->pages.empty()) {
      auto ranges = import::ParsePageRanges(o->pages);
      if (!ranges) throw CommandError{"--pages " + o->pages + ": give pages and ranges from 1, as 1-3,7 or 5-", 2};
      req.pages = std::move(*ranges);
    }
    req.pictureDpi = o->dpi;
    bool quiet = global.quiet;
    req.warn = [quiet](const std::string& w) {
      if (!quiet) PrintError("warning: " + w);
    };
    Progress::Style style = o->progress == "plain" ? Progress::Style::Plain
                            : o->progress == "bar"   ? Progress::Style::Bar
                            : o->progress == "none"  ? Progress::Style::None
                            : isatty(STDERR_FILENO)  ? Progress::Style::Bar
                                                     : Progress::Style::None;
    Progress progress(quiet ? Progress::Style::None : style);
    req.progress = [&progress](const win16::BandEvent& e, int pages) { progress.Band(e, pages); };
    auto old = win16::SetMessageBoxSink([](const std::string& text, const std::string& caption, win16::UINT) {
      PrintError(caption + ": " + text);
      return win16::IDOK;
    });
    std::string why;
    auto module = win16::DriverModule::Load(req.driverPath, &why);
    if (!module) throw CommandError{why};
    req.devMode = JobDevMode(module->entries(), *o, req.output, req.warn);
    {
      // Raster lines reach neither edge of the page: ink there is reported.
      LASERDEVMODE dm{};
      std::memcpy(&dm, req.devMode.data(), std::min(sizeof dm, req.devMode.size()));
      ValidateDevMode(dm);
      const RasterColumns reach = RasterReachOf(dm);
      req.placement.rasterFirst = reach.first;
      req.placement.rasterEnd = reach.end;
    }
    import::PrintReport report;
    req.report = &report;
    std::string error;
    bool ok;
    {
      SignalCleanup cleanup;
      ok = import::RunPrintJob(req, error);
    }
    progress.Done();
    win16::SetMessageBoxSink(old);
    if (!ok) throw CommandError{error};
    if (!quiet) {
      const bool toStdout = req.output == "/dev/stdout";
      std::fputs(PrintSummary(report, toStdout ? "" : req.output, o->verbose, JobMachine(req.devMode)).c_str(), stderr);
    }
    if (!o->preview.empty()) {
      // As `lumeric preview` makes it by default.
      jobstream::PreviewOptions po;
      po.framing = jobstream::Framing::BedAndWork;
      po.decorate = true;
      const jobstream::PreviewResult r = jobstream::PreviewJobToPng(req.output, po, o->preview);
      if (!r.ok) throw CommandError{req.output + ": preview: " + r.error};
    }
  });
});

}  // namespace
}  // namespace lumeric::app
