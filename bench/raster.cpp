// The raster path's hot loops: packing raster lines, the row pass over a
// rendered band, and the edge taper, beside memcpy of the same bytes.
//
// The band is a full-width 1000 dpi page (17 inches, 17000 pixels, rows of
// 4096 bytes), 512 rows of 1 bit, as the device setup lays it out for the
// default band memory. The job goes to a file, so the row pass includes the
// spooler's writes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/pdevice.h"
#include "platform/gdi/spooler.h"
#include "raster/bandwalk.h"
#include "raster/packline.h"
#include "raster/taper.h"

namespace {

using namespace lumeric;

constexpr int kPageWidth = 17000;
constexpr int kRowBytes = 4096;
constexpr int kDataBytes = (kPageWidth + 7) / 8;  // 2125
constexpr int kBandRows = 512;

std::mt19937& Rng() {
  static std::mt19937 rng(1000);
  return rng;
}

// Engraving rows after inversion (set bits burn): blank with a few runs.
std::vector<uint8_t> TypicalRow(size_t n) {
  std::vector<uint8_t> r(n, 0x00);
  auto& rng = Rng();
  for (int k = 0; k < 6; ++k) {
    const size_t at = rng() % n, len = 8 + rng() % 120;
    for (size_t i = at; i < std::min(n, at + len); ++i) r[i] = 0xFF;
    r[at] = static_cast<uint8_t>(rng() | 0x01);  // a ragged edge
  }
  return r;
}

// Dithered gray: neighbouring bytes differ, no runs at all.
std::vector<uint8_t> HalftoneRow(size_t n) {
  std::vector<uint8_t> r(n);
  auto& rng = Rng();
  static const uint8_t kCells[] = {0xAA, 0x55, 0x88, 0x22, 0xEE, 0x77};
  for (size_t i = 0; i < n; ++i) {
    uint8_t v = kCells[rng() % 6];
    if (i && v == r[i - 1]) v = static_cast<uint8_t>(v ^ 0x11);
    r[i] = v;
  }
  return r;
}

void PackRows(benchmark::State& state, const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<uint8_t> out(PackedBound(kDataBytes));
  size_t k = 0, packed = 0;
  for (auto _ : state) {
    const auto& r = rows[k++ % rows.size()];
    packed += PackLine(r.data(), out.data(), r.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataBytes);
  state.counters["ratio"] = static_cast<double>(packed) / (static_cast<double>(state.iterations()) * kDataBytes);
}

void BM_PackLineTypical(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> rows;
  for (int i = 0; i < 64; ++i) rows.push_back(TypicalRow(kDataBytes));
  PackRows(state, rows);
}
BENCHMARK(BM_PackLineTypical);

void BM_PackLineHalftone(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> rows;
  for (int i = 0; i < 64; ++i) rows.push_back(HalftoneRow(kDataBytes));
  PackRows(state, rows);
}
BENCHMARK(BM_PackLineHalftone);

void BM_PackLineZero(benchmark::State& state) { PackRows(state, {std::vector<uint8_t>(kDataBytes, 0)}); }
BENCHMARK(BM_PackLineZero);

void BM_MemcpyRow(benchmark::State& state) {
  std::vector<uint8_t> a = TypicalRow(kDataBytes), b(kDataBytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), kDataBytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataBytes);
}
BENCHMARK(BM_MemcpyRow);

// A device block with a rendered 1-bit band, sending to a job file.
class Band {
 public:
  explicit Band(bool taper) : dev_(std::make_unique<PDEVICE>()) {
    std::memset(dev_.get(), 0, sizeof(PDEVICE));
    PDEVICE* d = dev_.get();
    d->wMarker = kDeviceMarker;
    d->cxPage = kPageWidth;
    d->cyPage = 11000;
    d->cBitsPixel = 1;
    d->cPixelsPerByte = 8;
    d->wScanPitch = 1;
    d->wLinePitch = 1;
    d->wMajorPitch = 1;
    d->wMinorPitch = 1;
    d->xRasterLimit = 17000 - 8;
    d->xRasterStart = 16;
    d->wMinorOrigin = 11000;
    d->fLandscape = 1;
    d->fSlewScan = 1;
    d->fTaper = taper ? 1 : 0;
    d->cTaperPasses = taper ? 2 : 1;
    d->cyBandOverlap = taper ? 16 : 0;
    d->cyBandSurface = kBandRows;
    d->cyBandStep = static_cast<int16_t>(kBandRows - 2 * d->cyBandOverlap);
    d->nPens = 8;
    d->iCurPen = 0;  // already selected: the pass writes only raster lines
    d->iBandPen = 0;
    d->bMotionMode = 2;
    d->yBandTop = static_cast<int16_t>(5 * d->cyBandStep - d->cyBandOverlap);
    d->hLogFile = -1;
    lineBuf_.resize(2 + static_cast<size_t>(kDataBytes) * 65 / (taper ? 16 : 64));
    d->lpLineBuf = lineBuf_.data();
    surface_.resize(static_cast<size_t>(kRowBytes) * kBandRows);
    d->bmBand.bmWidth = kPageWidth;
    d->bmBand.bmHeight = kBandRows;
    d->bmBand.bmWidthBytes = kRowBytes;
    d->bmBand.bmPlanes = 1;
    d->bmBand.bmBitsPixel = 1;
    d->bmBand.bmBits = surface_.data();
    path_ = "/tmp/lumeric_bench_raster_" + std::to_string(::getpid()) + ".job";
    d->hJob = win16::OpenJob(path_.c_str(), "bench", 0);
    win16::StartSpoolPage(d->hJob);
  }
  ~Band() {
    if (dev_->hJob > 0) win16::DeleteJob(dev_->hJob, 0);
  }

