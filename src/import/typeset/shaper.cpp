#include "import/typeset/shaper.h"

#include <hb.h>

#include <memory>

namespace lumeric::import::typeset {

std::vector<ShapedGlyph> ShapeRun(Face& face, const std::u32string& text, size_t from, size_t length,
                                  const ShapeOptions& o) {
  std::vector<ShapedGlyph> out;
  if (length == 0) return out;
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> owned(hb_buffer_create(), hb_buffer_destroy);
  hb_buffer_t* buf = owned.get();
  hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(text.data()), static_cast<int>(text.size()),
                      static_cast<unsigned>(from), static_cast<int>(length));
  hb_buffer_guess_segment_properties(buf);
  hb_buffer_set_direction(buf, o.vertical ? HB_DIRECTION_TTB : o.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (!o.language.empty()) hb_buffer_set_language(buf, hb_language_from_string(o.language.c_str(), -1));
  std::vector<hb_feature_t> features;
  if (!o.kerning) features.push_back({HB_TAG('k', 'e', 'r', 'n'), 0, 0, ~0u});
  if (!o.ligatures) {
    features.push_back({HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u});
    features.push_back({HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u});
  }
  hb_shape(face.hb(), buf, features.data(), static_cast<unsigned>(features.size()));
  unsigned n = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  out.reserve(n);
  for (unsigned i = 0; i < n; ++i)
    out.push_back({info[i].codepoint, info[i].cluster, double(pos[i].x_advance), double(pos[i].y_advance),
                   double(pos[i].x_offset), double(pos[i].y_offset)});
  return out;
}

bool RightToLeft(const std::u32string& text, size_t from, size_t length) {
  hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
  for (size_t i = from; i < from + length && i < text.size(); ++i) {
    hb_script_t s = hb_unicode_script(uf, text[i]);
    if (s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN) continue;
    return hb_script_get_horizontal_direction(s) == HB_DIRECTION_RTL;
  }
  return false;
}

bool UprightInVertical(char32_t c) {
  // The blocks whose characters are upright (U or Tu) in Unicode's vertical
  // orientation table, which is what mixed orientation follows.
  static const std::pair<char32_t, char32_t> kUpright[] = {
      {0x00A7, 0x00A7}, {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x00B1, 0x00B1}, {0x00BC, 0x00BE},
      {0x00D7, 0x00D7}, {0x00F7, 0x00F7}, {0x1100, 0x11FF}, {0x2E80, 0x2FFF}, {0x3000, 0x303F},
      {0x3040, 0x31FF}, {0x3200, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xA960, 0xA97F},
      {0xAC00, 0xD7FF}, {0xE000, 0xFAFF}, {0xFE10, 0xFE1F}, {0xFE30, 0xFE4F}, {0xFF01, 0xFF60},
      {0xFFE0, 0xFFE7}, {0x1F000, 0x1FAFF}, {0x20000, 0x3FFFD}};
  for (const auto& [lo, hi] : kUpright)
    if (c >= lo && c <= hi) return true;
  return false;
}



}  // namespace lumeric::import::typeset
