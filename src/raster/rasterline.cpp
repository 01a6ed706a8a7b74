// One raster line: clipped to the area the machine may raster, reversed for a
// right-to-left sweep, placed in engraver steps and written as an ESC "l"
// record followed by its packed data.
#include "raster/rasterline.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "command/rasterleadin.h"
#include "driver/pdevice.h"
#include "driver/spool.h"
#include "platform/win16/int16.h"
#include "raster/packline.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMERIC_X86 1
#endif

namespace lumeric {
namespace {

constexpr uint8_t ESC = 0x1B;

constexpr std::array<uint8_t, 256> MakeReverseTable() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    int r = 0;
    for (int k = 0; k < 8; ++k)
      if (b & (1 << k)) r |= 0x80 >> k;
    t[b] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kReverseBits = MakeReverseTable();

inline uint8_t ReversePixels(uint8_t b, int ppb) {
  if (ppb == 8) return kReverseBits[b];
  if (ppb == 2) return static_cast<uint8_t>((b << 4) | (b >> 4));
  return b;
}

#if defined(LUMERIC_X86)
// One 16-byte block turned end for end: bytes in reverse order, pixels
// reversed within each byte, XORed with f.
inline __m128i TurnSse2(__m128i v, int ppb, __m128i f) {
  auto swap = [](__m128i x, int bits, char mask) {
    const __m128i m = _mm_set1_epi8(mask);
    return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, bits), m), _mm_slli_epi16(_mm_and_si128(x, m), bits));
  };
  if (ppb == 8) {
    v = swap(v, 1, 0x55);
    v = swap(v, 2, 0x33);
  }
  if (ppb == 8 || ppb == 2) v = swap(v, 4, 0x0F);
  v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  v = _mm_shufflelo_epi16(v, 0x1B);
  v = _mm_shufflehi_epi16(v, 0x1B);
  v = _mm_shuffle_epi32(v, 0x4E);
  return _mm_xor_si128(v, f);
}

void ReverseBlocksSse2(uint8_t* data, size_t& i, size_t& j, int ppb, uint8_t flip) {
  const __m128i f = _mm_set1_epi8(static_cast<char>(flip));
  for (; j - i >= 32; i += 16, j -= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i), TurnSse2(b, ppb, f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + j - 16), TurnSse2(a, ppb, f));
  }
}

// The AVX2 form of TurnSse2, on 32 bytes.
__attribute__((target("avx2"), always_inline)) inline __m256i TurnAvx2(__m256i v, int ppb, __m256i f) {
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  // The four bits of a nibble in reverse order, as the high and the low nibble.
  const __m256i revHigh = _mm256_setr_epi8(0x00, -0x80, 0x40, -0x40, 0x20, -0x60, 0x60, -0x20, 0x10, -0x70, 0x50,
                                           -0x30, 0x30, -0x50, 0x70, -0x10, 0x00, -0x80, 0x40, -0x40, 0x20, -0x60,
                                           0x60, -0x20, 0x10, -0x70, 0x50, -0x30, 0x30, -0x50, 0x70, -0x10);
  const __m256i revLow = _mm256_setr_epi8(0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15, 0, 8, 4, 12, 2, 10,
                                          6, 14, 1, 9, 5, 13, 3, 11, 7, 15);
  const __m256i backwards = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12,
                                             11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m256i lo = _mm256_and_si256(v, low4);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low4);
  if (ppb == 8) {
    v = _mm256_or_si256(_mm256_shuffle_epi8(revHigh, lo), _mm256_shuffle_epi8(revLow, hi));
  } else if (ppb == 2) {
    v = _mm256_or_si256(_mm256_slli_epi16(lo, 4), hi);
  }
  v = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, backwards), 0x4E);
  return _mm256_xor_si256(v, f);
}

__attribute__((target("avx2"))) void ReverseBlocksAvx2(uint8_t* data, size_t& i, size_t& j, int ppb,
                                                       uint8_t flip) {
  const __m256i f = _mm256_set1_epi8(static_cast<char>(flip));
  for (; j - i >= 64; i += 32, j -= 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j - 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + i), TurnAvx2(b, ppb, f));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + j - 32), TurnAvx2(a, ppb, f));
  }
}
#endif

