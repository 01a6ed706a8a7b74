#include "raster/taper.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "command/pen.h"
#include "driver/pdevice.h"
#include "platform/kernel/globalmem.h"
#include "platform/user/messagebox.h"
#include "raster/packline.h"
#include "raster/rasterline.h"
#include "raster/bandrow.h"
#include "raster/rowbytes.h"

namespace lumeric {
namespace {

// One block of working memory, locked for the length of a band and released
// on every way out.
class LockedBlock {
 public:
  explicit LockedBlock(size_t bytes) {
    handle_ = win16::GlobalAlloc(win16::GMEM_MOVEABLE, static_cast<win16::DWORD>(bytes));
    if (handle_) {
      ptr_ = static_cast<uint8_t*>(win16::GlobalLock(handle_));
      if (!ptr_) {
        win16::GlobalFree(handle_);
        handle_ = 0;
      }
    }
  }
  ~LockedBlock() {
    if (handle_) {
      win16::GlobalUnlock(handle_);
      win16::GlobalFree(handle_);
    }
  }
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;
  uint8_t* get() const { return ptr_; }

 private:
  win16::HGLOBAL handle_ = 0;
  uint8_t* ptr_ = nullptr;
};

// One row of an erosion pass in a single sweep: the row ANDed with the row
// above as it was (above, or null) and the row below (or null), then eroded
// along itself. keep receives the row's old value for the next row; it may
// be the same buffer as above, whose bytes are read before they are
// replaced. Pixel k of a byte is bit 7 - k: a pixel's left neighbour is the
// next higher bit, or bit 0 of the byte before.
#if defined(__SSE2__)
// Works the bytes [lo, hi) (multiples of 16); the bytes either side of them
// are taken as clear, and so are those of the row above outside [aboveLo,
// aboveHi) (block boundaries too).
void ErodeRowVectors(uint8_t* row, const uint8_t* above, const uint8_t* below, uint8_t* keep, size_t lo,
                     size_t hi, size_t aboveLo, size_t aboveHi) {
  auto load = [](const uint8_t* p, size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)); };
  auto masked = [&](size_t i) {
    if (above && (i < aboveLo || i >= aboveHi)) return _mm_setzero_si128();
    __m128i v = load(row, i);
    if (above) v = _mm_and_si128(v, load(above, i));
    if (below) v = _mm_and_si128(v, load(below, i));
    return v;
  };
  const __m128i low7 = _mm_set1_epi8(0x7F), top = _mm_set1_epi8(static_cast<char>(0x80)), one = _mm_set1_epi8(1);
  __m128i prev = _mm_setzero_si128(), cur = masked(lo);
  for (size_t i = lo; i < hi; i += 16) {
    const __m128i next = i + 16 < hi ? masked(i + 16) : _mm_setzero_si128();
    // The neighbouring bytes of each byte: the one before, the one after.
    const __m128i before = _mm_or_si128(_mm_slli_si128(cur, 1), _mm_srli_si128(prev, 15));
    const __m128i after = _mm_or_si128(_mm_srli_si128(cur, 1), _mm_slli_si128(next, 15));
    const __m128i left = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(cur, 1), low7),
                                      _mm_and_si128(_mm_slli_epi16(before, 7), top));
    const __m128i right = _mm_or_si128(_mm_add_epi8(cur, cur), _mm_and_si128(_mm_srli_epi16(after, 7), one));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(keep + i), load(row, i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_and_si128(cur, _mm_and_si128(left, right)));
    prev = cur;
    cur = next;
  }
}
#endif

