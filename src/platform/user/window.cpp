/*
 * Keeps dialogs, controls and host windows in one table from handle to WindowState, and implements
 * the window calls as reads and edits of those records. A second map lists the controls of each
 * parent, which lookup by id, moving and destroying walk. DispatchToWindow hands a message to a
 * dialog's procedure or to ControlMessage, which passes list and combo box messages on to their
 * own handlers. Edits to a record stamp it through Touch from one shared counter, so a reader can
 * tell what changed. Notifications run the parent's procedure before they return, so a WindowState
 * pointer held across one may be stale.
 */
#include "platform/user/window.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <strings.h>

#include "platform/user/paint.h"
#include "platform/user/window_table.h"

namespace win16 {
namespace detail {

// Copies at most max - 1 characters and the NUL.
LRESULT CopyOut(const std::string& s, LPSTR buffer, int32_t max) {
  // Without a buffer or room nothing is written, not even the NUL. With max 4, "Letter" becomes
  // "Let" and the result is 3.
  if (!buffer || max <= 0) return 0;
  const size_t n = std::min<size_t>(s.size(), static_cast<size_t>(max - 1));
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
  return static_cast<LRESULT>(n);
}

// Turns a null text into an empty one, so that callers can build a std::string or take its length
// directly. The pointer is still the sender's.
const char* TextArg(LPARAM lParam) {
  const char* s = reinterpret_cast<const char*>(lParam);
  return s ? s : "";
}

}  // namespace detail

namespace {

// Leaked on purpose: windows may still be looked at from static destructors.
std::map<HWND, WindowState>& Table() {
  static auto* table = new std::map<HWND, WindowState>;
  return *table;
}
// Controls by parent, in the order they were added. Dialogs are not entered under their owner (see
// AddWindow).
std::map<HWND, std::vector<HWND>>& Children() {
  static auto* children = new std::map<HWND, std::vector<HWND>>;
  return *children;
}

// Shared by all windows, so revisions can be compared across them.
uint32_t revision_counter = 0;
HWND focus = 0;
// Handles run from 0x0100 to 0xFEFF, which keeps them clear of 0 (no window) and of
// HWND_BROADCAST.
HWND next_handle = 0x0100;

// Text and redraw messages are common to all kinds and come first. The rest must be told apart by
// kind, because the numbers overlap: WM_USER + 1 is BM_SETCHECK for a check box but LB_ADDSTRING
// for a list box.
LRESULT ControlMessage(HWND hwnd, WindowState& w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT:
      w.text = detail::TextArg(lParam);
      detail::Touch(w);
      // Comes last because the parent's procedure may destroy this control; w must not be used
      // after it.
      if (w.kind == ControlKind::kEdit) detail::NotifyParent(hwnd, EN_CHANGE);
      return TRUE;
    case WM_GETTEXT:
      return detail::CopyOut(w.text, reinterpret_cast<LPSTR>(lParam), static_cast<int32_t>(wParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w.text.size());
    case WM_SETREDRAW:
      w.redraw = wParam != 0;
      detail::Touch(w);
      return 0;
    default:
      break;
  }
  switch (w.kind) {
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton:
      if (message == BM_GETCHECK) return w.check;
      if (message == BM_SETCHECK) {
        w.check = static_cast<WORD>(wParam);
        detail::Touch(w);
      }
      return 0;
    case ControlKind::kEdit:
      if (message == EM_LIMITTEXT) {
        // 0 asks for the largest limit, 30000, and larger values are cut to it, so the result fits
        // int16_t. Text already in the field is not shortened.
        w.textLimit = wParam == 0 ? 30000 : static_cast<int16_t>(std::min<WPARAM>(wParam, 30000));
        detail::Touch(w);
      }
      return 0;
    case ControlKind::kListBox:
      return detail::ListBoxMessage(w, message, wParam, lParam);
    case ControlKind::kComboBox:
      return detail::ComboBoxMessage(w, message, wParam, lParam);
    default:
      return 0;
  }
}

WindowState* Control(HWND dialog, int id) { return detail::FindWindowState(GetDlgItem(dialog, id)); }

}  // namespace

namespace detail {

// The pointer stays good while other windows come and go, since map entries do not move; it dies
// with its own window.
WindowState* FindWindowState(HWND hwnd) {
  auto& t = Table();
  auto it = t.find(hwnd);
  return it == t.end() ? nullptr : &it->second;
}

// Gives the record its handle and first revision and takes it into the table. Answers 0 when every
// handle is in use.
HWND AddWindow(WindowState w) {
  auto& t = Table();
  // 0xFE00 is the number of handles from 0x0100 to 0xFEFF, so each is tried once. The search goes
  // on from the last handle given, so a freed one is not reused until the counter comes round.
  for (int tries = 0; tries < 0xFE00; ++tries) {
    const HWND h = next_handle;
    next_handle = next_handle >= 0xFEFF ? 0x0100 : static_cast<HWND>(next_handle + 1);
    if (t.count(h)) continue;
    w.hwnd = h;
    w.revision = ++revision_counter;
    t.emplace(h, std::move(w));
    // Read from the table, as w has been moved from.
    const HWND parent = t.at(h).parent;
    // A dialog's parent is its owner. Leaving it out of the list means that moving or destroying
    // the owner does not touch the dialog.
    if (parent && !t.at(h).isDialog) Children()[parent].push_back(h);
    return h;
  }
  return 0;
}

void Touch(WindowState& w) { w.revision = ++revision_counter; }

LRESULT DispatchToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowState* w = FindWindowState(hwnd);
  if (!w) return 0;
  if (w->isDialog) {
    // The procedure may open or close other windows: look nothing up after it.
    const auto proc = w->proc;
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
  }
  if (!w->parent) return 0;  // a host window: nothing of its own to do
  return ControlMessage(hwnd, *w, message, wParam, lParam);
}

void NotifyParent(HWND control, WORD code) {
  const WindowState* w = FindWindowState(control);
  if (!w || !w->parent) return;
  SendMessage(w->parent, WM_COMMAND, static_cast<WPARAM>(w->id), static_cast<LPARAM>(MAKELONG(control, code)));
}

// Moves the focus without EN_KILLFOCUS or EN_SETFOCUS; an unknown handle leaves no focus.
void SetFocusSilently(HWND hwnd) { focus = IsWindow(hwnd) ? hwnd : 0; }

// Has the parent draw the control through WM_DRAWITEM, with a DC that lives only for that message.
// After the send only the handles are used, not w, because the parent's procedure may have
// destroyed the control.
void PaintOwnerDrawn(HWND control) {
  WindowState* w = FindWindowState(control);
  if (!w || w->kind != ControlKind::kOwnerDrawButton || !w->parent) return;
  // Drops the earlier fills, so that the new drawing starts empty.
  w->painted.clear();
  Touch(*w);
  const HWND parent = w->parent;
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.CtlID = w->id;
  item.itemAction = ODA_DRAWENTIRE;
  item.hwndItem = control;
  item.hDC = GetDC(control);
  GetClientRect(control, &item.rcItem);
  SendMessage(parent, WM_DRAWITEM, static_cast<WPARAM>(item.CtlID), reinterpret_cast<LPARAM>(&item));
  ReleaseDC(control, item.hDC);
}

}  // namespace detail

