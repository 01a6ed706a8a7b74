#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "import/picture_decode.h"

namespace lumeric::import::decode {
namespace {

struct GifSource {
  const std::string* bytes;
  size_t pos = 0;
  bool ranShort = false;
};

int GifRead(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<GifSource*>(gif->UserData);
  const size_t want = n > 0 ? static_cast<size_t>(n) : 0;
  const size_t have = std::min(want, s->bytes->size() - s->pos);
  std::memcpy(out, s->bytes->data() + s->pos, have);
  s->pos += have;
  if (have < want) s->ranShort = true;
  return static_cast<int>(have);
}

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int err;
    if (gif) DGifCloseFile(gif, &err);
  }
};

}  // namespace

bool IsGif(const std::string& b) {
  return b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0);
}

std::optional<ImportError> DecodeGif(const std::string& bytes, Picture& pic, Mode mode, DecodedRows* counted) {
  FailUnlessDone unless{counted};
  GifSource source{&bytes};
  int err = 0;
  GifCloser closer{DGifOpen(&source, GifRead, &err)};
  GifFileType* gif = closer.gif;
  auto damaged = [&](int code) -> ImportError {
    if (source.ranShort || code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) return {kShort};
    const char* why = GifErrorString(code);
    return {std::string("the GIF data is damaged (") + (why ? why : "unknown error") + ")"};
  };
  if (!gif) return damaged(err);
  // The logical screen is the picture; its frames are drawn on it. Only
  // the first frame is read: a still picture's only one, an animation's
  // first, as it shows before it moves.
  const int32_t w = gif->SWidth, h = gif->SHeight;
  if (std::string p = SizeProblem(w, h); !p.empty()) return ImportError{p};
  if (!Sized(pic, mode, w, h, 0, 0)) return ImportError{"the GIF data is damaged"};
  if (mode == Mode::Header) {
    unless.rows = nullptr;
    return std::nullopt;
  }
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return damaged(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return ImportError{"the GIF holds no picture"};
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return damaged(gif->Error);
      // The graphic control block before the frame says which index is
      // transparent.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (ext)
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return damaged(gif->Error);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return damaged(gif->Error);
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0) return ImportError{"the GIF data is damaged (no colour table)"};
    if (std::string p = SizeProblem(d.Width, d.Height); !p.empty()) return ImportError{p};
    if (mode == Mode::Whole) pic.rgb.assign(static_cast<size_t>(w) * h * 3, 255);
    else std::fill(pic.rgb.begin(), pic.rgb.end(), 255);
    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    // An interlaced frame's rows come in four passes, every 8th from 0,
    // every 8th from 4, every 4th from 2, every 2nd from 1.
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(d.Height));
    if (d.Interlace) {
      const int32_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int32_t y = start[p]; y < d.Height; y += step[p]) order.push_back(y);
    } else {
      for (int32_t y = 0; y < d.Height; ++y) order.push_back(y);
    }
    for (int32_t fy : order) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return damaged(gif->Error);
      // The frame may reach past the screen: only what lies on it shows.
      const int64_t y = static_cast<int64_t>(d.Top) + fy;
      if (y < 0 || y >= h) continue;
      uint8_t* row = pic.rgb.data() + static_cast<size_t>(y) * w * 3;
      for (int32_t fx = 0; fx < d.Width; ++fx) {
        const int64_t x = static_cast<int64_t>(d.Left) + fx;
        const int index = line[static_cast<size_t>(fx)];
        if (x < 0 || x >= w || index == transparent) continue;
        // An index past the table is black, as decoders show it.
        const GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
        row[3 * x] = c.Red;
        row[3 * x + 1] = c.Green;
        row[3 * x + 2] = c.Blue;
      }
    }
    break;
  }
  if (counted) counted->Decoded(pic.height);
  unless.rows = nullptr;
  return std::nullopt;
}

}  // namespace lumeric::import::decode
