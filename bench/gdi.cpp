// GDI's own share of a job, against a driver that does nothing: scan
// conversion of figures into scan-line records, and a page of filled
// figures and wide strokes recorded and played through a marking pass, 20
// raster bands and a vector pass (the shape of a 1000 dpi page), with and
// without helper threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/gdi/printdc.h"
#include "platform/gdi/scanconvert.h"

using namespace win16;

namespace {

constexpr int kWidth = 17000, kHeight = 11000;  // 17 x 11 in at 1000 dpi
constexpr int kBands = 20;

// Star-shaped figures of a few to a few hundred edges, spread over the page.
std::vector<std::vector<Polyline>> Figures(int count) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<std::vector<Polyline>> out;
  for (int i = 0; i < count; ++i) {
    double cx = u(rng) * kWidth, cy = u(rng) * kHeight, r = 20 + u(rng) * (i % 10 == 0 ? 2000 : 300);
    int n = i % 7 == 0 ? 200 : 4 + i % 12;
    Polyline c;
    for (int k = 0; k < n; ++k) {
      double a = 2 * M_PI * k / n, rr = r * (0.6 + 0.4 * u(rng));
      c.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    out.push_back({c});
  }
  return out;
}

void BM_ScanRecords(benchmark::State& state) {
  auto figures = Figures(400);
  std::vector<EdgeTable> tables(figures.size());
  for (size_t i = 0; i < figures.size(); ++i) {
    for (const auto& c : figures[i]) tables[i].AddContour(c);
    tables[i].Finish();
  }
  ScanConverter sc;
  SpanRecords out;
  int64_t rows = 0;
  for (auto _ : state) {
    for (const EdgeTable& t : tables) {
      sc.Records(t, FillRule::Winding, 0, kHeight, 0, kWidth, out);
      rows += static_cast<int64_t>(out.rows.size());
    }
    benchmark::DoNotOptimize(out.points.data());
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanRecords)->Unit(benchmark::kMillisecond);

// The null driver: bands as the engraver's driver gives them, every call
// answered and dropped.
int stage = 0;
uint16_t Enable(void* info, uint16_t style, LPCSTR, LPCSTR, void*) {
  if (style & 1) {
    auto* gi = static_cast<GDIINFO*>(info);
    std::memset(gi, 0, sizeof *gi);
    gi->dpHorzRes = kWidth;
    gi->dpVertRes = kHeight;
    gi->dpDEVICEsize = 64;
    gi->dpLines = LC_POLYLINE;
    gi->dpPolygonals = PC_SCANLINE;
    gi->dpLogPixelsX = gi->dpLogPixelsY = 1000;
    return sizeof(GDIINFO);
  }
  return 64;
}
int16_t Disable(void*) { return 1; }
int32_t Control(void*, int16_t esc, void*, void* out) {
  if (esc != NEXTBAND) return 1;
  int s = stage++;
  RECT r{};
  if (s == 0 || s == kBands + 1) {
    r = {0, 0, kWidth, kHeight};
  } else if (s <= kBands) {
    int rows = (kHeight + kBands - 1) / kBands;
    r = {0, static_cast<int16_t>((s - 1) * rows), kWidth, static_cast<int16_t>(std::min(kHeight, s * rows))};
  } else {
    stage = 0;
  }
  *static_cast<RECT*>(out) = r;
  return 1;
}
int32_t Output(void*, int16_t, int16_t, POINT*, void*, void*, DRAWMODE*, RECT*) { return 1; }
int32_t Realize(void*, int16_t, void*, void* out, uint32_t) { return out ? 1 : 16; }
uint32_t ColorInfo(void*, uint32_t c, uint32_t* p) {
  if (p) *p = c;
  return c;
}

void BM_RecordAndPlayPage(benchmark::State& state) {
  DriverEntries e;
  e.Enable = Enable;
  e.Disable = Disable;
  e.Control = Control;
  e.Output = Output;
  e.RealizeObject = Realize;
  e.ColorInfo = ColorInfo;
  auto figures = Figures(2000);
  std::string why;
  auto dc = PrintDC::Create(e, "Lumeric", "", nullptr, &why);
  if (!dc) {
    state.SkipWithError(why.c_str());
    return;
  }
  dc->SetSpanWorkers(static_cast<int>(state.range(0)));
  dc->StartDoc("bench", "");
  for (auto _ : state) {
    stage = 0;
    dc->StartPage();
    for (size_t i = 0; i < figures.size(); ++i) {
      dc->SelectBrush({BS_SOLID, static_cast<COLORREF>(i % 8), 0, 0});
      Pen pen{static_cast<COLORREF>(i % 8), i % 3 ? PS_NULL : WORD{PS_SOLID}, 12.0, {}, {}, 0};
      pen.stroke.join = LineJoin::Round;
      dc->SelectPen(pen);
      dc->PolyPolygon(figures[i]);
    }
    dc->EndPage();
  }
  dc->EndDoc();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(figures.size()));
}
// Helpers: none, one (a machine of two cores), as many as the machine allows.
BENCHMARK(BM_RecordAndPlayPage)->Arg(0)->Arg(1)->Arg(-1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