// A host window has no parent and is no dialog; that is how DispatchToWindow and SetWindowText
// recognise it.
HWND CreateHostWindow(LPCSTR text, const RECT& rect) {
  WindowState w;
  w.text = text ? text : "";
  w.rect = rect;
  w.style = WS_POPUP | WS_VISIBLE | WS_CAPTION;
  return detail::AddWindow(std::move(w));
}

BOOL DestroyWindow(HWND hwnd) {
  auto& t = Table();
  if (!t.count(hwnd)) return FALSE;
  auto& children = Children();
  if (auto it = children.find(hwnd); it != children.end()) {
    // The list is taken out of the map before the loop: each child's own DestroyWindow erases
    // itself from its parent's list, which would otherwise change under the iteration.
    const std::vector<HWND> kids = std::move(it->second);
    children.erase(it);
    for (HWND k : kids) DestroyWindow(k);
  }
  const HWND parent = t.at(hwnd).parent;
  if (auto it = children.find(parent); it != children.end()) std::erase(it->second, hwnd);
  if (focus == hwnd) focus = 0;
  t.erase(hwnd);
  // No record is left to carry a revision, so the counter itself shows that something changed.
  ++revision_counter;
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return hwnd != 0 && Table().count(hwnd) != 0; }

HWND GetParent(HWND hwnd) {
  const WindowState* w = detail::FindWindowState(hwnd);
  return w ? w->parent : 0;
}

