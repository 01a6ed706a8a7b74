#include "import/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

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

// One Floyd-Steinberg row in the direction Dir: error e1 from the row
// above, error for the row below into n1, white pixels set in row (which
// starts clear). The error for the pixel ahead and the shares for the row
// below are carried in locals; each pixel of n1 is written once, when the
// last of its three shares is known, so n1 needs no clearing.
template <int Dir>
void DiffuseRow(const int32_t* __restrict e1, int32_t* __restrict n1, const uint8_t* __restrict gray,
                const int32_t* __restrict xs, uint8_t* __restrict row, int32_t w) {
  int32_t ahead = 0, behind = 0, here = 0;  // shares for x + Dir, and for n1 at x - Dir and x
  auto pixel = [&](int32_t x) -> unsigned {
    int32_t e = gray[xs[x]] * 16 + e1[x] + ahead;
    bool white = e >= 128 * 16;
    int32_t q = e - (white ? 255 * 16 : 0);
    ahead = (q * 7) >> 4;
    n1[x - Dir] = behind + ((q * 3) >> 4);
    behind = here + ((q * 5) >> 4);
    here = q >> 4;
    return white;
  };
  // The n pixels of the byte whose first pixel is x0, in the row's direction.
  auto part = [&](int32_t x0, int n) {
    unsigned byte = 0;
    for (int k = 0; k < n; ++k) {
      int i = Dir > 0 ? k : n - 1 - k;
      byte |= pixel(x0 + i) << (7 - i);
    }
    return static_cast<uint8_t>(byte);
  };
  auto whole = [&](int32_t x0) {
    unsigned byte = 0;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      int i = Dir > 0 ? k : 7 - k;
      byte |= pixel(x0 + i) << (7 - i);
    }
    return static_cast<uint8_t>(byte);
  };
  int32_t full = w & ~7;
  if (Dir > 0) {
    for (int32_t x = 0; x < full; x += 8) row[x >> 3] = whole(x);
    if (full < w) row[full >> 3] = part(full, w - full);
    n1[w - 1] = behind;  // its outer neighbour is padding
  } else {
    if (full < w) row[full >> 3] = part(full, w - full);
    for (int32_t x = full - 8; x >= 0; x -= 8) row[x >> 3] = whole(x);
    n1[0] = behind;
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

win16::Dib DitherPicture(const Picture& pic, int32_t w, int32_t h, Dither method) {
  win16::Dib d = win16::Dib::Make(w, h, 1);
  // Errors carried in sixteenths, one row ahead and the row below.
  std::vector<int32_t> err(static_cast<size_t>(w) + 2, 0), next(static_cast<size_t>(w) + 2, 0);
  std::vector<uint8_t> gray(static_cast<size_t>(w));
  // Nearest source pixel of each device pixel's centre: the picture is
  // already finer or about as fine as the engraver's dot in most cases.
  std::vector<int32_t> xs(static_cast<size_t>(w));
  for (int32_t x = 0; x < w; ++x)
    xs[x] = std::min<int32_t>(pic.width - 1, static_cast<int32_t>((2 * int64_t{x} + 1) * pic.width / (2 * int64_t{w})));
  std::vector<uint8_t> srcGray(static_cast<size_t>(pic.width));
  int32_t lastSy = -1;
  for (int32_t y = 0; y < h; ++y) {
    int32_t sy = std::min<int32_t>(pic.height - 1, static_cast<int32_t>((2 * int64_t{y} + 1) * pic.height / (2 * int64_t{h})));
    if (sy != lastSy) {  // an enlarged picture uses each of its rows several times
      const uint8_t* src = pic.rgb.data() + static_cast<size_t>(sy) * pic.width * 3;
      for (int32_t x = 0; x < pic.width; ++x) srcGray[x] = Gray(src + 3 * x);
      lastSy = sy;
    }
    uint8_t* row = const_cast<uint8_t*>(d.row(y));
    if (method != Dither::FloydSteinberg)
      for (int32_t x = 0; x < w; ++x) gray[x] = srcGray[xs[x]];
    if (method == Dither::Threshold) {
      for (int32_t x = 0; x < w; ++x)
        if (gray[x] >= 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      continue;
    }
    if (method == Dither::Ordered) {
      for (int32_t x = 0; x < w; ++x)
        if (gray[x] == 255 || gray[x] * 64 / 256 > Bayer(x & 7, y & 7)) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      continue;
    }
    // Serpentine, so that no drift builds up sideways. Errors are in
    // sixteenths; err and next are offset by one so that x - 1 and x + 1
    // always exist.
    const int32_t* e1 = err.data() + 1;
    int32_t* n1 = next.data() + 1;
    if (y % 2 == 0) {
      DiffuseRow<1>(e1, n1, srcGray.data(), xs.data(), row, w);
    } else {
      DiffuseRow<-1>(e1, n1, srcGray.data(), xs.data(), row, w);
    }
    std::swap(err, next);
  }
  return d;
}

void RenderDrawing(const Drawing& d, win16::PrintDC& dc, const Placement& p, std::vector<std::string>& warnings) {
  const win16::GDIINFO& gi = dc.info();
  double dpiX = gi.dpLogPixelsX > 0 ? gi.dpLogPixelsX : 96, dpiY = gi.dpLogPixelsY > 0 ? gi.dpLogPixelsY : 96;
  Map m{dpiX / 25.4, dpiY / 25.4, 1, p.offsetX, p.offsetY};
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
  std::vector<bool> closed;
  for (const Item& item : d.items) {
    if (const Shape* s = std::get_if<Shape>(&item)) {
      auto lines = Flatten(s->path, m, closed);
      if (s->fill) {
        dc.SelectBrush({win16::BS_SOLID, s->fillColor, 0, 0});
        dc.SetPolyFillMode(s->fillRule);
        dc.FillContours(lines);
      }
      if (s->stroke) {
        win16::Pen pen;
        pen.color = s->strokeColor;
        double w = s->strokeWidth * unit;
        pen.width = w <= hair ? 0 : w;
        pen.stroke = s->strokeStyle;
        pen.stroke.width = pen.width;
        for (double dash : s->dashes) pen.dashes.push_back(dash * unit);
        pen.dashOffset = s->dashOffset * unit;
        dc.SelectPen(pen);
        for (size_t i = 0; i < lines.size(); ++i) dc.StrokeLine(lines[i], closed[i]);
      }
    } else if (const TextRun* tr = std::get_if<TextRun>(&item)) {
      win16::Font f;
      f.face = tr->family;
      f.height = tr->size * unit;
      f.weight = tr->weight;
      f.italic = tr->italic;
      dc.SelectFont(f);
      dc.SetTextColor(tr->color);
      PointD o = m(tr->origin);
      int align = tr->anchor == TextRun::Anchor::Start ? 0 : tr->anchor == TextRun::Anchor::Middle ? 1 : 2;
      dc.TextOut(o, tr->text, align, tr->follows, tr->shift * unit);
    } else if (const ImagePlacement* im = std::get_if<ImagePlacement>(&item)) {
      PointD a = m({im->x, im->y}), c = m({im->x + im->width, im->y + im->height});
      // Far off the page is as good as a million pixels off it.
      auto px = [](double v) { return static_cast<int32_t>(std::lround(std::isfinite(v) ? std::clamp(v, -1e6, 1e6) : 0.0)); };
      win16::PixelBounds dst{px(a.x), px(a.y), px(c.x), px(c.y)};
      if (dst.empty()) continue;
      int64_t w = dst.right - dst.left, h = dst.bottom - dst.top;
      if (gi.dpBitsPixel == 1 && w * h <= 400LL * 1000 * 1000) {
        // Dots are placed at the engraver's own resolution; the clipped-off
        // part of a huge picture is not worth dithering.
        win16::PixelBounds vis = dst;
        vis.left = std::max<int32_t>(vis.left, 0);
        vis.top = std::max<int32_t>(vis.top, 0);
        vis.right = std::min<int32_t>(vis.right, dc.width());
        vis.bottom = std::min<int32_t>(vis.bottom, dc.height());
        if (vis.empty()) continue;
        Picture part;
        const Picture* src = im->picture.get();
        if (vis.left != dst.left || vis.top != dst.top || vis.right != dst.right || vis.bottom != dst.bottom) {
          // The source pixels under the visible part.
          int32_t x0 = static_cast<int32_t>(std::floor((vis.left - dst.left) * double(src->width) / w));
          int32_t x1 = static_cast<int32_t>(std::ceil((vis.right - dst.left) * double(src->width) / w));
          int32_t y0 = static_cast<int32_t>(std::floor((vis.top - dst.top) * double(src->height) / h));
          int32_t y1 = static_cast<int32_t>(std::ceil((vis.bottom - dst.top) * double(src->height) / h));
          x1 = std::clamp(x1, x0 + 1, src->width);
          y1 = std::clamp(y1, y0 + 1, src->height);
          part.width = x1 - x0;
          part.height = y1 - y0;
          part.rgb.resize(static_cast<size_t>(part.width) * part.height * 3);
          for (int32_t y = 0; y < part.height; ++y)
            std::memcpy(part.rgb.data() + static_cast<size_t>(y) * part.width * 3,
                        src->rgb.data() + (static_cast<size_t>(y + y0) * src->width + x0) * 3,
                        static_cast<size_t>(part.width) * 3);
          src = &part;
        }
        auto dib = std::make_shared<win16::Dib>(DitherPicture(*src, vis.right - vis.left, vis.bottom - vis.top, p.dither));
        dc.StretchDIB(vis, dib);
      } else {
        dc.StretchDIB(dst, std::make_shared<win16::Dib>(TrueColorDib(*im->picture)));
      }
    }
  }
}

}  // namespace lumeric::import
