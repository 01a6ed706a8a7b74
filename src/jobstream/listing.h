// The listing of a job, one line per command, as `lumeric dump` prints it.
#pragma once

#include <cstdint>
#include <string>

#include "jobstream/event.h"

namespace lumeric::jobstream {

class Lister {
 public:
  explicit Lister(bool raw = false) : raw_(raw) {}
  // The line (and, with raw, the hex lines) for one event, each ended by "\n".
  // Raster line lengths need the state of the last ESC r, so every event of
  // the job must pass through here, listed or not.
  std::string Format(const Event& e);
  // Only updates the state.
  void Skip(const Event& e);
  static std::string FormatProblem(const Problem& p);

 private:
  std::string Details(const Event& e);
  bool raw_;
  int pitch_ = 0;
  int format_ = 0;  // bits 4 and 5 of the last ESC r
};

// Text with control and non-ASCII bytes escaped, in double quotes.
std::string Quote(std::string_view text);

}  // namespace lumeric::jobstream