// If two controls share an id, the one added first is found.
HWND GetDlgItem(HWND dialog, int id) {
  auto& children = Children();
  auto it = children.find(dialog);
  if (it == children.end()) return 0;
  for (HWND h : it->second) {
    const WindowState* w = detail::FindWindowState(h);
    if (w && static_cast<int>(w->id) == id) return h;
  }
  return 0;
}

int GetDlgCtrlID(HWND control) {
  const WindowState* w = detail::FindWindowState(control);
  return w ? static_cast<int>(w->id) : 0;
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
  WindowState* w = detail::FindWindowState(hwnd);
  if (!w) return FALSE;
  // Dialogs and host windows are changed directly, without a message. Controls go through
  // WM_SETTEXT, which is what makes an edit field send EN_CHANGE.
  if (w->isDialog || !w->parent) {
    w->text = text ? text : "";
    detail::Touch(*w);
    return TRUE;
  }
  return static_cast<BOOL>(SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int16_t GetWindowText(HWND hwnd, LPSTR buffer, int16_t max) {
  const WindowState* w = detail::FindWindowState(hwnd);
  if (!w) {
    // Leaves an empty string rather than the buffer's old contents. GetDlgItemText relies on this
    // for a missing control.
    if (buffer && max > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<int16_t>(detail::CopyOut(w->text, buffer, max));
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) {
  const HWND h = GetDlgItem(dialog, id);
  return h ? SetWindowText(h, text) : FALSE;
}

int16_t GetDlgItemText(HWND dialog, int id, LPSTR buffer, int16_t max) {
  return GetWindowText(GetDlgItem(dialog, id), buffer, max);
}

// The whole text must be one number, with spaces allowed around it and a minus sign only when
// isSigned. Failure answers 0 just as the text "0" does; translated, set to FALSE up front, tells
// them apart.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  const WindowState* w = Control(dialog, id);
  if (!w) return 0;
  const std::string& s = w->text;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (isSigned && i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  const size_t first = i;
  int32_t v = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    v = v * 10 + (s[i] - '0');
    // Checked after each digit, so v cannot overflow however long the text is. 32768 passes here
    // for the sake of "-32768"; without the sign it is refused below.
    if (v > (isSigned ? 32768 : 65535)) return 0;
    ++i;
  }
  // No digits at all: an empty text, or a lone minus sign.
  if (i == first) return 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i != s.size()) return 0;
  if (isSigned && !negative && v > 32767) return 0;
  if (translated) *translated = TRUE;
  // A negative number comes back in two's complement; the caller casts to int16_t to get -8 again.
  return static_cast<UINT>(negative ? -v : v);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The same bits print differently: 0xFFF8 gives "-8" when signed and "65528" when not.
  const std::string s = isSigned ? std::to_string(static_cast<int16_t>(value)) : std::to_string(value);
  return SetDlgItemText(dialog, id, s.c_str());
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  const HWND h = GetDlgItem(dialog, id);
  if (!h) return FALSE;
  // The id must belong to a check box or radio button, as a list box would take this number for
  // LB_ADDSTRING.
  SendMessage(h, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  const HWND h = GetDlgItem(dialog, id);
  return h ? static_cast<UINT>(SendMessage(h, BM_GETCHECK, 0, 0)) : 0;
}

// Both ends are included and ids without a control are skipped. A check outside the range unchecks
// the whole group.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  for (int id = first; id <= last; ++id)
    if (const HWND h = GetDlgItem(dialog, id)) SendMessage(h, BM_SETCHECK, id == check ? 1 : 0, 0);
  return TRUE;
}

// Answers nonzero if the window was disabled before the call. The revision moves only on a real
// change.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  WindowState* w = detail::FindWindowState(hwnd);
  if (!w) return FALSE;
  const BOOL wasDisabled = !w->enabled;
  if (w->enabled != (enable != 0)) {
    w->enabled = enable != 0;
    detail::Touch(*w);
  }
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  const WindowState* w = detail::FindWindowState(hwnd);
  return w && w->enabled;
}

BOOL ShowWindow(HWND hwnd, int16_t command) {
  WindowState* w = detail::FindWindowState(hwnd);
  if (!w) return FALSE;
  const BOOL wasVisible = w->visible;
  const bool show = command != SW_HIDE;
  if (w->visible != show) {
    w->visible = show;
    detail::Touch(*w);
  }
  return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
  const WindowState* w = detail::FindWindowState(hwnd);
  return w && w->visible;
}

HWND SetFocus(HWND hwnd) {
  const HWND old = focus;
  if (hwnd != 0 && !IsWindow(hwnd)) return old;
  if (old == hwnd) return old;
  // Set before the notifications, so that a handler of EN_KILLFOCUS already sees the new focus and
  // may move it on.
  focus = hwnd;
  if (const WindowState* w = detail::FindWindowState(old); w && w->kind == ControlKind::kEdit && w->parent)
    detail::NotifyParent(old, EN_KILLFOCUS);
  // Looked up only now, because the handler of EN_KILLFOCUS may have destroyed the window or moved
  // the focus; in either case EN_SETFOCUS is not sent.
  if (const WindowState* w = detail::FindWindowState(hwnd);
      w && w->kind == ControlKind::kEdit && w->parent && focus == hwnd)
    detail::NotifyParent(hwnd, EN_SETFOCUS);
  return old;
}

HWND GetFocus() { return focus; }

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  const WindowState* w = detail::FindWindowState(hwnd);
  if (!w || !rect) return FALSE;
  *rect = w->rect;
  return TRUE;
}

