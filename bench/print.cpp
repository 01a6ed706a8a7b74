// Job generation from SVG, or from the PDF that rsvg-convert makes of it, to
// job file for the shared colour drawing, against Ghostscript rasterising
// the same PDF page once.
//
// Counters of each case:
//   import_s    reading the SVG (and its photo), or the PDF, into a drawing
//   gdi_s       GDI's own work: laying out, recording, scan conversion,
//               widening, playing the display list band by band
//   dibeng_s    the driver's drawing entries during raster bands, which is
//               where the DIB engine renders
//   driver_s    every other driver call: job control, band sending (raster
//               lines), the marking and vector passes
//   run_s, peak_MB  one uninstrumented `lumeric print` run of the case as a
//               child process, to a new job file: wall time (best of seven)
//               and peak resident memory; the timers above cost a little
//               themselves
//   gs_s, gs_MB one Ghostscript run at the same resolution (best of seven)
//   ratio       run_s over gs_s, start-up included on both sides; the two
//               programs' runs alternate, so that a busy spell of the machine
//               falls on both
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import/printjob.h"
#include "platform/gdi/printdc.h"
#include "settings/laserdevmode.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// $LUMERIC_SHARED_BENCH names the drawings' directory when the checkout does
// not sit beside it.
const std::string kDrawing =
    std::string(std::getenv("LUMERIC_SHARED_BENCH") ? std::getenv("LUMERIC_SHARED_BENCH") : LUMERIC_SHARED_BENCH) +
    "/drawing-color.svg";
const fs::path kWork = fs::temp_directory_path() / "lumeric-bench-print";

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Split {
  double driver = 0, dibeng = 0;
  bool raster = false;
} split;
win16::DriverEntries real;

struct Timed {
  Clock::time_point t0 = Clock::now();
  ~Timed() { (split.raster ? split.dibeng : split.driver) += Since(t0); }
};

int32_t TOutput(void* d, int16_t s, int16_t n, win16::POINT* p, void* pen, void* br, win16::DRAWMODE* dm,
                win16::RECT* c) {
  Timed t;
  return real.Output(d, s, n, p, pen, br, dm, c);
}
int32_t TBitBlt(void* d, int16_t dx, int16_t dy, void* s, int16_t sx, int16_t sy, int16_t w, int16_t h, uint32_t rop,
                void* br, win16::DRAWMODE* dm) {
  Timed t;
  return real.BitBlt(d, dx, dy, s, sx, sy, w, h, rop, br, dm);
}
int32_t TStrBlt(void* d, int16_t x, int16_t y, win16::RECT* c, win16::LPCSTR s, int16_t n, void* f,
                win16::DRAWMODE* dm, void* xf) {
  Timed t;
  return real.StrBlt(d, x, y, c, s, n, f, dm, xf);
}
int32_t TDeviceBitmapBits(void* b, int16_t g, int16_t f, int16_t n, void* bits, win16::BITMAPINFO* i,
                          win16::DRAWMODE* dm, void* x) {
  Timed t;
  return real.DeviceBitmapBits(b, g, f, n, bits, i, dm, x);
}
int32_t TControl(void* d, int16_t e, void* in, void* out) {
  bool r = split.raster;
  split.raster = false;  // sending a band's rows is the driver's
  int32_t v;
  {
    Timed t;
    v = real.Control(d, e, in, out);
  }
  split.raster = r;
  return v;
}

// Runs a program; its wall time and peak resident memory (MB). The peak is
// taken by /usr/bin/time from its own child: a process started straight from
// here would report this process's own peak if that were higher (the kernel
// carries the peak across exec).
bool Spawn(const std::vector<std::string>& program, double& seconds, double& peakMB) {
  std::string report = (kWork / "time.txt").string();
  std::vector<std::string> args = {"/usr/bin/time", "-f", "%M", "-o", report};
  args.insert(args.end(), program.begin(), program.end());
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  auto t0 = Clock::now();
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) < 0) return false;
  seconds = Since(t0);
  std::ifstream f(report);
  double kb = 0;
  f >> kb;
  peakMB = kb / 1024.0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && kb > 0;
}

struct Reference {
  double seconds = 0, peakMB = 0;
  bool ok = false;
};

constexpr int kRuns = 7;

// The case made PDF by rsvg-convert, once.
bool MakePdf(std::string& pdf) {
  fs::create_directories(kWork);
  pdf = (kWork / "drawing-color.pdf").string();
  double s, m;
  return fs::exists(pdf) || Spawn({"rsvg-convert", "-f", "pdf", "-o", pdf, kDrawing}, s, m);
}

