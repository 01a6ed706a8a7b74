// Decoding, checking and previewing a 1000 dpi page job, beside plain reading
// of the same file. Job 0 is generated here from the job language: a 17 x 11
// inch landscape page of 1-bit raster, a third solid and a third noise in
// every row, swept alternately forwards and backwards. Job 1 is the shared
// colour drawing printed by `lumeric print` at 1000 dpi, when it can be.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "jobstream/checker.h"
#include "jobstream/preview.h"
#include "jobstream/preview_png.h"
#include "jobstream/preview_svg.h"
#include "jobstream/reader.h"

namespace {

using namespace lumeric::jobstream;

// Takes the bytes as numbers, so zeros can go into the job; appending a string literal would stop
// at its first zero.
void Put(std::string& s, std::initializer_list<int> bytes) {
  for (int b : bytes) s += static_cast<char>(b);
}
// High byte first: 5000 goes out as 13 88 in hex. Anything above 16 bits is masked off, so v has
// to fit; the largest value written here is 11336, the start of a backward row.
void Word(std::string& s, int v) { Put(s, {(v >> 8) & 0xFF, v & 0xFF}); }

// Run-length packets: runs of 4 or more as repeats, the rest as literals.
void Pack(const uint8_t* p, size_t n, std::string& out) {
  // The top bit of a packet's first byte tells literals from repeats and the low seven bits hold
  // the count, 1 to 127. By themselves, 708 solid bytes take five repeats of 127 and one of 73, 12
  // bytes in all.
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 127 && p[i + run] == p[i]) ++run;
    if (run >= 4) {
      Put(out, {int(run), p[i]});
      i += run;
      continue;
    }
    // Literals stop where a run of 4 begins, which the next round packs as a repeat. The test
    // above has already ruled out such a run at i, so lit is at least 1 and the outer loop always
    // advances.
    size_t j = i, lit = 0;
    while (j < n && lit < 127) {
      size_t r = 1;
      while (j + r < n && r < 4 && p[j + r] == p[j]) ++r;
      if (r >= 4) break;
      ++j, ++lit;
    }
    out += static_cast<char>(0x80 | lit);
    out.append(reinterpret_cast<const char*>(p + i), lit);
    i += lit;
  }
}

// Built at the first call and kept for the life of the process. Each run of the program writes the
// file afresh, so an older one in the temporary directory is not reused.
const std::string& GeneratedJob() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "lumeric-bench-1000dpi.job").string();
    const int width = 17000, rows = 11000, minor = 11000;
    std::string job(2048, '\0');
    job += "\x1bt" "bench~";
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape; the same goes for the c and e further down.
    job += "\x1b" "b";
    Word(job, 1);
    job += ";IN;DF;PS0;DT~\r\n\x1bT";
    Put(job, {0, 10, 25, 75, 150, 180, 220, 255, 255, 255, 255, 255, 255, 255, 255, 255});
    job += "\x1bUPUPU\r\n\x1br\x01";
    job += "SP0;\x1bv\x7D\x1bQ";
    Word(job, 5000);
    job += "\x1bp\x32\x1bs\x64\x1b" "cBlack~";
    job += "\x1bm";
    Word(job, 6);
    Word(job, minor);
    job += "\x1bm";
    Word(job, 8);
    Word(job, minor + 2);
    job += "\x1br\x01\x1bs\x64";
    // A full row is 2125 bytes; two thirds of it, rounded down, is 1416, of which the first 708
    // are solid. The last third of the page is left out of the row's data.
    const size_t n = (width / 8) * 2 / 3;
    std::vector<uint8_t> line(n);
    std::string packed;
    uint32_t seed = 12345;
    for (int y = 0; y < rows; ++y) {
      for (size_t b = 0; b < n; ++b) {
        if (b < n / 2) {
          line[b] = 0xFF;
        } else {
          // The fixed start value gives the same noise in every run, and the state carries over
          // from row to row so that rows differ. The top byte is taken because the low bits of
          // such a generator repeat after short periods.
          seed = seed * 1664525u + 1013904223u;
          line[b] = static_cast<uint8_t>(seed >> 24);
        }
      }
      const bool back = y & 1;
      if (back) std::reverse(line.begin(), line.end());  // byte order only; the bits do not matter here
      packed.clear();
      Pack(line.data(), n, packed);
      job += "\x1bl";
      // The length covers what follows it: three words and two single bytes, 8 in all, then the
      // packets.
      Word(job, int(8 + packed.size()));
      // The default tweaks of a 1-step pitch: none forwards, +1 backwards.
      Word(job, back ? int(8 + n * 8 - 1 + 1) : 8);
      Word(job, minor - y);
      Put(job, {1, back ? 'w' : 'e'});
      // The row's length before packing, 1416 for every row.
      Word(job, int(n));
      job += packed;
    }
    job += "\x1bUPUPU\r\n\x1br\x01\x1bs\x64;\r\nPU;PA;SP0;DF;IN;\x1b" "e";
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(job.data(), 1, job.size(), f);
    std::fclose(f);
    return p;
  }();
  return path;
}

// Prints once per process and keeps the result, failure included: an empty path means the command
// did not exit with 0, and it is not tried again.
const std::string& DriverJob() {
  static const std::string path = [] {
    namespace fs = std::filesystem;
    const fs::path tmp = fs::temp_directory_path();
    const std::string job = (tmp / "lumeric-bench-driver-1000dpi.prn").string();
    const std::string home = (tmp / "lumeric-bench-home").string();
    fs::create_directories(home);
    const std::string program = (fs::path(LUMERIC_DRIVER_MODULE).parent_path() / "lumeric").string();
    // LUMERIC_BENCH_DRAWINGS points elsewhere when the tree is not beside the shared drawings.
    const char* dir = std::getenv("LUMERIC_BENCH_DRAWINGS");
    const std::string drawing = std::string(dir ? dir : LUMERIC_SHARED_BENCH) + "/drawing-color.svg";
    // The home directory is set for this command alone, not for the benchmark's own process.
    const std::string cmd = "LUMERIC_HOME=" + home + " " + program + " print -q --set Resolution=1 -o " + job + " " +
                            drawing + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0 ? job : std::string();
  }();
  return path;
}