namespace {
// The client area's offset inside the window.
POINT ClientOrigin(const WindowState& w) {
  if (!w.isDialog) return {0, 0};
  int16_t top = kFrameWidth;
  // WS_CAPTION is two bits, one of them WS_BORDER, so both must be set; a border alone adds no
  // caption height.
  if ((w.style & WS_CAPTION) == WS_CAPTION) top = static_cast<int16_t>(top + kCaptionHeight);
  if (w.dialogTemplate && w.dialogTemplate->menuName) top = static_cast<int16_t>(top + kMenuHeight);
  return {kFrameWidth, top};
}
}  // namespace

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  const WindowState* w = detail::FindWindowState(hwnd);
  if (!w || !rect) return FALSE;
  const POINT o = ClientOrigin(*w);
  const int16_t width = static_cast<int16_t>(w->rect.right - w->rect.left - (w->isDialog ? 2 * kFrameWidth : 0));
  // o.y already holds the top frame, caption and menu, so only the bottom frame is still to be
  // taken off.
  const int16_t height = static_cast<int16_t>(w->rect.bottom - w->rect.top - o.y - (w->isDialog ? kFrameWidth : 0));
  *rect = {0, 0, std::max<int16_t>(width, 0), std::max<int16_t>(height, 0)};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  const WindowState* w = detail::FindWindowState(hwnd);
  if (!w || !point) return FALSE;
  const POINT o = ClientOrigin(*w);
  point->x = static_cast<int16_t>(point->x + w->rect.left + o.x);
  point->y = static_cast<int16_t>(point->y + w->rect.top + o.y);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int16_t x, int16_t y, int16_t width, int16_t height, BOOL repaint) {
  WindowState* w = detail::FindWindowState(hwnd);
  if (!w) return FALSE;
  // Worked out before the rectangle is overwritten, since the controls below are shifted by the
  // same distance.
  const int16_t dx = static_cast<int16_t>(x - w->rect.left), dy = static_cast<int16_t>(y - w->rect.top);
  w->rect = {x, y, static_cast<int16_t>(x + width), static_cast<int16_t>(y + height)};
  detail::Touch(*w);
  // Controls are kept in screen coordinates: they move with their dialog.
  if (auto it = Children().find(hwnd); it != Children().end()) {
    for (HWND c : it->second) {
      if (WindowState* cw = detail::FindWindowState(c)) {
        cw->rect.left = static_cast<int16_t>(cw->rect.left + dx);
        cw->rect.right = static_cast<int16_t>(cw->rect.right + dx);
        cw->rect.top = static_cast<int16_t>(cw->rect.top + dy);
        cw->rect.bottom = static_cast<int16_t>(cw->rect.bottom + dy);
        detail::Touch(*cw);
      }
    }
  }
  return TRUE;
}