// Where a clipped line lies: data from byte `skip` on, n bytes, first pixel
// x (after mirroring), travel w pixels, and where the head stops.
struct LineSpan {
  int32_t skip = 0;
  int32_t n = 0;
  int32_t x = 0;
  int32_t w = 0;
  int32_t xLast = 0;
};

LineSpan ClipLine(const PDEVICE* dev, int32_t x, int32_t n, int dir, int32_t ppb, int32_t limit) {
  LineSpan s;
  s.n = n;
  const int32_t xStart = dev->xRasterStart;
  const int32_t cx = dev->cxPage;
  auto drop = [&](int32_t k) {
    // Never step the data beyond its end; n going to 0 or below ends the line.
    s.skip += std::min(k, std::max(s.n, int32_t{0}));
    s.n -= k;
  };
  if (!dev->fMirror) {
    if (x < xStart) {
      // Only the whole bytes left of the start go; x stays on a byte boundary.
      const int32_t k = (xStart - x + ppb - 1) / ppb;
      drop(k);
      x += k * ppb;
    }
    s.w = (s.n + 1) * ppb;
    if (x + s.w > limit) {
      s.n = (limit - x) / ppb - 1;
      s.w = (s.n + 1) * ppb;
    }
    if (dir) {
      x = x + ppb * s.n - 1;  // the last data pixel
      s.xLast = x - s.w;
    } else {
      s.xLast = x + s.w;
    }
  } else {
    x = cx - x - 1;
    if (x >= limit) {
      const int32_t k = (x - limit + ppb) / ppb;
      drop(k);
      x -= k * ppb;
    }
    s.w = (s.n + 1) * ppb;
    if (x - s.w < xStart) {
      s.n = (x - xStart) / ppb;
      s.w = (s.n + 1) * ppb;
    }
    if (dir) {
      x = x + 1 - ppb * s.n;
      s.xLast = cx - x - s.w - 1;
    } else {
      s.xLast = cx - x + s.w - 1;
    }
  }
  s.x = x;
  return s;
}

}  // namespace

size_t LineBufferBytes(const PDEVICE* dev) {
  const int32_t rowBytes = (int32_t{dev->cxPage} * dev->cBitsPixel + 7) / 8;
  return static_cast<size_t>(2 + rowBytes * 65 / (dev->fTaper ? 16 : 64));
}

uint8_t ReverseBits(uint8_t b) { return kReverseBits[b]; }

void ReverseLine(uint8_t* data, size_t n, int ppb) { ReverseLine(data, n, ppb, 0); }

void ReverseLine(uint8_t* data, size_t n, int ppb, uint8_t flip) {
  if (n == 0) return;
  size_t i = 0, j = n;  // [i, j) is still to be turned
  // Blocks from each end at a time: reverse the bytes of the block, then the
  // pixels within each byte; widest blocks first.
#if defined(LUMERIC_X86)
  if (WideVectors()) ReverseBlocksAvx2(data, i, j, ppb, flip);
  ReverseBlocksSse2(data, i, j, ppb, flip);
#endif
  const uint64_t f = 0x0101010101010101ull * flip;
  auto turn = [ppb, f](uint64_t v) {
    v = __builtin_bswap64(v);
    if (ppb == 8) {
      v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
      v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    }
    if (ppb == 8 || ppb == 2) v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
    return v ^ f;
  };
  for (; j - i >= 16; i += 8, j -= 8) {
    uint64_t a, b;
    std::memcpy(&a, data + i, 8);
    std::memcpy(&b, data + j - 8, 8);
    a = turn(a);
    b = turn(b);
    std::memcpy(data + i, &b, 8);
    std::memcpy(data + j - 8, &a, 8);
  }
  for (size_t lo = i, hi = j - 1; lo < hi; ++lo, --hi) {
    const uint8_t a = ReversePixels(data[lo], ppb);
    data[lo] = static_cast<uint8_t>(ReversePixels(data[hi], ppb) ^ flip);
    data[hi] = static_cast<uint8_t>(a ^ flip);
  }
  if ((j - i) % 2 == 1) {
    const size_t mid = i + (j - i) / 2;
    data[mid] = static_cast<uint8_t>(ReversePixels(data[mid], ppb) ^ flip);
  }
}

