// What the picture decoders share: how far a decode goes, the size checks,
// and the decoders of each format, told apart by their signature.
#pragma once

#include <optional>
#include <string>

#include "import/picture.h"

namespace lumeric::import::decode {

// How far a decode goes: the whole picture into an empty Picture; its
// header only; or its pixels into a Picture whose header is already there.
enum class Mode { Whole, Header, Into };

// Why a picture of w x h pixels is refused; empty when it is not.
std::string SizeProblem(int64_t w, int64_t h);

// The size and density a header gives into pic, or a check that they are
// those already there (Into), which leaves pic untouched.
bool Sized(Picture& pic, Mode mode, int32_t w, int32_t h, double dpiX, double dpiY);

inline constexpr const char* kShort = "the picture holds less data than its header declares";

// Tells rows of a failure unless the decode was seen through.
struct FailUnlessDone {
  DecodedRows* rows;
  ~FailUnlessDone() {
    if (rows) rows->Failed();
  }
};

// A pixel over the material's white by its alpha.
inline uint8_t OnWhite(unsigned v, unsigned a) { return static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255); }

bool IsGif(const std::string& b);
bool IsWebp(const std::string& b);
// The first frame of a GIF, its transparent pixels and what lies outside
// the frame on white.
std::optional<ImportError> DecodeGif(const std::string& bytes, Picture& pic, Mode mode, DecodedRows* counted);
// A still WebP picture, lossy or lossless, its alpha on white.
std::optional<ImportError> DecodeWebp(const std::string& bytes, Picture& pic, Mode mode, DecodedRows* counted);

}  // namespace lumeric::import::decode
