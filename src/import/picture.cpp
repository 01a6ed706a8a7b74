#include "import/picture.h"

#include <png.h>
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace lumeric::import {
namespace {

bool IsPng(const std::string& b) { return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }
bool IsJpeg(const std::string& b) { return b.size() >= 3 && std::memcmp(b.data(), "\xFF\xD8\xFF", 3) == 0; }

std::string SizeProblem(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) return "the picture has no pixels";
  if (w * h > kMaxPicturePixels || w > 1000000 || h > 1000000)
    return "the picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + " pixels)";
  return "";
}

struct PngReader {
  const std::string* bytes;
  size_t pos = 0;
  std::string error;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  if (r->bytes->size() - r->pos < n) {
    r->error = "the PNG data ends early";
    png_error(png, "truncated");
  }
  std::memcpy(out, r->bytes->data() + r->pos, n);
  r->pos += n;
}

void PngFail(png_structp png, png_const_charp msg) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  if (r->error.empty()) r->error = std::string("the PNG data is damaged (") + msg + ")";
  png_longjmp(png, 1);
}
void PngWarn(png_structp, png_const_charp) {}

std::variant<Picture, ImportError> DecodePng(const std::string& bytes) {
  PngReader reader{&bytes, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, PngFail, PngWarn);
  if (!png) return ImportError{"out of memory"};
  png_infop info = png_create_info_struct(png);
  Picture pic;
  std::vector<png_bytep> rows;
  std::vector<uint8_t> rgba;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return ImportError{reader.error.empty() ? "the PNG data is damaged" : reader.error};
  }
  png_set_read_fn(png, &reader, PngRead);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (std::string p = SizeProblem(w, h); !p.empty()) {
    png_destroy_read_struct(&png, &info, nullptr);
    return ImportError{p};
  }
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    pic.dpiX = resX * 0.0254;
    pic.dpiY = resY * 0.0254;
  }
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  rgba.resize(static_cast<size_t>(w) * h * 4);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = rgba.data() + static_cast<size_t>(y) * w * 4;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  pic.width = static_cast<int32_t>(w);
  pic.height = static_cast<int32_t>(h);
  pic.rgb.resize(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
    unsigned a = rgba[4 * i + 3];
    for (int c = 0; c < 3; ++c) pic.rgb[3 * i + c] = static_cast<uint8_t>((rgba[4 * i + c] * a + 255 * (255 - a) + 127) / 255);
  }
  return pic;
}

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
};

void JpegFail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}
// The library pads a file that ends early with a warning and goes on; that
// is damage all the same.
void JpegQuiet(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(cinfo->err)->truncated = true;
}

std::variant<Picture, ImportError> DecodeJpeg(const std::string& bytes) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  err.message[0] = 0;
  err.truncated = false;
  Picture pic;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return ImportError{std::string("the JPEG data is damaged (") + err.message + ")"};
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (std::string p = SizeProblem(cinfo.image_width, cinfo.image_height); !p.empty()) {
    jpeg_destroy_decompress(&cinfo);
    return ImportError{p};
  }
  if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0) {
    if (cinfo.density_unit == 1) pic.dpiX = cinfo.X_density, pic.dpiY = cinfo.Y_density;
    if (cinfo.density_unit == 2) pic.dpiX = cinfo.X_density * 2.54, pic.dpiY = cinfo.Y_density * 2.54;
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  pic.width = static_cast<int32_t>(cinfo.output_width);
  pic.height = static_cast<int32_t>(cinfo.output_height);
  pic.rgb.resize(static_cast<size_t>(pic.width) * pic.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pic.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * pic.width * 3;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1 || err.truncated) {
      jpeg_destroy_decompress(&cinfo);
      return ImportError{"the JPEG data ends early"};
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pic;
}

}  // namespace

bool LooksLikePicture(const std::string& bytes) { return IsPng(bytes) || IsJpeg(bytes); }

std::variant<Picture, ImportError> DecodePicture(const std::string& bytes) {
  if (IsPng(bytes)) return DecodePng(bytes);
  if (IsJpeg(bytes)) return DecodeJpeg(bytes);
  return ImportError{"not a PNG or JPEG picture"};
}

}  // namespace lumeric::import
