#include "import/dither.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <tmmintrin.h>
#endif

namespace lumeric::import {
namespace {

uint8_t Gray(const uint8_t* rgb) { return static_cast<uint8_t>((5 * rgb[0] + 9 * rgb[1] + 2 * rgb[2]) >> 4); }

// Bayer 8x8 thresholds.
int Bayer(int x, int y) {
  int v = 0;
  for (int bit = 0; bit < 3; ++bit) {
    int xb = (x >> bit) & 1, yb = (y >> bit) & 1;
    v |= ((xb ^ yb) << (5 - 2 * bit)) | (yb << (4 - 2 * bit));
  }
  return v;  // 0..63
}

// The rows of a picture at the device's width, each device pixel the gray of
// the nearest source pixel to its centre (the picture is already finer or
// about as fine as the engraver's dot in most cases). A row is made again
// only when the source row changes, which an enlarged picture's rows mostly
// do not.
class GrayRows {
 public:
  GrayRows(const DitherSource& pic, int32_t w, int32_t h, const Tone& tone)
      : pic_(pic), w_(w), h_(h), xs_(static_cast<size_t>(w)), row_(static_cast<size_t>(w)) {
    if (!tone.Kept()) table_ = tone.Table();
    for (int32_t x = 0; x < w; ++x)
      xs_[x] = std::min<int32_t>(pic.width - 1, static_cast<int32_t>((2 * int64_t{x} + 1) * pic.width / (2 * int64_t{w})));
    // Narrowing reads only the columns used; widening converts each source
    // pixel once and spreads it. Where the processor has byte shuffles,
    // whole source rows are converted 16 pixels at a time, which pays unless
    // the picture is narrowed a lot; and widened, any 16 device pixels in a
    // row come from at most 16 source pixels in a row, spread by one shuffle.
#ifdef __x86_64__
    ssse3_ = __builtin_cpu_supports("ssse3");
#endif
    if (w >= pic.width || (ssse3_ && pic.width <= 4 * int64_t{w})) {
      src_.resize(static_cast<size_t>(pic.width) + 16);
#ifdef __x86_64__
      if (ssse3_ && w >= pic.width)
        for (int32_t x = 0; x + 16 <= w; x += 16) {
          std::array<uint8_t, 16> pick;
          for (int i = 0; i < 16; ++i) pick[i] = static_cast<uint8_t>(xs_[x + i] - xs_[x]);
          picks_.push_back(pick);
        }
#endif
    }
  }

  const uint8_t* Row(int32_t y) {
    int32_t sy = std::min<int32_t>(pic_.height - 1, static_cast<int32_t>((2 * int64_t{y} + 1) * pic_.height / (2 * int64_t{h_})));
    if (sy == lastSy_) return row_.data();
    lastSy_ = sy;
    if (pic_.rows && pic_.y0 + sy >= decoded_) {
      decoded_ = pic_.rows->WaitFor(pic_.y0 + sy + 1);
      if (decoded_ < 0) throw DecodeFailed();
    }
    const uint8_t* rgb = pic_.Row(sy);
    const int32_t* xs = xs_.data();
    uint8_t* out = row_.data();
    if (src_.empty()) {
      for (int32_t x = 0; x < w_; ++x) out[x] = Gray(rgb + 3 * static_cast<size_t>(xs[x]));
    } else {
      uint8_t* g = src_.data();
      int32_t sx = 0;
#ifdef __x86_64__
      if (ssse3_) sx = GrayRow(rgb, g, pic_.width);
#endif
      for (; sx < pic_.width; ++sx) g[sx] = Gray(rgb + 3 * static_cast<size_t>(sx));
      int32_t x = 0;
#ifdef __x86_64__
      if (!picks_.empty()) x = Spread(g, out);
#endif
      for (; x < w_; ++x) out[x] = g[xs[x]];
    }
    if (table_)
      for (int32_t x = 0; x < w_; ++x) out[x] = (*table_)[out[x]];
    return out;
  }

