// Message boxes. The host decides where they go: by default one line
// "caption: text" on stderr, answering IDOK (IDYES for a yes/no box); a front
// end or a test replaces the sink to show or record them.
#pragma once

#include <functional>
#include <string>

#include "platform/win16/types.h"

namespace win16 {

inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_ICONHAND = 0x0010;  // the stop icon
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;

inline constexpr int16_t IDOK = 1;
inline constexpr int16_t IDCANCEL = 2;
inline constexpr int16_t IDYES = 6;
inline constexpr int16_t IDNO = 7;

int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

using MessageBoxSink = std::function<int16_t(const std::string& text, const std::string& caption, UINT type)>;
// Installs a sink; an empty function restores the default. Answers the old one.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);

}  // namespace win16
