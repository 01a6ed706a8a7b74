// The run-length code of raster line data.
//
// The input is worked in windows of at most 127 bytes. A window that begins
// with four or more equal bytes becomes a repeat packet; otherwise the bytes
// before the first run of four become a literal packet and the run opens the
// next window. A window without any run, followed by more input, holds back a
// trailing pair or triple of equal bytes, which may grow into a run there.
//
// The windows are found in a bit map of neighbour equality (bit j: byte j
// equals byte j + 1), built with vector compares a segment at a time, so that
// finding a run of four or its end is a few word operations per packet
// however long the stretch of bytes it passes over.
#include "raster/packline.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMERIC_X86 1
#endif

namespace lumeric {
namespace {

constexpr size_t kWindow = 127;
// Bytes of input whose equality bits are held at once; a window reaches at
// most 130 bytes beyond the packet's start, so a segment is refilled from the
// packet's word when fewer remain.
constexpr size_t kSegmentBytes = 4096;
constexpr size_t kSegmentWords = kSegmentBytes / 64;
constexpr size_t kReach = kWindow + 3;

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Equality bits of the 64 bytes from p; p[0..64] (65 bytes) are readable.
#if defined(LUMERIC_X86)
inline uint64_t EqualWordSse2(const uint8_t* p) {
  uint64_t m = 0;
  for (int t = 0; t < 4; ++t) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * t));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * t + 1));
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))) << (16 * t);
  }
  return m;
}

__attribute__((target("avx2"))) void EqualWordsAvx2(const uint8_t* p, size_t words, uint64_t* e) {
  for (size_t k = 0; k < words; ++k, p += 64) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 33));
    const uint32_t lo = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a0, b0)));
    const uint32_t hi = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a1, b1)));
    e[k] = static_cast<uint64_t>(hi) << 32 | lo;
  }
}
#endif

// Bytes equal to v from p on, at most len: the rest of a long run, compared
// 64 bytes a step.
inline size_t SameBytesScalar(const uint8_t* p, size_t len, uint8_t v) {
  const uint64_t pattern = 0x0101010101010101ull * v;
  size_t j = 0;
  for (; j + 8 <= len; j += 8) {
    const uint64_t d = Load64(p + j) ^ pattern;
    if (d) return j + static_cast<size_t>(__builtin_ctzll(d) >> 3);
  }
  while (j < len && p[j] == v) ++j;
  return j;
}

#if defined(LUMERIC_X86)
inline size_t SameBytesSse2(const uint8_t* p, size_t len, uint8_t v) {
  const __m128i b = _mm_set1_epi8(static_cast<char>(v));
  auto eq = [&](size_t at) { return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), b); };
  size_t j = 0;
  for (; j + 64 <= len; j += 64) {
    const __m128i all = _mm_and_si128(_mm_and_si128(eq(j), eq(j + 16)), _mm_and_si128(eq(j + 32), eq(j + 48)));
    if (_mm_movemask_epi8(all) != 0xFFFF) break;
  }
  for (; j + 16 <= len; j += 16) {
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(eq(j)));
    if (m != 0xFFFF) return j + static_cast<size_t>(__builtin_ctz(~m));
  }
  return j + SameBytesScalar(p + j, len - j, v);
}

__attribute__((target("avx2"))) size_t SameBlocksAvx2(const uint8_t* p, size_t len, uint8_t v) {
  const __m256i b = _mm256_set1_epi8(static_cast<char>(v));
  size_t j = 0;
  for (; j + 128 <= len; j += 128) {
    const __m256i e0 = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j)), b);
    const __m256i e1 = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j + 32)), b);
    const __m256i e2 = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j + 64)), b);
    const __m256i e3 = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j + 96)), b);
    const __m256i all = _mm256_and_si256(_mm256_and_si256(e0, e1), _mm256_and_si256(e2, e3));
    if (static_cast<uint32_t>(_mm256_movemask_epi8(all)) != 0xFFFFFFFFu) break;
  }
  return j;
}
#endif

inline size_t SameBytes(const uint8_t* p, size_t len, uint8_t v, bool wide) {
#if defined(LUMERIC_X86)
  const size_t j = wide ? SameBlocksAvx2(p, len, v) : 0;
  return j + SameBytesSse2(p + j, len - j, v);
#else
  (void)wide;
  return SameBytesScalar(p, len, v);
#endif
}

