// Painting of owner-drawn controls: the display device context an item is
// drawn into and the few GDI objects that drawing uses (solid brushes). What
// is filled is kept on the control (WindowState::painted) for a front end to
// show; nothing else is drawn.
#pragma once

#include <cstdint>

#include "platform/win16/records.h"
#include "platform/user/message.h"
#include "platform/win16/types.h"

namespace win16 {

using HGDIOBJ = uint16_t;

inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODA_DRAWENTIRE = 0x0001;

// WM_DRAWITEM's lParam.
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;  // the item in its own client coordinates
  DWORD itemData;
};

// A DC over the window's client area; each GetDC needs its ReleaseDC.
HDC GetDC(HWND hwnd);
int16_t ReleaseDC(HWND hwnd, HDC hdc);

// 0 when no more objects can be made.
HBRUSH CreateSolidBrush(COLORREF color);
// Answers the object it replaces in the DC (a DC starts with a white brush),
// 0 for a DC or object that does not exist.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// Fails (0) for an object still selected into a DC, as on the platform.
BOOL DeleteObject(HGDIOBJ object);
// Fills with the brush given; PatBlt with PATCOPY fills with the DC's own.
int16_t FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
inline constexpr DWORD PATCOPY = 0x00F00021;
BOOL PatBlt(HDC hdc, int16_t x, int16_t y, int16_t width, int16_t height, DWORD rop);

namespace testing {
// Brushes made and not yet deleted; DCs got and not yet released.
int LiveBrushCount();
int LiveDisplayDCCount();
}  // namespace testing

}  // namespace win16
