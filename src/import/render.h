// Puts a Drawing on a page of a printer device context: the physical size is
// kept (1 mm in the drawing is 1 mm on the engraver), the drawing's top-left
// corner on the page's, unless asked to fit or move it.
#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
  Tone tone;  // of photos, before they are dithered
  // What the engraver burns for each gray level, which photos on a gray
  // surface are toned to.
  GrayPowers grayPowers = kDefaultGrayPowers;
  bool grayInverted = false;  // the engraver burns white (InvertColor)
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
// rendered. They are started with the pool and live as long as it does: a
// drawing of thousands of pictures keeps no more threads than the pool has.
// One is taken as a picture's dots are started on it and given back as
// soon as they are made.
class DitherThreads {
 public:
  // As Placement::photoThreads.
  explicit DitherThreads(int count);
  // Dots still to be made are made first.
  ~DitherThreads();
  DitherThreads(const DitherThreads&) = delete;
  DitherThreads& operator=(const DitherThreads&) = delete;

  bool Take();  // false when none is free
  void Give();
  int available() const { return free_.load(); }
  // Runs job on the thread taken for it; the job gives the thread back.
  void Run(std::function<void()> job);

 private:
  struct Job {
    std::function<void()> run;
    int from = -1;  // the processor it was given on
  };
  void Work(int creator);

  std::atomic<int> free_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

// How a picture's dots are made: 1-bit by the method, or in the gray levels
// of a gray surface through the powers.
struct DotStyle {
  Dither method = Dither::FloydSteinberg;
  Tone tone;
  bool levels = false;
  GrayPowers powers = kDefaultGrayPowers;
  bool inverted = false;
  bool operator==(const DotStyle&) const = default;
};

// A picture's dots being made on a thread of the pool, started as the
// picture was read, for one place on one device.
struct StartedDots {
  std::shared_ptr<const Picture> picture;  // whose dots they are
  win16::PixelBounds dst;  // the whole picture on the page, device pixels
  win16::PixelBounds at;   // the part of it on the page, which is dotted
  DotStyle style;
  // Header final; the bits once ready. The last copy let go of waits for
  // the dots, so that none are made for a drawing that is gone.
  std::shared_ptr<win16::Dib> dib;
  std::shared_future<void> ready;  // holds what the thread throws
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

// Drawing mm to page mm, for a page of pageW x pageH mm: fitted to it, or
// as asked. A point p of the drawing lands at p * scale + (offsetX, offsetY).
double DrawingScale(const Placement& p, const Drawing& d, double pageW, double pageH);

// Draws every item; warnings (the part that falls off the page) are added to
// warnings. Pictures whose dots were not started as they were read are
// dithered on those of threads that are free (without threads, on
// p.photoThreads of their own), the rest in turn.
void RenderDrawing(const Drawing& d, win16::PrintDC& dc, const Placement& p, std::vector<std::string>& warnings,
                   const std::shared_ptr<DitherThreads>& threads = nullptr);

// A picture as a bottom-up 24-bit DIB.
win16::Dib TrueColorDib(const Picture& pic);

}  // namespace lumeric::import
