// The window table behind window.h, shared by the USER stand-in's own files.
#pragma once

#include <cstdint>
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

}  // namespace win16::detail
