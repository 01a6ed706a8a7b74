// Span fills a word at a time, for every depth: the primitive behind every
// filled figure, kept inline so that the scan-line entry has no call per row.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/dibeng/surface.h"

namespace win16::dibeng {

// The and/xor pairs of a span op as two words: byte k of each (in memory
// order) is pair k of the period.
struct SpanWords {
  uint64_t a, x;
};
inline SpanWords WordsOf(const SpanOp& op) {
  SpanWords w;
  std::memcpy(&w.a, op.a, 8);
  std::memcpy(&w.x, op.x, 8);
  return w;
}

// A long run of one byte through the C library's memset. Out of line and
// out of sight of the caller's range checks: told that a run is long, the
// compiler expands memset inline as "rep stos", which starts slowly and
// loses to the library's vector stores at a few hundred bytes.
[[gnu::noipa]] inline void LongRun(BYTE* p, int v, size_t n) { std::memset(p, v, n); }

// Uniform: all eight pairs equal (op.uniform), so a word's phase in the
// period does not matter.
template <int Bpp, bool Uniform>
struct SpanFill {
  // A span of at most eight bytes is one 64-bit read-modify-write window
  // ending at its last byte; bytes of the window outside the span keep their
  // value (mask 0). A longer span is its two edge bytes, masked, and whole
  // bytes between, a word at a time; nothing there is loaded across a store
  // just made, and no byte goes through the operation twice, so every ROP2
  // is safe. Spans within the first seven bytes of a row go byte by byte, as
  // a window there could reach past a short row.
  [[gnu::always_inline]] static inline void Fill(BYTE* row, int x0, int x1, SpanWords op) {
    const int b0 = x0 * Bpp, b1 = x1 * Bpp;  // bit positions
    int first = b0 >> 3, last = (b1 - 1) >> 3;  // bytes, inclusive
    if constexpr (Bpp == 8 && Uniform) {
      // Whole bytes: a plain store of one colour needs no window.
      if (op.a == 0) {
        StoreBytes(row + x0, x1 - x0, op.x);
        return;
      }
    }
    if (last - first <= 7) {
      if (last < 7) [[unlikely]] {
        FillBytes(row, b0, b1, op);
        return;
      }
      const int base = last - 7;
      Window(row, base, b0 - 8 * base, b1 - 8 * base, op);
      return;
    }
    if (b0 & 7) Edge(row, first++, static_cast<BYTE>(0xFFu >> (b0 & 7)), op);
    if (b1 & 7) Edge(row, last--, static_cast<BYTE>(0xFFu << (8 - (b1 & 7))), op);
    const int n = last - first + 1;  // at least 7
    BYTE* p = row + first;
    const uint64_t a = PhaseOf(op.a, first), xo = PhaseOf(op.x, first);
    if (a == 0 && Uniform) {
      StoreBytes(p, n, xo);
      return;
    }
    int i = 0;
    if (a == 0) {
      // A plain store of the period: words, and the last one again where
      // it ends, in its own phase.
      if (n >= 8) {
        if (n >= 64) {
          BYTE block[32];  // four periods: vector stores
          for (int k = 0; k < 32; k += 8) std::memcpy(block + k, &xo, 8);
          for (; i + 32 <= n; i += 32) std::memcpy(p + i, block, 32);
        }
        for (; i + 8 <= n; i += 8) std::memcpy(p + i, &xo, 8);
        const uint64_t end = PhaseOf(op.x, last - 7);
        std::memcpy(p + n - 8, &end, 8);
        return;
      }
    } else {
      for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        w = (w & a) ^ xo;
        std::memcpy(p + i, &w, 8);
      }
    }
    for (; i < n; ++i) p[i] = static_cast<BYTE>((p[i] & PairByte(op.a, first + i)) ^ PairByte(op.x, first + i));
  }

  // Pair k of the period (byte k & 7 in memory order) of a word.
  static BYTE PairByte(uint64_t v, int k) {
    const int i = k & 7;
    if constexpr (std::endian::native == std::endian::little) return static_cast<BYTE>(v >> (8 * i));
    else return static_cast<BYTE>(v >> (56 - 8 * i));
  }

