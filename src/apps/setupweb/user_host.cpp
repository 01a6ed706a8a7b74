/*
 * Hands the platform layer's modal dialogs, file name prompts and message boxes to a Session,
 * which shows them to the user. PageDialogs installs three hooks that hold a reference to the
 * session, and its destructor puts back the ones it replaced. While a modal dialog runs, a
 * UserDialogHost stands for it: View copies the live window state into plain data, and Dispatch
 * turns an incoming event into a platform call. Window state is looked up afresh on each call, so
 * the host itself remembers little more than the list box carets. File names go through AskFile,
 * which keeps asking until a name passes its checks or the user gives none.
 */
#include "apps/setupweb/user_host.h"

#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "platform/commdlg/commdlg.h"
#include "platform/user/dialog.h"
#include "platform/user/dialogtemplate.h"
#include "platform/user/messagebox.h"
#include "platform/user/window.h"

namespace lumeric::setupweb {
namespace {

using win16::ControlKind;

// Both push button kinds map to "push"; Control reports the default one through isDefault instead.
// The return after the switch covers a value outside the listed kinds.
const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton:
      return "push";
    case ControlKind::kCheckBox:
      return "check";
    case ControlKind::kRadioButton:
      return "radio";
    case ControlKind::kGroupBox:
      return "group";
    case ControlKind::kStatic:
      return "static";
    case ControlKind::kEdit:
      return "edit";
    case ControlKind::kListBox:
      return "listbox";
    case ControlKind::kComboBox:
      return "combo";
    case ControlKind::kScrollBar:
      return "vscroll";
    case ControlKind::kOwnerDrawButton:
      return "owner";
  }
  return "static";
}

// A COLORREF keeps red in its lowest byte, so the bytes are taken from the bottom up: 0x000080FF
// gives "#ff8000". The buffer fits exactly: the hash sign, six digits and the terminating zero.
std::string ColorText(win16::COLORREF color) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<unsigned>(color & 0xFF),
                static_cast<unsigned>((color >> 8) & 0xFF), static_cast<unsigned>((color >> 16) & 0xFF));
  return buf;
}

// One dialog of the stand-in, as the page sees and uses it. Positions come
// from the template, in dialog units, which is what the page draws in.
class UserDialogHost : public DialogHost {
 public:
  // Each host takes a new number, starting at 1, so two dialogs shown one after the other differ
  // in serial even if they have the same window handle.
  explicit UserDialogHost(win16::HWND dialog) : dialog_(dialog), serial_(++lastSerial_) {}

  DialogView View() const override {
    DialogView v;
    v.serial = serial_;
    const win16::WindowState* d = win16::GetWindowState(dialog_);
    // When the window is gone the view carries the serial and otherwise only defaults.
    if (!d) return v;
    v.caption = d->text;
    if (const win16::DialogTemplate* t = d->dialogTemplate) {
      v.templateId = static_cast<int>(t->id);
      v.x = t->x;
      v.y = t->y;
      v.w = t->cx;
      v.h = t->cy;
      for (const auto& p : t->menu) {
        // A menu text may be null, and building a std::string from a null pointer is undefined, so
        // null becomes an empty text here and for the items.
        MenuPopupView popup{p.text ? p.text : "", {}};
        for (const auto& i : p.items) popup.items.push_back({static_cast<int>(i.id), i.text ? i.text : ""});
        v.menu.push_back(std::move(popup));
      }
    }
    const win16::HWND focus = win16::GetFocus();
    for (win16::HWND hwnd : win16::GetChildWindows(dialog_)) {
      const win16::WindowState* s = win16::GetWindowState(hwnd);
      if (!s) continue;
      if (hwnd == focus) v.focus = static_cast<int>(s->id);
      v.controls.push_back(Control(*d, *s));
      // Control is static and cannot see carets_, so the caret is filled in afterwards, on the
      // entry just pushed.
      if (s->kind == ControlKind::kListBox) v.controls.back().caret = Caret(*s);
    }
    return v;
  }

