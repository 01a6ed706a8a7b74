// PNG and JPEG files are bytes from outside, and their headers may lie about
// what follows. Whatever the bytes: a decoded picture has the pixels its size
// promises, and the decode that reads the header first and then the rows
// agrees with the one that does both at once.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "import/picture.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumeric::import;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)LooksLikePicture(bytes);
  auto whole = DecodePicture(bytes);
  if (auto* pic = std::get_if<Picture>(&whole)) {
    Check(pic->width > 0 && pic->height > 0);
    Check(int64_t{pic->width} * pic->height <= kMaxPicturePixels);
    Check(pic->rgb.size() == size_t(pic->width) * pic->height * 3);
  } else {
    Check(!std::get<ImportError>(whole).message.empty());
  }

  std::optional<Picture> header = ReadPictureHeader(bytes);
  if (!header) return 0;
  Check(header->width > 0 && header->height > 0);
  Check(int64_t{header->width} * header->height <= kMaxPicturePixels);
  // Pictures too large to decode quickly are left to the whole decode above.
  if (int64_t{header->width} * header->height > (1 << 22)) return 0;
  header->rgb.assign(size_t(header->width) * header->height * 3, 0);
  DecodedRows rows;
  std::optional<ImportError> error = DecodePictureInto(bytes, *header, rows);
  if (const auto* pic = std::get_if<Picture>(&whole)) {
    Check(!error);
    Check(pic->width == header->width && pic->height == header->height);
    Check(pic->rgb == header->rgb);
    Check(rows.WaitFor(header->height) >= header->height);
  } else {
    Check(error.has_value());
    Check(rows.WaitFor(header->height + 1) == -1);
  }
  return 0;
}
