// Drop-down list combo boxes of the USER stand-in: their entries and
// selection under the CB_ messages.
#include <strings.h>

#include <cstring>

#include "platform/user/window.h"
#include "platform/user/window_table.h"

namespace win16::detail {
namespace {

// Index arguments are 16-bit: -1 (0xFFFF) means "none" or "the end".
int16_t Index(WPARAM w) { return static_cast<int16_t>(w); }

}  // namespace

// Entries live in w.lines, the same vector a list box uses, but the selection is the index curSel,
// so inserting and deleting have to shift it. count is taken before any change: adding returns it
// as the new entry's index, and deleting returns count - 1 as the number left.
LRESULT ComboBoxMessage(WindowState& w, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& entries = w.lines;
  const int32_t count = static_cast<int32_t>(entries.size());
  // Keeps curSel and the shown text in step. The index must be in range or -1, which clears both.
  auto select = [&](int32_t at) {
    w.curSel = static_cast<int16_t>(at);
    w.text = at >= 0 ? entries[at].text : std::string();
    Touch(w);
  };
  // Case-blind prefix search beginning after start and wrapping round.
  auto find = [&](WPARAM start, const char* prefix) -> int32_t {
    if (count == 0) return CB_ERR;
    // Any negative start becomes -1, so the first probe is entry 0. The start entry itself is
    // tried last: with 3 entries and start 1 the order is 2, 0, 1.
    const int32_t from = Index(start) < 0 ? -1 : Index(start);
    const size_t n = std::strlen(prefix);
    for (int32_t k = 1; k <= count; ++k) {
      const int32_t i = (from + k) % count;
      if (strncasecmp(entries[i].text.c_str(), prefix, n) == 0) return i;
    }
    return CB_ERR;
  };
  switch (message) {
    case CB_ADDSTRING:
      entries.push_back({TextArg(lParam), false});
      Touch(w);
      return count;
    case CB_INSERTSTRING: {
      const int16_t at = Index(wParam);
      if (at > count) return CB_ERR;
      const int32_t pos = at < 0 ? count : at;
      entries.insert(entries.begin() + pos, ListLine{TextArg(lParam), false});
      // The selection stays on the same entry: with curSel 2, an insert at 1 makes it 3. A curSel
      // of -1 is left alone, as pos is at least 0.
      if (w.curSel >= pos) ++w.curSel;
      Touch(w);
      return pos;
    }
    case CB_DELETESTRING: {
      const int16_t at = Index(wParam);
      if (at < 0 || at >= count) return CB_ERR;
      entries.erase(entries.begin() + at);
      if (w.curSel == at) select(-1);
      else if (w.curSel > at) --w.curSel;
      Touch(w);
      return count - 1;
    }
    case CB_RESETCONTENT:
      entries.clear();
      select(-1);
      return 0;
    case CB_GETCOUNT:
      return count;
    case CB_GETCURSEL:
      return w.curSel;
    case CB_SETCURSEL: {
      const int16_t at = Index(wParam);
      // An index out of range, -1 included, clears the selection and still answers CB_ERR.
      if (at < 0 || at >= count) {
        select(-1);
        return CB_ERR;
      }
      select(at);
      return at;
    }
    case CB_GETLBTEXT: {
      const int16_t at = Index(wParam);
      if (at < 0 || at >= count) return CB_ERR;
      return CopyOut(entries[at].text, reinterpret_cast<LPSTR>(lParam), static_cast<int32_t>(entries[at].text.size()) + 1);
    }
    case CB_GETLBTEXTLEN: {
      const int16_t at = Index(wParam);
      if (at < 0 || at >= count) return CB_ERR;
      return static_cast<LRESULT>(entries[at].text.size());
    }
    case CB_FINDSTRING:
      return find(wParam, TextArg(lParam));
    case CB_SELECTSTRING: {
      const int32_t at = find(wParam, TextArg(lParam));
      if (at != CB_ERR) select(at);
      return at;
    }
    default:
      return 0;
  }
}

}  // namespace win16::detail
