/*
 * Runs modal dialogs without a screen: a template becomes a dialog window plus one window per
 * control, and the installed loop plays the user. DialogBoxParam drives the run, from creation
 * through WM_INITDIALOG and the loop to removal. The input calls used inside the loop change a
 * control's state first and notify the procedure after. EndDialog only marks the dialog as ended;
 * the run takes the window away later. A stack of running dialogs decides which one accepts input.
 * Handlers may end the dialog or remove windows, so state is looked up again by handle after the
 * focus moves.
 */
#include "platform/user/dialog.h"

#include <algorithm>
#include <utility>

#include "platform/user/dialogtemplate.h"
#include "platform/user/messagebox.h"
#include "platform/user/window.h"
#include "platform/user/window_table.h"

namespace win16 {
namespace {

// Never deleted, so it stays valid even for calls made while static objects are being destroyed;
// the same holds for the two below.
DialogRunner& Runner() {
  static auto* runner = new DialogRunner;
  return *runner;
}
ModalLoop& Loop() {
  static auto* loop = new ModalLoop;
  return *loop;
}
// A stack, outermost dialog first; the one at the back takes the input.
std::vector<HWND>& Running() {
  static auto* running = new std::vector<HWND>;
  return *running;
}

// Dialog units to pixels for a fixed base of 6 by 13: a quarter of the width, an eighth of the
// height. The product is formed in int, so it cannot overflow 16 bits before the division, which
// drops the fraction: 50 units give 75 pixels across and 81 down.
int16_t Du2PxX(int16_t v) { return static_cast<int16_t>(v * 6 / 4); }
int16_t Du2PxY(int16_t v) { return static_cast<int16_t>(v * 13 / 8); }

// Style bits that follow from the kind, added to the template's own; kinds not listed add none.
DWORD KindStyle(ControlKind k) {
  switch (k) {
    case ControlKind::kDefPushButton: return BS_DEFPUSHBUTTON;
    case ControlKind::kCheckBox: return BS_AUTOCHECKBOX;
    case ControlKind::kRadioButton: return BS_AUTORADIOBUTTON;
    case ControlKind::kGroupBox: return BS_GROUPBOX;
    case ControlKind::kOwnerDrawButton: return BS_OWNERDRAW;
    case ControlKind::kComboBox: return CBS_DROPDOWNLIST;
    default: return 0;
  }
}

// The window keeps a pointer to the template, which ChooseMenuItem reads later, so the template
// must outlive the dialog. If one control cannot be added, the whole dialog is given up and the
// answer is 0.
HWND CreateFromTemplate(const DialogTemplate& t, HWND owner, DLGPROC proc, HINSTANCE instance) {
  WindowState d;
  d.isDialog = true;
  d.parent = IsWindow(owner) ? owner : 0;
  d.style = t.style;
  d.text = t.caption ? t.caption : "";
  d.dialogTemplate = &t;
  d.proc = proc;
  d.instance = instance;
  d.visible = false;  // shown once WM_INITDIALOG is handled

  // Placed in the owner's client area, or on the screen without an owner.
  POINT origin{0, 0};
  if (d.parent) ClientToScreen(d.parent, &origin);
  int16_t top = kFrameWidth;
  // WS_CAPTION is two bits, one of them WS_BORDER, so the whole mask is compared: a border alone
  // adds no caption height.
  if ((t.style & WS_CAPTION) == WS_CAPTION) top = static_cast<int16_t>(top + kCaptionHeight);
  if (t.menuName) top = static_cast<int16_t>(top + kMenuHeight);
  const int16_t left = static_cast<int16_t>(origin.x + Du2PxX(t.x));
  const int16_t ytop = static_cast<int16_t>(origin.y + Du2PxY(t.y));
  // The template gives the size of the client area; the frame, caption and menu are added around
  // it.
  d.rect = {left, ytop, static_cast<int16_t>(left + Du2PxX(t.cx) + 2 * kFrameWidth),
            static_cast<int16_t>(ytop + Du2PxY(t.cy) + top + kFrameWidth)};
  const HWND dialog = detail::AddWindow(std::move(d));
  if (!dialog) return 0;

  // Templates place controls relative to the client area, but rects hold screen pixels, so its
  // origin is added to each.
  POINT client{0, 0};
  ClientToScreen(dialog, &client);
  for (const ControlTemplate& c : t.controls) {
    WindowState w;
    w.parent = dialog;
    w.id = c.id;
    w.kind = c.kind;
    w.style = c.style | KindStyle(c.kind);
    w.text = c.text ? c.text : "";
    w.enabled = !(c.style & WS_DISABLED);
    w.visible = (c.style & WS_VISIBLE) != 0;
    const int16_t x = static_cast<int16_t>(client.x + Du2PxX(c.x));
    const int16_t y = static_cast<int16_t>(client.y + Du2PxY(c.y));
    w.rect = {x, y, static_cast<int16_t>(x + Du2PxX(c.cx)), static_cast<int16_t>(y + Du2PxY(c.cy))};
    if (!detail::AddWindow(std::move(w))) {
      DestroyWindow(dialog);
      return 0;
    }
  }
  return dialog;
}

// Null for a control's handle as well as for one that names no window.
const WindowState* Dialog(HWND dialog) {
  const WindowState* d = detail::FindWindowState(dialog);
  return d && d->isDialog ? d : nullptr;
}

// The control a person could use now: the innermost running dialog's, shown
// and enabled.
WindowState* Usable(HWND dialog, int id) {
  const WindowState* d = Dialog(dialog);
  // A dialog with a nested one running above it is not at the back, so it takes no input until the
  // inner run is over.
  if (!d || d->ended || Running().empty() || Running().back() != dialog) return nullptr;
  WindowState* w = detail::FindWindowState(GetDlgItem(dialog, id));
  if (!w || !w->visible || !w->enabled) return nullptr;
  return w;
}

// A dialog whose window is gone counts as ended too.
bool Ended(HWND dialog) {
  const WindowState* d = Dialog(dialog);
  return !d || d->ended;
}

void Command(HWND dialog, const WindowState& control, WORD code) {
  SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(control.id), static_cast<LPARAM>(MAKELONG(control.hwnd, code)));
}

// The auto radio button's group: from the nearest control at or before it
// that starts a group to the next that starts one.
void UncheckGroupOthers(HWND dialog, HWND button) {
  // With children A (WS_GROUP), B, C and D (WS_GROUP), a click on C walks back to A, then scans
  // forward and stops at D, so only A and B can be unchecked.
  const std::vector<HWND> kids = GetChildWindows(dialog);
  auto at = std::find(kids.begin(), kids.end(), button);
  if (at == kids.end()) return;
  auto first = at;
  while (first != kids.begin()) {
    const WindowState* w = detail::FindWindowState(*first);
    if (w && (w->style & WS_GROUP)) break;
    --first;
  }
  for (auto it = first; it != kids.end(); ++it) {
    WindowState* w = detail::FindWindowState(*it);
    if (!w) continue;
    // The control that starts the group carries WS_GROUP itself, so only a later one ends the
    // scan.
    if (it != first && (w->style & WS_GROUP)) break;
    if (*it != button && w->kind == ControlKind::kRadioButton && w->check) {
      w->check = BST_UNCHECKED;
      detail::Touch(*w);
    }
  }
}

}  // namespace

