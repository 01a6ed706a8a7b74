/*
 * Counts nested requests so that the hourglass stays until the outermost off; a surplus off leaves
 * the count at zero.
 */
#include "platform/user/cursor.h"
#include "settings/settingsfile.h"

namespace lumeric {
namespace {

int wait_depth = 0;

}  // namespace

void ShowWaitCursor(bool on) {
  if (on) {
    win16::ShowCursor(1);
    ++wait_depth;
  } else {
    win16::ShowCursor(0);
    if (wait_depth) --wait_depth;
  }
  win16::SetCursor(win16::LoadCursor(0, wait_depth ? IDC_WAIT : IDC_ARROW));
}

}  // namespace lumeric