// ErodeRowVectors 32 bytes a step (lo and hi multiples of 32). The bytes
// beside each byte come from across the two halves of the register.
__attribute__((target("avx2"))) void ErodeRowVectorsAvx2(uint8_t* row, const uint8_t* above, const uint8_t* below,
                                                         uint8_t* keep, size_t lo, size_t hi, size_t aboveLo,
                                                         size_t aboveHi, const uint64_t* aboveBlocks) {
#define LUMERIC_LOAD256(p, i) _mm256_loadu_si256(reinterpret_cast<const __m256i*>((p) + (i)))
  const __m256i low7 = _mm256_set1_epi8(0x7F), top = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i one = _mm256_set1_epi8(1);
  // The row ANDed with the rows beside it that there are (a missing one is
  // the row itself, which changes nothing).
  const uint8_t* a = above ? above : row;
  const uint8_t* b = below ? below : row;
  if (!above) aboveLo = 0, aboveHi = hi, aboveBlocks = nullptr;
  // Where the row above was kept: a range, or the blocks of a block map.
  auto kept = [&](size_t i) {
    if (aboveBlocks) return ((aboveBlocks[i / 2048] >> (i / 32 % 64)) & 1) != 0;
    return i >= aboveLo && i < aboveHi;
  };
#define LUMERIC_MASKED(i)                                                                                        \
  (!kept(i) ? _mm256_setzero_si256()                                                                            \
            : _mm256_and_si256(LUMERIC_LOAD256(row, i), _mm256_and_si256(LUMERIC_LOAD256(a, i), LUMERIC_LOAD256(b, i))))
  __m256i prev = _mm256_setzero_si256(), cur = LUMERIC_MASKED(lo);
  for (size_t i = lo; i < hi; i += 32) {
    const __m256i next = i + 32 < hi ? LUMERIC_MASKED(i + 32) : _mm256_setzero_si256();
    const __m256i before = _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(prev, cur, 0x21), 15);
    const __m256i after = _mm256_alignr_epi8(_mm256_permute2x128_si256(cur, next, 0x21), cur, 1);
    const __m256i left = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(cur, 1), low7),
                                         _mm256_and_si256(_mm256_slli_epi16(before, 7), top));
    const __m256i right =
        _mm256_or_si256(_mm256_add_epi8(cur, cur), _mm256_and_si256(_mm256_srli_epi16(after, 7), one));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(keep + i), LUMERIC_LOAD256(row, i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), _mm256_and_si256(cur, _mm256_and_si256(left, right)));
    prev = cur;
    cur = next;
  }
#undef LUMERIC_MASKED
#undef LUMERIC_LOAD256
}

// Bytes [lo, hi) of a surface row; the row is clear outside them.
struct Extent {
  int32_t lo = 0, hi = 0;
};

#if defined(__SSE2__)
// ErodeRows for rows whose bytes outside their extents are clear, working
// only the 16-byte blocks that cover each extent. Erosion and the masking
// with the neighbouring rows only clear bits, so a row stays clear outside
// its extent, which shrinks to what its neighbours leave of it. The two
// scratch rows hold the rows' old values over those blocks only; beyond
// them the row above counts as clear.
// Block maps: bit k of a row's words is set when its 32-byte block k may hold
// set bits. At most 2048 blocks a row.
constexpr size_t kMaxBlockWords = 32;
// Rows narrower than this are worked over their extents alone.
constexpr size_t kBlockMapRowBytes = 2048;

inline size_t BlockWords(size_t wb) { return (wb / 32 + 63) / 64; }

__attribute__((target("avx2"))) void MapBlocks(const uint8_t* row, size_t lo, size_t hi, uint64_t* words,
                                               size_t nw) {
  std::fill(words, words + nw, uint64_t{0});
  for (size_t i = lo & ~size_t{31}; i < hi; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
    if (!_mm256_testz_si256(v, v)) words[i / 2048] |= uint64_t{1} << (i / 32 % 64);
  }
}

// The first block at or after `from` whose bit is `set`; 64 * nw when none.
inline size_t NextBlock(const uint64_t* words, size_t nw, size_t from, bool set) {
  size_t w = from / 64;
  if (w >= nw) return 64 * nw;
  uint64_t bits = (set ? words[w] : ~words[w]) & (~uint64_t{0} << (from % 64));
  while (!bits) {
    if (++w == nw) return 64 * nw;
    bits = set ? words[w] : ~words[w];
  }
  return 64 * w + static_cast<size_t>(__builtin_ctzll(bits));
}

