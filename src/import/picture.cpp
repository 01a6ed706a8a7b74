#include "import/picture.h"

#include <png.h>
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "import/picture_decode.h"

namespace lumeric::import {
namespace decode {

// Returns an empty string for an acceptable size. The arithmetic is 64-bit, so the product of two
// PNG sides, each below 2^31, cannot overflow. 1000000 x 64 is exactly the limit and passes;
// 1000000 x 65 is refused.
std::string SizeProblem(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) return "the picture has no pixels";
  if (w * h > kMaxPicturePixels || w > 1000000 || h > 1000000)
    return "the picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + " pixels)";
  return "";
}

// The size and density a header gives into pic, or a check that they are
// those already there (Into), which leaves pic untouched.
bool Sized(Picture& pic, Mode mode, int32_t w, int32_t h, double dpiX, double dpiY) {
  // The densities can be compared exactly because ReadPictureHeader computes them with the same
  // arithmetic. The buffer's size is checked too, since the decoders write rows at computed
  // offsets: 100 x 50 pixels need 15000 bytes.
  if (mode == Mode::Into)
    return pic.width == w && pic.height == h && pic.dpiX == dpiX && pic.dpiY == dpiY &&
           pic.rgb.size() == static_cast<size_t>(w) * h * 3;
  pic.width = w;
  pic.height = h;
  pic.dpiX = dpiX;
  pic.dpiY = dpiY;
  return true;
}

}  // namespace decode

namespace {

using namespace decode;

// The length is tested first, as memcmp reads all 8 bytes whatever the string holds.
bool IsPng(const std::string& b) { return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }
bool IsJpeg(const std::string& b) { return b.size() >= 3 && std::memcmp(b.data(), "\xFF\xD8\xFF", 3) == 0; }


// The orientation an EXIF block (a TIFF structure) gives its picture: 1 as
// stored, 2 to 8 mirrored and turned as the tag's values say; 1 when there
// is no such tag or the block is damaged.
int ExifOrientation(const uint8_t* tiff, size_t size) {
  if (size < 8) return 1;
  const bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
  auto u16 = [&](size_t at) { return big ? tiff[at] << 8 | tiff[at + 1] : tiff[at + 1] << 8 | tiff[at]; };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(big ? at : at + 2)) << 16 | u16(big ? at + 2 : at); };
  if (u16(2) != 42) return 1;
  const uint32_t ifd = u32(4);
  if (ifd > size - 2) return 1;
  const size_t entries = u16(ifd);
  for (size_t i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= size; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if (u16(e) == 0x0112 && u16(e + 2) == 3 && u32(e + 4) == 1) {
      int v = u16(e + 8);
      return v >= 1 && v <= 8 ? v : 1;
    }
  }
  return 1;
}

// Orientations 5 to 8 swap the picture's sides.
bool Turned(int orientation) { return orientation >= 5; }

// The stored w x h RGB pixels shown as the orientation says, into out
// (w x h, or h x w when turned).
void Orient(const uint8_t* stored, int32_t w, int32_t h, int orientation, uint8_t* out) {
  const int32_t ow = Turned(orientation) ? h : w, oh = Turned(orientation) ? w : h;
  for (int32_t y = 0; y < oh; ++y)
    for (int32_t x = 0; x < ow; ++x) {
      int32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
        default: break;
      }
      std::memcpy(out + (static_cast<size_t>(y) * ow + x) * 3, stored + (static_cast<size_t>(sy) * w + sx) * 3, 3);
    }
}

struct PngReader {
  const std::string* bytes;
  size_t pos = 0;
  std::string error;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  // pos never passes the size, so the subtraction cannot wrap, whereas pos + n might.
  if (r->bytes->size() - r->pos < n) {
    // Stored before png_error, which does not return; PngFail keeps a message that is already
    // there.
    r->error = "the PNG data ends early";
    png_error(png, "truncated");
  }
  std::memcpy(out, r->bytes->data() + r->pos, n);
  r->pos += n;
}

void PngFail(png_structp png, png_const_charp msg) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  // The compressed rows stop (or their chunks do) before the last row.
  if (r->error.empty() && std::strcmp(msg, "Not enough image data") == 0) r->error = kShort;
  if (r->error.empty()) r->error = std::string("the PNG data is damaged (") + msg + ")";
  png_longjmp(png, 1);
}
void PngWarn(png_structp, png_const_charp) {}


// How often a thread waiting for rows is told of more.
constexpr int32_t kRowsTold = 8;

