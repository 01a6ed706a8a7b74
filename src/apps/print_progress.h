// Progress of a print job, band by band: a bar with the time left on a
// terminal, or one line per band (--progress=plain) for logs and other
// programs.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/gdi/printdc.h"

namespace lumeric::app {

class Progress {
 public:
  enum class Style { None, Bar, Plain };
  explicit Progress(Style style) : style_(style), start_(std::chrono::steady_clock::now()) {}
  ~Progress() { Done(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Band(const win16::BandEvent& e, int pages);
  void Done();  // clears the bar

 private:
  Style style_;
  std::chrono::steady_clock::time_point start_;
  size_t shown_ = 0;  // width of the bar's line on the terminal
};

}  // namespace lumeric::app