void ErodeRowsWithin(PDEVICE* dev, uint8_t* scratch, int first, int count, Extent* ext, uint64_t* blocks) {
  const size_t wb = static_cast<uint16_t>(dev->bmBand.bmWidthBytes);
  uint8_t* a = scratch;       // row j - 1 as it was before this pass
  uint8_t* b = scratch + wb;  // receives row j as it was
  Extent hullA, hullB;  // where a and b hold their rows
  const int32_t block = WideVectors() && wb % 32 == 0 ? 32 : 16;
  const int passes = dev->cTaperPasses ? dev->cTaperPasses : 1;
  const size_t nw = BlockWords(wb);
  if (block == 32 && blocks && nw <= kMaxBlockWords) {
    // Only the blocks that may hold set bits are worked; a block of the row
    // stays one only where the rows beside it have theirs.
    uint64_t words[2][kMaxBlockWords];
    uint64_t* aboveOld = words[0];  // row j - 1's map before this pass
    uint64_t* rowOld = words[1];
    for (int pass = 0; pass < passes; ++pass) {
      for (int j = 0; j < count; ++j) {
        uint8_t* row = BandRow(dev, first + j);
        const bool hasBelow = j < count - 1;
        const uint8_t* below = hasBelow ? BandRow(dev, first + j + 1) : nullptr;
        const uint64_t* m = blocks + static_cast<size_t>(j) * nw;
        // Stretches of consecutive blocks, across word boundaries too: the
        // kernel takes the bytes beside a stretch as clear.
        const size_t nb = wb / 32;
        size_t at = NextBlock(m, nw, 0, true);
        while (at < nb) {
          const size_t stop = std::min(NextBlock(m, nw, at, false), nb);
          ErodeRowVectorsAvx2(row, j > 0 ? a : nullptr, below, b, 32 * at, 32 * stop, 0, 0, aboveOld);
          at = NextBlock(m, nw, stop, true);
        }
        uint64_t* mine = blocks + static_cast<size_t>(j) * nw;
        for (size_t w = 0; w < nw; ++w) {
          const uint64_t was = mine[w];
          rowOld[w] = was;
          mine[w] = was & (j > 0 ? aboveOld[w] : ~uint64_t{0}) & (hasBelow ? mine[w + nw] : ~uint64_t{0});
        }
        std::swap(aboveOld, rowOld);
        std::swap(a, b);
      }
    }
    return;
  }
  for (int pass = 0; pass < passes; ++pass) {
    Extent above;  // the extent row j - 1 had before this pass
    for (int j = 0; j < count; ++j) {
      uint8_t* row = BandRow(dev, first + j);
      const bool hasBelow = j < count - 1;
      const uint8_t* below = hasBelow ? BandRow(dev, first + j + 1) : nullptr;
      const Extent e = ext[j];
      Extent hull;
      if (e.lo < e.hi) {
        hull.lo = e.lo & ~(block - 1);
        hull.hi = std::min<int32_t>((e.hi + block - 1) & ~(block - 1), static_cast<int32_t>(wb));
        if (block == 32) {
          ErodeRowVectorsAvx2(row, j > 0 ? a : nullptr, below, b, static_cast<size_t>(hull.lo),
                              static_cast<size_t>(hull.hi), static_cast<size_t>(hullA.lo),
                              static_cast<size_t>(hullA.hi), nullptr);
        } else {
          ErodeRowVectors(row, j > 0 ? a : nullptr, below, b, static_cast<size_t>(hull.lo),
                          static_cast<size_t>(hull.hi), static_cast<size_t>(hullA.lo), static_cast<size_t>(hullA.hi));
        }
        Extent kept = e;
        if (j > 0) kept = {std::max(kept.lo, above.lo), std::min(kept.hi, above.hi)};
        if (hasBelow) kept = {std::max(kept.lo, ext[j + 1].lo), std::min(kept.hi, ext[j + 1].hi)};
        ext[j] = kept.lo < kept.hi ? kept : Extent{};
      }
      hullB = hull;
      above = e;
      std::swap(a, b);
      std::swap(hullA, hullB);
    }
  }
}
#endif

}  // namespace