// Equality bits of the first count bytes from p (count <= 64); p[0..count]
// are readable.
inline uint64_t EqualWordScalar(const uint8_t* p, size_t count) {
  uint64_t m = 0;
  size_t j = 0;
#if defined(LUMERIC_X86)
  for (; j + 16 <= count; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + 1));
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))) << j;
  }
#endif
  for (; j < count; ++j) m |= static_cast<uint64_t>(p[j] == p[j + 1]) << j;
  return m;
}

// Equality and run bits for the bytes [base, end) of one line of n bytes.
class EqualBits {
 public:
  EqualBits(const uint8_t* src, size_t n, bool wide) : src_(src), n_(n), wide_(wide) { Fill(0); }

  // Packets starting beyond this need the next segment.
  size_t refill() const { return refill_; }

  void Fill(size_t base) {
    base_ = base;
    const size_t end = end_ = std::min(base + kSegmentBytes, n_);
    refill_ = end < n_ ? end - kReach : n_;
    const size_t words = (end - base + 63) / 64;
    // Whole words of vector compares where byte j + 1 of every bit exists.
    const size_t whole = std::min(words, (n_ - base - 1) / 64);
    size_t k = 0;
#if defined(LUMERIC_X86)
    if (wide_) {
      EqualWordsAvx2(src_ + base, whole, e_);
      k = whole;
    }
    for (; k < whole; ++k) e_[k] = EqualWordSse2(src_ + base + 64 * k);
#endif
    for (; k < words; ++k) {
      const size_t at = base + 64 * k;
      // The line's last byte has no neighbour: its bit stays clear.
      const size_t count = std::min<size_t>(64, n_ - 1 - at);
#if defined(LUMERIC_X86)
      if (n_ >= 65 && count > 0) {
        // The word that ends at the line's end, moved down to this one.
        const uint64_t m = EqualWordSse2(src_ + n_ - 65) >> (64 - count);
        e_[k] = m;
        continue;
      }
#endif
      e_[k] = EqualWordScalar(src_ + at, count);
    }
    // Searches stop at the first clear word past the segment.
    e_[k] = e_[k + 1] = e_[k + 2] = 0;
    for (size_t w = 0; w < k; ++w) {
      const uint64_t a = e_[w], b = e_[w + 1];
      r_[w] = a & ((a >> 1) | (b << 63)) & ((a >> 2) | (b << 62));
    }
    r_[k] = r_[k + 1] = r_[k + 2] = 0;
  }

  // First j in [i, i + len - 4] where bytes j..j+3 are equal, as j - i; len
  // when there is none.
  size_t FindRun4(size_t i, size_t len) const {
    const size_t rel = i - base_;
    size_t w = rel >> 6;
    uint64_t r = r_[w] & (~0ull << (rel & 63));
    // A window spans at most three words; the word past the segment is clear.
    if (!r) r = r_[++w];
    if (!r) r = r_[++w];
    if (!r) return len;
    const size_t j = 64 * w + static_cast<size_t>(__builtin_ctzll(r));
    return j + 4 <= rel + len ? j - rel : len;
  }

  // The last byte of the stretch of bytes equal to byte i, as far as the
  // segment tells: its end when the stretch reaches it.
  size_t RunEnd(size_t i) const {
    const size_t rel = i - base_;
    size_t w = rel >> 6;
    // The words past the segment are clear, so the search stops there.
    uint64_t z = ~e_[w] & (~0ull << (rel & 63));
    while (!z) z = ~e_[++w];
    return base_ + 64 * w + static_cast<size_t>(__builtin_ctzll(z));
  }

  size_t end() const { return end_; }

 private:
  const uint8_t* src_;
  size_t n_;
  bool wide_;
  size_t base_ = 0, end_ = 0, refill_ = 0;
  uint64_t e_[kSegmentWords + 3];  // bit j: byte base + 64w + j equals the next
  uint64_t r_[kSegmentWords + 3];  // bit j: it and the next three are equal
};

