/*
 * Reports how far a print job has come, on standard error. Each band event is turned into a share
 * of the whole job, and the time left is estimated from that share and the time since
 * construction. The bar is redrawn in place, using the remembered width of earlier lines, and Done
 * wipes it; plain style writes a new line for each event.
 */
#include "apps/print_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumeric::app {
namespace {

// Rounding comes before the split, so 59.6 gives 1:00 and not 0:60. 3725 gives 1:02:05.
std::string Clock(double seconds) {
  const long s = std::lround(seconds);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

}  // namespace

void Progress::Band(const win16::BandEvent& e, int pages) {
  if (style_ == Style::None) return;
  const char* pass = e.marking ? "marking pass" : e.vector ? "vector cuts" : "raster";
  // The page's share: its bands once the marking pass has told how many.
  const double page = e.bands > 0 ? std::min(1.0, double(e.band) / e.bands) : 0.0;
  // Pages count from 1. Band 5 of 10 on page 2 of 4 gives (1 + 0.5) / 4 = 0.375.
  const double done = (e.page - 1 + page) / std::max(1, pages);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string band = "band " + std::to_string(e.band) + (e.bands ? " of " + std::to_string(e.bands) : "");
  // Stays empty until an estimate is possible. With a quarter done after 30 seconds, 30 * 0.75 /
  // 0.25 leaves 1:30.
  std::string left;
  // A guess from the pace so far, once there is a pace to go by.
  if (done > 0.02 && done < 1 && elapsed > 0.5) left = Clock(elapsed * (1 - done) / done) + " left";
  if (style_ == Style::Plain) {
    std::fprintf(stderr, "page %d/%d, %s (%s), %.0f%%%s\n", e.page, pages, band.c_str(), pass, done * 100,
                 left.empty() ? "" : (", " + left).c_str());
    return;
  }
  const int width = 30, filled = static_cast<int>(width * done);
  std::string bar(static_cast<size_t>(width), '.');
  for (int i = 0; i < filled; ++i) bar[static_cast<size_t>(i)] = '#';
  std::string line = "[" + bar + "] " + std::to_string(static_cast<int>(done * 100)) + "% page " +
                     std::to_string(e.page) + "/" + std::to_string(pages) + ", " + band + " (" + pass + ")" +
                     (left.empty() ? "" : ", " + left);
  // The line is padded to the widest one so far, so that a shorter text covers the remains of a
  // longer one.
  std::fprintf(stderr, "\r%-*s", static_cast<int>(shown_), line.c_str());
  shown_ = std::max(shown_, line.size());
}

void Progress::Done() {
  // Resetting the width makes a second call harmless, which the destructor relies on after an
  // explicit Done.
  if (style_ == Style::Bar && shown_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
  shown_ = 0;
}

}  // namespace lumeric::app
