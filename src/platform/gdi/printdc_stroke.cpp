// Lines: cosmetic ones reach the driver as polylines, wide and dashed ones
// are made into filled figures first.
#include <algorithm>
#include <cmath>

#include "platform/gdi/printdc_impl.h"

namespace win16 {

using namespace printdc_detail;

// Dashes are cut before the width is looked at, so both branches work on a list of pieces, a plain
// line being a list of one. Closing applies only to the undashed piece; dashes are open lines.
void PrintDC::Impl::StrokeLine(const win16::Polyline& line, bool closed) {
  if (pen_.style == PS_NULL || line.empty()) return;
  std::vector<win16::Polyline> pieces;
  bool dashed = !pen_.dashes.empty();
  if (dashed) {
    pieces = DashPolyline(line, closed, pen_.dashes, pen_.dashOffset);
  } else {
    pieces.push_back(line);
  }
  // A device without polylines gets even cosmetic lines as filled figures.
  if (pen_.width <= 1 && (info_.dpLines & LC_POLYLINE)) {
    for (auto& p : pieces) {
      if (closed && !dashed && p.size() > 1) p.push_back(p.front());
      // The pen's colour, the clip and the region are copied into the job, since they may have
      // changed by the time it runs.
      Later([this, p = std::move(p), color = pen_.color, clip = clip_, region = region_] {
        StrokeCosmetic(p, color, clip, region);
      });
    }
    return;
  }
  // A wide pen is a filled figure of the pen's colour, one per piece: the
  // outlines of two pieces may wind opposite ways.
  LOGBRUSH saved = brush_;
  FillRule savedRule = fillRule_;
  // QueueFigure and its job take brush and rule from these members, so the pen's colour must stand
  // here until the last piece is handed over.
  brush_ = {BS_SOLID, pen_.color, 0, 0x00FFFFFF};
  fillRule_ = FillRule::Winding;
  StrokeStyle style = pen_.stroke;
  // A thin pen sent here for want of polylines still gets an outline one pixel wide.
  style.width = std::max(1.0, pen_.width);
  for (auto& p : pieces) {
    if (StartFigureHelpers()) {
      FigureJob job;
      job.widen = true;
      job.line = std::move(p);
      job.closed = closed && !dashed;
      job.style = style;
      QueueFigure(std::move(job));
    } else {
      FillContours(WidenPolyline(p, closed && !dashed, style));
    }
  }
  brush_ = saved;
  fillRule_ = savedRule;
}

void PrintDC::Impl::StrokeCosmetic(const win16::Polyline& line, COLORREF color, const RECT& clip,
                             const std::shared_ptr<const Region>& region) {
  LOGPEN lp{PS_SOLID, {1, 0}, color};
  uint32_t obj = ObjectFor(OBJ_PEN, &lp, sizeof lp);
  std::vector<POINT> run;
  // Ends the current run. A lone point is dropped, and right and bottom are exclusive: (3,5) to
  // (10,5) has the bounds 3, 5, 11, 6.
  auto flush = [&]() {
    if (run.size() >= 2) {
      PixelBounds b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
      for (const POINT& p : run) {
        b.left = std::min<int32_t>(b.left, p.x);
        b.top = std::min<int32_t>(b.top, p.y);
        b.right = std::max<int32_t>(b.right, p.x + 1);
        b.bottom = std::max<int32_t>(b.bottom, p.y + 1);
      }
      lines_.push_back(run);
      AddItem(Kind::Line, obj, static_cast<uint32_t>(lines_.size() - 1), b, clip, 0, region);
    }
    run.clear();
  };
  for (size_t i = 1; i < line.size(); ++i) {
    PointD a = line[i - 1], b = line[i];
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) {
      flush();
      continue;
    }
    bool cutStart = false;
    PointD a0 = a;
    if (!ClipSegment(a, b)) {
      flush();
      continue;
    }
    // A start moved by clipping means the line came back in from outside, so joining it to the run
    // would draw a false segment.
    cutStart = a.x != a0.x || a.y != a0.y;
    POINT pa = Round(a), pb = Round(b);
    if (cutStart) flush();
    if (run.empty() || run.back().x != pa.x || run.back().y != pa.y) {
      if (!run.empty()) flush();
      run.push_back(pa);
    }
    // Points rounding to the same pixel are recorded once.
    if (run.back().x != pb.x || run.back().y != pb.y) run.push_back(pb);
    if (run.size() >= kMaxLinePoints) {
      // The next run starts at this run's last point, so the split leaves no gap.
      POINT last = run.back();
      flush();
      run.push_back(last);
    }
  }
  flush();
}

}  // namespace win16