 private:
#ifdef __x86_64__
  // Gray of the first 16 * (n / 16) pixels of rgb into g, as Gray does it;
  // returns how many it did.
  __attribute__((target("ssse3"))) static int32_t GrayRow(const uint8_t* rgb, uint8_t* g, int32_t n) {
    // Each channel's bytes gathered from the three 16-byte blocks that hold
    // 16 pixels; -1 picks nothing.
    auto pick = [](int channel, int block) {
      alignas(16) int8_t m[16];
      for (int i = 0; i < 16; ++i) {
        int at = 3 * i + channel - 16 * block;
        m[i] = static_cast<int8_t>(at >= 0 && at < 16 ? at : -1);
      }
      return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
    };
    const __m128i r0 = pick(0, 0), r1 = pick(0, 1), r2 = pick(0, 2), g0 = pick(1, 0), g1 = pick(1, 1), g2 = pick(1, 2),
                  b0 = pick(2, 0), b1 = pick(2, 1), b2 = pick(2, 2), zero = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 16 <= n; x += 16) {
      const uint8_t* p = rgb + 3 * static_cast<size_t>(x);
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
      __m128i r = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, r0), _mm_shuffle_epi8(b, r1)), _mm_shuffle_epi8(c, r2));
      __m128i gg = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, g0), _mm_shuffle_epi8(b, g1)), _mm_shuffle_epi8(c, g2));
      __m128i bb = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, b0), _mm_shuffle_epi8(b, b1)), _mm_shuffle_epi8(c, b2));
      // 5 r + 9 g + 2 b in 16 bits (at most 4080), then down by 4.
      auto mix = [&](__m128i rw, __m128i gw, __m128i bw) {
        __m128i v = _mm_add_epi16(_mm_slli_epi16(rw, 2), rw);
        v = _mm_add_epi16(v, _mm_add_epi16(_mm_slli_epi16(gw, 3), gw));
        v = _mm_add_epi16(v, _mm_slli_epi16(bw, 1));
        return _mm_srli_epi16(v, 4);
      };
      __m128i lo = mix(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(gg, zero), _mm_unpacklo_epi8(bb, zero));
      __m128i hi = mix(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(gg, zero), _mm_unpackhi_epi8(bb, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x), _mm_packus_epi16(lo, hi));
    }
    return x;
  }

  // out from g by the picks, 16 pixels at a time; returns how many it did.
  __attribute__((target("ssse3"))) int32_t Spread(const uint8_t* g, uint8_t* out) const {
    int32_t x = 0;
    for (const std::array<uint8_t, 16>& pick : picks_) {
      __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + xs_[x]));  // src_ has 16 bytes to spare
      __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pick.data()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(from, order));
      x += 16;
    }
    return x;
  }
#endif

  const DitherSource& pic_;
  int32_t w_, h_, lastSy_ = -1;
  int32_t decoded_ = 0;  // rows of the picture known to be decoded
  bool ssse3_ = false;
  std::optional<std::array<uint8_t, 256>> table_;  // the tone's, unless it keeps the gray
  std::vector<int32_t> xs_;
  std::vector<uint8_t> src_, row_;
  std::vector<std::array<uint8_t, 16>> picks_;  // each 16 device pixels' source pixels, from the first
};

// Bit k of v moved to bit 7 - k: the byte order of movemask against the
// bitmap's leftmost-pixel-high order.
constexpr std::array<uint8_t, 256> kReversed = [] {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v)
    for (int k = 0; k < 8; ++k)
      if (v >> k & 1) t[v] |= static_cast<uint8_t>(0x80 >> k);
  return t;
}();

// Floyd-Steinberg, serpentine, errors in sixteenths. Only the error carried
// to the pixel ahead chains one pixel to the next; the rest is done for many
// pixels at once, beside that chain, 16 pixels at a time:
//  - base: the pixels' gray in sixteenths plus the error from the row above
//    (3/16 from the pixel ahead, 5/16 from the one above and 1/16 from the
//    one behind, in the row above's own direction);
//  - the serial pass: each pixel's value e before quantising, base plus the
//    error from the pixel behind;
//  - quantising: whether a pixel is white (e from 128 in sixteenths up), and
//    its error q, e less 255 in sixteenths when white.
// The next stretch's base is made before the serial pass over this one, so
// that the processor works on it while the chain runs.
//
// As 255 * 16 is a multiple of 16, the share floor(q * 7 / 16) is
// floor(e * 7 / 16) less 255 * 7, exactly, which keeps the decision off the
// chain.
class Diffusion {
 public:
  explicit Diffusion(int32_t w) : w_(w), base_(static_cast<size_t>(w) + 2, 0), above_(base_), here_(base_) {}

