// Basic types of the 16-bit platform as the driver sees them.
//
// Integers keep their 16-bit widths. Far pointers become native pointers in
// the same role; handles stay 16-bit numbers handed out by the stand-in's own
// tables (global memory, files, jobs, windows).
#pragma once

#include <cstddef>
#include <cstdint>

namespace win16 {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using SHORT = int16_t;
using LONG = int32_t;
using BOOL = int16_t;
using UINT = uint16_t;

using HANDLE = uint16_t;
using HGLOBAL = uint16_t;
using HTASK = uint16_t;
using HWND = uint16_t;
using HDC = uint16_t;
using HINSTANCE = uint16_t;
using HFILE = int16_t;
using HBRUSH = uint16_t;
using HCURSOR = uint16_t;

using COLORREF = uint32_t;  // 0x00BBGGRR

using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;

inline constexpr HFILE HFILE_ERROR = -1;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

constexpr WORD LOWORD(DWORD v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(DWORD v) { return static_cast<WORD>(v >> 16); }
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }

}  // namespace win16