int16_t DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  // Copied, so that a runner may replace itself while its dialog runs.
  if (const DialogRunner runner = Runner()) return runner(instance, templateName, owner, proc, param);

  const DialogTemplate* t = FindDialogTemplate(templateName);
  // Also a copy: the run keeps the loop it began with, even if another is installed meanwhile.
  const ModalLoop loop = Loop();
  if (!t || !loop || !proc) return -1;
  const HWND dialog = CreateFromTemplate(*t, owner, proc, instance);
  if (!dialog) return -1;

  const HWND focusBefore = GetFocus();
  // On the stack before WM_INITDIALOG, so ActiveDialog already answers this dialog while it
  // initializes.
  Running().push_back(dialog);
  std::vector<HWND> kids = GetChildWindows(dialog);
  HWND firstTab = 0;
  for (HWND k : kids) {
    const WindowState* w = GetWindowState(k);
    if (w && (w->style & WS_TABSTOP) && w->enabled && w->visible) {
      firstTab = k;
      break;
    }
  }
  // Answering TRUE asks for the focus on the first control that takes it.
  if (SendMessage(dialog, WM_INITDIALOG, firstTab, param) && !Ended(dialog)) SetFocus(firstTab);
  // The procedure may call EndDialog during WM_INITDIALOG; the dialog is then never shown and the
  // loop never called.
  if (!Ended(dialog)) {
    ShowWindow(dialog, SW_SHOW);
    for (HWND k : GetChildWindows(dialog)) {
      const WindowState* w = GetWindowState(k);
      if (w && w->kind == ControlKind::kOwnerDrawButton) detail::PaintOwnerDrawn(k);
    }
  }
  if (!Ended(dialog)) loop(dialog);
  if (!Ended(dialog)) SendMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);

  // The result lives in the window's state, so it is read before DestroyWindow.
  const WindowState* d = GetWindowState(dialog);
  const int16_t result = d && d->ended ? d->result : IDCANCEL;
  std::erase(Running(), dialog);
  DestroyWindow(dialog);
  detail::SetFocusSilently(focusBefore);
  return result;
}