  // Each case leaves in used whether the platform accepted the action, and a refusal becomes
  // std::invalid_argument. An event that is accepted but changes nothing, such as an arrow key
  // with no control focused, must therefore still report true.
  void Dispatch(const UiEvent& e) override {
    using K = UiEvent::Kind;
    bool used = false;
    switch (e.kind) {
      case K::kClick:
        used = win16::ClickButton(dialog_, e.id);
        break;
      case K::kText:
        used = win16::TypeText(dialog_, e.id, e.text);
        break;
      case K::kFocus:
        used = win16::FocusControl(dialog_, e.id);
        break;
      case K::kScroll:
        used = win16::ScrollBarAction(dialog_, e.id, static_cast<win16::WPARAM>(e.scrollCode),
                                      static_cast<int16_t>(e.pos));
        break;
      case K::kSelect:
        used = win16::ClickListLine(dialog_, e.id, e.index);
        break;
      case K::kCombo:
        used = win16::SelectComboEntry(dialog_, e.id, e.index);
        break;
      case K::kMenu:
        // The id is first looked up in the dialog's own menu, so a number that no menu item has
        // never reaches ChooseMenuItem.
        used = HasMenuItem(e.id) && win16::ChooseMenuItem(dialog_, static_cast<win16::UINT>(e.id));
        break;
      case K::kClose:
        used = win16::SystemCommand(dialog_, win16::SC_CLOSE);
        break;
      case K::kEnter:
        used = win16::PressEnter(dialog_);
        break;
      case K::kEscape:
        used = win16::PressEscape(dialog_);
        break;
      case K::kKey:
        used = Key(e.key);
        break;
      // used stays false, so an answer sent to a dialog is refused by the throw below.
      case K::kAnswer:
        break;
    }
    // A person cannot use what is hidden, disabled or not there.
    if (!used) throw std::invalid_argument("control or menu item " + std::to_string(e.id) + " cannot be used now");
  }

  bool Ended() const override {
    // A window that no longer exists counts as ended, just like one whose ended flag is set.
    const win16::WindowState* d = win16::GetWindowState(dialog_);
    return !d || d->ended;
  }

 private:
  bool HasMenuItem(int id) const {
    const win16::WindowState* d = win16::GetWindowState(dialog_);
    if (!d || !d->dialogTemplate) return false;
    for (const auto& p : d->dialogTemplate->menu)
      for (const auto& i : p.items)
        if (static_cast<int>(i.id) == id) return true;
    return false;
  }

  static bool Usable(const win16::WindowState& s) { return s.visible && s.enabled; }

  // The controls from the group's first (WS_GROUP) to the next group, around index at.
  static std::pair<size_t, size_t> GroupAround(const std::vector<const win16::WindowState*>& kids, size_t at) {
    // The result is a half-open range, and at must be a valid index. With WS_GROUP on controls 0,
    // 3 and 6, at = 4 walks back to 3 and forward to 6, giving {3, 6}. Without any WS_GROUP the
    // range is the whole dialog.
    size_t first = at;
    while (first > 0 && !(kids[first]->style & win16::WS_GROUP)) --first;
    size_t end = at + 1;
    while (end < kids.size() && !(kids[end]->style & win16::WS_GROUP)) ++end;
    return {first, end};
  }

