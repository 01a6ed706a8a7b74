// Messages between windows. A message sent to a window of the stand-in
// (window.h) goes to that window: a dialog's procedure, or the control's own
// behaviour. Any other handle, HWND_BROADCAST among them, reaches the
// listeners that hosts and tests subscribe, which is how a broadcast such as
// WM_DEVMODECHANGE is observed.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win16/types.h"

namespace win16 {

using WPARAM = UINT;
using LPARAM = intptr_t;  // wide enough for the pointers some messages carry
using LRESULT = intptr_t;

// Some C libraries define these as macros; then theirs serve.
#ifndef TRUE
inline constexpr BOOL TRUE = 1;
#endif
#ifndef FALSE
inline constexpr BOOL FALSE = 0;
#endif

inline constexpr HWND HWND_BROADCAST = 0xFFFF;

inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETREDRAW = 0x000B;  // wParam: redraw on (1) or off (0)
inline constexpr UINT WM_SETTEXT = 0x000C;    // lParam: the text
inline constexpr UINT WM_GETTEXT = 0x000D;    // wParam: buffer size, lParam: the buffer
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_DEVMODECHANGE = 0x001B;  // lParam: the device name
inline constexpr UINT WM_DRAWITEM = 0x002B;       // lParam: the DRAWITEMSTRUCT
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;  // wParam: id; lParam: MAKELONG(control, notification)
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_VSCROLL = 0x0115;  // wParam: SB_ code; lParam: MAKELONG(thumb, bar)
inline constexpr UINT WM_USER = 0x0400;

inline constexpr WPARAM SC_CLOSE = 0xF060;

// Notifications in the high word of a WM_COMMAND's lParam.
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD LBN_SELCHANGE = 1;
inline constexpr WORD CBN_SELCHANGE = 1;
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
inline constexpr WORD EN_CHANGE = 0x0300;

// Scroll codes of WM_VSCROLL.
inline constexpr WPARAM SB_LINEUP = 0;
inline constexpr WPARAM SB_LINEDOWN = 1;
inline constexpr WPARAM SB_PAGEUP = 2;
inline constexpr WPARAM SB_PAGEDOWN = 3;
inline constexpr WPARAM SB_THUMBPOSITION = 4;
inline constexpr WPARAM SB_THUMBTRACK = 5;
inline constexpr WPARAM SB_TOP = 6;
inline constexpr WPARAM SB_BOTTOM = 7;
inline constexpr WPARAM SB_ENDSCROLL = 8;

// Control messages; their numbers overlap between classes, as on the platform.
inline constexpr UINT BM_GETCHECK = WM_USER + 0;
inline constexpr UINT BM_SETCHECK = WM_USER + 1;
inline constexpr UINT EM_LIMITTEXT = WM_USER + 21;
inline constexpr UINT LB_ADDSTRING = WM_USER + 1;
inline constexpr UINT LB_INSERTSTRING = WM_USER + 2;  // wParam: index (-1: at the end)
inline constexpr UINT LB_DELETESTRING = WM_USER + 3;
inline constexpr UINT LB_RESETCONTENT = WM_USER + 5;
inline constexpr UINT LB_SETSEL = WM_USER + 6;  // wParam: on; lParam: index (-1: every line)
inline constexpr UINT LB_SETCURSEL = WM_USER + 7;
inline constexpr UINT LB_GETSEL = WM_USER + 8;
inline constexpr UINT LB_GETCURSEL = WM_USER + 9;
inline constexpr UINT LB_GETTEXT = WM_USER + 10;
inline constexpr UINT LB_GETTEXTLEN = WM_USER + 11;
inline constexpr UINT LB_GETCOUNT = WM_USER + 12;
inline constexpr UINT LB_GETSELCOUNT = WM_USER + 17;
inline constexpr UINT LB_GETSELITEMS = WM_USER + 18;  // wParam: room; lParam: int16_t array
inline constexpr UINT LB_SETTABSTOPS = WM_USER + 19;  // wParam: count; lParam: int16_t array
inline constexpr UINT CB_ADDSTRING = WM_USER + 3;
inline constexpr UINT CB_DELETESTRING = WM_USER + 4;
inline constexpr UINT CB_GETCOUNT = WM_USER + 6;
inline constexpr UINT CB_GETCURSEL = WM_USER + 7;
inline constexpr UINT CB_GETLBTEXT = WM_USER + 8;
inline constexpr UINT CB_GETLBTEXTLEN = WM_USER + 9;
inline constexpr UINT CB_INSERTSTRING = WM_USER + 10;
inline constexpr UINT CB_RESETCONTENT = WM_USER + 11;
inline constexpr UINT CB_FINDSTRING = WM_USER + 12;
inline constexpr UINT CB_SELECTSTRING = WM_USER + 13;  // wParam: start after; lParam: prefix
inline constexpr UINT CB_SETCURSEL = WM_USER + 14;

inline constexpr LRESULT LB_ERR = -1;
inline constexpr LRESULT CB_ERR = -1;

// Delivered to every listener in the order they subscribed; answers what the
// last one answered (0 with none).
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// SendMessage to the control id of dialog; 0 when there is no such control.
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

using MessageListener = std::function<LRESULT(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)>;
// Answers an id for RemoveMessageListener.
int AddMessageListener(MessageListener listener);
void RemoveMessageListener(int id);

}  // namespace win16