int16_t DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) {
  return DialogBoxParam(instance, templateName, owner, proc, 0);
}

// The window stays until DialogBoxParam removes it, so the procedure can still read its controls
// after this call. A second call replaces the result.
BOOL EndDialog(HWND dialog, int16_t result) {
  WindowState* d = detail::FindWindowState(dialog);
  if (!d || !d->isDialog) return FALSE;
  d->ended = true;
  d->result = result;
  d->visible = false;
  detail::Touch(*d);
  return TRUE;
}

ModalLoop SetModalLoop(ModalLoop loop) {
  ModalLoop old = std::move(Loop());
  Loop() = std::move(loop);
  return old;
}

HWND ActiveDialog() { return Running().empty() ? 0 : Running().back(); }

bool ClickButton(HWND dialog, int id) {
  WindowState* w = Usable(dialog, id);
  if (!w) return false;
  switch (w->kind) {
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton:
    case ControlKind::kOwnerDrawButton:
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton:
      break;
    default:
      return false;
  }
  // The handle is kept because moving the focus can run the procedure, after which w may no longer
  // point to a live window.
  const HWND button = w->hwnd;
  SetFocus(button);
  // Leaving a field may have changed anything: look the button up again.
  w = detail::FindWindowState(button);
  // The input has already taken effect by moving the focus, so the answer is true although no
  // click follows.
  if (!w || Ended(dialog)) return true;
  // The check changes before the command goes out, so the procedure reads the new state.
  if (w->kind == ControlKind::kCheckBox) {
    w->check = w->check ? BST_UNCHECKED : BST_CHECKED;
    detail::Touch(*w);
  } else if (w->kind == ControlKind::kRadioButton) {
    w->check = BST_CHECKED;
    detail::Touch(*w);
    UncheckGroupOthers(dialog, button);
  }
  Command(dialog, *w, BN_CLICKED);
  return true;
}

bool TypeText(HWND dialog, int id, const std::string& text) {
  WindowState* w = Usable(dialog, id);
  if (!w || w->kind != ControlKind::kEdit) return false;
  const HWND field = w->hwnd;
  SetFocus(field);
  w = detail::FindWindowState(field);
  if (!w || Ended(dialog)) return true;
  // With a limit of 5, "123456" is cut to "12345". A negative limit is raised to 0, since as a
  // size_t it would become huge and cut nothing.
  w->text = text.substr(0, static_cast<size_t>(std::max<int16_t>(w->textLimit, 0)));
  detail::Touch(*w);
  detail::NotifyParent(field, EN_CHANGE);
  return true;
}

bool FocusControl(HWND dialog, int id) {
  WindowState* w = Usable(dialog, id);
  if (!w) return false;
  SetFocus(w->hwnd);
  return true;
}

// The first default button among the children decides; while it is disabled, Enter does nothing.
// Without one, IDOK is sent with lParam 0, as no control stands behind it.
bool PressEnter(HWND dialog) {
  if (Ended(dialog) || ActiveDialog() != dialog) return false;
  for (HWND k : GetChildWindows(dialog)) {
    const WindowState* w = GetWindowState(k);
    if (w && w->kind == ControlKind::kDefPushButton) {
      if (!w->enabled) return false;
      Command(dialog, *w, BN_CLICKED);
      return true;
    }
  }
  SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(IDOK), 0);
  return true;
}

bool PressEscape(HWND dialog) {
  if (Ended(dialog) || ActiveDialog() != dialog) return false;
  // Sent whether or not the dialog has a cancel button; the handle in lParam is 0 without one.
  const HWND cancel = GetDlgItem(dialog, IDCANCEL);
  SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), static_cast<LPARAM>(MAKELONG(cancel, BN_CLICKED)));
  return true;
}

