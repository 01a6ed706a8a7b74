/*
 * Turns the bytes of a PNG or JPEG file into 8-bit RGB through libpng and libjpeg, or reads no
 * more than the header. The three public decoding functions go through Decode, which picks the
 * library by signature and passes on a Mode saying how far to go. Both decoders run in the same
 * order: error jump set, header read, size checked, Picture filled or compared, rows decoded. A
 * DecodedRows, when given, is the one object shared with a waiting thread: the decoder raises its
 * count after writing rows, and WaitFor sleeps on it.
 */
#include "import/picture.h"

#include <png.h>
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace lumeric::import {
namespace {

// The length is tested first, as memcmp reads all 8 bytes whatever the string holds.
bool IsPng(const std::string& b) { return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }
bool IsJpeg(const std::string& b) { return b.size() >= 3 && std::memcmp(b.data(), "\xFF\xD8\xFF", 3) == 0; }

// Returns an empty string for an acceptable size. The arithmetic is 64-bit, so the product of two
// PNG sides, each below 2^31, cannot overflow. 1000000 x 64 is exactly the limit and passes;
// 1000000 x 65 is refused.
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

// libpng requires that its error handler not return, so this jumps back to the setjmp in
// DecodePng, leaving the reason in the reader.
void PngFail(png_structp png, png_const_charp msg) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  if (r->error.empty()) r->error = std::string("the PNG data is damaged (") + msg + ")";
  png_longjmp(png, 1);
}
void PngWarn(png_structp, png_const_charp) {}

// How far a decode goes: the whole picture into an empty Picture; its
// header only; or its pixels into a Picture whose header is already there.
enum class Mode { Whole, Header, Into };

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

// Tells rows of a failure unless the decode was seen through.
struct FailUnlessDone {
  // Null when nobody follows the decode; a decoder also clears it on success, which disarms the
  // destructor.
  DecodedRows* rows;
  ~FailUnlessDone() {
    if (rows) rows->Failed();
  }
};

// How often a thread waiting for rows is told of more.
constexpr int32_t kRowsTold = 8;

std::optional<ImportError> DecodePng(const std::string& bytes, Picture& pic, Mode mode, DecodedRows* counted) {
  FailUnlessDone unless{counted};
  PngReader reader{&bytes, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, PngFail, PngWarn);
  if (!png) return ImportError{"out of memory"};
  png_infop info = png_create_info_struct(png);
  // These vectors are declared ahead of setjmp, since a jump back must not skip the destructor of
  // an object built after it.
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
  double dpiX = 0, dpiY = 0;
  // pHYs counts dots per metre: 3780 * 0.0254 gives about 96 dpi. Without that unit the density
  // stays 0, which ReadDocument replaces with its own default.
  if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    dpiX = resX * 0.0254;
    dpiY = resY * 0.0254;
  }
  if (!Sized(pic, mode, static_cast<int32_t>(w), static_cast<int32_t>(h), dpiX, dpiY)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return ImportError{"the PNG data is damaged"};
  }
  if (mode == Mode::Header) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  // Together these four bring every PNG colour type to 8-bit RGBA, the layout blend expects;
  // pictures without alpha get an opaque 0xFF. They must be set before png_read_update_info.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // With Into the buffer must stay where it is, as another thread may be reading rows from it.
  if (mode == Mode::Whole) pic.rgb.resize(static_cast<size_t>(w) * h * 3);
  // RGBA rows to RGB on white.
  auto blend = [&](const uint8_t* from, size_t row, size_t count) {
    uint8_t* to = pic.rgb.data() + row * w * 3;
    for (size_t i = 0; i < count; ++i) {
      unsigned a = from[4 * i + 3];
      // The 127 rounds to nearest. A level of 200 at alpha 128 gives (25600 + 32385 + 127) / 255 =
      // 227; alpha 255 keeps the level and alpha 0 gives 255.
      for (int c = 0; c < 3; ++c) to[3 * i + c] = static_cast<uint8_t>((from[4 * i + c] * a + 255 * (255 - a) + 127) / 255);
    }
  };
  if (passes == 1) {
    // Row by row, each counted as soon as it is made.
    rgba.resize(static_cast<size_t>(w) * 4);
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, rgba.data(), nullptr);
      blend(rgba.data(), y, w);
      // Each row is stored in the count, but sleepers are woken only at every eighth. With 20 rows
      // they are woken at 8 and 16, and the closing call after the loop wakes them for 20.
      if (counted) counted->Decoded(static_cast<int32_t>(y + 1), (y + 1) % kRowsTold == 0);
    }
  } else {
    // An interlaced picture's rows are final only after the last pass.
    rgba.resize(static_cast<size_t>(w) * h * 4);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = rgba.data() + static_cast<size_t>(y) * w * 4;
    png_read_image(png, rows.data());
    // The rows lie end to end in rgba, so one call from row 0 blends the whole picture.
    blend(rgba.data(), 0, static_cast<size_t>(w) * h);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (counted) counted->Decoded(static_cast<int32_t>(h));
  // Left armed, the destructor would overwrite the final count with -1.
  unless.rows = nullptr;
  return std::nullopt;
}

