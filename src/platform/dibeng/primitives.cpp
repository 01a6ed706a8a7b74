// Pixel primitives of the DIB engine, one table per depth. Callers have
// clipped; ranges here lie inside the row.
#include <cstring>

#include "platform/dibeng/surface.h"

namespace win16::dibeng {
namespace {

// The eight pixels of a 1-bit byte as eight index bytes, leftmost first.
struct Spread1 {
  uint64_t v[256];
  constexpr Spread1() : v{} {
    for (int b = 0; b < 256; ++b)
      for (int j = 0; j < 8; ++j) v[b] |= static_cast<uint64_t>((b >> (7 - j)) & 1) << (8 * j);
  }
  const uint64_t& operator[](BYTE b) const { return v[b]; }
};
constexpr Spread1 kSpread1;

template <int Bpp>
struct Depth {
  static constexpr int kPerByte = 8 / Bpp;
  static constexpr uint32_t kMask = (1u << Bpp) - 1;

  static int Shift(int x) { return 8 - Bpp * (x % kPerByte + 1); }

  static uint32_t Get(const BYTE* row, int x) { return (row[x / kPerByte] >> Shift(x)) & kMask; }

  static void Put(BYTE* row, int x, uint32_t v) {
    BYTE& b = row[x / kPerByte];
    const int sh = Shift(x);
    b = static_cast<BYTE>((b & ~(kMask << sh)) | ((v & kMask) << sh));
  }

  static void UnpackReference(const BYTE* row, int x0, int n, BYTE* out) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<BYTE>(Get(row, x0 + i));
  }

  static void PackReference(BYTE* row, int x0, int n, const BYTE* in) {
    for (int i = 0; i < n; ++i) Put(row, x0 + i, in[i]);
  }

  // Pixels up to the first byte boundary one at a time, then a whole byte per
  // step, then the tail.
  static void Unpack(const BYTE* row, int x0, int n, BYTE* out) {
    if constexpr (Bpp == 8) {
      std::memcpy(out, row + x0, static_cast<size_t>(n));
    } else {
      int i = 0;
      for (; i < n && (x0 + i) % kPerByte; ++i) out[i] = static_cast<BYTE>(Get(row, x0 + i));
      const BYTE* p = row + (x0 + i) / kPerByte;
      for (; n - i >= kPerByte; i += kPerByte, ++p) {
        if constexpr (Bpp == 1) {
          std::memcpy(out + i, &kSpread1[*p], 8);
        } else {
          out[i] = static_cast<BYTE>(*p >> 4);
          out[i + 1] = static_cast<BYTE>(*p & 15);
        }
      }
      for (; i < n; ++i) out[i] = static_cast<BYTE>(Get(row, x0 + i));
    }
  }

  static void Pack(BYTE* row, int x0, int n, const BYTE* in) {
    if constexpr (Bpp == 8) {
      std::memcpy(row + x0, in, static_cast<size_t>(n));
    } else {
      int i = 0;
      for (; i < n && (x0 + i) % kPerByte; ++i) Put(row, x0 + i, in[i]);
      BYTE* p = row + (x0 + i) / kPerByte;
      for (; n - i >= kPerByte; i += kPerByte, ++p) {
        if constexpr (Bpp == 1) {
          uint64_t w;
          std::memcpy(&w, in + i, 8);
          // Bit 0 of input byte j lands in bit 7 - j of the result.
          w &= 0x0101010101010101ull;
          *p = static_cast<BYTE>((w * 0x8040201008040201ull) >> 56);
        } else {
          *p = static_cast<BYTE>((in[i] & 15) << 4 | (in[i + 1] & 15));
        }
      }
      for (; i < n; ++i) Put(row, x0 + i, in[i]);
    }
  }

  static void FillReference(BYTE* row, int x0, int x1, const SpanOp& op) {
    for (int x = x0; x < x1; ++x) {
      const int k = (x / kPerByte) & 7, sh = Shift(x);
      const uint32_t a = (op.a[k] >> sh) & kMask, xo = (op.x[k] >> sh) & kMask;
      Put(row, x, (Get(row, x) & a) ^ xo);
    }
  }