  // Row byte k under the mask m.
  static void Edge(BYTE* row, int k, BYTE m, SpanWords op) {
    const BYTE a = static_cast<BYTE>(PairByte(op.a, k) | ~m), xo = static_cast<BYTE>(PairByte(op.x, k) & m);
    row[k] = static_cast<BYTE>((row[k] & a) ^ xo);
  }

  // The spans of a scan-line record, (x = left, y = right) each, clipped to
  // [left, right).
  [[gnu::always_inline]] static inline void Spans(BYTE* row, const POINT* spans, int count, int left, int right,
                                                  SpanWords op) {
    for (int k = 0; k < count; ++k) {
      const int x0 = spans[k].x > left ? spans[k].x : left, x1 = spans[k].y < right ? spans[k].y : right;
      if (x0 < x1) Fill(row, x0, x1, op);
    }
  }

  // The period's and/xor bytes as they fall on a word starting at row byte k.
  static uint64_t PhaseOf(uint64_t v, int k) {
    if constexpr (Uniform) return v;
    const int r = 8 * (k & 7);
    if constexpr (std::endian::native == std::endian::little) return std::rotr(v, r);
    else return std::rotl(v, r);
  }

  // Bits [s, e) of the eight bytes from row byte base, 0 <= s < e <= 64,
  // counted from the top bit of the first byte.
  [[gnu::always_inline]] static inline void Window(BYTE* row, int base, int s, int e, SpanWords op) {
    uint64_t m = (~0ull >> s) & (~0ull << (64 - e));
    if constexpr (std::endian::native == std::endian::little) m = __builtin_bswap64(m);
    const uint64_t a = PhaseOf(op.a, base) | ~m, xo = PhaseOf(op.x, base) & m;
    uint64_t w;
    std::memcpy(&w, row + base, 8);
    w = (w & a) ^ xo;
    std::memcpy(row + base, &w, 8);
  }

  // n >= 1 bytes of v's (equal) bytes, in overlapping word stores.
  [[gnu::always_inline]] static inline void StoreBytes(BYTE* p, int n, uint64_t v) {
    if (n >= 16) {
      if (n > 64) {
        LongRun(p, static_cast<int>(v & 0xFF), static_cast<size_t>(n));
        return;
      }
      for (int i = 0; i + 16 < n; i += 16) std::memcpy(p + i, &v, 8), std::memcpy(p + i + 8, &v, 8);
      std::memcpy(p + n - 16, &v, 8);
      std::memcpy(p + n - 8, &v, 8);
    } else if (n >= 8) {
      std::memcpy(p, &v, 8);
      std::memcpy(p + n - 8, &v, 8);
    } else if (n >= 4) {
      std::memcpy(p, &v, 4);
      std::memcpy(p + n - 4, &v, 4);
    } else {
      p[0] = static_cast<BYTE>(v);
      if (n > 1) std::memcpy(p + n - 2, &v, 2);
    }
  }

  // Bits [b0, b1) a byte at a time, the two edge bytes masked.
  [[gnu::noinline]] static void FillBytes(BYTE* row, int b0, int b1, SpanWords op) {
    BYTE a8[8], x8[8];
    std::memcpy(a8, &op.a, 8);
    std::memcpy(x8, &op.x, 8);
    const int first = b0 >> 3, last = (b1 - 1) >> 3;
    for (int k = first; k <= last; ++k) {
      BYTE m = 0xFF;
      if (k == first) m = static_cast<BYTE>(m & (0xFFu >> (b0 & 7)));
      if (k == last) m = static_cast<BYTE>(m & (0xFFu << ((8 - (b1 & 7)) & 7)));
      const BYTE a = static_cast<BYTE>(a8[k & 7] | ~m), xo = static_cast<BYTE>(x8[k & 7] & m);
      row[k] = static_cast<BYTE>((row[k] & a) ^ xo);
    }
  }
};

// Spans through op at depth Bpp, the uniform form when it applies.
template <int Bpp>
inline void FillSpans(BYTE* row, const POINT* spans, int count, int left, int right, const SpanOp& op) {
  if (op.uniform) SpanFill<Bpp, true>::Spans(row, spans, count, left, right, WordsOf(op));
  else SpanFill<Bpp, false>::Spans(row, spans, count, left, right, WordsOf(op));
}

}  // namespace win16::dibeng
