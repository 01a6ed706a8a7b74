// Dialog templates as data. A template belongs to the module that owns the
// dialog (the driver keeps its own); the module registers it under its
// number, and DialogBox finds it there, as the platform finds a DIALOG
// resource in the module. Positions and sizes are in dialog units.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/user/resource.h"
#include "platform/win16/types.h"

namespace win16 {

// The kinds of control the dialogs use. Check boxes and radio buttons are the
// automatic ones: a click changes their state before the owner hears of it.
enum class ControlKind : uint8_t {
  kPushButton,
  kDefPushButton,
  kCheckBox,
  kRadioButton,
  kGroupBox,
  kStatic,
  kEdit,
  kListBox,
  kComboBox,  // a drop-down list: the user picks, never types
  kScrollBar,
  kOwnerDrawButton,
};

// Window and control styles, the platform's numbers.
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_CENTER = 0x0001;
inline constexpr DWORD ES_LEFT = 0x0000;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD LBS_NOTIFY = 0x0001;
inline constexpr DWORD LBS_MULTIPLESEL = 0x0008;
inline constexpr DWORD LBS_USETABSTOPS = 0x0080;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD SBS_VERT = 0x0001;
inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
inline constexpr DWORD BS_GROUPBOX = 0x0007;
inline constexpr DWORD BS_OWNERDRAW = 0x000B;

struct ControlTemplate {
  UINT id;
  ControlKind kind;
  const char* text;  // null: none
  int16_t x, y, cx, cy;
  DWORD style;  // WS_* and the kind's own bits
};

struct MenuItemTemplate {
  UINT id;
  const char* text;
};
struct MenuPopupTemplate {
  const char* text;
  std::vector<MenuItemTemplate> items;
};

struct DialogTemplate {
  UINT id;
  int16_t x, y, cx, cy;
  DWORD style;
  const char* caption;  // null: none
  int16_t pointSize;
  const char* font;
  const char* menuName;  // null: no menu
  std::vector<MenuPopupTemplate> menu;
  std::vector<ControlTemplate> controls;
};

// The template stays owned by the caller and must outlive its registration;
// a later registration under the same number is in force until it is
// withdrawn (a module that unloads withdraws its own).
void RegisterDialogTemplate(const DialogTemplate* dialog);
void UnregisterDialogTemplate(const DialogTemplate* dialog);
// By number (MAKEINTRESOURCE); null when none is registered.
const DialogTemplate* FindDialogTemplate(LPCSTR name);

}  // namespace win16