// k bytes from s to d, each XORed with flip, without touching a byte beyond
// either end.
inline void CopyFlipped(uint8_t* __restrict d, const uint8_t* __restrict s, size_t k, uint8_t flip) {
  const uint64_t f = 0x0101010101010101ull * flip;
  if (k >= 16) {
#if defined(LUMERIC_X86)
    const __m128i fv = _mm_set1_epi8(static_cast<char>(flip));
    auto move16 = [&](size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at), _mm_xor_si128(v, fv));
    };
    for (size_t j = 0; j + 16 <= k; j += 16) move16(j);
    move16(k - 16);  // the tail, overlapping bytes already written with the same values
#else
    for (size_t j = 0; j + 8 <= k; j += 8) Store64(d + j, Load64(s + j) ^ f);
    Store64(d + k - 8, Load64(s + k - 8) ^ f);
#endif
  } else if (k >= 8) {
    const uint64_t a = Load64(s) ^ f, b = Load64(s + k - 8) ^ f;
    Store64(d, a);
    Store64(d + k - 8, b);
  } else if (k >= 4) {
    const uint32_t a = Load32(s) ^ static_cast<uint32_t>(f), b = Load32(s + k - 4) ^ static_cast<uint32_t>(f);
    Store32(d, a);
    Store32(d + k - 4, b);
  } else if (k > 0) {
    d[0] = static_cast<uint8_t>(s[0] ^ flip);
    d[k / 2] = static_cast<uint8_t>(s[k / 2] ^ flip);
    d[k - 1] = static_cast<uint8_t>(s[k - 1] ^ flip);
  }
}

template <bool kWrite>
size_t Pack(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n, uint8_t flip) {
  if (n == 0) return 0;
  const bool wide = WideVectors();
  EqualBits eq(src, n, wide);
  size_t out = 0;
  size_t i = 0;
  bool atRun = false;  // the literal just written stopped at a run of four
  while (i < n) {
    if (i > eq.refill()) eq.Fill(i & ~size_t{63});
    const size_t left = n - i;
    const size_t len = left < kWindow ? left : kWindow;
    const uint8_t* w = src + i;
    const size_t k = atRun ? 0 : eq.FindRun4(i, len);
    atRun = false;
    if (k == 0) {
      // The whole run, beyond the segment from the bytes themselves; packets
      // of at most 127, and a rest of fewer than four bytes opens the next
      // window.
      size_t last = eq.RunEnd(i);
      if (last >= eq.end() && eq.end() < n) last = eq.end() + SameBytes(src + eq.end() + 1, n - eq.end() - 1, w[0], wide);
      size_t rest = last - i + 1;
      do {
        const size_t take = rest < kWindow ? rest : kWindow;
        if constexpr (kWrite) {
          dst[out] = static_cast<uint8_t>(take);
          dst[out + 1] = static_cast<uint8_t>(w[0] ^ flip);
        }
        out += 2;
        i += take;
        rest -= take;
      } while (rest >= 4);
      continue;
    }
    size_t lit = k;
    if (k < len) {
      atRun = true;
    } else if (left > len && w[len - 1] == w[len - 2]) {
      // No run of four lies in the window, so the stretch is two or three.
      lit = len - (w[len - 3] == w[len - 1] ? 3 : 2);
    }
    if constexpr (kWrite) {
      dst[out] = static_cast<uint8_t>(0x80 + lit);
      CopyFlipped(dst + out + 1, w, lit, flip);
    }
    out += 1 + lit;
    i += lit;
  }
  return out;
}

bool DetectWideVectors() {
#if defined(LUMERIC_X86)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

std::atomic<bool>& WideFlag() {
  static std::atomic<bool> flag{DetectWideVectors()};
  return flag;
}

}  // namespace

bool WideVectors() { return WideFlag().load(std::memory_order_relaxed); }

bool SetWideVectors(bool on) {
  const bool had = WideVectors();
  WideFlag().store(on && DetectWideVectors(), std::memory_order_relaxed);
  return had;
}

size_t PackLine(const uint8_t* src, uint8_t* dst, size_t n) { return Pack<true>(src, dst, n, 0); }

size_t PackLine(const uint8_t* src, uint8_t* dst, size_t n, uint8_t flip) { return Pack<true>(src, dst, n, flip); }

size_t PackedSize(const uint8_t* src, size_t n) { return Pack<false>(src, nullptr, n, 0); }

}  // namespace lumeric
