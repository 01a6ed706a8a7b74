// What the preview's renderer and its PNG and SVG writers share: a walk over
// one page that follows the head, the pen and the raster format and hands on
// the page's raster lines and cuts; the first pass that lays the page out;
// and the area a preview frames.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jobstream/event.h"
#include "jobstream/pages.h"
#include "jobstream/preview.h"

namespace lumeric::jobstream::page_walk {

inline constexpr size_t kMaxProblems = 100;

class PageWalker : public EventSink {
 public:
  explicit PageWalker(int page) : page_(page) {}
  void OnEvent(const Event& e) override;
  void OnProblem(const Problem& p) override {
    if (found_ && !done_ && problems_.size() < kMaxProblems) problems_.push_back(p);
  }
  bool Done() const override { return done_; }
  bool found() const { return found_; }
  // The file opens as a job does: a page's zero fill, then its name.
  bool job_start() const { return job_start_; }
  int pages_seen() const { return pages_.count(); }
  std::vector<Problem>& problems() { return problems_; }

 protected:
  // Steps the raster line sweeps under the current ESC r.
  double Travel(const Event& e) const { return double(SweepDots(e.count, format_)) * pitch_; }
  virtual void Gray(const uint8_t*) {}
  virtual void Raster(const Event&) {}
  virtual void Cut(int, double, double, double, double) {}

  int pen_ = -1;
  int pitch_ = 4;
  int format_ = 0;

 private:
  int page_;
  PageTracker pages_;
  uint64_t events_ = 0;
  bool job_start_ = false;
  bool found_ = false, done_ = false;
  bool down_ = false;
  double hx_ = 0, hy_ = 0;
  std::vector<Problem> problems_;
};

struct Box {
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  bool empty() const { return x0 > x1; }
  void Add(double x, double y) {
    x0 = std::min(x0, x), x1 = std::max(x1, x);
    y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
};

// Reads the job from memory, or from the file at path when path is given.
PreviewResult Walk(std::span<const uint8_t> job, const std::string* path, EventSink& sink);

// The first pass: the page's layout; an error when the file is no job or has
// no such page.
PreviewResult Scan(std::span<const uint8_t> job, const std::string* path, int page, const MachineConfig& machine,
                   PageLayout& layout);

// The framed area in frame coordinates (steps).
struct Extent {
  double u0, v0, u1, v1;
};
Extent Framed(const PageLayout& layout, const PreviewOptions& options);

}  // namespace lumeric::jobstream::page_walk
