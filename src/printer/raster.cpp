// Raster documents (image/pwg-raster, image/urf) come as pages of pixels from
// clients that only rasterise: each page is kept as a grayscale picture at
// its own resolution, and the pictures go through the same path as a photo.
// Such a page holds no cuts, and the job says so.
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "printer/engraver.h"

namespace lumeric::printer {

// Turns the pages of a raster job into gray PNG files in the spool and hands them to RunJob
// together. The callbacks share one RasterPages, kept as the job's data: it is made at job start,
// sized at page start, filled line by line, written out at page end, and taken back and freed at
// job end. JobStarted comes first and JobEnded after RunJob, so the job holds its turn in the
// printer's queue until its pages have been dealt with.
bool RunJob(pappl_job_t* job, pappl_device_t* device, const std::vector<std::string>& inputs, double pictureDpi,
            const std::string& notice);

namespace {

// Owns the spool files: the destructor deletes them, so it has to outlive RunJob, which reads
// them.
struct RasterPages {
  std::vector<std::string> files;
  std::vector<unsigned char> pixels;  // the page being received, 8-bit gray
  // These describe the latest page and are set anew by each RasterStartPage.
  unsigned width = 0, height = 0, dpi = 0, bits = 8;
  bool failed = false, inkIsHigh = false;
  ~RasterPages() {
    for (const std::string& f : files) ::unlink(f.c_str());
  }
};

RasterPages* PagesOf(pappl_job_t* job) { return static_cast<RasterPages*>(papplJobGetData(job)); }

bool WriteGrayPng(const std::string& path, const RasterPages& p) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // An error in the libpng calls below jumps back to this test, so one branch cleans up for both a
  // failed set-up and a failed write.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Dots per inch to dots per metre, rounded: 300 / 0.0254 is 11811.02, stored as 11811.
  const png_uint_32 perMetre = static_cast<png_uint_32>(p.dpi / 0.0254 + 0.5);
  png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (unsigned y = 0; y < p.height; ++y) png_write_row(png, p.pixels.data() + size_t(y) * p.width);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only now, so a full disk can first show here.
  return std::fclose(f) == 0;
}

}  // namespace

bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  // May block until older jobs of this printer have left their callbacks.
  JobStarted(job);
  papplJobSetData(job, new RasterPages);
  papplJobSetMessage(job, "a raster document holds no cuts: it is engraved as raster");
  return true;
}

bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page) {
  RasterPages* p = PagesOf(job);
  if (!p) return false;
  const cups_page_header2_t& h = options->header;
  if (h.cupsBitsPerPixel != 8 && h.cupsBitsPerPixel != 1) {
    papplJobSetMessage(job, "page %u: %u bits a pixel: only gray or black raster can be engraved", page,
                       h.cupsBitsPerPixel);
    return false;
  }
  p->width = h.cupsWidth;
  p->height = h.cupsHeight;
  // A header without a resolution counts as 300 dpi, so the picture still gets a physical size.
  p->dpi = h.HWResolution[0] ? h.HWResolution[0] : 300;
  p->bits = h.cupsBitsPerPixel;
  // Black ink in the device spaces is 1 (or 255): white where nothing comes.
  p->inkIsHigh = h.cupsColorSpace == CUPS_CSPACE_K;
  p->pixels.assign(size_t(p->width) * p->height, 255);
  papplJobSetMessage(job, "receiving raster page %u", page);
  return true;
}

bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                     const unsigned char* line) {
  RasterPages* p = PagesOf(job);
  // Surplus lines are dropped without failing the job; storing them would run past the buffer.
  if (!p || y >= p->height) return true;
  unsigned char* out = p->pixels.data() + size_t(y) * p->width;
  // The leftmost pixel is the highest bit: pixel 10 is in byte 1 under mask 0x20.
  if (p->bits == 1) {
    // 1-bit lines are device black: a set bit is ink.
    for (unsigned x = 0; x < p->width; ++x) out[x] = (line[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
  } else if (p->inkIsHigh) {
    // Full ink, 255, becomes 0, which is black in the PNG.
    for (unsigned x = 0; x < p->width; ++x) out[x] = static_cast<unsigned char>(255 - line[x]);
  } else {
    std::memcpy(out, line, p->width);
  }
  return true;
}

bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page) {
  RasterPages* p = PagesOf(job);
  if (!p) return false;
  const std::filesystem::path dir = std::filesystem::path(TheApp().stateDir) / "spool";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string path =
      (dir / ("raster-" + std::to_string(::getpid()) + "-" + std::to_string(papplJobGetID(job)) + "-" +
              std::to_string(page) + ".png"))
          .string();
  // Listed before it is written, so that a file left half-written is deleted too.
  p->files.push_back(path);
  if (!WriteGrayPng(path, *p)) {
    papplJobSetMessage(job, "page %u: cannot keep the raster page in the spool", page);
    p->failed = true;
    return false;
  }
  // Gives the page's memory back before the next one; RasterStartPage allocates it again.
  p->pixels.clear();
  p->pixels.shrink_to_fit();
  return true;
}

bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  // Takes ownership back and clears the job's pointer, so the pages and files go when this
  // function returns.
  std::unique_ptr<RasterPages> p(PagesOf(job));
  papplJobSetData(job, nullptr);
  bool ok = p && !p->failed;
  // A cancelled job, or one without pages, skips the engraving and does not count as failed.
  if (ok && !p->files.empty() && !papplJobIsCanceled(job))
    ok = RunJob(job, device, p->files, p->dpi,
                "done; a raster document holds no cuts: every line of it was engraved as raster");
  // Reached on success and failure alike, to match JobStarted and let the next job have its turn.
  JobEnded(job);
  return ok;
}

}  // namespace lumeric::printer
