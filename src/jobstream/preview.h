// The virtual engraver: renders one page of a job as the machine would burn
// it. Raster comes out in the gray of its power (4- and 8-bit data through the
// page's gray-power table, 1-bit data at full power); the vector cuts are
// drawn on top as lines in their pen's colour, so that a cut never looks like
// a thin engraved stroke.
//
// Frame: the image is laid out as the page was drawn. In landscape image x
// runs along the machine's X and image y from the far edge of Y towards 0
// (u = X, v = minor travel - Y); in portrait image x runs along Y and image y
// along X (u = Y, v = X). A raster dot is placed in the image cell that holds
// its centre; the sweep of dot i of a line started at s covers s + i*pitch to
// s + (i+1)*pitch in the direction of travel.
//
// Memory: an image is rendered band by band of rows, the page read once per
// band, so that a whole bed at 1000 dpi needs no more than one band.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jobstream/event.h"
#include "jobstream/pens.h"

namespace lumeric::jobstream {

enum class Framing {
  Work,        // the page's work only
  Bed,         // the machine's whole bed, whatever lies outside it
  BedAndWork,  // the bed and any work beyond it
};

struct PreviewOptions {
  int page = 1;
  double dpi = 0;           // 0: the job's own resolution (scan pitch by line pitch), within max_side
  int max_side = 4000;      // with dpi 0, square cells that keep the longer side within this; 0: no limit
  Framing framing = Framing::Work;
  bool decorate = false;    // the PNG writers add the bed's outline and a legend below the image
  MachineConfig machine;
  uint64_t max_pixels = 400'000'000;
  size_t band_bytes = size_t{24} << 20;  // the most a band of the image may hold
  bool reference = false;   // place every dot by the general rule, never by a shortcut
};

// What one page holds, from a first pass over it.
struct PageLayout {
  bool found = false;
  bool landscape = true;
  int scan_pitch = 0;       // steps per dot along a raster line
  int line_pitch = 0;       // steps between raster lines, inferred from their spacing
  uint8_t gray_powers[16] = {};
  bool has_work = false;
  double u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // bounds of the burned area in frame steps
  uint64_t raster_lines = 0, cuts = 0;
  uint64_t pen_lines[kPens] = {}, pen_cuts[kPens] = {};
};

// The image, or one band of its rows: pixels are held for rows band_top to
// band_top + band_rows - 1 only.
class PreviewImage {
 public:
  int width = 0, height = 0;
  int band_top = 0, band_rows = 0;
  double cell_u = 1, cell_v = 1;  // image cell size in steps along image x and y
  double origin_u = 0, origin_v = 0;  // frame coordinates of the top-left cell's corner
  bool landscape = true;
  PageLayout layout;
  std::vector<Problem> problems;  // faults met while rendering (unsound lines are skipped)

  // Laser power 0..255 left by the raster, the pen that left it (-1 none), and
  // the pen of a cut through the cell (-1 none).
  uint8_t power(int x, int y) const { return power_[Index(x, y)]; }
  int raster_pen(int x, int y) const { return int(pen_[Index(x, y)]) - 1; }
  int cut_pen(int x, int y) const { return int(cut_[Index(x, y)]) - 1; }
  Rgb Pixel(int x, int y) const;
  // Row y as 8-bit RGB triples, the same colours as Pixel.
  void RowRgb(int y, uint8_t* rgb) const;

  void Allocate(int w, int h) { AllocateBand(w, h, 0, h); }
  void AllocateBand(int w, int h, int top, int rows);
  bool HoldsRow(long long y) const { return y >= band_top && y < band_top + band_rows; }
  void Burn(int x, int y, int pen, uint8_t p) {
    const size_t i = Index(x, y);
    power_[i] = p;
    pen_[i] = static_cast<uint8_t>(pen + 1);
  }
  void Cut(int x, int y, int pen) { cut_[Index(x, y)] = static_cast<uint8_t>(pen + 1); }
  uint8_t* power_row(int y) { return power_.data() + Index(0, y); }
  uint8_t* pen_row(int y) { return pen_.data() + Index(0, y); }
  // Cells larger than a dot both ways show the mean power of the dots they
  // cover: power is summed, then divided once the page is done.
  void Accumulate(int x, int y, int pen, float p) {
    const size_t i = Index(x, y);
    if (sum_.empty()) sum_.assign(power_.size(), 0);
    sum_[i] += p;
    pen_[i] = static_cast<uint8_t>(pen + 1);
  }
  void Resolve(double dots_per_cell);

 private:
  size_t Index(int x, int y) const { return size_t(y - band_top) * size_t(width) + size_t(x); }
  std::vector<uint8_t> power_, pen_, cut_;
  std::vector<float> sum_;
};

struct PreviewResult {
  bool ok = false;
  std::string error;  // why there is no image
};

PreviewResult ScanPage(std::span<const uint8_t> job, int page, const MachineConfig& machine, PageLayout& layout);
PreviewResult ScanPageFile(const std::string& path, int page, const MachineConfig& machine, PageLayout& layout);

// The whole image in memory (within options.max_pixels).
PreviewResult RenderPreview(std::span<const uint8_t> job, const PreviewOptions& options, PreviewImage& image);
PreviewResult RenderPreviewFile(const std::string& path, const PreviewOptions& options, PreviewImage& image);

// The image's size and frame for a page whose layout is known, no pixels yet.
PreviewResult FramePreview(const PageLayout& layout, const PreviewOptions& options, PreviewImage& image);
// Renders rows top to top + rows - 1 of an image framed by FramePreview (the
// rows of the other bands are dropped); problems come with the band.
PreviewResult RenderBand(std::span<const uint8_t> job, const std::string* path, const PreviewOptions& options,
                         int top, int rows, PreviewImage& image);

// The PNG writers are in preview_png.h, the SVG writer in preview_svg.h.

}  // namespace lumeric::jobstream
