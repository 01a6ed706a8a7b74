// The window table behind window.h, shared by the USER stand-in's own files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/user/window.h"

namespace win16::detail {

WindowState* FindWindowState(HWND hwnd);
// Enters w under a new handle; answers it (0 when the table is full).
HWND AddWindow(WindowState w);
// Records a change of the window's state.
void Touch(WindowState& w);
// A message for a window of the table (SendMessage routes here).
LRESULT DispatchToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// WM_COMMAND from control to its dialog with the notification code.
void NotifyParent(HWND control, WORD code);
// The focus moved without notifications (a dialog closing gives it back).
void SetFocusSilently(HWND hwnd);
// Sends WM_DRAWITEM for an owner-drawn button.
void PaintOwnerDrawn(HWND control);

// Copies at most max - 1 characters and the NUL; answers the characters copied.
LRESULT CopyOut(const std::string& s, LPSTR buffer, int32_t max);
// A string argument; a null one reads as empty.
const char* TextArg(LPARAM lParam);
// The LB_ and CB_ messages of a list box and a combo box.
LRESULT ListBoxMessage(WindowState& w, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ComboBoxMessage(WindowState& w, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace win16::detail