  // Row y of the picture from its gray levels into the (clear) row of dots.
  template <int Dir>
  void Row(const uint8_t* gray, uint8_t* dots) {
    int32_t *base = base_.data() + 1, *above = above_.data() + 1, *e = here_.data() + 1;
    const int32_t chunks = (w_ + kChunk - 1) / kChunk;
    auto start = [&](int32_t k) { return kChunk * (Dir > 0 ? k : chunks - 1 - k); };
    Base<-Dir>(above, gray, base, start(0));
    int32_t v = base[Dir > 0 ? 0 : w_ - 1];
    for (int32_t k = 0; k < chunks; ++k) {
      int32_t s = start(k), n = std::min(kChunk, w_ - s);
      if (k + 1 < chunks) Base<-Dir>(above, gray, base, start(k + 1));
      v = Serial<Dir>(base, e, s, n, v);
      // The stretch before, whose values have left the store queue.
      if (k > 0) Quantise(e, dots, start(k - 1), std::min(kChunk, w_ - start(k - 1)));
    }
    Quantise(e, dots, start(chunks - 1), std::min(kChunk, w_ - start(chunks - 1)));
    std::swap(above_, here_);
  }

 private:
  static constexpr int32_t kChunk = 16;

  // base for the stretch from s, from the errors of the row above, which was
  // dithered in the direction D (above[-1] and above[w] are 0).
  template <int D>
  void Base(const int32_t* __restrict above, const uint8_t* __restrict gray, int32_t* __restrict base, int32_t s) const {
    int32_t x = s, end = std::min(s + kChunk, w_);
#ifdef __SSE2__
    if (end - s == kChunk) {
      const __m128i zero = _mm_setzero_si128();
      __m128i g16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gray + s));
      __m128i lo = _mm_unpacklo_epi8(g16, zero), hi = _mm_unpackhi_epi8(g16, zero);
      __m128i g[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero), _mm_unpacklo_epi16(hi, zero),
                      _mm_unpackhi_epi16(hi, zero)};
      for (int k = 0; k < 4; ++k, x += 4) {
        __m128i ahead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x + D));
        __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
        __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x - D));
        __m128i v = _mm_add_epi32(_mm_slli_epi32(g[k], 4), _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(ahead, 1), ahead), 4));
        v = _mm_add_epi32(v, _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(under, 2), under), 4));
        v = _mm_add_epi32(v, _mm_srai_epi32(behind, 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(base + x), v);
      }
      return;
    }