std::optional<ImportError> DecodePng(const std::string& bytes, Picture& pic, Mode mode, DecodedRows* counted) {
  FailUnlessDone unless{counted};
  PngReader reader{&bytes, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, PngFail, PngWarn);
  if (!png) return ImportError{"out of memory"};
  png_infop info = png_create_info_struct(png);
  // The library's state goes however the decode is left: an allocation of
  // ours that throws leaves no longjmp to free it.
  struct Release {
    png_structp& png;
    png_infop& info;
    ~Release() {
      if (png) png_destroy_read_struct(&png, &info, nullptr);
    }
  } release{png, info};
  // Every buffer is made before the jump target: an error leaves through
  // longjmp, which runs no destructor of what was made after it.
  std::vector<png_bytep> rows;
  std::vector<uint8_t> rgba, stored;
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
  // The pixels are deflated, which packs at most 1032 bytes into one: a
  // header declaring more than the rest of the file can hold is refused
  // before the picture's memory is taken.
  const uint64_t rowBytes = (uint64_t{w} * png_get_channels(png, info) * png_get_bit_depth(png, info) + 7) / 8;
  if (rowBytes * h > uint64_t{bytes.size() - reader.pos} * 1032 + 1024) {
    png_destroy_read_struct(&png, &info, nullptr);
    return ImportError{kShort};
  }
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  double dpiX = 0, dpiY = 0;
  if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    dpiX = resX * 0.0254;
    dpiY = resY * 0.0254;
  }
  // An EXIF block ahead of the pixels, as viewers take it.
  int orientation = 1;
  png_bytep exif = nullptr;
  png_uint_32 exifSize = 0;
  if (png_get_eXIf_1(png, info, &exifSize, &exif) && exif) orientation = ExifOrientation(exif, exifSize);
  const bool turned = Turned(orientation);
  if (!Sized(pic, mode, static_cast<int32_t>(turned ? h : w), static_cast<int32_t>(turned ? w : h), turned ? dpiY : dpiX,
             turned ? dpiX : dpiY)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return ImportError{"the PNG data is damaged"};
  }
  if (mode == Mode::Header) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (mode == Mode::Whole) pic.rgb.resize(static_cast<size_t>(w) * h * 3);
  // Rows land in place unless the picture is to be turned or mirrored.
  stored.resize(orientation == 1 ? 0 : static_cast<size_t>(w) * h * 3);
  uint8_t* const into = orientation == 1 ? pic.rgb.data() : stored.data();
  // RGBA rows to RGB on white.
  auto blend = [&](const uint8_t* from, size_t row, size_t count) {
    uint8_t* to = into + row * w * 3;
    for (size_t i = 0; i < count; ++i) {
      unsigned a = from[4 * i + 3];
      for (int c = 0; c < 3; ++c) to[3 * i + c] = static_cast<uint8_t>((from[4 * i + c] * a + 255 * (255 - a) + 127) / 255);
    }
  };
  if (passes == 1) {
    // Row by row, each counted as soon as it is made.
    rgba.resize(static_cast<size_t>(w) * 4);
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, rgba.data(), nullptr);
      blend(rgba.data(), y, w);
      if (counted && orientation == 1) counted->Decoded(static_cast<int32_t>(y + 1), (y + 1) % kRowsTold == 0);
    }
  } else {
    // An interlaced picture's rows are final only after the last pass.
    rgba.resize(static_cast<size_t>(w) * h * 4);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = rgba.data() + static_cast<size_t>(y) * w * 4;
    png_read_image(png, rows.data());
    blend(rgba.data(), 0, static_cast<size_t>(w) * h);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (orientation != 1) Orient(stored.data(), static_cast<int32_t>(w), static_cast<int32_t>(h), orientation, pic.rgb.data());
  if (counted) counted->Decoded(pic.height);
  unless.rows = nullptr;
  return std::nullopt;
}

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  const char* shortOf;  // why the pixels fall short, once they do
};

void JpegFail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}
// The library pads pixels it has no data for with a warning and goes on:
// those of a file that ends early, and those past a marker (often the
// file's proper end) met before the last row's data. That is damage all
// the same, not a picture of gray.
void JpegQuiet(j_common_ptr cinfo, int level) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  if (level >= 0 || e->shortOf) return;
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) e->shortOf = "the JPEG data ends early";
  if (cinfo->err->msg_code == JWRN_HIT_MARKER) e->shortOf = kShort;
}

// The orientation of the first EXIF block among the saved markers.
int JpegOrientation(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
      return ExifOrientation(m->data + 6, m->data_length - 6);
  return 1;
}

// A row of inks (cyan, magenta, yellow, black) to RGB, as viewers show it:
// each channel the product of its ink's and black's absence. Adobe's files
// store the inks inverted (255 for none), which the marker tells.
void InksToRgb(const uint8_t* cmyk, uint8_t* rgb, int32_t w, bool inverted) {
  for (int32_t x = 0; x < w; ++x, cmyk += 4, rgb += 3) {
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = inverted ? cmyk[c] : 255u - cmyk[c];
      rgb[c] = static_cast<uint8_t>((v * k + 127) / 255);
    }
  }
}

