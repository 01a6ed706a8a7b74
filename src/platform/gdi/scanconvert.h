// Scan conversion of polygons and poly-polygons into spans of device pixels.
//
// Conventions:
//  - Pixel (x, y) is the square [x, x+1) x [y, y+1); its centre is
//    (x + 0.5, y + 0.5). A pixel is filled exactly when its centre lies inside
//    the figure under the fill rule (alternate: odd crossings; winding: a
//    non-zero sum of edge directions).
//  - Vertices are rounded once to 1/256 pixel. An edge takes part in row y
//    when y + 0.5 lies in [top, bottom) of the edge: horizontal edges never
//    do, and a vertex shared by two edges is counted once.
//  - On a row, a crossing at x bounds the pixels whose centres lie at or right
//    of it: a span from crossing a to crossing b covers the centres in [a, b),
//    so abutting figures neither overlap nor leave a gap.
//  - Each row's crossings are computed from the edge's end points alone, in
//    exact integer arithmetic, never stepped from a previous row. A row
//    therefore comes out the same whichever band asks for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/geometry.h"
#include "platform/win16/records.h"

namespace win16 {

enum class FillRule { Alternate, Winding };

// Rows and columns that a figure may touch, inclusive-exclusive.
struct PixelBounds {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return left >= right || top >= bottom; }
};

class EdgeTable {
 public:
  // Adds one closed contour (the last point joins the first). Parts beyond
  // a generous box around any page are clipped off, so that absurd
  // coordinates cannot overflow the fixed-point arithmetic.
  void AddContour(const PointD* points, size_t count);
  void AddContour(const Polyline& c) { AddContour(c.data(), c.size()); }
  // Sorts the edges; needed once after the last contour and before Spans.
  void Finish();
  void Clear();

  PixelBounds bounds() const { return bounds_; }
  size_t edgeCount() const { return edges_.size(); }

  struct Edge {
    int64_t x0, y0, x1, y1;  // 1/256 pixel, y0 < y1
    int32_t firstRow, lastRow;
    int32_t dir;  // +1 downwards in the contour's order, -1 upwards
  };
  const std::vector<Edge>& edges() const { return edges_; }

 private:
  // End points in 1/256 pixel.
  void AddEdge(int64_t ax, int64_t ay, int64_t bx, int64_t by);
  std::vector<Edge> edges_;
  PixelBounds bounds_;
  bool finished_ = true;
};

// The spans of a band's rows as the driver takes them (OS_SCANLINES): for
// each row with spans a point (span count, row), then a point (first, end)
// per span; then a point (0, 32767) that closes them, a row no band reaches.
struct SpanRecords {
  std::vector<POINT> points;    // the first `used` of them are the records
  size_t used = 0;
  std::vector<uint32_t> rows;   // where each row's record begins, top to bottom
};

// Walks the rows of a band over a finished edge table. Holds its working
// buffers, so that one converter reused for every figure and band allocates
// only while its buffers grow.
class ScanConverter {
 public:
  // Calls emit(row, spans, n) for each row y in [y0, y1) that has pixels in
  // the columns [xl, xr): spans holds n pairs (first, end) of columns, end
  // exclusive, left to right, none touching another.
  template <typename Emit>
  void Spans(const EdgeTable& table, FillRule rule, int32_t y0, int32_t y1, int32_t xl, int32_t xr, Emit&& emit);
  // The same spans as records, into out (replacing what it held). Columns
  // and rows must lie in 16 bits.
  void Records(const EdgeTable& table, FillRule rule, int32_t y0, int32_t y1, int32_t xl, int32_t xr,
               SpanRecords& out);

 private:
  void Begin(const EdgeTable& table, int32_t y0);
  // Spans of one row into spans_; answers their count.
  size_t Row(const EdgeTable& table, FillRule rule, int32_t y, int32_t xl, int32_t xr);
  size_t RowInline(const EdgeTable& table, FillRule rule, int32_t y, int32_t xl, int32_t xr);

  // An edge crossing the rows of the band. x is the crossing on the current
  // row (1/256 pixel, rounded up); from one row to the next it moves by
  // step = 256 dx / dy exactly, kept as quotient a and remainder b, with the
  // running remainder r (0 <= r < dy), so that no row needs a division and
  // every row still gets the value computed from the end points alone.
  // Inside the clipping box every value fits 32 bits: dy is at most 2^30,
  // and an edge that is stepped at all is more than a pixel tall, so that
  // |a| <= |dx| + 1.
  struct Active {
    int32_t x, r, a, b, dy;
    int32_t lastRow, dir;
  };
  void Activate(const EdgeTable::Edge& e, int32_t y);
  std::vector<Active> active_;  // the first activeCount_ are in use
  size_t activeCount_ = 0;
  std::vector<int32_t> spans_;
  size_t next_ = 0;
  bool first_ = true;  // the band's first row: edges are where Begin put them
};

template <typename Emit>
void ScanConverter::Spans(const EdgeTable& table, FillRule rule, int32_t y0, int32_t y1, int32_t xl, int32_t xr,
                          Emit&& emit) {
  PixelBounds b = table.bounds();
  if (y0 < b.top) y0 = b.top;
  if (y1 > b.bottom) y1 = b.bottom;
  if (xl < b.left) xl = b.left;
  if (xr > b.right) xr = b.right;
  if (y0 >= y1 || xl >= xr) return;
  Begin(table, y0);
  for (int32_t y = y0; y < y1; ++y) {
    size_t n = Row(table, rule, y, xl, xr);
    if (n) emit(y, spans_.data(), n);
  }
}

}  // namespace win16