#endif
    for (; x < end; ++x) base[x] = gray[x] * 16 + ((above[x + D] * 3) >> 4) + ((above[x] * 5) >> 4) + (above[x - D] >> 4);
  }

  // e for the n pixels from s, in the direction Dir, the first being v;
  // returns the value of the pixel after them (base[-1] and base[w] exist).
  template <int Dir>
  static int32_t Serial(const int32_t* __restrict base, int32_t* __restrict e, int32_t s, int32_t n, int32_t v) {
    return n == kChunk ? Serial<Dir, kChunk>(base, e, s, v) : Serial<Dir, 0>(base, e, s, v, n);
  }
  template <int Dir, int32_t N>
  static int32_t Serial(const int32_t* __restrict base, int32_t* __restrict e, int32_t s, int32_t v, int32_t n = N) {
    int32_t x = Dir > 0 ? s : s + n - 1;
#pragma GCC unroll 16
    for (int32_t i = 0; i < n; ++i, x += Dir) {
      e[x] = v;
      int32_t share = (v * 7) >> 4, white = 0;
#if defined(__x86_64__) && defined(__GNUC__)
      // A move on the flags, never a branch: a dithered gray is white or
      // black at random.
      asm("cmpl $2047, %[v]\n\tcmovg %[k], %[white]" : [white] "+r"(white) : [v] "r"(v), [k] "r"(255 * 7) : "cc");
#else
      white = (128 * 16 - 1 - v) >> 31 & 255 * 7;
#endif
      int32_t next = base[x + Dir] - white;
      asm("" : "+r"(next));  // keeps this sum apart from the chain through share
      v = next + share;
    }
    return v;
  }

  // The dots of the n pixels from s (a multiple of 8) and their e made q.
  static void Quantise(int32_t* __restrict e, uint8_t* __restrict dots, int32_t s, int32_t n) {
#ifdef __SSE2__
    if (n == kChunk) {
      const __m128i limit = _mm_set1_epi32(128 * 16 - 1), step = _mm_set1_epi32(255 * 16);
      __m128i m[4];
      for (int k = 0; k < 4; ++k) {
        auto* p = reinterpret_cast<__m128i*>(e + s + 4 * k);
        __m128i v = _mm_loadu_si128(p);
        m[k] = _mm_cmpgt_epi32(v, limit);
        _mm_storeu_si128(p, _mm_sub_epi32(v, _mm_and_si128(m[k], step)));
      }
      auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(m[0], m[1]), _mm_packs_epi32(m[2], m[3]))));
      dots[s >> 3] = kReversed[bits & 0xFF];
      dots[(s >> 3) + 1] = kReversed[bits >> 8];
      return;
    }
#endif
    for (int32_t x = s; x < s + n; x += 8) {
      unsigned byte = 0;
      for (int32_t k = 0; k < 8 && x + k < s + n; ++k) {
        bool white = e[x + k] >= 128 * 16;
        e[x + k] -= white ? 255 * 16 : 0;
        byte |= unsigned{white} << (7 - k);
      }
      dots[x >> 3] = static_cast<uint8_t>(byte);
    }
  }

  int32_t w_;
  // Each with a slot on either side, so that x - 1 and x + 1 always exist.
  std::vector<int32_t> base_, above_, here_;
};

// White where gray >= limit, limit repeating every 8 pixels (each at least
// 1, so that 0 is always black).
void ThresholdRow(const uint8_t* __restrict gray, const uint8_t* limit, uint8_t* __restrict row, int32_t w) {
  int32_t x = 0;
#ifdef __SSE2__
  __m128i lim = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(limit));
  lim = _mm_unpacklo_epi64(lim, lim);
  for (; x + 16 <= w; x += 16) {
    __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gray + x));
    auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(g, lim), g)));
    row[x >> 3] = kReversed[bits & 0xFF];
    row[(x >> 3) + 1] = kReversed[bits >> 8];
  }
#endif
  for (; x + 8 <= w; x += 8) {
    unsigned byte = 0;
    for (int k = 0; k < 8; ++k) byte |= unsigned{gray[x + k] >= limit[k]} << (7 - k);
    row[x >> 3] = static_cast<uint8_t>(byte);
  }
  if (x < w) {
    unsigned byte = 0;
    for (int k = 0; x + k < w; ++k) byte |= unsigned{gray[x + k] >= limit[k]} << (7 - k);
    row[x >> 3] = static_cast<uint8_t>(byte);
  }
}

// Error diffusion by a kernel, one row at a time, serpentine: each
// pixel's value (its gray plus the error it was given) takes the nearest of
// the palette's grays, and the difference goes to the pixels ahead and
// below in the kernel's shares (in the row's direction). Values and errors
// are counted in 1/divisor of a gray level, each share rounded towards
// minus infinity, so that a kernel's weights are applied exactly.
struct Share {
  int dx, dy, weight;
};
template <int Divisor, size_t N>
struct Kernel {
  static constexpr int divisor = Divisor;
  std::array<Share, N> shares;
};

