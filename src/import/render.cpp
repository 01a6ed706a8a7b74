#include "import/render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "import/clipping.h"
#include "platform/kernel/processors.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <tmmintrin.h>
#endif

namespace lumeric::import {
namespace {

using win16::PointD;

struct Map {
  double sx, sy, k, ox, oy;  // px = (mm * k + o) * s
  PointD operator()(PointD p) const { return {(p.x * k + ox) * sx, (p.y * k + oy) * sy}; }
};

std::vector<win16::Polyline> Flatten(const Path& path, const Map& m, std::vector<bool>& closed) {
  std::vector<win16::Polyline> out;
  closed.clear();
  for (const SubPath& sp : path.subpaths) {
    win16::Polyline l{m(sp.start)};
    for (const Segment& s : sp.segments) {
      if (s.cubic) win16::FlattenCubic(l.back(), m(s.c1), m(s.c2), m(s.to), l);
      else l.push_back(m(s.to));
    }
    out.push_back(std::move(l));
    closed.push_back(sp.closed);
  }
  return out;
}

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

// The pixels a picture's dots are made from: the whole of it, or the part
// (from column x0 and row y0) under the visible part of its place. With
// rows, the picture is still being decoded.
struct Source {
  const Picture* pic = nullptr;
  int32_t x0 = 0, y0 = 0, width = 0, height = 0;
  const DecodedRows* rows = nullptr;
  const uint8_t* Row(int32_t y) const { return pic->rgb.data() + (static_cast<size_t>(y0 + y) * pic->width + x0) * 3; }
};

Source Whole(const Picture& pic) { return {&pic, 0, 0, pic.width, pic.height, nullptr}; }

// The decode a picture's dots followed failed: they are given up.
struct DecodeFailed : std::runtime_error {
  DecodeFailed() : std::runtime_error("the picture could not be decoded") {}
};

// The rows of a picture at the device's width, each device pixel the gray of
// the nearest source pixel to its centre (the picture is already finer or
// about as fine as the engraver's dot in most cases). A row is made again
// only when the source row changes, which an enlarged picture's rows mostly
// do not.
class GrayRows {
 public:
  GrayRows(const Source& pic, int32_t w, int32_t h) : pic_(pic), w_(w), h_(h), xs_(static_cast<size_t>(w)), row_(static_cast<size_t>(w)) {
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

  const Source& pic_;
  int32_t w_, h_, lastSy_ = -1;
  int32_t decoded_ = 0;  // rows of the picture known to be decoded
  bool ssse3_ = false;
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

}  // namespace

win16::Dib TrueColorDib(const Picture& pic) {
  win16::Dib d = win16::Dib::Make(pic.width, pic.height, 24);
  auto* h = reinterpret_cast<win16::BITMAPINFOHEADER*>(d.header.data());
  h->biHeight = pic.height;  // bottom-up, as the true-colour fast path wants
  for (int32_t y = 0; y < pic.height; ++y) {
    uint8_t* row = const_cast<uint8_t*>(d.row(y));
    const uint8_t* src = pic.rgb.data() + static_cast<size_t>(y) * pic.width * 3;
    for (int32_t x = 0; x < pic.width; ++x) {
      row[3 * x] = src[3 * x + 2];
      row[3 * x + 1] = src[3 * x + 1];
      row[3 * x + 2] = src[3 * x];
    }
  }
  return d;
}

// Fills d, a clear 1-bit DIB, with the picture scaled to its size.
static void DitherInto(const Source& pic, Dither method, win16::Dib& d) {
  const int32_t w = d.width(), h = d.height();
  GrayRows rows(pic, w, h);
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

win16::Dib DitherPicture(const Picture& pic, int32_t w, int32_t h, Dither method) {
  win16::Dib d = win16::Dib::Make(w, h, 1);
  DitherInto(Whole(pic), method, d);
  return d;
}

namespace {

// What a picture's place depends on of the device beside the page mapping.
struct Device {
  int32_t width = 0, height = 0;
  int bitsPixel = 1;
};

Device DeviceOf(const win16::PrintDC& dc) { return {dc.width(), dc.height(), dc.info().dpBitsPixel}; }

// The device's resolution, 96 dpi where it names none.
void DeviceDpi(const win16::GDIINFO& gi, double& dpiX, double& dpiY) {
  dpiX = gi.dpLogPixelsX > 0 ? gi.dpLogPixelsX : 96;
  dpiY = gi.dpLogPixelsY > 0 ? gi.dpLogPixelsY : 96;
}

// Drawing millimetres to device pixels, before any fitting to the page.
Map PageMap(double dpiX, double dpiY, const Placement& p) { return {dpiX / 25.4, dpiY / 25.4, 1, p.offsetX, p.offsetY}; }

bool Same(const win16::PixelBounds& a, const win16::PixelBounds& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Where a picture goes on the page: dotted at the engraver's resolution
// (the visible part of it), as true colour, or nowhere.
struct Placed {
  enum class Kind { Off, Dots, TrueColor } kind = Kind::Off;
  win16::PixelBounds dst{};  // the whole picture
  win16::PixelBounds at{};   // where it is drawn
  std::shared_ptr<const Picture> src;  // the picture
};

Placed PlacePicture(const ImagePlacement& im, const Map& m, const Device& dev) {
  Placed pl;
  PointD a = m({im.x, im.y}), c = m({im.x + im.width, im.y + im.height});
  // Far off the page is as good as a million pixels off it.
  auto px = [](double v) { return static_cast<int32_t>(std::lround(std::isfinite(v) ? std::clamp(v, -1e6, 1e6) : 0.0)); };
  win16::PixelBounds dst{px(a.x), px(a.y), px(c.x), px(c.y)};
  if (dst.empty()) return pl;
  int64_t w = dst.right - dst.left, h = dst.bottom - dst.top;
  pl.src = im.picture;
  pl.dst = dst;
  if (dev.bitsPixel != 1 || w * h > 400LL * 1000 * 1000) {
    pl.kind = Placed::Kind::TrueColor;
    pl.at = dst;
    return pl;
  }
  // Dots are placed at the engraver's own resolution; the clipped-off part
  // of a huge picture is not worth dithering.
  win16::PixelBounds vis = dst;
  vis.left = std::max<int32_t>(vis.left, 0);
  vis.top = std::max<int32_t>(vis.top, 0);
  vis.right = std::min<int32_t>(vis.right, dev.width);
  vis.bottom = std::min<int32_t>(vis.bottom, dev.height);
  if (vis.empty()) return pl;
  pl.kind = Placed::Kind::Dots;
  pl.at = vis;
  return pl;
}

// The pixels of a picture placed as dots that are dotted: the source pixels
// under its visible part.
Source Shown(const Placed& pl) {
  const win16::PixelBounds &dst = pl.dst, &vis = pl.at;
  const Picture* src = pl.src.get();
  if (Same(vis, dst)) return Whole(*src);
  int64_t w = dst.right - dst.left, h = dst.bottom - dst.top;
  int32_t x0 = static_cast<int32_t>(std::floor((vis.left - dst.left) * double(src->width) / w));
  int32_t x1 = static_cast<int32_t>(std::ceil((vis.right - dst.left) * double(src->width) / w));
  int32_t y0 = static_cast<int32_t>(std::floor((vis.top - dst.top) * double(src->height) / h));
  int32_t y1 = static_cast<int32_t>(std::ceil((vis.bottom - dst.top) * double(src->height) / h));
  x1 = std::clamp(x1, x0 + 1, src->width);
  y1 = std::clamp(y1, y0 + 1, src->height);
  return {src, x0, y0, x1 - x0, y1 - y0, nullptr};
}

// Starts making the dots of a placed picture on a thread already taken from
// threads, which it gives back when they are made (or fail to be). The
// thread writes only the bits of a DIB whose header is final, and holds on
// to the DIB, the pixels it reads and the count of those decoded, if they
// still are being (rows): the last copy of ready waits for it.
StartedDots StartDots(const Placed& pl, Dither method, const std::shared_ptr<DitherThreads>& threads,
                      std::shared_ptr<const DecodedRows> rows = nullptr) {
  struct GiveBack {
    DitherThreads* threads;
    ~GiveBack() {
      if (threads) threads->Give();
    }
  } unless{threads.get()};
  StartedDots s{pl.src, pl.dst, pl.at, method, nullptr, {}};
  Source from = Shown(pl);
  from.rows = rows.get();
  s.dib = std::make_shared<win16::Dib>(win16::Dib::Make(pl.at.right - pl.at.left, pl.at.bottom - pl.at.top, 1));
  s.ready = std::async(std::launch::async,
                       [from, pic = pl.src, rows = std::move(rows), into = s.dib, method, threads,
                        creator = win16::CurrentProcessor()] {
                         win16::LeaveProcessor(creator);  // beside the reading and recording
                         GiveBack done{threads.get()};
                         DitherInto(from, method, *into);
                       })
                .share();
  unless.threads = nullptr;  // the thread's now
  return s;
}

}  // namespace

DitherThreads::DitherThreads(int count)
    : free_(count >= 0 ? count : static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency()))) - 1) {}

bool DitherThreads::Take() {
  int n = free_.load();
  while (n > 0)
    if (free_.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

void DitherThreads::Give() { ++free_; }

std::optional<EarlyPlacement> EarlyPlacement::For(const win16::PrintDC& dc, const Placement& p,
                                                  std::shared_ptr<DitherThreads> threads) {
  if (p.fit || !threads) return std::nullopt;
  EarlyPlacement e;
  DeviceDpi(dc.info(), e.dpiX_, e.dpiY_);
  Device dev = DeviceOf(dc);
  e.width_ = dev.width;
  e.height_ = dev.height;
  e.bitsPixel_ = dev.bitsPixel;
  e.placement_ = p;
  e.threads_ = std::move(threads);
  return e;
}

void EarlyPlacement::Start(ImagePlacement& im, std::shared_ptr<const DecodedRows> rows) const {
  if (!im.picture || im.dots || threads_->available() <= 0) return;
  // A picture that cannot be started here (no memory, no thread) is placed
  // and dotted again when rendered, where a failure is reported.
  try {
    Placed pl = PlacePicture(im, PageMap(dpiX_, dpiY_, placement_), {width_, height_, bitsPixel_});
    if (pl.kind != Placed::Kind::Dots || !threads_->Take()) return;
    im.dots = std::make_shared<const StartedDots>(StartDots(pl, placement_.dither, threads_, std::move(rows)));
  } catch (const std::exception&) {
  }
}

void RenderDrawing(const Drawing& d, win16::PrintDC& dc, const Placement& p, std::vector<std::string>& warnings,
                   const std::shared_ptr<DitherThreads>& threads) {
  double dpiX, dpiY;
  DeviceDpi(dc.info(), dpiX, dpiY);
  Map m = PageMap(dpiX, dpiY, p);
  const Device dev = DeviceOf(dc);
  double pageW = dc.width() / m.sx, pageH = dc.height() / m.sy;
  if (p.fit && d.width > 0 && d.height > 0) m.k = std::min(pageW / d.width, pageH / d.height);
  // How much of the drawing's area lies off the page.
  double l = m.ox, t = m.oy, r = m.ox + d.width * m.k, b = m.oy + d.height * m.k;
  double inside = std::max(0.0, std::min(r, pageW) - std::max(l, 0.0)) * std::max(0.0, std::min(b, pageH) - std::max(t, 0.0));
  double all = (r - l) * (b - t);
  if (all > 0 && inside < all * 0.9999) {
    std::ostringstream os;
    os.precision(3);
    os << "the drawing (" << d.width * m.k << " x " << d.height * m.k << " mm at " << m.ox << ", " << m.oy
       << " mm) reaches beyond the page (" << pageW << " x " << pageH << " mm); " << (100 - 100 * inside / all)
       << "% of its area is clipped";
    warnings.push_back(os.str());
  }
  double hair = std::max(p.hairline * m.sx, 1.0);
  double unit = (m.sx + m.sy) / 2 * m.k;  // pixels per drawing mm
  // Pictures dithered on threads of their own, as many as are free, started
  // before anything is recorded (or taken up from the reading, when they
  // were started there for this very place): the dots are made while GDI
  // records and starts to play the page, and it waits for them where a band
  // first needs them. The rest are dithered in turn.
  const std::shared_ptr<DitherThreads> pool = threads ? threads : std::make_shared<DitherThreads>(p.photoThreads);
  std::map<size_t, StartedDots> dotting;  // by item
  for (size_t i = 0; i < d.items.size(); ++i) {
    const ImagePlacement* im = std::get_if<ImagePlacement>(&d.items[i]);
    if (!im || im->mask || (!im->dots && pool->available() <= 0)) continue;  // a masked one is another picture
    Placed pl = PlacePicture(*im, m, dev);
    if (pl.kind != Placed::Kind::Dots) continue;
    if (const StartedDots* s = im->dots.get();
        s && s->picture == im->picture && Same(s->dst, pl.dst) && Same(s->at, pl.at) && s->method == p.dither) {
      dotting.emplace(i, *s);
    } else if (pool->Take()) {
      dotting.emplace(i, StartDots(pl, p.dither, pool));
    }
  }
  std::vector<bool> closed;
  DeviceClips clips([&](const Path& path) {
    std::vector<bool> c;
    return Flatten(path, m, c);
  }, {0, 0, dc.width(), dc.height()}, unit);
  // Each item is drawn once, or under a mask once for each share of it that
  // shows somewhere (cover), each time kept to where that share shows.
  auto covers = [&](const Clip* clip, const Mask* mask, auto&& draw) {
    if (mask) {
      for (const DeviceClips::Level& l : clips.LevelsOf(*mask, clip)) {
        dc.SelectClipRegion(l.region);
        draw(l.cover);
      }
    } else {
      dc.SelectClipRegion(clips.RegionOf(clip));
      draw(1.0);
    }
    dc.SelectClipRegion(nullptr);
  };
  for (size_t i = 0; i < d.items.size(); ++i) {
    const Item& item = d.items[i];
    if (const Shape* s = std::get_if<Shape>(&item)) {
      auto lines = Flatten(s->path, m, closed);
      const bool clipped = s->mask || clips.RegionOf(s->clip.get());
      double w = s->strokeWidth * unit;
      const bool cut = s->stroke && w <= hair;
      auto raster = [&](double cover) {
        if (s->fill) {
          dc.SelectBrush({win16::BS_SOLID, clipped ? OnWhiteColor(s->fillColor, cover) : s->fillColor, 0, 0});
          dc.SetPolyFillMode(s->fillRule);
          dc.FillContours(lines);
        }
        if (!s->stroke || cut) return;
        win16::COLORREF color = clipped ? OnWhiteColor(s->strokeColor, cover) : s->strokeColor;
        if (!s->strokeOutline.empty()) {
          // Made where the stroke was drawn: filled as it is, part by part.
          dc.SelectBrush({win16::BS_SOLID, color, 0, 0});
          dc.SetPolyFillMode(win16::FillRule::Winding);
          for (const Path& part : s->strokeOutline) {
            std::vector<bool> partClosed;
            dc.FillContours(Flatten(part, m, partClosed));
          }
          return;
        }
        win16::Pen pen;
        pen.color = color;
        pen.width = w;
        pen.stroke = s->strokeStyle;
        pen.stroke.width = pen.width;
        for (double dash : s->dashes) pen.dashes.push_back(dash * unit);
        pen.dashOffset = s->dashOffset * unit;
        dc.SelectPen(pen);
        for (size_t i = 0; i < lines.size(); ++i) dc.StrokeLine(lines[i], closed[i]);
      };
      if (!clipped) raster(1.0);
      else covers(s->clip.get(), s->mask.get(), raster);
      if (cut) {
        win16::Pen pen;
        pen.color = s->strokeColor;
        pen.stroke = s->strokeStyle;
        pen.stroke.width = 0;
        for (double dash : s->dashes) pen.dashes.push_back(dash * unit);
        pen.dashOffset = s->dashOffset * unit;
        if (!clipped) {
          dc.SelectPen(pen);
          for (size_t i = 0; i < lines.size(); ++i) dc.StrokeLine(lines[i], closed[i]);
        } else {
          // A cut is made only where it shows; dashed first, so that the
          // dashes keep their places along the line.
          std::vector<win16::Polyline> pieces = lines;
          std::vector<bool> pieceClosed = closed;
          if (!pen.dashes.empty()) {
            pieces.clear();
            for (size_t i = 0; i < lines.size(); ++i)
              for (auto& dash : win16::DashPolyline(lines[i], closed[i], pen.dashes, pen.dashOffset))
                pieces.push_back(std::move(dash));
            pieceClosed.assign(pieces.size(), false);
            pen.dashes.clear();
          }
          dc.SelectPen(pen);
          for (const auto& piece : clips.Cut(pieces, pieceClosed, s->clip.get(), s->mask.get()))
            dc.StrokeLine(piece, false);
        }
      }
    } else if (const TextRun* tr = std::get_if<TextRun>(&item)) {
      win16::Font f;
      f.face = tr->family;
      f.height = tr->size * unit;
      f.weight = tr->weight;
      f.italic = tr->italic;
      dc.SelectFont(f);
      PointD o = m(tr->origin);
      int align = tr->anchor == TextRun::Anchor::Start ? 0 : tr->anchor == TextRun::Anchor::Middle ? 1 : 2;
      auto text = [&](double cover) {
        dc.SetTextColor(cover < 1 ? OnWhiteColor(tr->color, cover) : tr->color);
        dc.TextOut(o, tr->text, align, tr->follows, tr->shift * unit);
      };
      if (!tr->mask && !clips.RegionOf(tr->clip.get())) text(1.0);
      else covers(tr->clip.get(), tr->mask.get(), text);
    } else if (const ImagePlacement* im = std::get_if<ImagePlacement>(&item)) {
      ImagePlacement masked;
      if (im->mask) {
        // Under a mask, the picture at the device's resolution blended with
        // white as the mask lets it show; too large for that, it shows
        // where the mask lets at least half show.
        Placed at = PlacePicture(*im, m, dev);
        std::shared_ptr<const Picture> pic;
        if (at.kind != Placed::Kind::Off && im->picture)
          pic = clips.MaskedPicture(*im->picture, at.dst, *im->mask, im->clip.get());
        if (pic) {
          masked = *im;
          masked.picture = std::move(pic);
          masked.dots = nullptr;
          im = &masked;
          dc.SelectClipRegion(clips.AnyOf(*im->mask, im->clip.get()));
        } else {
          dc.SelectClipRegion(clips.HalfOf(*im->mask, im->clip.get()));
        }
      } else if (im->clip) {
        dc.SelectClipRegion(clips.RegionOf(im->clip.get()));
      }
      struct Unclip {
        win16::PrintDC& dc;
        ~Unclip() { dc.SelectClipRegion(nullptr); }
      } unclip{dc};
      if (auto it = dotting.find(i); it != dotting.end()) {
        dc.StretchDIB(it->second.at, std::move(it->second.dib), std::move(it->second.ready));
        continue;
      }
      Placed pl = PlacePicture(*im, m, dev);
      if (pl.kind == Placed::Kind::Dots) {
        auto dib = std::make_shared<win16::Dib>(win16::Dib::Make(pl.at.right - pl.at.left, pl.at.bottom - pl.at.top, 1));
        DitherInto(Shown(pl), p.dither, *dib);
        dc.StretchDIB(pl.at, std::move(dib));
      } else if (pl.kind == Placed::Kind::TrueColor) {
        dc.StretchDIB(pl.at, std::make_shared<win16::Dib>(TrueColorDib(*pl.src)));
      }
    }
  }
}

}  // namespace lumeric::import
