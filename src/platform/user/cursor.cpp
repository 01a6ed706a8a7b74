#include "platform/user/cursor.h"

namespace win16 {
namespace {

struct CursorState {
  HCURSOR current = IDC_ARROW_ID;
  int16_t count = 0;  // a mouse is installed: visible from the start
};

CursorState& C() {
  static CursorState state;
  return state;
}

}  // namespace

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
  auto id = reinterpret_cast<uintptr_t>(name);
  if (instance != 0 || id < IDC_ARROW_ID || id > IDC_WAIT_ID) return 0;
  return static_cast<HCURSOR>(id);
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = C().current;
  C().current = cursor;
  return old;
}

int16_t ShowCursor(BOOL show) {
  CursorState& c = C();
  if (show) {
    if (c.count < INT16_MAX) ++c.count;
  } else if (c.count > INT16_MIN) {
    --c.count;
  }
  return c.count;
}

namespace testing {

HCURSOR CurrentCursor() { return C().current; }
int16_t CursorDisplayCount() { return C().count; }

}  // namespace testing

}  // namespace win16
