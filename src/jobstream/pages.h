// Which page an event belongs to: a page begins with its zero fill and ends
// with ESC e. Bytes between pages belong to none (page 0).
#pragma once

#include "jobstream/event.h"

namespace lumeric::jobstream {

class PageTracker {
 public:
  int Page(const Event& e) {
    if (e.kind == EventKind::ZeroFill && (!in_page_ || e.length >= kPageFill)) {
      ++count_;
      in_page_ = true;
    }
    const int page = in_page_ ? count_ : 0;
    if (e.kind == EventKind::End) in_page_ = false;
    return page;
  }
  int count() const { return count_; }  // pages begun so far

 private:
  int count_ = 0;
  bool in_page_ = false;
};

}  // namespace lumeric::jobstream
