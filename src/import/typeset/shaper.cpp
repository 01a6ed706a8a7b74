/*
 * Shapes runs of text into positioned glyphs with HarfBuzz and answers the questions about
 * direction, script and orientation that laying out a line raises. BidiLevels works on single
 * characters and VisualOrder on whole runs, so characters of equal level have to be gathered into
 * runs between the two; ShapeRun then takes a run in one direction. The character tests at the end
 * read Unicode properties or a fixed table and need no face. No function here keeps anything from
 * one call to the next.
 */
#include "import/typeset/shaper.h"

#include <fribidi.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <memory>

namespace lumeric::import::typeset {

std::vector<ShapedGlyph> ShapeRun(Face& face, const std::u32string& text, size_t from, size_t length,
                                  const ShapeOptions& o) {
  std::vector<ShapedGlyph> out;
  if (length == 0) return out;
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> owned(hb_buffer_create(), hb_buffer_destroy);
  hb_buffer_t* buf = owned.get();
  // The whole text goes in, with the run marked by offset and length, so that letters at the run's
  // ends can still join to their neighbours. Clusters therefore count from the start of the text,
  // not of the run: with from = 5 the run's first character has cluster 5.
  hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(text.data()), static_cast<int>(text.size()),
                      static_cast<unsigned>(from), static_cast<int>(length));
  // The guess supplies the script from the characters and a language from the locale. Direction is
  // then set outright, since the script cannot tell vertical text or a direction the bidi levels
  // have resolved.
  hb_buffer_guess_segment_properties(buf);
  hb_buffer_set_direction(buf, o.vertical ? HB_DIRECTION_TTB : o.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (!o.language.empty()) hb_buffer_set_language(buf, hb_language_from_string(o.language.c_str(), -1));
  std::vector<hb_feature_t> features;
  // HarfBuzz kerns and forms standard ligatures by default, so just the departures are listed. The
  // range 0 to ~0u covers the entire buffer.
  if (!o.kerning) features.push_back({HB_TAG('k', 'e', 'r', 'n'), 0, 0, ~0u});
  if (o.smallCaps) features.push_back({HB_TAG('s', 'm', 'c', 'p'), 1, 0, ~0u});
  if (!o.ligatures) {
    // Ligatures a script requires have a tag of their own, rlig, and stay on.
    features.push_back({HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u});
    features.push_back({HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u});
  }
  hb_shape(face.hb(), buf, features.data(), static_cast<unsigned>(features.size()));
  unsigned n = 0;
  // The glyph count can differ from length: an "fi" ligature gives one glyph, with the cluster of
  // the f. Both arrays belong to the buffer, so their values are copied out before it is
  // destroyed.
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  out.reserve(n);
  for (unsigned i = 0; i < n; ++i)
    out.push_back({info[i].codepoint, info[i].cluster, double(pos[i].x_advance), double(pos[i].y_advance),
                   double(pos[i].x_offset), double(pos[i].y_offset)});
  return out;
}

bool HasSmallCaps(Face& face) {
  hb_face_t* f = hb_font_get_face(face.hb());
  hb_tag_t tags[64];
  for (unsigned start = 0;;) {
    unsigned n = 64;
    // n goes in as the room in tags and comes back as the number written. A table of 100 features
    // is read as 64 and then 36; start reaches 100 and the search ends.
    unsigned total = hb_ot_layout_table_get_feature_tags(f, HB_OT_TAG_GSUB, start, &n, tags);
    for (unsigned i = 0; i < n; ++i)
      if (tags[i] == HB_TAG('s', 'm', 'c', 'p')) return true;
    start += n;
    if (n == 0 || start >= total) return false;
  }
}

std::vector<int> BidiLevels(const std::u32string& text, bool rightToLeft) {
  const FriBidiStrIndex n = static_cast<FriBidiStrIndex>(text.size());
  // Filled with the paragraph's own level first, which is what the caller gets if FriBidi fails.
  std::vector<int> out(text.size(), rightToLeft ? 1 : 0);
  if (n == 0) return out;
  std::vector<FriBidiChar> chars(text.begin(), text.end());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size());
  fribidi_get_bidi_types(chars.data(), n, types.data());
  fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
  FriBidiParType dir = rightToLeft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  // The result is the highest level plus one, so 0 means failure. In a right-to-left paragraph
  // Hebrew letters come out at level 1 and Latin ones at 2.
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir, levels.data())) return out;
  for (size_t i = 0; i < text.size(); ++i) out[i] = levels[i];
  return out;
}

std::vector<size_t> VisualOrder(const std::vector<int>& levels) {
  std::vector<size_t> order(levels.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (levels.empty()) return order;
  int top = *std::max_element(levels.begin(), levels.end());
  // With no odd level this stays above top, the loop below does not run and the order is left as
  // it was.
  int lowestOdd = top + 1;
  for (int l : levels)
    if (l % 2) lowestOdd = std::min(lowestOdd, l);
  // From the highest level down to the lowest odd one, each sequence of
  // runs at that level or above turns round.
  for (int level = top; level >= lowestOdd; --level)
    for (size_t i = 0; i < order.size();) {
      // Levels are looked up through order, because earlier passes have already moved runs. Levels
      // 0 1 2 1 0 turn a single run at level 2, then positions 1 to 3 at level 1, giving 0 3 2 1
      // 4.
      if (levels[order[i]] < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < order.size() && levels[order[j]] >= level) ++j;
      std::reverse(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(j));
      i = j;
    }
  return order;
}

bool Cursive(char32_t c) {
  // Characters shared between scripts, such as spaces and ASCII digits, are not of these scripts
  // and give false even between Arabic letters.
  switch (hb_unicode_script(hb_unicode_funcs_get_default(), c)) {
    case HB_SCRIPT_ARABIC:
    case HB_SCRIPT_SYRIAC:
    case HB_SCRIPT_NKO:
    case HB_SCRIPT_MONGOLIAN:
    case HB_SCRIPT_MANDAIC:
    case HB_SCRIPT_PHAGS_PA:
    case HB_SCRIPT_MANICHAEAN:
    case HB_SCRIPT_PSALTER_PAHLAVI:
    case HB_SCRIPT_ADLAM:
    case HB_SCRIPT_HANIFI_ROHINGYA:
    case HB_SCRIPT_SOGDIAN:
      return true;
    default:
      return false;
  }
}

bool Combining(char32_t c) {
  // The joiners U+200C and U+200D are format characters by category, so the test for marks below
  // would miss them.
  if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return true;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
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
  // Both ends of a range are included. Half-width katakana at U+FF61 falls just past the range
  // ending at U+FF60 and so lies on its side.
  for (const auto& [lo, hi] : kUpright)
    if (c >= lo && c <= hi) return true;
  return false;
}



}  // namespace lumeric::import::typeset
