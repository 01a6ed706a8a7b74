// Windows and controls. Every window is an entry of one table: dialogs made
// from their templates (dialog.h), their controls, and plain host windows
// that a front end or a test creates to own a dialog. A control keeps the
// state its kind has on the platform (text, check, enabled, visible, list
// lines and selection, scroll range and position, text limit); the calls
// below and the control messages (message.h) read and change it. Nothing is
// drawn: a front end reads the state back with GetWindowState and draws it.
//
// Coordinates: screen pixels, the screen being 640 x 480; dialog units map
// to pixels through the base units of the dialog font, 6 x 13 pixels per
// 4 x 8 units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/user/dialogtemplate.h"
#include "platform/user/message.h"
#include "platform/win16/records.h"
#include "platform/win16/types.h"

namespace win16 {

inline constexpr int16_t kScreenWidth = 640;
inline constexpr int16_t kScreenHeight = 480;
// The dialog frame's thickness, caption and menu bar heights, in pixels.
inline constexpr int16_t kFrameWidth = 4;
inline constexpr int16_t kCaptionHeight = 20;
inline constexpr int16_t kMenuHeight = 19;

inline constexpr WORD BST_UNCHECKED = 0;
inline constexpr WORD BST_CHECKED = 1;

inline constexpr int16_t SW_HIDE = 0;
inline constexpr int16_t SW_SHOW = 5;

inline constexpr int16_t SM_CXSCREEN = 0;
inline constexpr int16_t SM_CYSCREEN = 1;

inline constexpr int16_t SB_CTL = 2;

struct ListLine {
  std::string text;
  bool selected = false;
};

// A rectangle filled with one colour by an owner-drawn item (paint.h).
struct PaintedRect {
  RECT rect;  // in the control's client coordinates
  COLORREF color;
};

struct WindowState {
  HWND hwnd = 0;
  HWND parent = 0;  // the dialog of a control; the owner of a dialog (0: none)
  bool isDialog = false;
  ControlKind kind = ControlKind::kStatic;  // controls only
  UINT id = 0;                             // controls only
  DWORD style = 0;
  std::string text;
  RECT rect{};  // the window in screen coordinates
  bool enabled = true;
  bool visible = true;
  WORD check = BST_UNCHECKED;
  int16_t textLimit = 30000;       // edit: most characters the user may type
  std::vector<ListLine> lines;     // list box lines, combo box entries
  int16_t curSel = -1;             // combo box selection
  std::vector<int16_t> tabStops;   // list box, in dialog units
  bool redraw = true;              // WM_SETREDRAW
  int16_t scrollMin = 0, scrollMax = 100, scrollPos = 0;
  std::vector<PaintedRect> painted;  // owner-drawn: the last painting

  // Dialogs: the template, the procedure and how the modal run ended.
  const DialogTemplate* dialogTemplate = nullptr;
  BOOL (*proc)(HWND, UINT, WPARAM, LPARAM) = nullptr;
  HINSTANCE instance = 0;
  bool ended = false;
  int16_t result = 0;

  // Bumped on every change of the window's state, from one counter for all
  // windows, so a front end can send only what changed since it last looked.
  uint32_t revision = 0;
};

// Host windows: an application's main window, to own a dialog.
HWND CreateHostWindow(LPCSTR text, const RECT& rect);
// Destroys the window and its controls; the focus leaves it silently.
BOOL DestroyWindow(HWND hwnd);

BOOL IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);

BOOL SetWindowText(HWND hwnd, LPCSTR text);
// At most max - 1 characters and the NUL; answers the characters copied.
int16_t GetWindowText(HWND hwnd, LPSTR buffer, int16_t max);
BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text);
int16_t GetDlgItemText(HWND dialog, int id, LPSTR buffer, int16_t max);
// The whole text as a number (leading blanks, a '-' when isSigned, digits,
// trailing blanks); *translated tells whether it was one. 0 when not.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);

BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks last..first's button id check and unchecks the others of the range.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);

// Answers whether the window was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
// Answers whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int16_t command);
BOOL IsWindowVisible(HWND hwnd);

// Moves the focus; the edit control being left notifies its dialog with
// EN_KILLFOCUS (the focus has already moved when it does), the edit control
// entered with EN_SETFOCUS. Answers the window that had the focus.
HWND SetFocus(HWND hwnd);
HWND GetFocus();

BOOL GetWindowRect(HWND hwnd, RECT* rect);
// The client area, at 0,0; for a dialog, inside its frame, caption and menu.
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL MoveWindow(HWND hwnd, int16_t x, int16_t y, int16_t width, int16_t height, BOOL repaint);
int16_t GetSystemMetrics(int16_t index);
// Dialog units to pixels.
void MapDialogRect(HWND dialog, RECT* rect);

// Scroll bar controls (bar SB_CTL).
void SetScrollRange(HWND hwnd, int16_t bar, int16_t min, int16_t max, BOOL redraw);
void GetScrollRange(HWND hwnd, int16_t bar, int16_t* min, int16_t* max);
int16_t SetScrollPos(HWND hwnd, int16_t bar, int16_t pos, BOOL redraw);
int16_t GetScrollPos(HWND hwnd, int16_t bar);

// Marks the window for painting; owner-drawn buttons are painted at once.
void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
void UpdateWindow(HWND hwnd);

// For front ends and tests: the state of a window (null when there is none),
// the controls of a dialog in template order, and the last revision given out.
const WindowState* GetWindowState(HWND hwnd);
std::vector<HWND> GetChildWindows(HWND dialog);
uint32_t CurrentRevision();

}  // namespace win16