int16_t GetSystemMetrics(int16_t index) {
  switch (index) {
    case SM_CXSCREEN:
      return kScreenWidth;
    case SM_CYSCREEN:
      return kScreenHeight;
    default:
      return 0;
  }
}

// Four horizontal units become 6 pixels and eight vertical ones 13, whatever the window. Fractions
// are dropped: a width of 3 gives 4, a height of 10 gives 16.
void MapDialogRect(HWND, RECT* rect) {
  if (!rect) return;
  auto x = [](int16_t v) { return static_cast<int16_t>(v * 6 / 4); };
  auto y = [](int16_t v) { return static_cast<int16_t>(v * 13 / 8); };
  *rect = {x(rect->left), y(rect->top), x(rect->right), y(rect->bottom)};
}

void SetScrollRange(HWND hwnd, int16_t, int16_t min, int16_t max, BOOL) {
  WindowState* w = detail::FindWindowState(hwnd);
  if (!w) return;
  w->scrollMin = min;
  w->scrollMax = max;
  // The range may be given backwards, and std::clamp needs its bounds in order. A position of 50
  // becomes 20 when the range shrinks to 0..20.
  w->scrollPos = std::clamp(w->scrollPos, std::min(min, max), std::max(min, max));
  detail::Touch(*w);
}

void GetScrollRange(HWND hwnd, int16_t, int16_t* min, int16_t* max) {
  const WindowState* w = detail::FindWindowState(hwnd);
  if (min) *min = w ? w->scrollMin : 0;
  if (max) *max = w ? w->scrollMax : 0;
}

// Answers the position before the call; the new one is held within the current range, so the range
// should be set first.
int16_t SetScrollPos(HWND hwnd, int16_t, int16_t pos, BOOL) {
  WindowState* w = detail::FindWindowState(hwnd);
  if (!w) return 0;
  const int16_t old = w->scrollPos;
  w->scrollPos = std::clamp(pos, std::min(w->scrollMin, w->scrollMax), std::max(w->scrollMin, w->scrollMax));
  detail::Touch(*w);
  return old;
}

int16_t GetScrollPos(HWND hwnd, int16_t) {
  const WindowState* w = detail::FindWindowState(hwnd);
  return w ? w->scrollPos : 0;
}

void InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  WindowState* w = detail::FindWindowState(hwnd);
  if (!w) return;
  detail::Touch(*w);
  // Painted at once rather than queued, which is why UpdateWindow has nothing to do. A WM_DRAWITEM
  // handler must not invalidate the control it is drawing, or the two would call each other
  // without end.
  if (w->kind == ControlKind::kOwnerDrawButton && w->parent) detail::PaintOwnerDrawn(hwnd);
}

void UpdateWindow(HWND) {}

const WindowState* GetWindowState(HWND hwnd) { return detail::FindWindowState(hwnd); }

// Answers a copy, so the caller may destroy windows while going through it.
std::vector<HWND> GetChildWindows(HWND dialog) {
  auto it = Children().find(dialog);
  return it == Children().end() ? std::vector<HWND>{} : it->second;
}

// Two equal readings mean that no window was touched, added or destroyed in between.
uint32_t CurrentRevision() { return revision_counter; }

}  // namespace win16
