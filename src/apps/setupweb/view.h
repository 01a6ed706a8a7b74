// What the setup page sees of a dialog and what it sends back: a plain
// picture of the controls (positions in dialog units, texts, states) and the
// user's actions, each of which the host turns into the messages the window
// system would send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumeric::setupweb {

struct ControlView {
  int id = 0;
  std::string kind;  // push, check, radio, group, static, edit, listbox, combo, vscroll, owner
  int x = 0, y = 0, w = 0, h = 0;
  std::string text;
  bool visible = true;
  bool enabled = true;
  bool isDefault = false;   // push: the default button
  bool centered = false;    // static: centred text
  bool multiSelect = false; // listbox
  int caret = -1;           // listbox: the line the keys act on
  int check = 0;            // check, radio
  int limit = 0;            // edit: most characters, 0 for no limit
  std::vector<std::string> lines;  // listbox lines, combo entries
  std::vector<int> tabStops;       // listbox, dialog units
  std::vector<int> selected;       // listbox: selected lines
  int curSel = -1;                 // combo
  int min = 0, max = 0, pos = 0;   // vscroll
  std::string fill;                // owner: the colour last painted, "#rrggbb"

  bool operator==(const ControlView&) const = default;
};

struct MenuItemView {
  int id = 0;
  std::string text;
  bool operator==(const MenuItemView&) const = default;
};
struct MenuPopupView {
  std::string text;
  std::vector<MenuItemView> items;
  bool operator==(const MenuPopupView&) const = default;
};

struct DialogView {
  uint64_t serial = 0;  // tells one dialog run from another
  int templateId = 0;
  std::string caption;
  int x = 0, y = 0, w = 0, h = 0;  // dialog units
  std::vector<MenuPopupView> menu;
  std::vector<ControlView> controls;
  int focus = 0;  // id of the control with the focus, 0 for none
};

// A question the dialog asks while an event runs (a file dialog, a message box).
struct Ask {
  std::string kind;  // "open", "save", "message"
  std::string title;
  std::string text;  // open/save: the current file name; message: the text
  unsigned type = 0; // message: the box's MB_ flags
};

struct UiEvent {
  enum class Kind { kClick, kText, kFocus, kScroll, kSelect, kCombo, kMenu, kClose, kEnter, kEscape, kAnswer, kKey };
  Kind kind = Kind::kClick;
  int id = 0;
  std::string text;
  int scrollCode = 0;  // SB_ code
  int pos = 0;
  int index = -1;
  std::optional<std::string> path;  // answer to open/save; none for Cancel
  int button = 0;                   // answer to a message box
  // kKey: "tab", "backtab", "up", "down", "left", "right", "home", "end" or
  // "space", as the dialog manager and the control with the focus take them.
  std::string key;
};

// A live dialog as the page sees it. All calls come on the thread that runs it.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  virtual DialogView View() const = 0;
  virtual void Dispatch(const UiEvent& event) = 0;
  virtual bool Ended() const = 0;
};

// Throws std::invalid_argument naming what is wrong.
UiEvent ParseEvent(const std::string& json);

nlohmann::json ToJson(const ControlView& c);
nlohmann::json ToJson(const DialogView& d);
nlohmann::json ToJson(const Ask& a);

// The controls of now that differ from before (matched by id), and any new ones.
std::vector<ControlView> ChangedControls(const DialogView& before, const DialogView& now);

}  // namespace lumeric::setupweb
