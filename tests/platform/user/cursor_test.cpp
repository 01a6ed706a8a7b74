/*
 * Checks that the system cursors load as distinct handles, that SetCursor returns the cursor it
 * replaces, and that ShowCursor answers the updated count.
 */
#include "platform/user/cursor.h"

#include <gtest/gtest.h>

namespace {

using namespace win16;

TEST(Cursor, SystemCursorsShowAndCount) {
  HCURSOR wait = LoadCursor(0, IDC_WAIT);
  HCURSOR arrow = LoadCursor(0, IDC_ARROW);
  EXPECT_NE(wait, 0);
  EXPECT_NE(arrow, 0);
  EXPECT_NE(wait, arrow);
  EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(1)), 0);
  EXPECT_EQ(LoadCursor(5, IDC_WAIT), 0) << "an application's own cursor is not the system's";

  HCURSOR before = SetCursor(wait);
  EXPECT_EQ(win16::testing::CurrentCursor(), wait);
  EXPECT_EQ(SetCursor(before), wait);

  // The count is shared, so the checks are relative to its starting value and two raises are
  // matched by two lowers.
  int16_t start = win16::testing::CursorDisplayCount();
  EXPECT_EQ(ShowCursor(1), start + 1);
  EXPECT_EQ(ShowCursor(1), start + 2);
  EXPECT_EQ(ShowCursor(0), start + 1);
  EXPECT_EQ(ShowCursor(0), start);
}

}  // namespace
