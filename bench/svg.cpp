// Reading a large styled drawing: 100,000 rectangles in groups of 100, styled
// by a sheet of 1,000 rules (500 by class, 500 by id, some of them through a
// descendant or child combinator), beside the same drawing with its style in
// presentation attributes instead. Both read the text into a drawing only.
#include <benchmark/benchmark.h>

#include <string>

#include "import/svg.h"

namespace {

constexpr int kElements = 100000, kRules = 1000;

std::string Drawing(bool sheet) {
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400mm\" height=\"400mm\" viewBox=\"0 0 4000 4000\">";
  if (sheet) {
    s += "<defs><style>";
    for (int i = 0; i < kRules / 2; ++i) {
      std::string colour = std::to_string(i % 256);
      if (i % 3 == 0) s += "g ";
      if (i % 3 == 1) s += "g.row > ";
      s += ".c" + std::to_string(i) + "{fill:rgb(" + colour + ",0,0);stroke:none}";
      s += "#e" + std::to_string(i) + "{stroke:#f00;stroke-width:0.1px}";
    }
    s += "</style></defs>";
  }
  for (int i = 0; i < kElements; ++i) {
    if (i % 100 == 0) s += "<g class=\"row\">";
    std::string x = std::to_string(i % 400 * 10), y = std::to_string(i / 400 * 10);
    int rule = i % (kRules / 2);
    s += "<rect x=\"" + x + "\" y=\"" + y + "\" width=\"8\" height=\"8\"";
    if (sheet) {
      s += " class=\"c" + std::to_string(rule) + "\"";
      if (i % 10 == 0) s += " id=\"e" + std::to_string(i / 10) + "\"";
    } else {
      s += " fill=\"rgb(" + std::to_string(rule % 256) + ",0,0)\"";
      if (i % 10 == 0) s += " stroke=\"#f00\" stroke-width=\"0.1px\"";
    }
    s += "/>";
    if (i % 100 == 99) s += "</g>";
  }
  return s + "</svg>";
}

void BM_ReadStyled(benchmark::State& state) {
  const std::string text = Drawing(state.range(0) != 0);
  size_t items = 0;
  for (auto _ : state) {
    auto r = lumeric::import::ReadSvg(text, ".");
    if (auto* d = std::get_if<lumeric::import::Drawing>(&r)) items = d->items.size();
    else state.SkipWithError("the drawing was refused");
  }
  state.counters["items"] = static_cast<double>(items);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
// 1: styled by the sheet; 0: by presentation attributes.
BENCHMARK(BM_ReadStyled)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
