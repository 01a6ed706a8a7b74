#include "jobstream/preview_png.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "jobstream/page_walk.h"
#include "jobstream/preview_legend.h"

namespace lumeric::jobstream {
namespace {

// Writes width x height RGB rows that row(y, buffer) fills, in order; row
// reports false when the image cannot be made after all.
PreviewResult WriteRows(const std::string& path, int width, int height, double cell_u, double cell_v, bool filter,
                        const std::function<PreviewResult(int, uint8_t*)>& row) {
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return {false, "cannot write " + path + ": " + std::strerror(errno)};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> buf(size_t(width) * 3);
  auto abandon = [&] {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(tmp.c_str());
  };
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    abandon();
    return {false, "cannot write " + path + ": PNG encoding failed"};
  }
  png_init_io(png, f);
  // Previews are mostly white: the fastest compression already shrinks them
  // well, and at 1000 dpi a page is some 190 million pixels.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filter ? PNG_FILTER_SUB : PNG_FILTER_NONE);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (cell_u == cell_v && cell_u > 0) {
    const double per_metre = 1000.0 / cell_u / 0.0254;
    png_set_pHYs(png, info, png_uint_32(per_metre + 0.5), png_uint_32(per_metre + 0.5), PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    PreviewResult made = row(y, buf.data());
    if (!made.ok) {
      abandon();
      return made;
    }
    png_write_row(png, buf.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  const bool closed = std::fclose(f) == 0;
  if (!closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    std::remove(tmp.c_str());
    return {false, "cannot write " + path + ": " + std::strerror(err)};
  }
  return {true, ""};
}

PreviewResult Banded(std::span<const uint8_t> job, const std::string* path, const PreviewOptions& o,
                     const std::string& png_path, std::vector<Problem>* problems) {
  PageLayout layout;
  PreviewResult r = page_walk::Scan(job, path, o.page, o.machine, layout);
  if (!r.ok) return r;
  PreviewImage img;
  r = FramePreview(layout, o, img);
  if (!r.ok) return r;
  // Each pixel of a band holds its power, raster pen, cut pen and, for large
  // cells, a 32-bit sum.
  const size_t per_row = size_t(img.width) * 7;
  const int band = int(std::clamp<size_t>(o.band_bytes / std::max<size_t>(per_row, 1), 1, size_t(img.height)));
  const int page_rows = img.height;
  const std::vector<uint8_t> legend = o.decorate ? RenderLegend(img, o) : std::vector<uint8_t>{};
  const int legend_rows = int(legend.size() / (size_t(img.width) * 3));
  bool first = true;
  // A plain image is mostly read by other programs (the SVG suite's
  // runner): unfiltered rows spare them the unfiltering.
  return WriteRows(png_path, img.width, page_rows + legend_rows, img.cell_u, img.cell_v, o.decorate,
                   [&](int y, uint8_t* rgb) -> PreviewResult {
                     if (y >= page_rows) {
                       std::memcpy(rgb, legend.data() + size_t(y - page_rows) * img.width * 3, size_t(img.width) * 3);
                       return {true, ""};
                     }
                     if (!img.HoldsRow(y)) {
                       PreviewResult b = RenderBand(job, path, o, y, std::min(band, page_rows - y), img);
                       if (!b.ok) return b;
                       // Every band reads the same page: its problems once.
                       if (first && problems) *problems = img.problems;
                       first = false;
                     }
                     img.RowRgb(y, rgb);
                     if (o.decorate) DrawBedOutline(img, o, y, rgb);
                     return {true, ""};
                   });
}

}  // namespace

PreviewResult WritePng(const PreviewImage& image, const std::string& path) {
  return WriteRows(path, image.width, image.height, image.cell_u, image.cell_v, true, [&](int y, uint8_t* rgb) {
    image.RowRgb(y, rgb);
    return PreviewResult{true, ""};
  });
}

PreviewResult PreviewJobToPng(const std::string& job_path, const PreviewOptions& options, const std::string& png_path,
                              std::vector<Problem>* problems) {
  return Banded({}, &job_path, options, png_path, problems);
}

PreviewResult PreviewToPng(std::span<const uint8_t> job, const PreviewOptions& options, const std::string& png_path,
                           std::vector<Problem>* problems) {
  return Banded(job, nullptr, options, png_path, problems);
}

}  // namespace lumeric::jobstream
