// Cursors: the system cursors the driver shows while it works, and the
// display count of ShowCursor. Nothing is drawn; hosts and tests read the
// state back.
#pragma once

#include "platform/user/resource.h"
#include "platform/win16/types.h"

namespace win16 {

inline constexpr UINT kIdcArrow = 32512;
inline constexpr UINT kIdcWait = 32514;
#define IDC_ARROW (::win16::MAKEINTRESOURCE(::win16::kIdcArrow))
#define IDC_WAIT (::win16::MAKEINTRESOURCE(::win16::kIdcWait))

// System cursors only (instance 0 and a numbered name); 0 for anything else.
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
// Answers the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
// Adds 1 to the display count when show is nonzero, else takes 1 away;
// answers the new count (the cursor shows while it is >= 0).
int16_t ShowCursor(BOOL show);

namespace testing {
HCURSOR CurrentCursor();
int16_t CursorDisplayCount();
}  // namespace testing

}  // namespace win16