std::optional<ImportError> DecodeJpeg(const std::string& bytes, Picture& pic, Mode mode, DecodedRows* counted) {
  FailUnlessDone unless{counted};
  jpeg_decompress_struct cinfo{};
  // As for PNG; destroying twice, or before the state is made, does nothing.
  struct Release {
    jpeg_decompress_struct& cinfo;
    ~Release() { jpeg_destroy_decompress(&cinfo); }
  } release{cinfo};
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  err.message[0] = 0;
  err.shortOf = nullptr;
  // Made before the jump target, so that an error (a longjmp) frees them.
  std::vector<uint8_t> stored, cmyk;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return ImportError{std::string("the JPEG data is damaged (") + err.message + ")"};
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  if (std::string p = SizeProblem(cinfo.image_width, cinfo.image_height); !p.empty()) {
    jpeg_destroy_decompress(&cinfo);
    return ImportError{p};
  }
  double dpiX = 0, dpiY = 0;
  if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0) {
    if (cinfo.density_unit == 1) dpiX = cinfo.X_density, dpiY = cinfo.Y_density;
    if (cinfo.density_unit == 2) dpiX = cinfo.X_density * 2.54, dpiY = cinfo.Y_density * 2.54;
  }
  // The output has the header's size, turned if the EXIF block says so:
  // nothing is scaled.
  const int orientation = JpegOrientation(cinfo);
  const bool turned = Turned(orientation);
  const auto w = static_cast<int32_t>(cinfo.image_width), h = static_cast<int32_t>(cinfo.image_height);
  if (!Sized(pic, mode, turned ? h : w, turned ? w : h, turned ? dpiY : dpiX, turned ? dpiX : dpiY)) {
    jpeg_destroy_decompress(&cinfo);
    return ImportError{"the JPEG data is damaged"};
  }
  if (mode == Mode::Header) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  // Inks are decoded as such (the library makes YCCK into CMYK) and made RGB
  // here, which the library does not do.
  const bool inks = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = inks ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (mode == Mode::Whole) pic.rgb.resize(static_cast<size_t>(w) * h * 3);
  // Rows land in place unless the picture is to be turned or mirrored.
  stored.resize(orientation == 1 ? 0 : static_cast<size_t>(w) * h * 3);
  cmyk.resize(inks ? static_cast<size_t>(w) * 4 : 0);
  uint8_t* const into = orientation == 1 ? pic.rgb.data() : stored.data();
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* rgb = into + static_cast<size_t>(cinfo.output_scanline) * w * 3;
    JSAMPROW row = inks ? cmyk.data() : rgb;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1 || err.shortOf) {
      jpeg_destroy_decompress(&cinfo);
      return ImportError{err.shortOf ? err.shortOf : kShort};
    }
    if (inks) InksToRgb(cmyk.data(), rgb, w, cinfo.saw_Adobe_marker);
    if (counted && orientation == 1)
      counted->Decoded(static_cast<int32_t>(cinfo.output_scanline), cinfo.output_scanline % kRowsTold == 0);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (orientation != 1) Orient(stored.data(), w, h, orientation, pic.rgb.data());
  if (counted) counted->Decoded(pic.height);
  unless.rows = nullptr;
  return std::nullopt;
}

std::optional<ImportError> Decode(const std::string& bytes, Picture& pic, Mode mode, DecodedRows* rows) {
  if (IsPng(bytes)) return DecodePng(bytes, pic, mode, rows);
  if (IsJpeg(bytes)) return DecodeJpeg(bytes, pic, mode, rows);
  if (IsGif(bytes)) return DecodeGif(bytes, pic, mode, rows);
  if (IsWebp(bytes)) return DecodeWebp(bytes, pic, mode, rows);
  if (rows) rows->Failed();
  return ImportError{"not a PNG, JPEG, GIF or WebP picture"};
}

}  // namespace

bool LooksLikePicture(const std::string& bytes) {
  return IsPng(bytes) || IsJpeg(bytes) || IsGif(bytes) || IsWebp(bytes);
}

std::variant<Picture, ImportError> DecodePicture(const std::string& bytes) {
  Picture pic;
  if (std::optional<ImportError> e = Decode(bytes, pic, Mode::Whole, nullptr)) return *e;
  return pic;
}

std::optional<Picture> ReadPictureHeader(const std::string& bytes) {
  Picture pic;
  if (Decode(bytes, pic, Mode::Header, nullptr)) return std::nullopt;
  return pic;
}

std::optional<ImportError> DecodePictureInto(const std::string& bytes, Picture& pic, DecodedRows& rows) {
  return Decode(bytes, pic, Mode::Into, &rows);
}

int32_t DecodedRows::WaitFor(int32_t n) const {
  int32_t have = rows_.load(std::memory_order_acquire);
  while (have >= 0 && have < n) {
    // Returns at once if the count no longer equals have, so a change made between the load and
    // the wait is not missed.
    rows_.wait(have, std::memory_order_acquire);
    have = rows_.load(std::memory_order_acquire);
  }
  return have;
}

void DecodedRows::Decoded(int32_t n, bool tell) {
  // The release store pairs with WaitFor's acquire loads: pixels written before this call are
  // visible to a thread that sees n. It must therefore come after the rows are written.
  rows_.store(n, std::memory_order_release);
  if (tell) rows_.notify_all();
}

void DecodedRows::Failed() {
  // Replaces the count, so later waits get -1 even for rows that were finished.
  rows_.store(-1, std::memory_order_release);
  rows_.notify_all();
}

}  // namespace lumeric::import
