// Path data, and the path builder the shapes are made with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "import/drawing.h"

namespace lumeric::import::svg {

class PathBuilder {
 public:
  PathBuilder(Path& p, size_t limit) : path_(p), limit_(limit) {}
  void Move(PointD p) {
    path_.subpaths.push_back({p, {}, false});
    cur_ = start_ = p;
  }
  bool Line(PointD p) {
    Ensure();
    if (!Count()) return false;
    path_.subpaths.back().segments.push_back({false, {}, {}, p});
    cur_ = p;
    return true;
  }
  bool Cubic(PointD c1, PointD c2, PointD p) {
    Ensure();
    if (!Count()) return false;
    path_.subpaths.back().segments.push_back({true, c1, c2, p});
    cur_ = p;
    return true;
  }
  void Close() {
    if (path_.subpaths.empty()) return;
    path_.subpaths.back().closed = true;
    cur_ = start_;
  }
  bool Arc(double rx, double ry, double angle, bool large, bool sweep, PointD p);
  PointD current() const { return cur_; }
  bool overflow() const { return overflow_; }

 private:
  void Ensure() {
    if (path_.subpaths.empty() || (path_.subpaths.back().closed)) Move(cur_);
  }
  bool Count() {
    if (++count_ > limit_) {
      overflow_ = true;
      return false;
    }
    return true;
  }
  Path& path_;
  PointD cur_, start_;
  size_t limit_, count_ = 0;
  bool overflow_ = false;
};

// Reads path data; stops at the first error, keeping what came before, as
// SVG asks. Answers false with a reason for the warning.
bool ParsePathData(std::string_view d, PathBuilder& b, std::string& why);

// A circle or ellipse as a closed path in user space.
void Ellipse(PathBuilder& b, double cx, double cy, double rx, double ry);

}  // namespace lumeric::import::svg