  // The keys the dialog manager takes: Tab and Shift+Tab go round the enabled,
  // visible controls with a tab stop in template order (a radio group is
  // entered at its checked button); arrows move within a group, checking an
  // automatic radio button as they reach it. A list box takes the arrows,
  // Home, End and Space itself.
  bool Key(const std::string& key) {
    std::vector<const win16::WindowState*> kids;
    for (win16::HWND hwnd : win16::GetChildWindows(dialog_))
      if (const win16::WindowState* s = win16::GetWindowState(hwnd)) kids.push_back(s);
    const win16::HWND focus = win16::GetFocus();
    // kids.size() means that the focus is on none of this dialog's controls; the code below tests
    // for it before using at as an index.
    size_t at = kids.size();
    for (size_t i = 0; i < kids.size(); ++i)
      if (kids[i]->hwnd == focus) at = i;

    if (key == "tab" || key == "backtab") {
      // Each stop as (its place in the order, the control that takes the focus).
      std::vector<std::pair<size_t, const win16::WindowState*>> stops;
      for (size_t i = 0; i < kids.size(); ++i) {
        const win16::WindowState* s = kids[i];
        if (!(s->style & win16::WS_TABSTOP) || !Usable(*s)) continue;
        if (s->kind == ControlKind::kRadioButton) {
          // The checked button replaces the one with the tab stop, but the stop keeps its place i.
          // With radio buttons at 2 to 4, the tab stop on 2 and the check on 4, the stop is (2,
          // control 4).
          const auto [first, end] = GroupAround(kids, i);
          for (size_t k = first; k < end; ++k)
            if (kids[k]->kind == ControlKind::kRadioButton && kids[k]->check && Usable(*kids[k])) s = kids[k];
        }
        stops.emplace_back(i, s);
      }
      if (stops.empty()) return true;
      // The search starts from the place of the stop, not from the focused control's index, which
      // differ for a radio group. If the focused control is no stop at all, its own index serves.
      size_t from = at;
      for (const auto& [place, s] : stops)
        if (at < kids.size() && s == kids[at]) from = place;
      const win16::WindowState* to = nullptr;
      if (key == "tab") {
        // The first stop is the fallback, which makes Tab wrap round: with stops at 0, 2 and 5 and
        // the focus at 5, no place is greater, so 0 is taken.
        to = stops.front().second;
        for (const auto& [place, s] : stops)
          if (at == kids.size() || place > from) {
            to = s;
            break;
          }
      } else {
        // The mirror case: the last stop is the fallback, used both for wrapping and when nothing
        // has the focus.
        to = stops.back().second;
        for (auto it = stops.rbegin(); it != stops.rend(); ++it)
          if (at < kids.size() && it->first < from) {
            to = it->second;
            break;
          }
      }
      return win16::FocusControl(dialog_, static_cast<int>(to->id));
    }
    if (at == kids.size()) return true;
    const win16::WindowState& here = *kids[at];
    // A list box gets every key other than the two Tab keys; on other controls, whatever is not an
    // arrow is accepted without effect.
    if (here.kind == ControlKind::kListBox) return ListKey(here, key);
    const bool back = key == "up" || key == "left";
    if (!back && key != "down" && key != "right") return true;
    const auto [first, end] = GroupAround(kids, at);
    const size_t n = end - first;
    for (size_t step = 1; step < n; ++step) {
      // Adding n - step moves back without going below zero in unsigned arithmetic. In a group of
      // three starting at 3, Up from 3 gives 3 + (0 + 2) % 3 = 5, the last one. As step stays
      // below n, the search never comes back to the starting control.
      const size_t k = first + (at - first + (back ? n - step : step)) % n;
      const win16::WindowState& s = *kids[k];
      if (!Usable(s) || s.kind == ControlKind::kStatic || s.kind == ControlKind::kGroupBox ||
          s.kind == ControlKind::kOwnerDrawButton)
        continue;
      if (s.kind == ControlKind::kRadioButton) return win16::ClickButton(dialog_, static_cast<int>(s.id));
      return win16::FocusControl(dialog_, static_cast<int>(s.id));
    }
    return true;
  }

