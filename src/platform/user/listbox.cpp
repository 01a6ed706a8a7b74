// List boxes of the USER stand-in: their lines, selection and tab stops
// under the LB_ messages.
#include <cstring>

#include "platform/user/window.h"
#include "platform/user/window_table.h"

namespace win16::detail {
namespace {

// Index arguments are 16-bit: -1 (0xFFFF) means "none" or "the end".
int16_t Index(WPARAM w) { return static_cast<int16_t>(w); }

}  // namespace

// The selection is a flag on each line rather than an index, so it travels with its line and
// inserting or deleting needs no adjustment. Messages meant for the other selection mode answer
// LB_ERR: LB_SETCURSEL needs a single-selection box; LB_SETSEL, LB_GETSELCOUNT and LB_GETSELITEMS
// need a multiple one.
LRESULT ListBoxMessage(WindowState& w, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& lines = w.lines;
  const int32_t count = static_cast<int32_t>(lines.size());
  const bool multiple = (w.style & LBS_MULTIPLESEL) != 0;
  switch (message) {
    case LB_ADDSTRING:
      lines.push_back({TextArg(lParam), false});
      Touch(w);
      return count;
    case LB_INSERTSTRING: {
      const int16_t at = Index(wParam);
      if (at > count) return LB_ERR;
      // A negative index appends, and so does one equal to count.
      const int32_t pos = at < 0 ? count : at;
      lines.insert(lines.begin() + pos, ListLine{TextArg(lParam), false});
      Touch(w);
      return pos;
    }
    case LB_DELETESTRING: {
      const int16_t at = Index(wParam);
      if (at < 0 || at >= count) return LB_ERR;
      lines.erase(lines.begin() + at);
      Touch(w);
      return count - 1;
    }
    case LB_RESETCONTENT:
      lines.clear();
      Touch(w);
      return 0;
    case LB_GETCOUNT:
      return count;
    case LB_GETTEXT: {
      const int16_t at = Index(wParam);
      if (at < 0 || at >= count) return LB_ERR;
      // The caller's buffer must hold the line; the platform trusts it too.
      return CopyOut(lines[at].text, reinterpret_cast<LPSTR>(lParam), static_cast<int32_t>(lines[at].text.size()) + 1);
    }
    case LB_GETTEXTLEN: {
      const int16_t at = Index(wParam);
      if (at < 0 || at >= count) return LB_ERR;
      return static_cast<LRESULT>(lines[at].text.size());
    }
    case LB_SETSEL: {
      // Here the index comes in lParam and wParam carries the on/off state, unlike the other
      // messages that take an index.
      const int16_t at = static_cast<int16_t>(lParam);
      if (!multiple) return LB_ERR;
      if (at >= count) return LB_ERR;
      if (at < 0) {
        for (auto& l : lines) l.selected = wParam != 0;
      } else {
        lines[at].selected = wParam != 0;
      }
      Touch(w);
      return 0;
    }
    case LB_SETCURSEL: {
      if (multiple) return LB_ERR;
      const int16_t at = Index(wParam);
      // The old selection is dropped before the index is checked, so -1 or an index past the end
      // clears the box and still answers LB_ERR.
      for (auto& l : lines) l.selected = false;
      Touch(w);
      if (at < 0 || at >= count) return LB_ERR;
      lines[at].selected = true;
      return at;
    }
    case LB_GETCURSEL:
      // In a multiple-selection box this finds the first selected line.
      for (int32_t i = 0; i < count; ++i)
        if (lines[i].selected) return i;
      return LB_ERR;
    case LB_GETSEL: {
      const int16_t at = Index(wParam);
      if (at < 0 || at >= count) return LB_ERR;
      return lines[at].selected ? 1 : 0;
    }
    case LB_GETSELCOUNT: {
      if (!multiple) return LB_ERR;
      return std::count_if(lines.begin(), lines.end(), [](const ListLine& l) { return l.selected; });
    }
    case LB_GETSELITEMS: {
      if (!multiple) return LB_ERR;
      auto* out = reinterpret_cast<int16_t*>(lParam);
      int32_t n = 0;
      for (int32_t i = 0; i < count && n < static_cast<int32_t>(wParam); ++i)
        if (lines[i].selected) out[n++] = static_cast<int16_t>(i);
      return n;
    }
    case LB_SETTABSTOPS: {
      if (!(w.style & LBS_USETABSTOPS)) return FALSE;
      const auto* stops = reinterpret_cast<const int16_t*>(lParam);
      // A null array counts as zero stops whatever wParam says, so it clears the stops.
      w.tabStops.assign(stops, stops + (stops ? wParam : 0));
      Touch(w);
      return TRUE;
    }
    default:
      return 0;
  }
}

}  // namespace win16::detail