struct JpegError {
  // Must stay the first member: libjpeg hands back a pointer to it, which the handlers cast to
  // JpegError.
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
  // Warnings have a negative level, trace messages do not. Other warnings are dropped and the
  // decode goes on.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(cinfo->err)->truncated = true;
}

std::optional<ImportError> DecodeJpeg(const std::string& bytes, Picture& pic, Mode mode, DecodedRows* counted) {
  FailUnlessDone unless{counted};
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  // The handlers are replaced after jpeg_std_error, which fills in the whole manager and would
  // undo them.
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  err.message[0] = 0;
  err.truncated = false;
  // Set before jpeg_create_decompress, which can itself fail through error_exit.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return ImportError{std::string("the JPEG data is damaged (") + err.message + ")"};
  }
  jpeg_create_decompress(&cinfo);
  // libjpeg reads straight from bytes, which must therefore outlive the decode.
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (std::string p = SizeProblem(cinfo.image_width, cinfo.image_height); !p.empty()) {
    jpeg_destroy_decompress(&cinfo);
    return ImportError{p};
  }
  double dpiX = 0, dpiY = 0;
  if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0) {
    // Unit 1 is dots per inch, unit 2 dots per centimetre: 118 * 2.54 is about 300 dpi. Unit 0
    // gives only a ratio, so the density stays 0.
    if (cinfo.density_unit == 1) dpiX = cinfo.X_density, dpiY = cinfo.Y_density;
    if (cinfo.density_unit == 2) dpiX = cinfo.X_density * 2.54, dpiY = cinfo.Y_density * 2.54;
  }
  // The output has the header's size: nothing is scaled.
  if (!Sized(pic, mode, static_cast<int32_t>(cinfo.image_width), static_cast<int32_t>(cinfo.image_height), dpiX, dpiY)) {
    jpeg_destroy_decompress(&cinfo);
    return ImportError{"the JPEG data is damaged"};
  }
  if (mode == Mode::Header) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (mode == Mode::Whole) pic.rgb.resize(static_cast<size_t>(pic.width) * pic.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pic.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * pic.width * 3;
    // The flag is checked after each row and before counting it, so a row the library padded is
    // never announced as final.
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1 || err.truncated) {
      jpeg_destroy_decompress(&cinfo);
      return ImportError{"the JPEG data ends early"};
    }
    // output_scanline has already moved past the row just read, so it equals the number of
    // finished rows.
    if (counted) counted->Decoded(static_cast<int32_t>(cinfo.output_scanline), cinfo.output_scanline % kRowsTold == 0);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (counted) counted->Decoded(pic.height);
  unless.rows = nullptr;
  return std::nullopt;
}

// Header mode returns with the guard still armed, which would report a failure, so it is used with
// null rows.
std::optional<ImportError> Decode(const std::string& bytes, Picture& pic, Mode mode, DecodedRows* rows) {
  if (IsPng(bytes)) return DecodePng(bytes, pic, mode, rows);
  if (IsJpeg(bytes)) return DecodeJpeg(bytes, pic, mode, rows);
  // Neither decoder ran, so no guard exists to wake a waiting thread.
  if (rows) rows->Failed();
  return ImportError{"not a PNG or JPEG picture"};
}

}  // namespace

// Looks at the signature alone: a damaged picture still counts as one, and ReadDocument reports
// its decode error instead of trying it as SVG.
bool LooksLikePicture(const std::string& bytes) { return IsPng(bytes) || IsJpeg(bytes); }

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
