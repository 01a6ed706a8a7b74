// Puts a Drawing on a page of a printer device context: the physical size is
// kept (1 mm in the drawing is 1 mm on the engraver), the drawing's top-left
// corner on the page's, unless asked to fit or move it.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import/dither.h"
#include "import/drawing.h"
#include "import/picture.h"
#include "platform/gdi/printdc.h"

namespace lumeric::import {

struct Placement {
  bool fit = false;                  // scale to the page, keeping proportions
  // Otherwise scaled to a width or height (mm, 0: not asked), or by scale.
  double width = 0, height = 0, scale = 1;
  double offsetX = 0, offsetY = 0;   // mm, after fitting
  double hairline = 0.1;             // mm: strokes this thin or thinner are cuts
  Dither dither = Dither::FloydSteinberg;
  // Threads that dither pictures while the page is read, recorded and
  // played: -1 for one per further core (at most 3), 0 for none.
  int photoThreads = -1;
  // Device columns [rasterFirst, rasterEnd) that the engraver's raster lines
  // reach (the head needs a run-in at the page's edges); ink beyond them is
  // reported. The whole page by default.
  int32_t rasterFirst = 0, rasterEnd = INT32_MAX;
};

// The threads a job's pictures are dithered on, at most so many at once,
// whether their dots were started while a drawing was read or while it is
// rendered. One is taken as a picture's dots are started on it and given
// back as soon as they are made.
class DitherThreads {
 public:
  // As Placement::photoThreads.
  explicit DitherThreads(int count);
  bool Take();  // false when none is free
  void Give();
  int available() const { return free_.load(); }

 private:
  std::atomic<int> free_;
};

// A picture's dots being made on a thread of their own, started as the
// picture was read, for one place on one device.
struct StartedDots {
  std::shared_ptr<const Picture> picture;  // whose dots they are
  win16::PixelBounds dst;  // the whole picture on the page, device pixels
  win16::PixelBounds at;   // the part of it on the page, which is dotted
  Dither method = Dither::FloydSteinberg;
  std::shared_ptr<win16::Dib> dib;  // header final; the bits once ready
  // Holds what the thread throws; the last copy let go of waits for it.
  std::shared_future<void> ready;
};

// Where a drawing's pictures go on the device, as known before the drawing
// has been read: the device's resolution, size and depth, and the page
// mapping. A drawing fitted or scaled has no such place (its size is
// wanted first).
class EarlyPlacement {
 public:
  // For rendering on dc with p; nothing when p fits the drawing to the page.
  static std::optional<EarlyPlacement> For(const win16::PrintDC& dc, const Placement& p,
                                           std::shared_ptr<DitherThreads> threads);
  // Starts the dots of a picture just read on a free thread, when it would
  // be dotted, into im.dots. RenderDrawing takes them up where it places the
  // picture on the same pixels by the same method; otherwise they are only
  // waited for, when the drawing is let go of. With rows, the picture's
  // pixels are still being decoded: the dots follow the decode, row by row,
  // and are given up if it fails.
  void Start(ImagePlacement& im, std::shared_ptr<const DecodedRows> rows = nullptr) const;

 private:
  EarlyPlacement() = default;
  double dpiX_ = 96, dpiY_ = 96;
  int32_t width_ = 0, height_ = 0;
  int bitsPixel_ = 1;
  Placement placement_;
  std::shared_ptr<DitherThreads> threads_;
};

// Draws every item; warnings (the part that falls off the page) are added to
// warnings. Pictures whose dots were not started as they were read are
// dithered on those of threads that are free (without threads, on
// p.photoThreads of their own), the rest in turn.
void RenderDrawing(const Drawing& d, win16::PrintDC& dc, const Placement& p, std::vector<std::string>& warnings,
                   const std::shared_ptr<DitherThreads>& threads = nullptr);

// A picture as a bottom-up 24-bit DIB.
win16::Dib TrueColorDib(const Picture& pic);

}  // namespace lumeric::import