bool SelectListLines(HWND dialog, int id, const std::vector<int>& lines) {
  WindowState* w = Usable(dialog, id);
  if (!w || w->kind != ControlKind::kListBox) return false;
  const bool multiple = (w->style & LBS_MULTIPLESEL) != 0;
  // Every index is checked before the focus or the selection changes. An empty list passes and
  // clears the selection.
  for (int i : lines)
    if (i < 0 || i >= static_cast<int>(w->lines.size())) return false;
  if (!multiple && lines.size() > 1) return false;
  const HWND list = w->hwnd;
  SetFocus(list);
  w = detail::FindWindowState(list);
  if (!w || Ended(dialog)) return true;
  for (auto& l : w->lines) l.selected = false;
  for (int i : lines) w->lines[i].selected = true;
  detail::Touch(*w);
  if (w->style & LBS_NOTIFY) detail::NotifyParent(list, LBN_SELCHANGE);
  return true;
}

bool ClickListLine(HWND dialog, int id, int line) {
  WindowState* w = Usable(dialog, id);
  if (!w || w->kind != ControlKind::kListBox || line < 0 || line >= static_cast<int>(w->lines.size())) return false;
  const HWND list = w->hwnd;
  SetFocus(list);
  w = detail::FindWindowState(list);
  // Handlers run by the focus change may have shortened the list, so the index is tested again.
  if (!w || Ended(dialog) || line >= static_cast<int>(w->lines.size())) return true;
  if (w->style & LBS_MULTIPLESEL) {
    w->lines[line].selected = !w->lines[line].selected;
  } else {
    for (auto& l : w->lines) l.selected = false;
    w->lines[line].selected = true;
  }
  detail::Touch(*w);
  if (w->style & LBS_NOTIFY) detail::NotifyParent(list, LBN_SELCHANGE);
  return true;
}

bool SelectComboEntry(HWND dialog, int id, int index) {
  WindowState* w = Usable(dialog, id);
  if (!w || w->kind != ControlKind::kComboBox || index < 0 || index >= static_cast<int>(w->lines.size())) return false;
  const HWND combo = w->hwnd;
  SetFocus(combo);
  w = detail::FindWindowState(combo);
  if (!w || Ended(dialog) || index >= static_cast<int>(w->lines.size())) return true;
  w->curSel = static_cast<int16_t>(index);
  // The text follows the selection, so the box's own text is the chosen entry.
  w->text = w->lines[index].text;
  detail::Touch(*w);
  detail::NotifyParent(combo, CBN_SELCHANGE);
  return true;
}

// The bar's state is not changed here; reacting is left to the procedure. A negative thumb keeps
// its 16 bits, so -1 travels as 0xFFFF.
bool ScrollBarAction(HWND dialog, int id, WPARAM code, int16_t thumb) {
  WindowState* w = Usable(dialog, id);
  if (!w || w->kind != ControlKind::kScrollBar) return false;
  SendMessage(dialog, WM_VSCROLL, code, static_cast<LPARAM>(MAKELONG(static_cast<WORD>(thumb), w->hwnd)));
  return true;
}

bool ChooseMenuItem(HWND dialog, UINT id) {
  const WindowState* d = Dialog(dialog);
  if (!d || d->ended || ActiveDialog() != dialog || !d->dialogTemplate) return false;
  bool found = false;
  // The id must occur in one of the template's popups, or nothing is sent.
  for (const MenuPopupTemplate& p : d->dialogTemplate->menu)
    for (const MenuItemTemplate& item : p.items) found = found || item.id == id;
  if (!found) return false;
  SendMessage(dialog, WM_COMMAND, id, 0);
  return true;
}

// True means the command was delivered, not that the dialog closed.
bool SystemCommand(HWND dialog, WPARAM command) {
  const WindowState* d = Dialog(dialog);
  if (!d || d->ended || ActiveDialog() != dialog) return false;
  SendMessage(dialog, WM_SYSCOMMAND, command, 0);
  return true;
}

DialogRunner SetDialogRunner(DialogRunner runner) {
  DialogRunner old = std::move(Runner());
  Runner() = std::move(runner);
  return old;
}

}  // namespace win16
