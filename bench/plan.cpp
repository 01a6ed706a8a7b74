// Cut planning of generated sheets: parts with holes, some parts edge to
// edge, as many paths as asked; the time should grow near n log n.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "plan/cutplan.h"

namespace {

using lumeric::plan::CutPath;

CutPath Rect(double x, double y, double w, double h) { return {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, {}, true, {}}; }

// Parts of 50 mm in a square sheet, each with three holes; every other row
// of parts edge to edge, the rest 5 mm apart; paths in a shuffled order.
std::vector<CutPath> Sheet(size_t paths) {
  std::mt19937 rng(7);
  std::vector<CutPath> out;
  const size_t parts = std::max<size_t>(1, paths / 4);
  const size_t side = static_cast<size_t>(std::ceil(std::sqrt(double(parts))));
  for (size_t p = 0; p < parts; ++p) {
    const size_t r = p / side, c = p % side;
    const double pitch = r % 2 ? 50 : 55;
    const double x = c * pitch, y = r * 55;
    out.push_back(Rect(x, y, 50, 50));
    for (int h = 0; h < 3; ++h) out.push_back(Rect(x + 5 + h * 15, y + 20, 10, 10));
  }
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

void BM_PlanCuts(benchmark::State& state) {
  const std::vector<CutPath> sheet = Sheet(static_cast<size_t>(state.range(0)));
  double before = 0, after = 0;
  for (auto _ : state) {
    auto r = lumeric::plan::PlanCuts(sheet, {0, 0}, {});
    before = r.travelBefore, after = r.travelAfter;
    benchmark::DoNotOptimize(r);
  }
  state.counters["travel_before_m"] = before / 1000;
  state.counters["travel_after_m"] = after / 1000;
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PlanCuts)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