// Uninstrumented `lumeric print` runs of the case as child processes, and
// Ghostscript rasterising the same page at the same resolution, in turn:
// each one's best wall time and its peak resident memory.
bool OurRunsAndGhostscript(const std::string& input, int resolution, int bits, Reference& ours, Reference& gs) {
  fs::path program = fs::path(LUMERIC_DRIVER_MODULE).parent_path() / "lumeric";
  std::string out = (kWork / "peak.prn").string(), pdf;
  const bool havePdf = MakePdf(pdf);
  ours = Reference{};
  gs = Reference{};
  ours.seconds = gs.seconds = 1e9;
  bool oursOk = true, gsOk = havePdf;
  for (int i = 0; i < kRuns; ++i) {
    double s = 0, m = 0;
    // Each run makes a new job file: the last run's is removed first, as its
    // deletion is no part of making this job (replaced by the rename instead,
    // its blocks are freed there, and on a file system that discards freed
    // blocks that takes milliseconds).
    std::error_code ec;
    fs::remove(out, ec);
    if (oursOk && Spawn({program.string(), "--home", (kWork / "home").string(), "print", "-q", "-o", out, "--set",
                         "Resolution=" + std::to_string(resolution), "--set", "PixelBits=" + std::to_string(bits),
                         input},
                        s, m)) {
      ours.seconds = std::min(ours.seconds, s);
      ours.peakMB = std::max(ours.peakMB, m);
    } else {
      oursOk = false;
    }
    if (gsOk && Spawn({"gs", "-dNOPAUSE", "-dBATCH", "-q", "-r" + std::to_string(1000 / resolution),
                       "-sDEVICE=pbmraw", "-sOutputFile=/dev/null", pdf},
                      s, m)) {
      gs.seconds = std::min(gs.seconds, s);
      gs.peakMB = std::max(gs.peakMB, m);
    } else {
      gsOk = false;
    }
  }
  ours.ok = oursOk;
  gs.ok = gsOk;
  return oursOk;
}

void PrintJob(benchmark::State& state) {
  int resolution = static_cast<int>(state.range(0)), bits = static_cast<int>(state.range(1));
  std::string input = kDrawing;
  if (state.range(2) && !MakePdf(input)) {
    state.SkipWithError("rsvg-convert could not make the PDF");
    return;
  }
  fs::create_directories(kWork / "home");
  setenv("LUMERIC_HOME", (kWork / "home").c_str(), 1);
  std::string output = (kWork / "job.prn").string();
  double importS = 0, gdiS = 0, driverS = 0, dibengS = 0, totalS = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    split = {};
    std::string why;
    auto module = win16::DriverModule::Load(LUMERIC_DRIVER_MODULE, &why);
    if (!module) {
      state.SkipWithError(why.c_str());
      return;
    }
    real = module->entries();
    win16::DriverEntries e = real;
    e.Output = TOutput;
    e.BitBlt = TBitBlt;
    e.StrBlt = TStrBlt;
    e.DeviceBitmapBits = TDeviceBitmapBits;
    e.Control = TControl;
    lumeric::LASERDEVMODE dm{};
    real.ExtDeviceMode(0, 0, &dm, "Lumeric", output.c_str(), nullptr, nullptr, win16::DM_COPY);
    dm.Resolution = static_cast<uint8_t>(resolution);
    dm.ScanResolution = static_cast<uint8_t>(resolution);
    dm.PixelBits = static_cast<uint8_t>(bits);
    auto dc = win16::PrintDC::Create(e, "Lumeric", output, &dm, &why);
    if (!dc) {
      state.SkipWithError(why.c_str());
      return;
    }
    auto ti = Clock::now();
    std::vector<lumeric::import::Drawing> pages;
    double pw = dc->width() * 25.4 / dc->info().dpLogPixelsX, ph = dc->height() * 25.4 / dc->info().dpLogPixelsY;
    // As RunPrintJob: the photo is dithered from as soon as it is read.
    const lumeric::import::Placement placement;
    auto threads = std::make_shared<lumeric::import::DitherThreads>(placement.photoThreads);
    auto early = lumeric::import::EarlyPlacement::For(*dc, placement, threads);
    if (!lumeric::import::ReadDocumentPages(input, pw, ph, 96, {}, pages, why, early ? &*early : nullptr)) {
      state.SkipWithError(why.c_str());
      return;
    }
    const lumeric::import::Drawing& d = pages.front();
    importS += Since(ti);
    dc->SetProgress([](const win16::BandEvent& ev) { split.raster = !ev.marking && !ev.vector; });
    std::vector<std::string> warnings;
    bool ok = dc->StartDoc("Lumeric - drawing-color.svg", output) && dc->StartPage();
    lumeric::import::RenderDrawing(d, *dc, placement, warnings, threads);
    ok = ok && dc->EndPage() && dc->EndDoc();
    split.raster = false;
    dc.reset();
    if (!ok) {
      state.SkipWithError("the job failed");
      return;
    }
    double all = Since(t0);
    totalS += all;
    driverS += split.driver;
    dibengS += split.dibeng;
    gdiS += all - split.driver - split.dibeng;
  }
  double n = static_cast<double>(state.iterations());
  gdiS -= importS;
  state.counters["import_s"] = importS / n;
  state.counters["gdi_s"] = gdiS / n;
  state.counters["driver_s"] = driverS / n;
  state.counters["dibeng_s"] = dibengS / n;
  state.counters["job_MB"] = static_cast<double>(fs::file_size(output)) / (1 << 20);
  Reference ours, gs;
  OurRunsAndGhostscript(input, resolution, bits, ours, gs);
  state.counters["peak_MB"] = ours.ok ? ours.peakMB : -1;
  state.counters["run_s"] = ours.ok ? ours.seconds : -1;
  if (gs.ok && ours.ok) {
    state.counters["gs_s"] = gs.seconds;
    state.counters["gs_MB"] = gs.peakMB;
    state.counters["ratio"] = ours.seconds / gs.seconds;
  }
}

// Resolution 4 (250 dpi) and 1 (1000 dpi) on a 1-bit surface; 8-bit at 250 dpi;
// the third argument 1 for the PDF.
BENCHMARK(PrintJob)
    ->Args({4, 1, 0})
    ->Args({1, 1, 0})
    ->Args({4, 8, 0})
    ->Args({4, 1, 1})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
