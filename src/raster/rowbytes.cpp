// Byte scans over surface rows: trimming blank margins, finding black runs,
// inverting. Whole words are compared where the row allows, so that blank
// rows and long runs cost a word compare per eight bytes.
#include "raster/rowbytes.h"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "raster/packline.h"

namespace lumeric {
namespace {

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Index of the first byte at or after i that differs from blank, or n.
inline size_t SkipBytesScalar(const uint8_t* p, size_t i, size_t n, uint8_t blank) {
  const uint64_t pattern = 0x0101010101010101ull * blank;
  for (; i + 8 <= n; i += 8) {
    uint64_t d = Load64(p + i) ^ pattern;
    if (d) return i + static_cast<size_t>(__builtin_ctzll(d) >> 3);
  }
  while (i < n && p[i] == blank) ++i;
  return i;
}

// One past the last byte before end that differs from blank; 0 when all are.
inline size_t SkipBytesBackScalar(const uint8_t* p, size_t end, uint8_t blank) {
  const uint64_t pattern = 0x0101010101010101ull * blank;
  while (end >= 8) {
    uint64_t d = Load64(p + end - 8) ^ pattern;
    if (d) return end - static_cast<size_t>(__builtin_clzll(d) >> 3);
    end -= 8;
  }
  while (end > 0 && p[end - 1] == blank) --end;
  return end;
}

#if defined(__SSE2__)
inline __m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Bit k set when byte k of the 16 at p differs from v.
inline unsigned Differs16(const uint8_t* p, __m128i v) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load128(p), v))) ^ 0xFFFFu;
}

// Whether any of the 64 bytes at p differs from v: the bytes XORed with the
// blank and ORed together, one test per block.
inline bool Any64(const uint8_t* p, __m128i v) {
  const __m128i a = _mm_or_si128(_mm_xor_si128(Load128(p), v), _mm_xor_si128(Load128(p + 16), v));
  const __m128i b = _mm_or_si128(_mm_xor_si128(Load128(p + 32), v), _mm_xor_si128(Load128(p + 48), v));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(a, b), _mm_setzero_si128())) != 0xFFFF;
}

inline size_t SkipBytes(const uint8_t* p, size_t i, size_t n, uint8_t blank) {
  const __m128i v = _mm_set1_epi8(static_cast<char>(blank));
  while (i + 64 <= n && !Any64(p + i, v)) i += 64;
  for (; i + 16 <= n; i += 16) {
    const unsigned m = Differs16(p + i, v);
    if (m) return i + static_cast<size_t>(__builtin_ctz(m));
  }
  return SkipBytesScalar(p, i, n, blank);
}

inline size_t SkipBytesBack(const uint8_t* p, size_t end, uint8_t blank) {
  const __m128i v = _mm_set1_epi8(static_cast<char>(blank));
  while (end >= 64 && !Any64(p + end - 64, v)) end -= 64;
  for (; end >= 16; end -= 16) {
    const unsigned m = Differs16(p + end - 16, v);
    // Bit 15 - k of the differing lanes stands for byte end - 1 - k.
    if (m) return end - 16 + static_cast<size_t>(31 - __builtin_clz(m)) + 1;
  }
  return SkipBytesBackScalar(p, end, blank);
}

// The blank stretches of long rows, 128 bytes a step.
#define LOAD256(q) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q))
__attribute__((target("avx2"))) size_t SkipBlocksAvx2(const uint8_t* p, size_t i, size_t n, uint8_t blank) {
  const __m256i v = _mm256_set1_epi8(static_cast<char>(blank));
  for (; i + 128 <= n; i += 128) {
    const __m256i a = _mm256_or_si256(_mm256_xor_si256(LOAD256(p + i), v), _mm256_xor_si256(LOAD256(p + i + 32), v));
    const __m256i b = _mm256_or_si256(_mm256_xor_si256(LOAD256(p + i + 64), v), _mm256_xor_si256(LOAD256(p + i + 96), v));
    const __m256i c = _mm256_or_si256(a, b);
    if (!_mm256_testz_si256(c, c)) break;
  }
  return i;
}

