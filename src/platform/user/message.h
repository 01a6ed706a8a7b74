// Messages between windows. The stand-in has no windows of its own: a sent
// message goes to the listeners that hosts and tests subscribe, which is how
// a broadcast such as WM_DEVMODECHANGE is observed.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win16/types.h"

namespace win16 {

using WPARAM = UINT;
using LPARAM = intptr_t;  // wide enough for the pointers some messages carry
using LRESULT = intptr_t;

inline constexpr HWND HWND_BROADCAST = 0xFFFF;

inline constexpr UINT WM_DEVMODECHANGE = 0x001B;  // lParam: the device name
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_USER = 0x0400;

// Delivered to every listener in the order they subscribed; answers what the
// last one answered (0 with none).
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

using MessageListener = std::function<LRESULT(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)>;
// Answers an id for RemoveMessageListener.
int AddMessageListener(MessageListener listener);
void RemoveMessageListener(int id);

}  // namespace win16
