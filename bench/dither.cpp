// Photo rendering: the bench photo (1200 x 900) dithered to its 4 x 3 in at
// 1000 dpi (enlarged, 4000 x 3000) and at 250 dpi (reduced, 1000 x 750), by
// each method; in the gray levels of a gray surface; and the photo's
// decoding.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "import/picture.h"
#include "import/render.h"

namespace {

using namespace lumeric::import;

// $LUMERIC_SHARED_BENCH names the drawings' directory when the checkout does
// not sit beside it.
std::string PhotoBytes() {
  const char* dir = std::getenv("LUMERIC_SHARED_BENCH");
  std::ifstream in(std::string(dir ? dir : LUMERIC_SHARED_BENCH) + "/photo.jpg", std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

const Picture& Photo() {
  static const Picture pic = [] {
    auto r = DecodePicture(PhotoBytes());
    if (!std::holds_alternative<Picture>(r)) throw std::runtime_error("the bench photo does not decode");
    return std::get<Picture>(std::move(r));
  }();
  return pic;
}

void BM_Dither(benchmark::State& state) {
  const Picture& pic = Photo();
  auto w = static_cast<int32_t>(state.range(0)), h = w * 3 / 4;
  auto method = static_cast<Dither>(state.range(1));
  for (auto _ : state) {
    win16::Dib d = DitherPicture(pic, w, h, method);
    benchmark::DoNotOptimize(d.bits.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}
BENCHMARK(BM_Dither)
    ->ArgNames({"width", "method"})
    ->Args({4000, int(Dither::FloydSteinberg)})
    ->Args({1000, int(Dither::FloydSteinberg)})
    ->Args({4000, int(Dither::Ordered)})
    ->Args({4000, int(Dither::Threshold)})
    ->Args({1000, int(Dither::JarvisJudiceNinke)})
    ->Args({1000, int(Dither::Sierra)})
    ->Args({1000, int(Dither::Atkinson)})
    ->Unit(benchmark::kMillisecond);

// The photo in the gray levels of a gray surface, with the engraver's own
// power table.
void BM_GrayLevels(benchmark::State& state) {
  const Picture& pic = Photo();
  auto w = static_cast<int32_t>(state.range(0)), h = w * 3 / 4;
  auto method = static_cast<Dither>(state.range(1));
  for (auto _ : state) {
    win16::Dib d = win16::Dib::Make(w, h, 8);
    ToneInto(DitherSource::Whole(pic), method, {}, kDefaultGrayPowers, false, d);
    benchmark::DoNotOptimize(d.bits.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}
BENCHMARK(BM_GrayLevels)
    ->ArgNames({"width", "method"})
    ->Args({1000, int(Dither::FloydSteinberg)})
    ->Args({1000, int(Dither::Threshold)})
    ->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg(benchmark::State& state) {
  std::string bytes = PhotoBytes();
  for (auto _ : state) {
    auto r = DecodePicture(bytes);
    benchmark::DoNotOptimize(&r);
  }
}
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
