/*
 * Keeps the current cursor handle and the display count as two independent values, so hiding the
 * cursor leaves its handle as set; the testing calls only read them.
 */
#include "platform/user/cursor.h"

namespace win16 {
namespace {

// The arrow is showing when a program starts.
HCURSOR current = kIdcArrow;
int16_t display_count = 0;

}  // namespace

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
  if (instance != 0 || !IS_INTRESOURCE(name)) return 0;
  const UINT id = RESOURCE_ID(name);
  // The number itself becomes the handle: 32512 loads as 32512.
  return (id == kIdcArrow || id == kIdcWait) ? static_cast<HCURSOR>(id) : 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
  const HCURSOR old = current;
  current = cursor;
  return old;
}

int16_t ShowCursor(BOOL show) {
  display_count = static_cast<int16_t>(display_count + (show ? 1 : -1));
  return display_count;
}

namespace testing {
HCURSOR CurrentCursor() { return current; }
int16_t CursorDisplayCount() { return display_count; }
}  // namespace testing

}  // namespace win16
