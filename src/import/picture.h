// PNG, JPEG, GIF and WebP pictures decoded to 8-bit RGB, transparent parts on
// white.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <variant>

#include "import/drawing.h"

namespace lumeric::import {

// Pictures larger than this are refused before their pixels are decoded.
inline constexpr int64_t kMaxPicturePixels = 64LL * 1000 * 1000;

// Decodes a PNG, JPEG, GIF or WebP file's bytes (told apart by their signature).
std::variant<Picture, ImportError> DecodePicture(const std::string& bytes);
bool LooksLikePicture(const std::string& bytes);

// How many rows of a picture are decoded so far, for a thread that reads
// them while the rest are decoded: a row, once counted, is final.
class DecodedRows {
 public:
  // Waits until at least n rows are decoded; returns how many are (n or
  // more), or -1 once the decode has failed.
  int32_t WaitFor(int32_t n) const;
  void Decoded(int32_t n, bool tell = true);  // the first n rows are final
  void Failed();

 private:
  std::atomic<int32_t> rows_{0};  // -1 on failure
};

// The size and density of a picture as its header gives them, pixels
// empty; nothing when the header is damaged or the size refused (which
// DecodePicture then reports).
std::optional<Picture> ReadPictureHeader(const std::string& bytes);

// Decodes bytes, as DecodePicture, into pic, which has the size and density
// ReadPictureHeader gave and its pixels allotted (the fields are only read,
// so that another thread may read them meanwhile). Each row is counted in
// rows once decoded; on failure, or if the decode is left by an exception,
// rows is told so. The error is DecodePicture's.
std::optional<ImportError> DecodePictureInto(const std::string& bytes, Picture& pic, DecodedRows& rows);

}  // namespace lumeric::import
