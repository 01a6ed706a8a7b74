// The DIB engine on a band surface of the default page (2750 pixels wide):
// span fills through Output and BitBlt SRCCOPY, beside memset of the same
// bytes. Bytes processed count the pixels drawn, at the surface's depth.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dibeng/dibeng.h"
#include "platform/kernel/globalmem.h"

using namespace win16;

namespace {

constexpr int kPageWidth = 2750;
constexpr int kBandBytes = 2 << 20;

struct Band {
  struct {
    BITMAPINFOHEADER h{};
    RGBQUAD c[256]{};
  } info;
  std::vector<BYTE> bits;
  DIBENGINE de{};
  int row_bytes, rows;

  explicit Band(int bpp) {
    row_bytes = 1;
    while (row_bytes < (kPageWidth * bpp + 7) / 8 || row_bytes < 4) row_bytes *= 2;
    rows = kBandBytes / row_bytes;
    info.h.biSize = sizeof info.h;
    info.h.biWidth = row_bytes * (8 / bpp) + 1;
    info.h.biHeight = -rows;
    info.h.biPlanes = 1;
    info.h.biBitCount = static_cast<WORD>(bpp);
    const int n = 1 << bpp;
    for (int i = 0; i < n; ++i) {
      const BYTE v = static_cast<BYTE>(i * (255 / (n - 1)));
      info.c[i] = RGBQUAD{v, v, v, 0};
    }
    bits.assign(static_cast<size_t>(row_bytes) * rows, 0xFF);
    dibeng::CreateSurface(reinterpret_cast<BITMAPINFO*>(&info), &de, bits.data(), kCreateWholeWords);
  }
  int64_t PixelBytes(int bpp) const { return static_cast<int64_t>(rows) * ((kPageWidth * bpp + 7) / 8); }
};

void FillBand(benchmark::State& state, int bpp, bool pattern) {
  Band band(bpp);
  BYTE brush[kDibBrushSize];
  HGLOBAL h = 0;
  if (pattern) {
    h = GlobalAlloc(GHND, sizeof(BITMAP) + 16);
    auto* block = static_cast<BYTE*>(GlobalLock(h));
    BITMAP bm{0, 8, 8, 2, 1, 1, block + sizeof(BITMAP), 16, nullptr, 0, 0, 0, {0, 0}};
    std::memcpy(block, &bm, sizeof bm);
    for (int r = 0; r < 8; ++r) block[sizeof(BITMAP) + 2 * r] = static_cast<BYTE>(0x55 << (r & 1));
    LOGBRUSH lb{BS_PATTERN, h, static_cast<int16_t>(h), 0};
    dibeng::RealizeObject(&band.de, OBJ_BRUSH, &lb, brush, 0, nullptr);
  } else {
    LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0, 0};
    dibeng::RealizeObject(&band.de, OBJ_BRUSH, &lb, brush, 0, nullptr);
  }
  DRAWMODE dm{};
  dm.Rop2 = R2_COPYPEN;
  dm.bkMode = OPAQUE;
  dm.bkColor = (1u << bpp) - 1;
  POINT rec[2] = {{0, 0}, {0, kPageWidth}};
  for (auto _ : state) {
    for (int y = 0; y < band.rows; ++y) {
      rec[0].y = static_cast<int16_t>(y);
      dibeng::Output(&band.de, OS_SCANLINES, 2, rec, nullptr, brush, &dm, nullptr);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * band.PixelBytes(bpp));
  if (h) {
    GlobalUnlock(h);
    GlobalFree(h);
  }
}

void BM_SpanFill1BitSolid(benchmark::State& s) { FillBand(s, 1, false); }
void BM_SpanFill1BitPattern(benchmark::State& s) { FillBand(s, 1, true); }
void BM_SpanFill8BitSolid(benchmark::State& s) { FillBand(s, 8, false); }
void BM_SpanFill8BitPattern(benchmark::State& s) { FillBand(s, 8, true); }

// Filled figures as GDI plays them: one OS_SCANLINES call per row with one
// or two short spans (8 to 71 pixels, the common case of a drawing at 1000
// dpi), all rows of a figure with the same objects. Items are calls; the
// cost is mostly the call's own, before any pixel.
void ShortSpans(benchmark::State& state, int bpp) {
  Band band(bpp);
  BYTE brush[kDibBrushSize];
  LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0, 0};
  dibeng::RealizeObject(&band.de, OBJ_BRUSH, &lb, brush, 0, nullptr);
  DRAWMODE dm{};
  dm.Rop2 = R2_COPYPEN;
  RECT clip{0, 0, kPageWidth, static_cast<int16_t>(band.rows)};
  std::vector<POINT> recs;  // three points per row
  uint32_t r = 12345;
  auto next = [&] { return r = r * 1103515245u + 12345u, static_cast<int>(r >> 16); };
  for (int y = 0; y < band.rows; ++y) {
    const int x0 = next() % (kPageWidth - 200), len = 8 + next() % 64;
    const int x2 = x0 + len + 10 + next() % 50;
    recs.push_back({0, static_cast<int16_t>(y)});
    recs.push_back({static_cast<int16_t>(x0), static_cast<int16_t>(x0 + len)});
    recs.push_back({static_cast<int16_t>(x2), static_cast<int16_t>(x2 + 8 + next() % 64)});
  }
  for (auto _ : state) {
    for (int y = 0; y < band.rows; ++y)
      dibeng::Output(&band.de, OS_SCANLINES, static_cast<int16_t>(2 + (y & 1)), &recs[3 * static_cast<size_t>(y)],
                     nullptr, brush, &dm, &clip);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * band.rows);
}