__attribute__((target("avx2"))) size_t SkipBlocksBackAvx2(const uint8_t* p, size_t end, uint8_t blank) {
  const __m256i v = _mm256_set1_epi8(static_cast<char>(blank));
  for (; end >= 128; end -= 128) {
    const uint8_t* q = p + end - 128;
    const __m256i a = _mm256_or_si256(_mm256_xor_si256(LOAD256(q), v), _mm256_xor_si256(LOAD256(q + 32), v));
    const __m256i b = _mm256_or_si256(_mm256_xor_si256(LOAD256(q + 64), v), _mm256_xor_si256(LOAD256(q + 96), v));
    const __m256i c = _mm256_or_si256(a, b);
    if (!_mm256_testz_si256(c, c)) break;
  }
  return end;
}
#undef LOAD256
#else
inline size_t SkipBytes(const uint8_t* p, size_t i, size_t n, uint8_t blank) { return SkipBytesScalar(p, i, n, blank); }
inline size_t SkipBytesBack(const uint8_t* p, size_t end, uint8_t blank) { return SkipBytesBackScalar(p, end, blank); }
#endif

// Leading one bits of a byte (the pixels before its first black one).
inline int LeadingOnes(uint8_t b) { return __builtin_clz(static_cast<unsigned>(static_cast<uint8_t>(~b)) << 24 | 0x00FFFFFFu); }
// Leading zero bits of a non-zero byte.
inline int LeadingZeros(uint8_t b) { return __builtin_clz(static_cast<unsigned>(b) << 24); }

// Sets pixels a..b (inclusive) of a 1-bit row to white.
void WhitenPixels(uint8_t* p, size_t a, size_t b) {
  size_t ba = a >> 3, bb = b >> 3;
  uint8_t head = static_cast<uint8_t>(0xFFu >> (a & 7));
  uint8_t tail = static_cast<uint8_t>(0xFFu << (7 - (b & 7)));
  if (ba == bb) {
    p[ba] |= static_cast<uint8_t>(head & tail);
    return;
  }
  p[ba] |= head;
  if (bb > ba + 1) std::memset(p + ba + 1, 0xFF, bb - ba - 1);
  p[bb] |= tail;
}

}  // namespace

uint8_t* TrimRow(uint8_t* p, size_t& n, uint8_t blank) {
  if (n == 0) return p;
  size_t first = 0, end = n;
#if defined(__SSE2__)
  if (WideVectors()) first = SkipBlocksAvx2(p, 0, n, blank);
#endif
  first = SkipBytes(p, first, n, blank);
  if (first == n) {
    n = 0;
    return p;
  }
#if defined(__SSE2__)
  if (WideVectors()) end = SkipBlocksBackAvx2(p, n, blank);
#endif
  end = SkipBytesBack(p, end, blank);
  n = end - first;
  return p + first;
}

int FindRuns(uint8_t* p, size_t n, PixelRun* runs, int max) {
  int found = 0;
  if (n == 0 || max <= 0) return 0;
  size_t i = 0;
  for (;;) {
    i = SkipBytes(p, i, n, 0xFF);
    if (i == n) return found;
    const uint8_t b = p[i];
    const int lead = LeadingOnes(b);
    const size_t start = i * 8 + static_cast<size_t>(lead);
    // The first white pixel after the run, within this byte or beyond it.
    const uint8_t rest = static_cast<uint8_t>(b & (0xFFu >> lead));
    size_t stop;
    if (rest) {
      stop = i * 8 + static_cast<size_t>(LeadingZeros(rest));
    } else {
      size_t j = SkipBytes(p, i + 1, n, 0x00);
      stop = j == n ? n * 8 : j * 8 + static_cast<size_t>(LeadingZeros(p[j]));
    }
    const size_t end = stop - 1;
    runs[found].start = static_cast<int16_t>(start);
    runs[found].end = static_cast<int16_t>(end);
    WhitenPixels(p, start, end);
    if (++found == max) return found;
    i = end >> 3;
  }
}

void InvertBytes(uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v = Load64(p + i);
    v = ~v;
    std::memcpy(p + i, &v, 8);
  }
  for (; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

}  // namespace lumeric
