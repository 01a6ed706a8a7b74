/*
 * Recognises WebP data and decodes it into a picture of three bytes per pixel, with transparency
 * blended onto white. The header is read first and settles the size, the refusals and whether an
 * alpha buffer is needed; Header mode ends there. The pixels then come from one library call, so
 * the row counter is told once, at the end.
 */
#include <webp/decode.h>

#include <cstring>
#include <vector>

#include "import/picture_decode.h"

namespace lumeric::import::decode {

bool IsWebp(const std::string& b) {
  // A RIFF file names its format at byte 8, after a four-byte tag and a four-byte length, so
  // twelve bytes must be there before comparing.
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

std::optional<ImportError> DecodeWebp(const std::string& bytes, Picture& pic, Mode mode, DecodedRows* counted) {
  FailUnlessDone unless{counted};
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPBitstreamFeatures f;
  switch (WebPGetFeatures(data, bytes.size(), &f)) {
    case VP8_STATUS_OK: break;
    case VP8_STATUS_NOT_ENOUGH_DATA: return ImportError{kShort};
    default: return ImportError{"the WebP data is damaged"};
  }
  if (f.has_animation) return ImportError{"animated WebP pictures are not read"};
  if (std::string p = SizeProblem(f.width, f.height); !p.empty()) return ImportError{p};
  if (!Sized(pic, mode, f.width, f.height, 0, 0)) return ImportError{"the WebP data is damaged"};
  if (mode == Mode::Header) {
    unless.rows = nullptr;
    return std::nullopt;
  }
  const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
  // In a mode other than Whole, pic.rgb is written as it comes and must already hold w * h * 3
  // bytes.
  if (mode == Mode::Whole) pic.rgb.resize(w * h * 3);
  std::vector<uint8_t> rgba(f.has_alpha ? w * h * 4 : 0);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return ImportError{"the WebP decoder cannot be started"};
  config.output.colorspace = f.has_alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = f.has_alpha ? rgba.data() : pic.rgb.data();
  // Bytes per row: a picture 100 wide takes 400 with alpha, 300 without.
  config.output.u.RGBA.stride = static_cast<int>(w * (f.has_alpha ? 4 : 3));
  config.output.u.RGBA.size = f.has_alpha ? rgba.size() : pic.rgb.size();
  const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);  // frees nothing of ours: the memory is external
  if (status == VP8_STATUS_NOT_ENOUGH_DATA) return ImportError{kShort};
  if (status != VP8_STATUS_OK) return ImportError{"the WebP data is damaged"};
  if (f.has_alpha)
    for (size_t i = 0; i < w * h; ++i)
      for (int c = 0; c < 3; ++c) pic.rgb[3 * i + c] = OnWhite(rgba[4 * i + c], rgba[4 * i + 3]);
  // Told only after the blend: with alpha, pic.rgb has no final colours before it.
  if (counted) counted->Decoded(pic.height);
  unless.rows = nullptr;
  return std::nullopt;
}

}  // namespace lumeric::import::decode
