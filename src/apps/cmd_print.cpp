// lumeric print [options] INPUT...: drawings and photos to one engraver job.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "apps/command.h"
#include "import/printjob.h"
#include "jobstream/preview.h"
#include "platform/gdi/driverentries.h"
#include "platform/user/messagebox.h"
#include "settings/extdevicemode.h"
#include "settings/settingsfile.h"

namespace lumeric::app {
namespace {

struct PrintOptions {
  std::vector<std::string> inputs;
  std::string output, setup, title, preview, offset, dither = "floyd-steinberg";
  std::vector<std::string> sets;
  bool fit = false;
  double hairline = 0.1, dpi = 96;
};

// The device-mode record for this job: the stored settings (with the setup
// file as the profile), then the --set keys, each of which must be one that
// a caller's record carries into the driver.
std::vector<uint8_t> JobDevMode(const win16::DriverEntries& e, const PrintOptions& o, const std::string& port) {
  LASERDEVMODE base{};
  const char* profile = o.setup.empty() ? nullptr : o.setup.c_str();
  if (profile) {
    std::ifstream f(o.setup);
    if (!f) throw CommandError{o.setup + ": cannot read the setup file"};
  }
  if (!e.ExtDeviceMode) throw CommandError{"the driver has no EXTDEVICEMODE entry"};
  int16_t r = e.ExtDeviceMode(0, 0, &base, "Lumeric", port.c_str(), nullptr, profile, win16::DM_COPY);
  if (r < 0) throw CommandError{"the driver cannot give its settings (EXTDEVICEMODE answered " + std::to_string(r) + ")"};
  LASERDEVMODE job = base;
  if (!o.sets.empty()) {
    // The keys are read by the driver's own settings reader, from a file of
    // this run's own, so that a value means what it means in Lumeric.ini.
    char dir[] = "/tmp/lumeric-set-XXXXXX";
    if (!mkdtemp(dir)) throw CommandError{"cannot make a temporary directory for --set"};
    std::string file = std::string(dir) + "/set.ini";
    for (const std::string& kv : o.sets) {
      size_t eq = kv.find('=');
      std::string key = kv.substr(0, eq);
      if (eq == std::string::npos || key.empty()) {
        std::filesystem::remove_all(dir);
        throw CommandError{"--set " + kv + ": give KEY=VALUE", 2};
      }
      if (kv.find_first_of("\r\n") != std::string::npos) {
        std::filesystem::remove_all(dir);
        throw CommandError{"--set " + key + ": a value cannot hold a line break", 2};
      }
      if (FindSettingsKey(key.c_str()) < 0) {
        std::filesystem::remove_all(dir);
        throw CommandError{"--set " + kv + ": there is no settings key \"" + key + "\"", 2};
      }
      {
        std::ofstream f(file, std::ios::trunc);
        f << "[" << kSettingsSection << "]\n" << key << "=" << kv.substr(eq + 1) << "\n";
      }
      LASERDEVMODE want = job;
      ReadSettingsFile(want, file.c_str());
      LASERDEVMODE carried = job;
      MergeInputDevMode(carried, reinterpret_cast<const win16::DEVMODE&>(want));
      if (std::memcmp(&carried, &want, sizeof want) != 0) {
        std::filesystem::remove_all(dir);
        throw CommandError{"--set " + kv + ": " + key +
                               " is machine configuration, which a job's settings record cannot carry; set it in "
                               "Lumeric.ini or a setup file",
                           2};
      }
      job = want;
    }
    std::filesystem::remove_all(dir);
  }
  const auto* p = reinterpret_cast<const uint8_t*>(&job);
  return std::vector<uint8_t>(p, p + sizeof job);
}

class Progress {
 public:
  explicit Progress(bool on) : on_(on) {}
  ~Progress() { Done(); }
  void Band(const win16::BandEvent& e, int pages) {
    if (!on_) return;
    const char* pass = e.marking ? "marking" : e.vector ? "vector cuts" : "raster";
    int bar = 30 * (e.page - 1) / std::max(1, pages);
    std::string s(30, '.');
    for (int i = 0; i < bar; ++i) s[i] = '#';
    std::fprintf(stderr, "\r[%s] page %d/%d, band %d (%s)   ", s.c_str(), e.page, pages, e.band, pass);
    shown_ = true;
  }
  void Done() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", 70, "");
    shown_ = false;
  }

