// The cut planning applied to a drawing: the strokes classified as cuts,
// pen by pen, taken out of the drawing and put back as planned paths.
#pragma once

#include <functional>

#include "import/drawing.h"
#include "plan/cutplan.h"

namespace lumeric::plan {

struct DrawingPlan {
  double travelBefore = 0, travelAfter = 0;  // mm between cuts, summed over pens
  size_t edgesDropped = 0;
  size_t paths = 0;  // planned
};

// Reorders the cut strokes of d (strokeKind Cut, solid, not white) as
// options say, pen by pen in the order the pens first appear; penOf maps a
// colour to the driver's pen. The planned cuts take the place of the last
// cut stroke in the drawing's painting order (a fill's own outline stays
// with the fill), and each stroke of them holds one path. With
// Order::Document and duplicates kept, the drawing is left as it is.
DrawingPlan PlanDrawingCuts(import::Drawing& d, const PlanOptions& options,
                            const std::function<int(win16::COLORREF)>& penOf);

}  // namespace lumeric::plan