// Discs filled row by row into a 1-bit band of a 17 x 11 inch page at 1000
// dpi (rows of 2124 bytes, 960 rows), one call per row, the way GDI plays a
// figure; items are calls. The rows of a figure lie a row's length apart in
// memory, which is where the cost of a call goes at this resolution.
void BM_ScanLinesDiscs1Bit1000Dpi(benchmark::State& state) {
  constexpr int kWidth = 17000, kRows = 960;
  struct {
    BITMAPINFOHEADER h{};
    RGBQUAD c[2]{};
  } info;
  info.h.biSize = sizeof info.h;
  info.h.biWidth = kWidth;
  info.h.biHeight = -kRows;
  info.h.biPlanes = 1;
  info.h.biBitCount = 1;
  info.c[1] = RGBQUAD{255, 255, 255, 0};
  std::vector<BYTE> bits(static_cast<size_t>(kWidth / 32 * 4) * kRows, 0xFF);
  DIBENGINE de{};
  dibeng::CreateSurface(reinterpret_cast<BITMAPINFO*>(&info), &de, bits.data(), kCreateWholeWords);
  BYTE brush[kDibBrushSize];
  LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0, 0};
  dibeng::RealizeObject(&de, OBJ_BRUSH, &lb, brush, 0, nullptr);
  DRAWMODE dm{};
  dm.Rop2 = R2_COPYPEN;
  RECT clip{0, 0, kWidth, kRows};
  std::vector<POINT> recs;  // two points per row of each disc
  int64_t calls = 0;
  for (int k = 0; k < 60; ++k) {
    const int cx = 200 + (k * 2719) % (kWidth - 400), cy = 60 + (k * 397) % (kRows - 120), r = 20 + k % 40;
    for (int dy = -r; dy < r; ++dy) {
      int half = 0;
      while ((half + 1) * (half + 1) + dy * dy <= r * r) ++half;
      recs.push_back({0, static_cast<int16_t>(cy + dy)});
      recs.push_back({static_cast<int16_t>(cx - half), static_cast<int16_t>(cx + half + 1)});
      ++calls;
    }
  }
  for (auto _ : state) {
    for (size_t i = 0; i < recs.size(); i += 2)
      dibeng::Output(&de, OS_SCANLINES, 2, &recs[i], nullptr, brush, &dm, &clip);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * calls);
}