 private:
  bool on_, shown_ = false;
};

const CommandRegistrar kPrint(10, [](CLI::App& app, GlobalOptions& global) {
  auto o = std::make_shared<PrintOptions>();
  CLI::App* cmd = app.add_subcommand("print", "Print drawings (SVG) and photos (PNG, JPEG) as one engraver job");
  cmd->add_option("INPUT", o->inputs, "Documents to print, one page each, in order")->required();
  cmd->add_option("-o,--output", o->output, "Job file (default: the first input's name with .prn, here)")
      ->type_name("FILE");
  cmd->add_option("--setup", o->setup, "Setup file to take the engraver settings from")->type_name("FILE.las");
  cmd->add_option("--set", o->sets, "A settings key for this job only (repeatable)")->type_name("KEY=VALUE");
  cmd->add_option("--title", o->title, "Document title (default: \"Lumeric - \" and the input)");
  cmd->add_flag("-q,--quiet", global.quiet, "No warnings, no progress");
  cmd->add_flag("--fit", o->fit, "Scale the drawing to the page");
  cmd->add_option("--offset", o->offset, "Move the drawing on the page, in mm")->type_name("X,Y");
  cmd->add_option("--hairline", o->hairline, "Strokes this thin or thinner are cuts (mm)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 100.0));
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
    req.output = o->output.empty()
                     ? std::filesystem::path(o->inputs.front()).stem().string() + ".prn"
                     : o->output;
    req.title = o->title.empty() ? "Lumeric - " + o->inputs.front() : o->title;
    req.driverPath = win16::DriverModule::DefaultPath();
    req.placement.fit = o->fit;
    req.placement.hairline = o->hairline;
    req.placement.dither = kDithers.at(o->dither);
    req.placement.tone = *tone;
    if (!o->offset.empty()) {
      double x, y;
      char extra;
      if (std::sscanf(o->offset.c_str(), "%lf,%lf%c", &x, &y, &extra) != 2)
        throw CommandError{"--offset " + o->offset + ": give X,Y in millimetres", 2};
      req.placement.offsetX = x;
      req.placement.offsetY = y;
    }
    req.pictureDpi = o->dpi;
    bool quiet = global.quiet;
    req.warn = [quiet](const std::string& w) {
      if (!quiet) PrintError("warning: " + w);
    };
    Progress progress(!quiet && isatty(STDERR_FILENO));
    req.progress = [&progress](const win16::BandEvent& e, int pages) { progress.Band(e, pages); };
    auto old = win16::SetMessageBoxSink([](const std::string& text, const std::string& caption, win16::UINT) {
      PrintError(caption + ": " + text);
      return win16::IDOK;
    });
    std::string why;
    auto module = win16::DriverModule::Load(req.driverPath, &why);
    if (!module) throw CommandError{why};
    req.devMode = JobDevMode(module->entries(), *o, req.output);
    std::string error;
    bool ok = import::RunPrintJob(req, error);
    progress.Done();
    win16::SetMessageBoxSink(old);
    if (!ok) throw CommandError{error};
    if (!o->preview.empty()) {
      jobstream::PreviewImage image;
      jobstream::PreviewOptions po;
      jobstream::PreviewResult r = jobstream::RenderPreviewFile(req.output, po, image);
      if (!r.ok) throw CommandError{req.output + ": preview: " + r.error};
      r = jobstream::WritePng(image, o->preview);
      if (!r.ok) throw CommandError{r.error};
    }
  });
});

}  // namespace
}  // namespace lumeric::app