  // Typical engraving on white: filled shapes and lettering over part of the band.
  void Draw(bool blank) {
    std::memset(surface_.data(), 0xFF, surface_.size());
    auto& rng = Rng();
    for (int shape = 0; shape < (blank ? 0 : 40); ++shape) {
      const int x0 = static_cast<int>(rng() % (kPageWidth - 1200)), w = 40 + static_cast<int>(rng() % 1100);
      const int y0 = static_cast<int>(rng() % kBandRows), h = 10 + static_cast<int>(rng() % 200);
      for (int y = y0; y < std::min(kBandRows, y0 + h); ++y)
        for (int x = x0; x < x0 + w; ++x) surface_[static_cast<size_t>(y) * kRowBytes + x / 8] &= ~(0x80 >> (x % 8));
    }
    rendered_ = surface_;
  }
  void Restore() {
    std::memcpy(surface_.data(), rendered_.data(), surface_.size());
    dev_->yRasterPending = dev_->yBandTop;
  }
  PDEVICE* dev() { return dev_.get(); }
  size_t bytes() const { return surface_.size(); }

 private:
  std::unique_ptr<PDEVICE> dev_;
  std::vector<uint8_t> lineBuf_, surface_, rendered_;
  std::string path_;
};

void RunBand(benchmark::State& state, bool taper, bool blank) {
  Band band(taper);
  band.Draw(blank);
  for (auto _ : state) {
    state.PauseTiming();
    band.Restore();
    state.ResumeTiming();
    if (!SendBandRaster(band.dev())) state.SkipWithError("the band could not be sent");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(band.bytes()));
}

void BM_SendBandRaster(benchmark::State& state) { RunBand(state, false, false); }
BENCHMARK(BM_SendBandRaster)->Unit(benchmark::kMillisecond);

void BM_SendBandRasterBlank(benchmark::State& state) { RunBand(state, false, true); }
BENCHMARK(BM_SendBandRasterBlank)->Unit(benchmark::kMillisecond);

void BM_TaperBand(benchmark::State& state) { RunBand(state, true, false); }
BENCHMARK(BM_TaperBand)->Unit(benchmark::kMillisecond);

// The marking pass: every row of a fill marks its bands, as OUTPUT does for
// scan lines outside raster bands. Items are rows.
void BM_MarkBandsRows(benchmark::State& state) {
  Band band(true);
  PDEVICE* d = band.dev();
  for (auto _ : state) {
    for (int16_t y = 0; y < 11000; ++y) MarkBands(d, static_cast<int16_t>(y & 7), y, static_cast<int16_t>(y + 1));
    benchmark::DoNotOptimize(d->abBandPenMap[0]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 11000);
}
BENCHMARK(BM_MarkBandsRows);

void BM_MemcpyBand(benchmark::State& state) {
  std::vector<uint8_t> a(static_cast<size_t>(kRowBytes) * kBandRows, 0x5A), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a.size()));
}
BENCHMARK(BM_MemcpyBand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
