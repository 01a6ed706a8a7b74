// WinHelp. No help viewer is shipped: each call is recorded, and a front end
// may read the record to offer the help file itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/user/message.h"
#include "platform/win16/types.h"

namespace win16 {

inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_QUIT = 0x0002;
inline constexpr UINT HELP_CONTENTS = 0x0003;

// Answers TRUE, as the platform does once it has passed the request on.
BOOL WinHelp(HWND hwnd, LPCSTR helpFile, UINT command, DWORD data);

struct WinHelpCall {
  HWND hwnd;
  std::string helpFile;
  UINT command;
  DWORD data;
};
namespace testing {
const std::vector<WinHelpCall>& WinHelpCalls();
void ClearWinHelpCalls();
}  // namespace testing

}  // namespace win16
