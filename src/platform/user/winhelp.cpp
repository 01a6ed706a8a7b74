/*
 * Appends each help request to one process-wide list, which the testing functions read and empty;
 * a null file name is stored as an empty string.
 */
#include "platform/user/winhelp.h"

namespace win16 {
namespace {

std::vector<WinHelpCall>& Calls() {
  static auto* calls = new std::vector<WinHelpCall>;
  return *calls;
}

}  // namespace

BOOL WinHelp(HWND hwnd, LPCSTR helpFile, UINT command, DWORD data) {
  Calls().push_back({hwnd, helpFile ? helpFile : "", command, data});
  return TRUE;
}

namespace testing {
const std::vector<WinHelpCall>& WinHelpCalls() { return Calls(); }
void ClearWinHelpCalls() { Calls().clear(); }
}  // namespace testing

}  // namespace win16