void BM_ScanLinesShortSpans1Bit(benchmark::State& s) { ShortSpans(s, 1); }
void BM_ScanLinesShortSpans8Bit(benchmark::State& s) { ShortSpans(s, 8); }

// SRCCOPY of a memory bitmap of the band's depth into the band; shift moves
// the destination off the source's bit phase.
void CopyIntoBand(benchmark::State& state, int bpp, int shift) {
  Band band(bpp);
  BITMAP bm{0, kPageWidth, static_cast<int16_t>(band.rows), 0, 1, static_cast<BYTE>(bpp), nullptr, 0, nullptr, 0, 0, 0, {0, 0}};
  const WORD size = dibeng::RealizeObject(nullptr, OBJ_PBITMAP, &bm, nullptr, 0, nullptr);
  std::vector<BYTE> header(size);
  auto* src = reinterpret_cast<DIBENGINE*>(header.data());
  dibeng::RealizeObject(nullptr, OBJ_PBITMAP, &bm, src, 0, nullptr);
  for (auto _ : state) {
    dibeng::BitBlt(&band.de, static_cast<int16_t>(shift), 0, src, 0, 0, kPageWidth, static_cast<int16_t>(band.rows),
                   SRCCOPY, nullptr, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * band.PixelBytes(bpp));
  dibeng::RealizeObject(nullptr, -OBJ_PBITMAP, nullptr, src, 0, nullptr);
}

void BM_BitBltSrcCopy8Bit(benchmark::State& s) { CopyIntoBand(s, 8, 0); }
void BM_BitBltSrcCopy1BitShifted(benchmark::State& s) { CopyIntoBand(s, 1, 3); }

// One-pixel polylines across the 1-bit band, as hairline cuts knocked out of
// a raster band: a fan of segments of every slope. Items are pixels drawn.
void BM_PolylineFan1Bit(benchmark::State& state) {
  Band band(1);
  LOGPEN lp{PS_SOLID, {1, 0}, RGB(0, 0, 0)};
  BYTE pen[kDibPenSize];
  dibeng::RealizeObject(&band.de, OBJ_PEN, &lp, pen, 0, nullptr);
  DRAWMODE dm{};
  dm.Rop2 = R2_COPYPEN;
  std::vector<POINT> fan;
  int64_t pixels = 0;
  for (int k = 0; k <= 64; ++k) {
    const int16_t x = static_cast<int16_t>(k * (kPageWidth - 1) / 64);
    fan.push_back({0, 0});
    fan.push_back({x, static_cast<int16_t>(band.rows - 1)});
    pixels += 2 * std::max<int>(x, band.rows - 1);
  }
  for (auto _ : state) {
    dibeng::Output(&band.de, OS_POLYLINE, static_cast<int16_t>(fan.size()), fan.data(), pen, nullptr, &dm, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}

void BM_MemsetBand(benchmark::State& state) {
  std::vector<BYTE> bits(kBandBytes, 0xFF);
  for (auto _ : state) {
    std::memset(bits.data(), static_cast<int>(state.iterations() & 0xFF), bits.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bits.size()));
}

}  // namespace

BENCHMARK(BM_SpanFill1BitSolid);
BENCHMARK(BM_SpanFill1BitPattern);
BENCHMARK(BM_SpanFill8BitSolid);
BENCHMARK(BM_SpanFill8BitPattern);
BENCHMARK(BM_ScanLinesShortSpans1Bit);
BENCHMARK(BM_ScanLinesDiscs1Bit1000Dpi);
BENCHMARK(BM_ScanLinesShortSpans8Bit);
BENCHMARK(BM_BitBltSrcCopy8Bit);
BENCHMARK(BM_BitBltSrcCopy1BitShifted);
BENCHMARK(BM_PolylineFan1Bit);
BENCHMARK(BM_MemsetBand);

BENCHMARK_MAIN();
