// Pictures: stretched onto the page and copied to the driver through memory
// bitmaps, band by band.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/dibeng/dibeng.h"
#include "platform/gdi/printdc_impl.h"
#include "platform/kernel/globalmem.h"

namespace win16 {

using namespace printdc_detail;

void PrintDC::Impl::StretchDIB(const PixelBounds& dst, std::shared_ptr<const Dib> dib, std::shared_future<void> ready) {
  if (!dib || dst.empty() || dib->width() <= 0 || dib->height() <= 0) return;
  Later([this, dst, dib = std::move(dib), ready = std::move(ready), clip = clip_, region = region_]() mutable {
    if (imageBrush_ == UINT32_MAX || imageBrush_ >= objects_.size()) {
      LOGBRUSH black{BS_SOLID, 0, 0, 0};
      imageBrush_ = ObjectFor(OBJ_BRUSH, &black, sizeof black);
    }
    images_.push_back({dst, std::move(dib), std::move(ready), false, {}});
    AddItem(Kind::Image, 0, static_cast<uint32_t>(images_.size() - 1), dst, clip, 0, region);
  });
}

// The visible part of a picture scaled, nearest pixel, into scaled_, in the
// picture's own depth (24-bit rows bottom-up, as the driver's true-colour
// path wants them).
bool PrintDC::Impl::ScaleImage(const Image& im, const RECT& vis) {
  const Dib& src = *im.dib;
  int bpp = src.bitCount();
  if (bpp != 1 && bpp != 8 && bpp != 24) return false;
  int32_t w = vis.right - vis.left, h = vis.bottom - vis.top;
  int64_t dw = im.dst.right - im.dst.left, dh = im.dst.bottom - im.dst.top;
  scaled_.header.assign(src.header.begin(), src.header.end());
  auto* hd = reinterpret_cast<BITMAPINFOHEADER*>(scaled_.header.data());
  hd->biWidth = w;
  hd->biHeight = bpp == 24 ? h : -h;
  size_t stride = scaled_.stride();
  scaled_.bits.assign(stride * static_cast<size_t>(h), 0);
  if (dw == src.width() && dh == src.height()) {
    // One picture pixel per device pixel (pictures for a 1-bit surface are
    // dithered at the device's resolution): rows are copied, not sampled.
    int32_t ox = vis.left - im.dst.left, oy = vis.top - im.dst.top;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* s = src.row(oy + y);
      uint8_t* d = const_cast<uint8_t*>(scaled_.row(y));
      if (bpp == 24) {
        std::memcpy(d, s + 3 * static_cast<size_t>(ox), 3 * static_cast<size_t>(w));
      } else if (bpp == 8) {
        std::memcpy(d, s + ox, static_cast<size_t>(w));
      } else if (ox % 8 == 0) {
        std::memcpy(d, s + ox / 8, (static_cast<size_t>(w) + 7) / 8);
      } else {
        int sh = ox % 8;
        const uint8_t* p = s + ox / 8;
        size_t srcBytes = (static_cast<size_t>(src.width()) + 7) / 8 - ox / 8;
        for (size_t i = 0, n = (static_cast<size_t>(w) + 7) / 8; i < n; ++i) {
          unsigned hi = p[i], lo = i + 1 < srcBytes ? p[i + 1] : 0;
          d[i] = static_cast<uint8_t>((hi << sh) | (lo >> (8 - sh)));
        }
      }
    }
    return true;
  }
  std::vector<int32_t>& xs = xmap_;
  xs.resize(static_cast<size_t>(w));
  for (int32_t x = 0; x < w; ++x)
    xs[x] = static_cast<int32_t>(std::min<int64_t>(src.width() - 1, ((vis.left - im.dst.left + x) * 2 + 1) * src.width() / (2 * dw)));
  for (int32_t y = 0; y < h; ++y) {
    int32_t sy = static_cast<int32_t>(std::min<int64_t>(src.height() - 1, ((vis.top - im.dst.top + y) * 2 + 1) * src.height() / (2 * dh)));
    const uint8_t* s = src.row(sy);
    uint8_t* d = const_cast<uint8_t*>(scaled_.row(y));
    if (bpp == 24) {
      for (int32_t x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + 3 * xs[x], 3);
    } else if (bpp == 8) {
      for (int32_t x = 0; x < w; ++x) d[x] = s[xs[x]];
    } else {
      for (int32_t x = 0; x < w; ++x)
        if (s[xs[x] / 8] & (0x80 >> (xs[x] % 8))) d[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return true;
}

bool PrintDC::Impl::MakeImageBitmap(Image& im, DRAWMODE& dm) {
  im.made = true;
  RECT dst{static_cast<int16_t>(im.dst.left), static_cast<int16_t>(im.dst.top), static_cast<int16_t>(im.dst.right),
           static_cast<int16_t>(im.dst.bottom)};
  RECT area = Intersect(dst, {0, 0, static_cast<int16_t>(width()), static_cast<int16_t>(height())});
  if (Empty(area) || !driver_.DeviceBitmapBits || !driver_.BitBlt) return false;
  void* dev = device_.get();
  int16_t w = static_cast<int16_t>(area.right - area.left);
  int bits = info_.dpBitsPixel;
  // The one-block bitmap: the 48-byte header, rows of whole 32-bit words,
  // and a BITMAPINFO with up to 256 colours, within 64 KB.
  int32_t stride = ((w * bits + 31) / 32) * 4;
  int32_t rows = std::max<int32_t>(1, (65535 - 48 - 40 - 1024) / stride);
  // Room for every strip first: a block once allocated is never dropped.
  im.strips.reserve((area.bottom - area.top + rows - 1) / rows);
  for (int32_t top = area.top; top < area.bottom; top += rows) {
    Image::Strip st;
    st.area = {area.left, static_cast<int16_t>(top), area.right,
               static_cast<int16_t>(std::min<int32_t>(area.bottom, top + rows))};
    if (!ScaleImage(im, st.area)) break;
    int16_t h = static_cast<int16_t>(st.area.bottom - st.area.top);
    BITMAP& bm = st.header;
    bm.bmWidth = w;
    bm.bmHeight = h;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<BYTE>(bits);
    bm.bmWidthBytes = static_cast<int16_t>(((w * bits + 15) / 16) * 2);
    int32_t size = driver_.RealizeObject(dev, OBJ_PBITMAP, &bm, nullptr, 0);
    if (size <= 0) break;
    st.memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(size));
    st.bitmap = st.memory ? GlobalLock(st.memory) : nullptr;
    if (!st.bitmap || !driver_.RealizeObject(dev, OBJ_PBITMAP, &bm, st.bitmap, 0)) {
      if (st.bitmap) GlobalUnlock(st.memory);
      if (st.memory) GlobalFree(st.memory);
      // No memory for the bitmap: the job fails rather than be made
      // without the picture.
      throw std::bad_alloc();
    }
    driver_.DeviceBitmapBits(st.bitmap, 0, 0, h, scaled_.bits.data(),
                             reinterpret_cast<BITMAPINFO*>(scaled_.header.data()), &dm, nullptr);
    im.strips.push_back(st);
  }
  return !im.strips.empty();
}

void PrintDC::Impl::FreeImageBitmaps() {
  for (Image& im : images_) {
    for (Image::Strip& st : im.strips) {
      driver_.RealizeObject(device_.get(), static_cast<int16_t>(-OBJ_PBITMAP), &st.header, st.bitmap, 0);
      GlobalUnlock(st.memory);
      GlobalFree(st.memory);
    }
    im.strips.clear();
    im.made = false;
  }
}

void PrintDC::Impl::PlayImage(const Item& it, RECT clip) {
  Image& im = images_[it.data];
  if (im.ready.valid()) {
    // The bits were still being made: wait for them (a failure to make them
    // is thrown here).
    const std::shared_future<void> ready = std::move(im.ready);
    ready.get();
  }
  DRAWMODE dm = drawModes_[it.drawMode];
  RECT dst{static_cast<int16_t>(im.dst.left), static_cast<int16_t>(im.dst.top), static_cast<int16_t>(im.dst.right),
           static_cast<int16_t>(im.dst.bottom)};
  if (Empty(Intersect(dst, clip))) return;
  void* dev = device_.get();
  bool stretched = driver_.StretchDIBits != nullptr;
  auto blit = [&](RECT clip) {
    RECT vis = Intersect(dst, clip);
    if (Empty(vis)) return;
    if (stretched) {
      int32_t r = driver_.StretchDIBits(dev, 0, dst.left, dst.top, static_cast<int16_t>(dst.right - dst.left),
                                        static_cast<int16_t>(dst.bottom - dst.top), 0, 0,
                                        static_cast<int16_t>(im.dib->width()), static_cast<int16_t>(im.dib->height()),
                                        im.dib->bits.data(), im.dib->info(), nullptr, SRCCOPY, nullptr, &dm, &clip);
      if (r != -1) return;
      stretched = false;
    }
    // Declined: GDI scales the picture into a memory bitmap of the device's
    // depth, sets its bits and copies the band's part of it onto the page.
    if (!im.made) MakeImageBitmap(im, dm);
    void* brush = imageBrush_ < objects_.size() ? objects_[imageBrush_].physical.data() : nullptr;
    for (const Image::Strip& st : im.strips) {
      RECT part = Intersect(vis, st.area);
      if (Empty(part)) continue;
      driver_.BitBlt(dev, part.left, part.top, st.bitmap, static_cast<int16_t>(part.left - st.area.left),
                     static_cast<int16_t>(part.top - st.area.top), static_cast<int16_t>(part.right - part.left),
                     static_cast<int16_t>(part.bottom - part.top), SRCCOPY, brush, &dm);
    }
  };
  if (it.region == kNoRegion) {
    blit(clip);
    return;
  }
  for (const RECT& r : regions_[it.region]->rects()) {
    if (r.top >= clip.bottom) break;
    RECT part = Intersect(clip, r);
    if (!Empty(part)) blit(part);
  }
}

}  // namespace win16