int SendRasterLine(PDEVICE* dev, int16_t x, int16_t y, uint8_t* data, int32_t n, int dir, bool fourBit,
                   uint8_t flip) {
  const int32_t ppb = fourBit ? 2 : (dev->cPixelsPerByte ? dev->cPixelsPerByte : 1);
  const uint16_t pitch = dev->wScanPitch ? dev->wScanPitch : 1;
  const int32_t limit = static_cast<uint16_t>(dev->xRasterLimit) / pitch;
  if (y < dev->yRasterStart) return 1;

  LineSpan s = ClipLine(dev, x, n, dir, ppb, limit);
  dev->xLastPixel = win16::wrap16(s.xLast);
  if (s.n <= 0) return 1;

  uint8_t* d = data + s.skip;
  // A reversed line takes its flip with the reversal; a forward one with the packing.
  if (dir) ReverseLine(d, static_cast<size_t>(s.n), static_cast<int>(ppb), flip);

  // Data can only outgrow the line buffer where it reaches past the page's
  // right edge (rows are padded to a power of two); such a line is cut at the
  // edge rather than packed beyond the buffer.
  const size_t room = LineBufferBytes(dev);
  if (PackedBound(static_cast<size_t>(s.n)) > room && PackedSize(d, static_cast<size_t>(s.n)) > room) {
    if (dir) ReverseLine(d, static_cast<size_t>(s.n), static_cast<int>(ppb), flip);  // back as it was
    int32_t onPage = (int32_t{dev->cxPage} - x + ppb - 1) / ppb;
    // The bound itself, in case the page edge still leaves too much.
    int32_t fits = static_cast<int32_t>((room - 1) * 124 / 125);
    while (fits > 0 && PackedBound(static_cast<size_t>(fits)) > room) --fits;
    s = ClipLine(dev, x, std::min({n, onPage, fits}), dir, ppb, limit);
    dev->xLastPixel = win16::wrap16(s.xLast);
    if (s.n <= 0) return 1;
    d = data + s.skip;
    if (dir) ReverseLine(d, static_cast<size_t>(s.n), static_cast<int>(ppb), flip);
  }

  dev->yLastPixel = y;
  int32_t travel = int32_t{dev->wScanPitch} * s.w;
  int16_t tweak = dev->iFwdTweak;
  if ((dev->fMirror ? 1 : 0) != (dir ? 1 : 0)) {
    travel = -travel;
    tweak = dev->iRevTweak;
  }
  const int16_t along = win16::wrap16(int32_t{dev->wScanPitch} * s.x + tweak);
  const int16_t across = win16::wrap16(int32_t{dev->wLinePitch} * y);
  int16_t X, Y;
  if (dev->fLandscape) {
    X = along;
    Y = win16::wrap16(int32_t{dev->wMinorOrigin} - across);
    dev->xHead = win16::wrap16(X + travel);
    dev->yHead = Y;
  } else {
    X = across;
    Y = win16::wrap16(int32_t{dev->wMinorOrigin} + along);
    dev->xHead = X;
    dev->yHead = win16::wrap16(Y + travel);
  }

  int ok = 1;
  if (dev->bMotionMode != 2) ok = StartRasterLine(dev, static_cast<uint16_t>(X), static_cast<uint16_t>(Y));
  dev->fHeadKnown = 0;

  const size_t m = PackLine(d, dev->lpLineBuf, static_cast<size_t>(s.n), dir ? 0 : flip);
  const uint16_t length = static_cast<uint16_t>(8 + m);
  const uint16_t count = static_cast<uint16_t>(s.n);
  // "wsen": travel towards larger coordinates picks the second pair, portrait the odd letter.
  const char letter = "wsen"[2 * (travel > 0 ? 1 : 0) + (dev->fLandscape ? 0 : 1)];
  const uint8_t header[12] = {
      ESC, 'l',  // ESC "l": one raster line
      win16::hibyte(length), win16::lobyte(length),
      win16::hibyte(static_cast<uint16_t>(X)), win16::lobyte(static_cast<uint16_t>(X)),
      win16::hibyte(static_cast<uint16_t>(Y)), win16::lobyte(static_cast<uint16_t>(Y)),
      1, static_cast<uint8_t>(letter),
      win16::hibyte(count), win16::lobyte(count),
  };
  if (ok) ok = SpoolWrite(dev, header, sizeof header);
  if (ok) ok = SpoolWrite(dev, dev->lpLineBuf, static_cast<uint16_t>(m));
  return ok;
}

}  // namespace lumeric
