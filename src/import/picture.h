// PNG and JPEG pictures decoded to 8-bit RGB, transparent parts on white.
#pragma once

#include <string>
#include <variant>

#include "import/drawing.h"

namespace lumeric::import {

// Pictures larger than this are refused before their pixels are decoded.
inline constexpr int64_t kMaxPicturePixels = 64LL * 1000 * 1000;

// Decodes a PNG or JPEG file's bytes (told apart by their signature).
std::variant<Picture, ImportError> DecodePicture(const std::string& bytes);
bool LooksLikePicture(const std::string& bytes);

}  // namespace lumeric::import
