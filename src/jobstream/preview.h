// The virtual engraver: renders one page of a job as the machine would burn
// it. Raster comes out in the gray of its power (4- and 8-bit data through the
// page's gray-power table, 1-bit data at full power), tinted by the pen's
// colour; the vector cuts are drawn on top as lines in their pen's colour.
//
// Frame: the image is laid out as the page was drawn. In landscape image x
// runs along the machine's X and image y from the far edge of Y towards 0
// (u = X, v = minor travel - Y); in portrait image x runs along Y and image y
// along X (u = Y, v = X). A raster dot is placed in the image cell that holds
// its centre; the sweep of dot i of a line started at s covers s + i*pitch to
// s + (i+1)*pitch in the direction of travel.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jobstream/event.h"
#include "jobstream/pens.h"

namespace lumeric::jobstream {

struct PreviewOptions {
  int page = 1;
  double dpi = 0;           // 0: the job's own resolution (scan pitch by line pitch)
  bool whole_bed = false;   // frame the machine's whole bed, not just the page's work
  MachineConfig machine;
  uint64_t max_pixels = 400'000'000;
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
};

class PreviewImage {
 public:
  int width = 0, height = 0;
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

  void Allocate(int w, int h);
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
  void Accumulate(int x, int y, int pen, uint8_t p) {
    const size_t i = Index(x, y);
    if (sum_.empty()) sum_.assign(power_.size(), 0);
    sum_[i] += p;
    pen_[i] = static_cast<uint8_t>(pen + 1);
  }
  void Resolve(double dots_per_cell);

 private:
  size_t Index(int x, int y) const { return size_t(y) * size_t(width) + size_t(x); }
  std::vector<uint8_t> power_, pen_, cut_;
  std::vector<uint32_t> sum_;
};

struct PreviewResult {
  bool ok = false;
  std::string error;  // why there is no image
};

PreviewResult ScanPage(std::span<const uint8_t> job, int page, const MachineConfig& machine, PageLayout& layout);
PreviewResult ScanPageFile(const std::string& path, int page, const MachineConfig& machine, PageLayout& layout);

PreviewResult RenderPreview(std::span<const uint8_t> job, const PreviewOptions& options, PreviewImage& image);
PreviewResult RenderPreviewFile(const std::string& path, const PreviewOptions& options, PreviewImage& image);

// PNG of the image (8-bit RGB, its dpi recorded when the cells are square).
PreviewResult WritePng(const PreviewImage& image, const std::string& path);

// Renders page options.page of the job file into a PNG in one call; the
// commands render and write in two, to report the page's problems between.
PreviewResult PreviewJobToPng(const std::string& job_path, const PreviewOptions& options, const std::string& png_path);

// SVG of the page's cuts (lines in the pen's colour) and the outline of each
// pen's raster, in the preview's frame, at true size.
PreviewResult WriteSvgFile(const std::string& job_path, const PreviewOptions& options, const std::string& svg_path);
// The same with the page's layout already known (the layout of an image
// rendered from this job with these options): the job is read once less.
PreviewResult WriteSvgFile(const std::string& job_path, const PreviewOptions& options, const PageLayout& layout,
                           const std::string& svg_path);
PreviewResult WriteSvg(std::span<const uint8_t> job, const PreviewOptions& options, std::string& svg);

}  // namespace lumeric::jobstream