  // A list box's caret: the line its keys act on; where none has been set, the
  // first selected line, else the first.
  int Caret(const win16::WindowState& list) const {
    const int count = static_cast<int>(list.lines.size());
    if (count == 0) return -1;
    const auto it = carets_.find(list.id);
    // The list may have shrunk since the caret was stored: a caret of 7 in a list now four lines
    // long reads as 3.
    if (it != carets_.end()) return std::clamp(it->second, 0, count - 1);
    for (int i = 0; i < count; ++i)
      if (list.lines[i].selected) return i;
    return 0;
  }

  // Up, Down, Home and End move the caret; in a single-selection box the
  // selection goes with it, in a multiple-selection box Space toggles the
  // caret's line (Shift and Ctrl add nothing there).
  bool ListKey(const win16::WindowState& list, const std::string& key) {
    const int count = static_cast<int>(list.lines.size());
    // Leaving here keeps Caret's -1 for an empty list from being used as a line number.
    if (count == 0) return true;
    const int caret = Caret(list);
    const int id = static_cast<int>(list.id);
    const bool multiple = (list.style & win16::LBS_MULTIPLESEL) != 0;
    if (key == "space") return multiple ? win16::ClickListLine(dialog_, id, caret) : true;
    int to = caret;
    if (key == "up" || key == "left") to = std::max(caret - 1, 0);
    else if (key == "down" || key == "right") to = std::min(caret + 1, count - 1);
    else if (key == "home") to = 0;
    else if (key == "end") to = count - 1;
    carets_[list.id] = to;
    if (!multiple) return win16::SelectListLines(dialog_, id, {to});
    return win16::FocusControl(dialog_, id);
  }

  // Place and size come from the template entry with the same id, while text, state and lines come
  // from the live window, since they can change as the dialog runs. A control without an entry
  // keeps the default place.
  static ControlView Control(const win16::WindowState& dialog, const win16::WindowState& s) {
    ControlView c;
    c.id = static_cast<int>(s.id);
    c.kind = KindName(s.kind);
    if (dialog.dialogTemplate) {
      for (const auto& t : dialog.dialogTemplate->controls) {
        if (t.id != s.id) continue;
        c.x = t.x;
        c.y = t.y;
        c.w = t.cx;
        c.h = t.cy;
        break;
      }
    }
    c.text = s.text;
    c.visible = s.visible;
    c.enabled = s.enabled;
    c.isDefault = s.kind == ControlKind::kDefPushButton;
    // Style bits are reused between control classes, so centered has meaning for a static and
    // multiSelect for a list box; read them together with kind.
    c.centered = (s.style & win16::SS_CENTER) != 0;
    c.multiSelect = (s.style & win16::LBS_MULTIPLESEL) != 0;
    c.check = s.check;
    c.limit = s.textLimit;
    for (size_t i = 0; i < s.lines.size(); ++i) {
      c.lines.push_back(s.lines[i].text);
      if (s.lines[i].selected) c.selected.push_back(static_cast<int>(i));
    }
    for (int16_t t : s.tabStops) c.tabStops.push_back(t);
    c.curSel = s.curSel;
    c.min = s.scrollMin;
    c.max = s.scrollMax;
    c.pos = s.scrollPos;
    if (!s.painted.empty()) c.fill = ColorText(s.painted.back().color);
    return c;
  }

  // Kept as a handle, not as a pointer to the window state, so that each use can find out that the
  // window is gone.
  win16::HWND dialog_;
  uint64_t serial_;
  // Keyed by control id and dropped with the host, so a dialog that is opened again starts without
  // stored carets.
  std::map<win16::UINT, int> carets_;
  static inline uint64_t lastSerial_ = 0;
};

