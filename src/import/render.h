// Puts a Drawing on a page of a printer device context: the physical size is
// kept (1 mm in the drawing is 1 mm on the engraver), the drawing's top-left
// corner on the page's, unless asked to fit or move it.
#pragma once

#include <string>
#include <vector>

#include "import/drawing.h"
#include "platform/gdi/printdc.h"

namespace lumeric::import {

enum class Dither { FloydSteinberg, Ordered, Threshold };

struct Placement {
  bool fit = false;                  // scale to the page, keeping proportions
  double offsetX = 0, offsetY = 0;   // mm, after fitting
  double hairline = 0.1;             // mm: strokes this thin or thinner are cuts
  Dither dither = Dither::FloydSteinberg;
  // Threads that dither pictures while the page is recorded and played: -1
  // for one per further core (at most 3), 0 for none.
  int photoThreads = -1;
};

// Draws every item; warnings (the part that falls off the page) are added to
// warnings.
void RenderDrawing(const Drawing& d, win16::PrintDC& dc, const Placement& p, std::vector<std::string>& warnings);

// A picture scaled to w x h device pixels and made 1-bit by the given method.
win16::Dib DitherPicture(const Picture& pic, int32_t w, int32_t h, Dither method);
// A picture as a bottom-up 24-bit DIB.
win16::Dib TrueColorDib(const Picture& pic);

}  // namespace lumeric::import