int TaperBand(PDEVICE* dev) {
  const int32_t height = dev->bmBand.bmHeight;
  const size_t wb = static_cast<uint16_t>(dev->bmBand.bmWidthBytes);
  const size_t w4 = 4 * wb;
  if (wb == 0 || height <= 0) return 1;

  // Surface row of the band's first own row (band 0 has no rows above it),
  // and how many own rows it has.
  const int32_t above0 = dev->yBandTop != 0 ? dev->cyBandOverlap : 0;
  const int32_t own = std::min<int32_t>(int32_t{dev->cyPage} - (int32_t{dev->yBandTop} + above0), dev->cyBandStep);
  // The erosion reaches a row further for every pass of a round: the rows of
  // context round a chunk, and the rows saved across its lower edge, grow
  // with the passes.
  const int passes = dev->cTaperPasses ? dev->cTaperPasses : 1;
  const int32_t context = kTaperContext * passes;
  const int32_t saveRows = kTaperSaveRows * passes;
  const int32_t end = std::min<int32_t>(above0 + own + context, height);
  if (own <= 0) return 1;

  // As many rows of counts as two 64 KB blocks hold; a taller band is worked
  // in chunks of that many rows.
  const int32_t rowsPerBlock = std::max<int32_t>(static_cast<int32_t>(65536 / w4), 1);
  const int32_t chunk = std::min(2 * rowsPerBlock, own);

  LockedBlock counts(static_cast<size_t>(chunk) * w4);
  LockedBlock saved(static_cast<size_t>(saveRows) * wb);
  LockedBlock scratch(2 * wb);
  if (!counts.get() || !saved.get() || !scratch.get()) {
    win16::MessageBox(0, "Out of memory", "Taper Printing", win16::MB_SYSTEMMODAL | win16::MB_ICONHAND);
    return 0;
  }

  // Set bits for the pixels to taper: the black ones, or with InvertColor the
  // white. Each row's extent is where it has any.
  std::vector<Extent> ext(static_cast<size_t>(height));
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* row = BandRow(dev, r);
    size_t n = wb;
    const uint8_t* q = TrimRow(row, n, dev->fInvertColor ? 0x00 : 0xFF);
    const size_t lo = n ? static_cast<size_t>(q - row) : 0;
    if (!dev->fInvertColor) {
      // The white margins become clear bytes at once.
      std::memset(row, 0x00, lo);
      InvertBytes(row + lo, n);
      std::memset(row + lo + n, 0x00, wb - lo - n);
    }
    ext[static_cast<size_t>(r)] = {static_cast<int32_t>(lo), static_cast<int32_t>(lo + n)};
  }
#if defined(__SSE2__)
  const bool within = wb % 16 == 0;
  const size_t nw = BlockWords(wb);
  std::vector<uint64_t> blocks;
  if (within && WideVectors() && wb % 32 == 0 && wb >= kBlockMapRowBytes && nw <= kMaxBlockWords) {
    blocks.resize(static_cast<size_t>(height) * nw);
    for (int32_t r = 0; r < height; ++r) {
      const Extent e = ext[static_cast<size_t>(r)];
      MapBlocks(BandRow(dev, r), static_cast<size_t>(e.lo), static_cast<size_t>(e.hi), blocks.data() + r * nw, nw);
    }
  }
  std::vector<uint64_t> savedBlocks(blocks.empty() ? 0 : static_cast<size_t>(saveRows) * nw);
#else
  const bool within = false;
#endif
  auto addCounts = [&](int32_t first, int32_t cnt) {
    for (int32_t i = 0; i < cnt; ++i) {
      const Extent e = ext[static_cast<size_t>(first + i)];
      AddRowCounts(counts.get() + i * w4 + 4 * static_cast<size_t>(e.lo), BandRow(dev, first + i) + e.lo,
                   static_cast<size_t>(e.hi - e.lo));
    }
  };
  std::vector<Extent> savedExt(static_cast<size_t>(saveRows));
  // Where each count row may hold counts from the chunk before, in count
  // bytes: four times the extent its surface row had when counting began,
  // widened by the margin, as a line swept backwards is reversed in place
  // (the whole row at first, as the block comes uncleared).
  std::vector<Extent> dirty(static_cast<size_t>(chunk), Extent{0, static_cast<int32_t>(w4)});
  // The margin comes with the pen selected when the rows are sent: any of them.
  int32_t margin = std::max<int32_t>(dev->wRasterMargin, 0);
  for (int16_t m : dev->rgRasterMargin) margin = std::max<int32_t>(margin, m);

  for (int32_t done = 0; done < own; done += chunk) {
    const int32_t first = above0 + done;
    const int32_t cnt = std::min(own - done, chunk);
    const int32_t up = std::min(first, context);
    // The erosion reaches the context rows past the chunk where the surface
    // has them.
    const int32_t span = std::min(cnt + up + context, height - (first - up));
    for (int32_t i = 0; i < chunk; ++i) {
      const Extent d = dirty[static_cast<size_t>(i)];
      std::memset(counts.get() + i * w4 + static_cast<size_t>(d.lo), 0, static_cast<size_t>(d.hi - d.lo));
      Extent e = i < cnt ? ext[static_cast<size_t>(first + i)] : Extent{};
      if (e.lo < e.hi) e = {std::max(4 * e.lo - margin, 0), std::min(4 * e.hi + margin, static_cast<int32_t>(w4))};
      dirty[static_cast<size_t>(i)] = e;
    }
    addCounts(first, cnt);

    // The rows round the chunk's lower edge are the next chunk's context and
    // its first rows: keep them as they are now.
    const int32_t s0 = std::max(first + cnt - context, int32_t{0});
    const int32_t nSave = std::clamp(std::min(end - s0, saveRows), int32_t{0}, height - s0);
    for (int32_t k = 0; k < nSave; ++k) {
      std::memcpy(saved.get() + k * wb, BandRow(dev, s0 + k), wb);
      savedExt[k] = ext[static_cast<size_t>(s0 + k)];
#if defined(__SSE2__)
      if (!blocks.empty()) std::copy_n(blocks.data() + (s0 + k) * nw, nw, savedBlocks.data() + k * nw);
#endif
    }

    for (int round = 0; round < kTaperRounds; ++round) {
#if defined(__SSE2__)
      if (within) {
        ErodeRowsWithin(dev, scratch.get(), first - up, span, ext.data() + (first - up),
                        blocks.empty() ? nullptr : blocks.data() + (first - up) * nw);
      } else {
        ErodeRows(dev, scratch.get(), first - up, span);
      }
#else
      ErodeRows(dev, scratch.get(), first - up, span);
#endif
      addCounts(first, cnt);
    }

    for (int32_t k = 0; k < nSave; ++k) {
      std::memcpy(BandRow(dev, s0 + k), saved.get() + k * wb, wb);
      ext[static_cast<size_t>(s0 + k)] = savedExt[k];
#if defined(__SSE2__)
      if (!blocks.empty()) std::copy_n(savedBlocks.data() + k * nw, nw, blocks.data() + (s0 + k) * nw);
#endif
    }
    if (!SendTaperRows(dev, counts.get(), first, cnt)) return 0;
  }
  return 1;
}

