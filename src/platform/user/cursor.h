// The mouse cursor. There is no screen: the stand-in keeps the state a real
// one would show, so that a test can see the hourglass come and go.
#pragma once

#include <cstdint>

#include "platform/win16/types.h"

namespace win16 {

// A resource named by number rather than by text.
inline LPCSTR MAKEINTRESOURCE(uint16_t id) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id)); }

inline constexpr uint16_t IDC_ARROW_ID = 32512;
inline constexpr uint16_t IDC_IBEAM_ID = 32513;
inline constexpr uint16_t IDC_WAIT_ID = 32514;
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCE(IDC_ARROW_ID);
inline const LPCSTR IDC_IBEAM = MAKEINTRESOURCE(IDC_IBEAM_ID);
inline const LPCSTR IDC_WAIT = MAKEINTRESOURCE(IDC_WAIT_ID);

// The system's cursors (instance 0 and an IDC_ number); 0 for anything else.
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
// Answers the cursor shown before.
HCURSOR SetCursor(HCURSOR cursor);
// Adds 1 (show) or takes 1 (hide) from the display count; answers the new
// count. The cursor is visible while the count is 0 or more.
int16_t ShowCursor(BOOL show);

namespace testing {
HCURSOR CurrentCursor();
int16_t CursorDisplayCount();
}  // namespace testing

}  // namespace win16
