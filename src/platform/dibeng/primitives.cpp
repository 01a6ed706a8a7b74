// Pixel primitives of the DIB engine, one table per depth. Callers have
// clipped; ranges here lie inside the row.
#include <cstring>

#include "platform/dibeng/spanfill.h"
#include "platform/dibeng/surface.h"

namespace win16::dibeng {
namespace {

// The eight pixels of a 1-bit byte as eight index bytes, leftmost first.
struct Spread1 {
  uint64_t v[256];
  constexpr Spread1() : v{} {
    // Pixel j, counted from the left, goes to byte j of the word counted from the low end, which a
    // little-endian machine stores first. So 0x80 becomes the word 1: out[0] is 1 and the other
    // seven bytes are 0.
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

  // Right shift that brings pixel x down to bit 0. At 4 bits x = 0 gives 4 and x = 1 gives 0; at 1
  // bit x = 0 gives 7; at 8 bits it is always 0.
  static int Shift(int x) { return 8 - Bpp * (x % kPerByte + 1); }

  static uint32_t Get(const BYTE* row, int x) { return (row[x / kPerByte] >> Shift(x)) & kMask; }

  static void Put(BYTE* row, int x, uint32_t v) {
    BYTE& b = row[x / kPerByte];
    const int sh = Shift(x);
    // Masking v keeps an oversized index from spilling into the neighbouring pixels of the byte.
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
      // With x0 = 3 and n = 15 at 1 bit: five single pixels reach the boundary at 8, one whole
      // byte takes 8 to 15, and two pixels remain. The i < n test matters for runs that end before
      // the first boundary.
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
          // The eight index bytes are gathered by one multiplication. Byte j has its bit at 8j,
          // and the multiplier's bit 63 - 9j moves it to 63 - j, in the top byte. No two partial
          // products share a bit position, so no carry disturbs the result.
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
      // The pair is picked by the byte's position in the row, not in the span, so a clipped span
      // keeps the pattern's phase. At 4 bits x = 17 lies in byte 8, which takes pair 0.
      const int k = (x / kPerByte) & 7, sh = Shift(x);
      const uint32_t a = (op.a[k] >> sh) & kMask, xo = (op.x[k] >> sh) & kMask;
      Put(row, x, (Get(row, x) & a) ^ xo);
    }
  }

  static void Fill(BYTE* row, int x0, int x1, const SpanOp& op) {
    if (op.uniform) SpanFill<Bpp, true>::Fill(row, x0, x1, WordsOf(op));
    else SpanFill<Bpp, false>::Fill(row, x0, x1, WordsOf(op));
  }
  static void FillSpans(BYTE* row, const POINT* spans, int count, int left, int right, const SpanOp& op) {
    // The qualifier is needed: inside the struct the plain name finds this member, not the
    // template.
    dibeng::FillSpans<Bpp>(row, spans, count, left, right, op);
  }

  // The order must follow the fields of DepthOps. The fast and reference functions have the same
  // types, so swapping them would still compile.
  static constexpr DepthOps kOps{Bpp,    Fill,   FillReference,   Get,          Put,
                                 Unpack, Pack,   UnpackReference, PackReference, FillSpans};
};

}  // namespace

// Ops() indexes this by depth: 1, 4, then 8 bits.
const DepthOps* const kDepthOps[3] = {&Depth<1>::kOps, &Depth<4>::kOps, &Depth<8>::kOps};


}  // namespace win16::dibeng