void ErodeRows(PDEVICE* dev, uint8_t* scratch, int first, int count) {
  const size_t wb = static_cast<uint16_t>(dev->bmBand.bmWidthBytes);
  uint8_t* a = scratch;       // row j - 1 as it was before this pass
  uint8_t* b = scratch + wb;  // row j as it becomes
  const int passes = dev->cTaperPasses ? dev->cTaperPasses : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int j = 0; j < count; ++j) {
      uint8_t* row = BandRow(dev, first + j);
      const uint8_t* below = j < count - 1 ? BandRow(dev, first + j + 1) : nullptr;
#if defined(__SSE2__)
      if (wb % 16 == 0) {
        ErodeRowVectors(row, j > 0 ? a : nullptr, below, a, 0, wb, 0, wb);
        continue;
      }
#endif
      std::memcpy(b, row, wb);
      if (j > 0) AndBytes(b, a, wb);
      if (below) AndBytes(b, below, wb);
      ErodeRowBits(b, wb);
      std::memcpy(a, row, wb);
      std::memcpy(row, b, wb);
    }
  }
}

int SendTaperRows(PDEVICE* dev, uint8_t* counts, int first, int cnt) {
  int ok = SelectPen(dev, dev->iBandPen);
  if (!ok) return 0;
  const size_t w4 = 4 * static_cast<size_t>(static_cast<uint16_t>(dev->bmBand.bmWidthBytes));
  const int16_t pen = dev->iCurPen;
  const bool slow = pen >= 0 && pen < kNumPens && dev->rgPenSpeed[pen] < 40;
  const int32_t margin = (slow && dev->fOverride) ? 0 : std::max<int32_t>(dev->wRasterMargin, 0);
  for (int i = 0; i < cnt && ok; ++i) {
    uint8_t* row = counts + static_cast<size_t>(i) * w4;
    size_t n = w4;
    uint8_t* q = TrimRow(row, n, 0);
    if (n == 0) continue;
    const int32_t at = static_cast<int32_t>(q - row);
    const int32_t start = std::max(at - margin, int32_t{0});
    const int32_t stop = std::min(at + static_cast<int32_t>(n) + margin, static_cast<int32_t>(w4));
    const int16_t x = static_cast<int16_t>(2 * start);
    const int16_t y = static_cast<int16_t>(dev->yRasterPending + first + i);
    // The right end is taken from the trimmed length, not the widened one.
    const int dir = ChooseDirection(dev, x + 2 * static_cast<int32_t>(n), x);
    ok = SendRasterLine(dev, x, y, row + start, stop - start, dir, true);
  }
  return ok;
}

}  // namespace lumeric
