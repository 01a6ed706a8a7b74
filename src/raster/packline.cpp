// The run-length code of raster line data.
//
// The input is worked in windows of at most 127 bytes. A window that begins
// with four or more equal bytes becomes a repeat packet; otherwise the bytes
// before the first run of four become a literal packet and the run opens the
// next window. A window without any run, followed by more input, holds back a
// trailing pair or triple of equal bytes, which may grow into a run there.
#include <cstring>

#include "raster/rasterline.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumeric {
namespace {

constexpr size_t kWindow = 127;

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// First k in [0, len - 4] where p[k..k+3] are equal; len when there is none.
inline size_t FindRun4(const uint8_t* p, size_t len) {
  size_t k = 0;
#if defined(__SSE2__)
  // Four overlapping loads compared neighbour to neighbour: lane j is set when
  // p[k+j] == p[k+j+1] == p[k+j+2] == p[k+j+3].
  for (; k + 19 <= len; k += 16) {
    __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 1));
    __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 2));
    __m128i a3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 3));
    __m128i e = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a0, a1), _mm_cmpeq_epi8(a1, a2)),
                              _mm_cmpeq_epi8(a2, a3));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(e));
    if (m) return k + static_cast<size_t>(__builtin_ctz(m));
  }
#endif
  for (; k + 4 <= len; ++k) {
    uint8_t v = p[k];
    if (p[k + 1] == v && p[k + 2] == v && p[k + 3] == v) return k;
  }
  return len;
}

// Length of the stretch of bytes equal to p[0], at most len.
inline size_t RunLength(const uint8_t* p, size_t len) {
  size_t j = 0;
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8(static_cast<char>(p[0]));
  for (; j + 16 <= len; j += 16) {
    const unsigned m = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j)), v)));
    if (m != 0xFFFF) return j + static_cast<size_t>(__builtin_ctz(~m));
  }
#endif
  const uint64_t pattern = 0x0101010101010101ull * p[0];
  for (; j + 8 <= len; j += 8) {
    uint64_t d = Load64(p + j) ^ pattern;
    if (d) return j + static_cast<size_t>(__builtin_ctzll(d) >> 3);
  }
  while (j < len && p[j] == p[0]) ++j;
  return j;
}

template <bool kWrite>
size_t Pack(const uint8_t* src, uint8_t* dst, size_t n) {
  size_t out = 0;
  auto literal = [&](const uint8_t* p, size_t k) {
    if constexpr (kWrite) {
      dst[out] = static_cast<uint8_t>(0x80 + k);
      std::memcpy(dst + out + 1, p, k);
    }
    out += 1 + k;
  };
  size_t i = 0;
  while (i < n) {
    const size_t left = n - i;
    const size_t len = left < kWindow ? left : kWindow;
    const uint8_t* w = src + i;
    const size_t k = FindRun4(w, len);
    if (k == 0) {
      const size_t run = RunLength(w, len);
      if constexpr (kWrite) {
        dst[out] = static_cast<uint8_t>(run);
        dst[out + 1] = w[0];
      }
      out += 2;
      i += run;
    } else if (k < len) {
      literal(w, k);
      i += k;
    } else {
      size_t keep = len;
      if (left > len && w[len - 1] == w[len - 2]) {
        // No run of four lies in the window, so the stretch is two or three.
        keep = len - (w[len - 3] == w[len - 1] ? 3 : 2);
      }
      literal(w, keep);
      i += keep;
    }
  }
  return out;
}

}  // namespace

size_t PackLine(const uint8_t* src, uint8_t* dst, size_t n) { return Pack<true>(src, dst, n); }

size_t PackedSize(const uint8_t* src, size_t n) { return Pack<false>(src, nullptr, n); }

}  // namespace lumeric