const std::string& JobPath(int64_t which) { return which == 0 ? GeneratedJob() : DriverJob(); }

int64_t FileSize(const std::string& path) { return static_cast<int64_t>(std::filesystem::file_size(path)); }

// Makes the job if need be, so callers run it ahead of their timing loop and the making is not
// timed. On false the case is already marked as skipped and the caller must return.
bool Pick(benchmark::State& state, std::string& path) {
  path = JobPath(state.range(0));
  if (path.empty()) state.SkipWithError("no driver job: lumeric print failed");
  return !path.empty();
}

// The baseline for the cases below: open, read to the end and close are all timed, while the 1 MiB
// buffer is allocated once outside the loop.
void BM_ReadFile(benchmark::State& state) {
  std::string path;
  if (!Pick(state, path)) return;
  std::vector<uint8_t> buf(1 << 20);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ssize_t got, total = 0;
    while ((got = ::read(fd, buf.data(), buf.size())) > 0) total += got;
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}
BENCHMARK(BM_ReadFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Does next to nothing per event, so that BM_Decode times the reader rather than its consumer.
class CountingSink : public EventSink {
 public:
  void OnEvent(const Event&) override { ++events; }
  void OnProblem(const Problem&) override { ++problems; }
  uint64_t events = 0, problems = 0;
};

void BM_Decode(benchmark::State& state) {
  std::string path;
  if (!Pick(state, path)) return;
  for (auto _ : state) {
    // A new sink for each pass keeps the problem count from carrying over.
    CountingSink sink;
    ReadJobFile(path, sink);
    if (sink.problems) state.SkipWithError("the generated job does not decode");
    benchmark::DoNotOptimize(sink.events);
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Check(benchmark::State& state) {
  std::string path;
  if (!Pick(state, path)) return;
  for (auto _ : state) {
    JobSummary s = CheckJobFile(path);
    if (!s.Sound()) state.SkipWithError(("the generated job is not sound: " + s.problems[0].message).c_str());
    benchmark::DoNotOptimize(s.raster_lines);
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}
BENCHMARK(BM_Check)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Preview(benchmark::State& state) {
  std::string path;
  if (!Pick(state, path)) return;
  PreviewOptions o;
  o.dpi = static_cast<double>(state.range(1));  // 0: the job's own 1000 dpi
  o.max_side = 0;                                // however large that makes the image
  for (auto _ : state) {
    PreviewImage img;
    PreviewResult r = RenderPreviewFile(path, o, img);
    if (!r.ok) state.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(img.width);
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}
BENCHMARK(BM_Preview)->Args({0, 0})->Args({0, 250})->Args({1, 0})->Args({1, 250})->Unit(benchmark::kMillisecond)->Iterations(3);

// The PNG of the driver's page as `lumeric preview` makes it: at the default
// size (Arg 0) and at the job's own 1000 dpi (Arg 1000), some 190 million
// pixels, band by band.
void BM_PreviewPng(benchmark::State& state) {
  std::string path;
  if (!Pick(state, path)) return;
  const std::string png = (std::filesystem::temp_directory_path() / "lumeric-bench-preview.png").string();
  PreviewOptions o;
  o.framing = Framing::BedAndWork;
  o.decorate = true;
  o.dpi = static_cast<double>(state.range(1));
  for (auto _ : state) {
    PreviewResult r = PreviewJobToPng(path, o, png);
    if (!r.ok) state.SkipWithError(r.error.c_str());
  }
  std::filesystem::remove(png);
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}
BENCHMARK(BM_PreviewPng)->Args({1, 0})->Args({1, 1000})->Unit(benchmark::kMillisecond)->Iterations(2);

// Peak resident memory of one `lumeric preview` run of the driver's page, the
// program started under /usr/bin/time: a child of this process would carry
// this process's own peak, which the whole-image renders above have raised.
void BM_PreviewPeakMemory(benchmark::State& state) {
  std::string path;
  if (!Pick(state, path)) return;
  const auto dir = std::filesystem::temp_directory_path();
  const std::string png = (dir / "lumeric-bench-peak.png").string(), report = (dir / "lumeric-bench-peak.txt").string();
  const std::string program = (std::filesystem::path(LUMERIC_DRIVER_MODULE).parent_path() / "lumeric").string();
  const std::string dpi = std::to_string(state.range(1));
  std::vector<std::string> args = {"/usr/bin/time", "-f", "%M", "-o", report, program, "preview", path, "-o", png};
  if (state.range(1)) args.insert(args.end(), {"--dpi", dpi});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  double kb = 0;
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start /usr/bin/time");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("lumeric preview failed");
      return;
    }
    std::FILE* f = std::fopen(report.c_str(), "r");
    double got = 0;
    if (f && std::fscanf(f, "%lf", &got) == 1) kb = std::max(kb, got);
    if (f) std::fclose(f);
  }
  std::filesystem::remove(png);
  std::filesystem::remove(report);
  state.counters["peak_MB"] = kb / 1024.0;
}
BENCHMARK(BM_PreviewPeakMemory)->Args({1, 0})->Args({1, 1000})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