// The file dialog's own checks, told to the user, who may then try another
// name, as in the platform's dialog; what the caller is handed is checked
// again by the stand-in.
std::optional<std::string> AskFile(Session& session, win16::FileDialogKind kind, const win16::OPENFILENAME& ofn) {
  const std::string title = ofn.lpstrTitle ? ofn.lpstrTitle : "";
  std::string current = ofn.lpstrFile ? ofn.lpstrFile : "";
  for (;;) {
    std::optional<std::string> chosen = session.AskFileName(kind == win16::FileDialogKind::kSave, title, current);
    // No value or an empty name ends the loop at once and goes back to the caller unchecked.
    if (!chosen || chosen->empty()) return chosen;
    // A name is taken as the user sees it: from the folder lumeric runs in.
    *chosen = std::filesystem::absolute(*chosen).lexically_normal().string();
    // The next round starts from the full path just tried, so the user can correct it instead of
    // typing it again.
    current = *chosen;
    std::string path = *chosen;
    const size_t slash = path.find_last_of('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    // A dot before the file name belongs to a folder. With the default extension "txt",
    // "/home/a.b/song" is checked as "/home/a.b/song.txt". The extension goes on the local copy
    // alone; chosen stays without it.
    const size_t dot = path.find_last_of('.');
    if ((dot == std::string::npos || dot < nameAt) && ofn.lpstrDefExt && *ofn.lpstrDefExt)
      path += std::string(".") + ofn.lpstrDefExt;
    struct stat st;
    // st has contents only if stat succeeded, so exists must be tested before st_mode. The folder
    // check below overwrites st, which is why the result is kept in a bool.
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (nameAt == path.size() || (exists && S_ISDIR(st.st_mode))) {
      session.AskMessage(path + "\nThis is not a file name.", title, win16::MB_OK | win16::MB_ICONEXCLAMATION);
    } else if ((ofn.Flags & win16::OFN_PATHMUSTEXIST) && nameAt > 0 &&
               !(::stat(path.substr(0, nameAt).c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
      session.AskMessage(path + "\nThe folder does not exist.", title, win16::MB_OK | win16::MB_ICONEXCLAMATION);
    } else if ((ofn.Flags & win16::OFN_FILEMUSTEXIST) && !exists) {
      session.AskMessage(path + "\nFile not found. Please verify the file name.", title,
                         win16::MB_OK | win16::MB_ICONEXCLAMATION);
    } else if ((ofn.Flags & win16::OFN_OVERWRITEPROMPT) && exists &&
               session.AskMessage(path + " already exists.\nDo you want to replace it?", title,
                                  win16::MB_YESNO | win16::MB_ICONEXCLAMATION) != win16::IDYES) {
      // Not replaced: ask again.
    } else {
      // Reached when no required check failed and the user, if asked about replacing, said yes.
      // The overwrite question comes last, so it is not put for a name that would be turned down
      // anyway.
      return chosen;
    }
  }
}

}  // namespace

// The hooks that were in place before, as returned by the Set functions.
struct PageDialogs::Saved {
  win16::ModalLoop loop;
  win16::FileNameProvider provider;
  win16::MessageBoxSink sink;
};

// The hooks capture the session by reference, so it must outlive this object.
PageDialogs::PageDialogs(Session& session) : saved_(new Saved) {
  saved_->loop = win16::SetModalLoop([&session](win16::HWND dialog) {
    // The host lives on this stack frame, so it is valid only until Run returns.
    UserDialogHost host(dialog);
    session.Run(host);
  });
  saved_->provider = win16::SetFileNameProvider(
      [&session](win16::FileDialogKind kind, const win16::OPENFILENAME& ofn) { return AskFile(session, kind, ofn); });
  saved_->sink = win16::SetMessageBoxSink(
      [&session](const std::string& text, const std::string& caption, win16::UINT type) {
        return static_cast<int16_t>(session.AskMessage(text, caption, type));
      });
}

// Each hook goes back to what the constructor found. If several of these objects exist, they must
// be destroyed in reverse order of creation, or an older hook would be replaced by one whose
// session may be gone.
PageDialogs::~PageDialogs() {
  win16::SetModalLoop(saved_->loop);
  win16::SetFileNameProvider(saved_->provider);
  win16::SetMessageBoxSink(saved_->sink);
  delete saved_;
}

}  // namespace lumeric::setupweb