  // Whole bytes between two masked edge bytes; the middle goes a word at a
  // time, or as a plain store when the operation ignores the destination.
  static void Fill(BYTE* row, int x0, int x1, const SpanOp& op) {
    const int b0 = x0 * Bpp, b1 = x1 * Bpp;  // bit positions
    int first = b0 >> 3;
    const int last = (b1 - 1) >> 3;  // inclusive
    auto edge = [&](int k, BYTE m) {
      const BYTE a = static_cast<BYTE>(op.a[k & 7] | ~m), xo = static_cast<BYTE>(op.x[k & 7] & m);
      row[k] = static_cast<BYTE>((row[k] & a) ^ xo);
    };
    const BYTE lead = static_cast<BYTE>(0xFFu >> (b0 & 7));
    const BYTE tail = static_cast<BYTE>(0xFFu << ((8 - (b1 & 7)) & 7));
    if (first == last) {
      edge(first, static_cast<BYTE>(lead & tail));
      return;
    }
    int end = last;  // exclusive end of the whole bytes
    if (b0 & 7) edge(first++, lead);
    if (b1 & 7) edge(end, tail);
    else end = last + 1;
    if (first >= end) return;
    BYTE* p = row + first;
    size_t n = static_cast<size_t>(end - first);
    if (op.uniform) {
      const BYTE a = op.a[0], xo = op.x[0];
      if (a == 0) {
        // Most spans are short: two overlapping word stores beat a call.
        if (n >= 8 && n <= 16) {
          const uint64_t x8 = xo * 0x0101010101010101ull;
          std::memcpy(p, &x8, 8);
          std::memcpy(p + n - 8, &x8, 8);
        } else {
          std::memset(p, xo, n);
        }
        return;
      }
      if (a == 0xFF && xo == 0) return;
      const uint64_t a8 = a * 0x0101010101010101ull, x8 = xo * 0x0101010101010101ull;
      for (; n >= 8; n -= 8, p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        w = (w & a8) ^ x8;
        std::memcpy(p, &w, 8);
      }
      for (; n; --n, ++p) *p = static_cast<BYTE>((*p & a) ^ xo);
      return;
    }
    // Periodic: bring the pattern into word phase with the row's byte index.
    int k = first;
    for (; n && (k & 7); --n, ++k, ++p) *p = static_cast<BYTE>((*p & op.a[k & 7]) ^ op.x[k & 7]);
    uint64_t a8, x8;
    std::memcpy(&a8, op.a, 8);
    std::memcpy(&x8, op.x, 8);
    if (a8 == 0) {
      // A plain store of the period: whole cache lines from one prepared block.
      BYTE block[64];
      for (int i = 0; i < 64; i += 8) std::memcpy(block + i, &x8, 8);
      for (; n >= 64; n -= 64, p += 64, k += 64) std::memcpy(p, block, 64);
    }
    const bool ignore_d = a8 == 0;
    for (; n >= 8; n -= 8, p += 8, k += 8) {
      uint64_t w = 0;
      if (!ignore_d) std::memcpy(&w, p, 8);
      w = (w & a8) ^ x8;
      std::memcpy(p, &w, 8);
    }
    for (; n; --n, ++k, ++p) *p = static_cast<BYTE>((*p & op.a[k & 7]) ^ op.x[k & 7]);
  }

  static void FillSpans(BYTE* row, const POINT* spans, int count, int left, int right, const SpanOp& op) {
    for (int k = 0; k < count; ++k) {
      const int x0 = spans[k].x > left ? spans[k].x : left, x1 = spans[k].y < right ? spans[k].y : right;
      if (x0 < x1) Fill(row, x0, x1, op);
    }
  }

  static constexpr DepthOps kOps{Bpp,    Fill,   FillReference,   Get,          Put,
                                 Unpack, Pack,   UnpackReference, PackReference, FillSpans};
};

}  // namespace

const DepthOps* const kDepthOps[3] = {&Depth<1>::kOps, &Depth<4>::kOps, &Depth<8>::kOps};


}  // namespace win16::dibeng
