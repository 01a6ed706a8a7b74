// The platform calls the driver makes most often: a setting read from the
// profile, a profile save, a small command written to a spool job, a log value.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/gdi/spooler.h"
#include "platform/kernel/home.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/wsprintf.h"

namespace {

const char* kKeys[] = {"MotionSystem", "Advanced", "BandKBytes", "CompressScans", "DebugDriver", "DebugOptions",
                       "DmCompatible", "Exhaust", "GrayPowers", "Halftone", "InvertColor", "LandRasterMargins",
                       "LandTweaks", "MajorSteps", "SoftwareControls", "MetricPage", "MinorSteps", "NoMirror",
                       "Orientation", "Override", "PageHeight", "PageWidth", "PenFlags", "PenPowers", "PenRates",
                       "PenSpeeds", "PenSpeedsCips", "PixelBits", "PortRasterMargins", "PortTweaks", "Resolution",
                       "RotorSteps", "Rotary", "Rotory", "RotorCircumference", "RubberOK", "ScanResolution",
                       "SlewScan", "SpeedMax", "SpeedRef", "Taper", "Technology", "TMirror", "Version"};

// A scratch home with a settings file of every key, as a save leaves it.
class Home {
 public:
  Home() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumeric-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
    win16::SetLumericHome(path_);
    for (const char* key : kKeys) win16::WritePrivateProfileString("Lumeric", key, "10 20 30 40 50 60 70 80 ", "Lumeric.ini");
  }
  ~Home() {
    win16::SetLumericHome("");
    std::filesystem::remove_all(path_);
  }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// One reading of the whole settings file: 44 lookups.
void BM_ReadSettingsKeys(benchmark::State& state) {
  Home home;
  char buf[100];
  for (auto _ : state) {
    for (const char* key : kKeys) {
      benchmark::DoNotOptimize(win16::GetPrivateProfileString("Lumeric", key, "", buf, sizeof buf, "Lumeric.ini"));
    }
  }
  state.SetItemsProcessed(state.iterations() * 44);
}
BENCHMARK(BM_ReadSettingsKeys);

// One key of a save: delete, then write at the end of the section.
void BM_SaveOneKey(benchmark::State& state) {
  Home home;
  for (auto _ : state) {
    win16::WritePrivateProfileString("Lumeric", "PenPowers", nullptr, "Lumeric.ini");
    win16::WritePrivateProfileString("Lumeric", "PenPowers", "100 90 80 70 60 50 40 30 ", "Lumeric.ini");
  }
}
BENCHMARK(BM_SaveOneKey);

// Commands of a few bytes each, as the command buffer sends them.
void BM_SpoolSmallWrites(benchmark::State& state) {
  Home home;
  const std::string out = home.file("job.prn");
  const char command[12] = "PA1000,200;";
  int16_t job = win16::OpenJob(out.c_str(), "bench", 1);
  win16::StartSpoolPage(job);
  for (auto _ : state) benchmark::DoNotOptimize(win16::WriteSpool(job, command, 11));
  win16::EndSpoolPage(job);
  win16::DeleteJob(job, 0);
  state.SetBytesProcessed(state.iterations() * 11);
}
BENCHMARK(BM_SpoolSmallWrites);

// A whole small job, opened, written and renamed into place.
void BM_SpoolWholeJob(benchmark::State& state) {
  Home home;
  const std::string out = home.file("job.prn");
  char zeros[32] = {};
  for (auto _ : state) {
    int16_t job = win16::OpenJob(out.c_str(), "bench", 1);
    win16::StartSpoolPage(job);
    for (int i = 0; i < 64; ++i) win16::WriteSpool(job, zeros, sizeof zeros);
    win16::EndSpoolPage(job);
    win16::CloseJob(job);
  }
}
BENCHMARK(BM_SpoolWholeJob);

// Section names listed from a file whose 4000 sections head many blocks each:
// the cost stays linear in the file.
void BM_EnumerateSections(benchmark::State& state) {
  Home home;
  std::string text;
  for (int i = 0; i < state.range(0); ++i) text += "[s" + std::to_string(i % 4000) + "]\nk=1\n";
  FILE* f = std::fopen(home.file("many.ini").c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  static char buf[32767];
  for (auto _ : state) {
    benchmark::DoNotOptimize(win16::GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, "many.ini"));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EnumerateSections)->Range(1 << 12, 1 << 18)->Complexity();

void BM_LogValueFormat(benchmark::State& state) {
  char out[16];
  uint32_t v = 0x1234ABCD;
  for (auto _ : state) {
    benchmark::DoNotOptimize(win16::wsprintf(out, " %lx ", v));
    ++v;
  }
}
BENCHMARK(BM_LogValueFormat);

}  // namespace

BENCHMARK_MAIN();
