// The bit operations of the edge taper: erosion along a row, masking with the
// neighbouring rows, and counting the pixels that are still set.
#include "raster/taper.h"

#include <array>
#include <cstring>

#include "raster/packline.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace lumeric {
namespace {

inline uint64_t LoadBE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
inline void StoreBE64(uint8_t* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Four count bytes (two pixels each, high nibble first) holding 1 for every
// set bit of a surface byte, in memory order.
constexpr std::array<uint32_t, 256> MakeSpreadTable() {
  std::array<uint32_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    for (int k = 0; k < 8; ++k) {
      if (b & (0x80 >> k)) bytes[k / 2] |= static_cast<uint8_t>((k & 1) ? 0x01 : 0x10);
    }
    // Memory order on a little-endian machine: byte 0 is the low byte.
    t[b] = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kSpread = MakeSpreadTable();
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the count table is laid out for little-endian memory");

#if defined(__x86_64__) || defined(__i386__)
// AddRowCounts 16 surface bytes a step: each nibble of a byte picks, by
// table, the two count bytes of its four pixels; the four picks are woven
// into memory order and added to 64 count bytes at once.
__attribute__((target("avx2"))) size_t AddRowCountsVectors(uint8_t* counts, const uint8_t* row, size_t wb) {
  const __m128i firstPair = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 0x10, 0x10, 0x10, 0x10, 0x11, 0x11, 0x11, 0x11);
  const __m128i secondPair = _mm_setr_epi8(0, 1, 0x10, 0x11, 0, 1, 0x10, 0x11, 0, 1, 0x10, 0x11, 0, 1, 0x10, 0x11);
  const __m128i low4 = _mm_set1_epi8(0x0F);
  size_t i = 0;
  for (; i + 16 <= wb; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    if (_mm_testz_si128(v, v)) continue;  // sixteen clear bytes: nothing to count
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low4), lo = _mm_and_si128(v, low4);
    const __m128i p0 = _mm_shuffle_epi8(firstPair, hi), p1 = _mm_shuffle_epi8(secondPair, hi);
    const __m128i p2 = _mm_shuffle_epi8(firstPair, lo), p3 = _mm_shuffle_epi8(secondPair, lo);
    const __m128i a = _mm_unpacklo_epi8(p0, p1), b = _mm_unpacklo_epi8(p2, p3);
    const __m128i c = _mm_unpackhi_epi8(p0, p1), d = _mm_unpackhi_epi8(p2, p3);
    const __m128i spread[4] = {_mm_unpacklo_epi16(a, b), _mm_unpackhi_epi16(a, b), _mm_unpacklo_epi16(c, d),
                               _mm_unpackhi_epi16(c, d)};
    __m128i* out = reinterpret_cast<__m128i*>(counts + 4 * i);
    for (int k = 0; k < 4; ++k) _mm_storeu_si128(out + k, _mm_add_epi8(_mm_loadu_si128(out + k), spread[k]));
  }
  return i;
}
#endif

}  // namespace

void ErodeRowBits(uint8_t* row, size_t wb) {
  if (wb == 0) return;
  if (wb % 8 == 0) {
    // Whole rows as big-endian words, so that pixel order is bit order.
    uint64_t prev = 0;  // word to the left, as it was before the call
    uint64_t cur = LoadBE64(row);
    for (size_t i = 0; i < wb; i += 8) {
      uint64_t next = i + 8 < wb ? LoadBE64(row + i + 8) : 0;
      uint64_t left = (cur >> 1) | (prev << 63);
      uint64_t right = (cur << 1) | (next >> 63);
      StoreBE64(row + i, cur & left & right);
      prev = cur;
      cur = next;
    }
    return;
  }
  uint8_t prev = 0;
  for (size_t i = 0; i < wb; ++i) {
    uint8_t cur = row[i];
    uint8_t next = i + 1 < wb ? row[i + 1] : 0;
    uint8_t left = static_cast<uint8_t>((cur >> 1) | (prev << 7));
    uint8_t right = static_cast<uint8_t>((cur << 1) | (next >> 7));
    row[i] = static_cast<uint8_t>(cur & left & right);
    prev = cur;
  }
}

void AddRowCounts(uint8_t* counts, const uint8_t* row, size_t wb) {
  size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (WideVectors()) i = AddRowCountsVectors(counts, row, wb);
#endif
  // Counts never pass 7, so adding whole words carries nothing between nibbles.
  for (; i < wb; ++i) {
    if (i % 8 == 0 && i + 8 <= wb) {
      uint64_t w;
      std::memcpy(&w, row + i, 8);
      if (!w) {  // eight clear bytes: nothing to count
        i += 7;
        continue;
      }
    }
    const uint8_t b = row[i];
    if (!b) continue;
    uint32_t c;
    std::memcpy(&c, counts + 4 * i, 4);
    c += kSpread[b];
    std::memcpy(counts + 4 * i, &c, 4);
  }
}

void AndBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, dst + i, 8);
    std::memcpy(&b, src + i, 8);
    a &= b;
    std::memcpy(dst + i, &a, 8);
  }
  for (; i < n; ++i) dst[i] &= src[i];
}

}  // namespace lumeric
