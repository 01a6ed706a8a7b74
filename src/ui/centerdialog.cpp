/*
 * Places a window over the widest window in its parent chain, or over the screen when no parent is
 * wider than the window. It is centred across, set a little above the middle, then kept on the
 * screen. If its own rectangle cannot be read, it stays where it is.
 */
#include <algorithm>

#include "platform/user/window.h"
#include "ui/dmodedlg.h"

namespace lumeric {

void CenterDialog(win16::HWND window) {
  win16::RECT own{};
  if (!win16::GetWindowRect(window, &own)) return;
  const int16_t width = static_cast<int16_t>(own.right - own.left);
  const int16_t height = static_cast<int16_t>(own.bottom - own.top);

  // The widest of the window and its parents; the nearer one wins a tie.
  win16::HWND widest = window;
  int32_t widestWidth = width;
  win16::HWND w = window;
  // The step limit ends the walk even if the parent chain loops.
  for (int step = 0; step < 100; ++step) {
    w = win16::GetParent(w);
    if (!w) break;
    win16::RECT r{};
    if (!win16::GetWindowRect(w, &r)) break;
    if (r.right - r.left > widestWidth) {
      widest = w;
      widestWidth = r.right - r.left;
    }
  }

  const int16_t screenW = win16::GetSystemMetrics(win16::SM_CXSCREEN);
  const int16_t screenH = win16::GetSystemMetrics(win16::SM_CYSCREEN);
  win16::RECT area{0, 0, screenW, screenH};
  if (widest != window) {
    win16::GetClientRect(widest, &area);
    win16::POINT origin{0, 0};
    win16::ClientToScreen(widest, &origin);
    area.left = static_cast<int16_t>(area.left + origin.x);
    area.right = static_cast<int16_t>(area.right + origin.x);
    area.top = static_cast<int16_t>(area.top + origin.y);
    area.bottom = static_cast<int16_t>(area.bottom + origin.y);
  }
  int32_t x = area.left + (area.right - area.left - width) / 2;
  // Two fifths of the spare height go above: of 300 spare, 120 above and 180 below.
  int32_t y = area.top + (area.bottom - area.top - height) * 2 / 5;
  // The clamp to 0 comes last, so a window larger than the screen keeps its left and top edges
  // visible: 700 wide on 640 gives -60, then 0.
  x = std::max<int32_t>(std::min<int32_t>(x, screenW - width), 0);
  y = std::max<int32_t>(std::min<int32_t>(y, screenH - height), 0);
  win16::MoveWindow(window, static_cast<int16_t>(x), static_cast<int16_t>(y), width, height,
                    win16::IsWindowVisible(window));
}

}  // namespace lumeric