constexpr Kernel<16, 4> kFloydSteinberg{{{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}}};
constexpr Kernel<48, 12> kJarvisJudiceNinke{{{{1, 0, 7}, {2, 0, 5},
                                              {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
                                              {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}}};
constexpr Kernel<42, 12> kStucki{{{{1, 0, 8}, {2, 0, 4},
                                   {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
                                   {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}}};
// Three quarters of the error only: Atkinson's lighter, crisper look.
constexpr Kernel<8, 6> kAtkinson{{{{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}}};
constexpr Kernel<32, 10> kSierra{{{{1, 0, 5}, {2, 0, 3},
                                   {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2},
                                   {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}}}};
constexpr Kernel<1, 0> kNearest{};  // no diffusion

// Calls f with the method's kernel (Floyd-Steinberg's for gray levels; 1-bit
// has its own), or kNearest for a method that diffuses nothing.
template <class F>
void WithKernel(Dither method, F&& f) {
  switch (method) {
    case Dither::FloydSteinberg: return f(kFloydSteinberg);
    case Dither::JarvisJudiceNinke: return f(kJarvisJudiceNinke);
    case Dither::Stucki: return f(kStucki);
    case Dither::Atkinson: return f(kAtkinson);
    case Dither::Sierra: return f(kSierra);
    default: return f(kNearest);
  }
}

template <class K>
class Diffuser {
 public:
  // palette: the grays (0 to 255) a pixel may take.
  Diffuser(const K& k, int32_t w, const std::vector<int>& palette) : k_(k), w_(w) {
    for (int p : palette) palette_.push_back(p * K::divisor);
    dots_ = palette == std::vector<int>{0, 255};
    for (std::vector<int32_t>& e : errors_) e.assign(static_cast<size_t>(w) + 2 * kSide, 0);
  }

  // The palette index of each of the w pixels of gray into out.
  void Row(const uint8_t* gray, uint8_t* out, int dir) {
    constexpr int div = K::divisor;
    const int32_t* here = errors_[top_].data() + kSide;
    int32_t* e[3] = {nullptr, errors_[(top_ + 1) % 3].data() + kSide, errors_[(top_ + 2) % 3].data() + kSide};
    const int32_t* pal = palette_.data();
    const size_t colours = palette_.size();
    // The errors for the pixels ahead in this row are carried along, off
    // the chain through memory from one pixel to the next.
    int32_t ahead1 = 0, ahead2 = 0;
    for (int32_t i = 0; i < w_; ++i) {
      const int32_t x = dir > 0 ? i : w_ - 1 - i;
      const int32_t v = gray[x] * div + here[x] + ahead1;
      size_t best = 0;
      if (dots_) {
        best = v >= 128 * div;  // white from gray 128 up, as in every method
      } else {
        int32_t nearest = std::abs(v - pal[0]);
        for (size_t c = 1; c < colours; ++c)
          if (int32_t d = std::abs(v - pal[c]); d < nearest) nearest = d, best = c;
      }
      out[x] = static_cast<uint8_t>(best);
      const int32_t q = v - pal[best];
      ahead1 = ahead2;
      ahead2 = 0;
      for (const Share& s : k_.shares) {
        const int32_t share = FloorDiv(q * s.weight, div);
        if (s.dy == 0) (s.dx == 1 ? ahead1 : ahead2) += share;
        else e[s.dy][x + s.dx * dir] += share;
      }
    }
    // The rows below move up; the new bottom row starts clear.
    top_ = (top_ + 1) % 3;
    std::fill(errors_[(top_ + 2) % 3].begin(), errors_[(top_ + 2) % 3].end(), 0);
  }

 private:
  static constexpr int32_t kSide = 2;  // room for shares past either end, dropped
  // A quotient rounded towards minus infinity; by a constant, without a
  // division.
  static int32_t FloorDiv(int32_t a, int32_t b) { return a / b - (a % b != 0 && a < 0); }

  const K& k_;
  int32_t w_;
  std::vector<int32_t> palette_;  // in 1/divisor of a gray level
  bool dots_ = false;             // black and white
  std::array<std::vector<int32_t>, 3> errors_;  // this row and the two below, from top_ on
  int top_ = 0;
};

}  // namespace

std::array<uint8_t, 256> Tone::Table() const {
  std::array<uint8_t, 256> t;
  const double c = std::clamp(contrast, -0.999, 0.999), k = (1 + c) / (1 - c);
  const double g = gamma > 0 && std::isfinite(gamma) ? gamma : 1;
  for (int i = 0; i < 256; ++i) {
    double v = (i / 255.0 - 0.5) * k + 0.5 + brightness;
    v = std::pow(std::clamp(v, 0.0, 1.0), 1 / g);
    t[i] = static_cast<uint8_t>(std::lround(v * 255));
  }
  return t;
}

void DitherInto(const DitherSource& pic, Dither method, const Tone& tone, win16::Dib& d) {
  const int32_t w = d.width(), h = d.height();
  GrayRows rows(pic, w, h, tone);
  if (method == Dither::JarvisJudiceNinke || method == Dither::Stucki || method == Dither::Atkinson ||
      method == Dither::Sierra) {
    WithKernel(method, [&](const auto& k) {
      Diffuser diffuse(k, w, {0, 255});
      std::vector<uint8_t> level(static_cast<size_t>(w));
      for (int32_t y = 0; y < h; ++y) {
        diffuse.Row(rows.Row(y), level.data(), y % 2 == 0 ? 1 : -1);
        uint8_t* row = const_cast<uint8_t*>(d.row(y));
        for (int32_t x = 0; x < w; ++x) row[x >> 3] |= static_cast<uint8_t>(level[x] << (7 - (x & 7)));
      }
    });
    return;
  }
  if (method != Dither::FloydSteinberg) {
    // Ordered: white where gray / 4 exceeds the Bayer level, or at full
    // white; as a limit on gray that is 4 * (level + 1), at most 255.
    uint8_t limits[8][8];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        limits[y][x] = method == Dither::Threshold ? 128 : static_cast<uint8_t>(std::min(4 * (Bayer(x, y) + 1), 255));
    for (int32_t y = 0; y < h; ++y) ThresholdRow(rows.Row(y), limits[y & 7], const_cast<uint8_t*>(d.row(y)), w);
    return;
  }
  // Serpentine, so that no drift builds up sideways.
  Diffusion fs(w);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = const_cast<uint8_t*>(d.row(y));
    if (y % 2 == 0) fs.Row<1>(rows.Row(y), row);
    else fs.Row<-1>(rows.Row(y), row);
  }
}

void ToneInto(const DitherSource& pic, Dither method, const Tone& tone, const GrayPowers& powers, bool inverted,
              win16::Dib& d) {
  const int32_t w = d.width(), h = d.height();
  GrayRows rows(pic, w, h, tone);
  // The gray each level leaves (a power of 255 burns black), or inverted
  // the gray it stands for (full power for white); levels that burn alike
  // taken once, the lowest.
  std::vector<int> burns;
  std::vector<uint8_t> levels;
  for (int l = 0; l < 16; ++l) {
    const int b = inverted ? powers[l] : 255 - powers[l];
    if (std::find(burns.begin(), burns.end(), b) != burns.end()) continue;
    burns.push_back(b);
    levels.push_back(static_cast<uint8_t>(l));
  }
  WithKernel(method, [&](const auto& k) {
    Diffuser diffuse(k, w, burns);
    std::vector<uint8_t> chosen(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
      diffuse.Row(rows.Row(y), chosen.data(), y % 2 == 0 ? 1 : -1);
      uint8_t* row = const_cast<uint8_t*>(d.row(y));
      // The engraver takes the inverse of the surface's gray as the level,
      // or the gray itself when inverted.
      for (int32_t x = 0; x < w; ++x)
        row[x] = static_cast<uint8_t>(inverted ? 17 * levels[chosen[x]] : 255 - 17 * levels[chosen[x]]);
    }
  });
}

win16::Dib DitherPicture(const Picture& pic, int32_t w, int32_t h, Dither method, const Tone& tone) {
  win16::Dib d = win16::Dib::Make(w, h, 1);
  DitherInto(DitherSource::Whole(pic), method, tone, d);
  return d;
}

}  // namespace lumeric::import
