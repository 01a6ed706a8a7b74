// The common file dialogs. The stand-in shows nothing itself: the front end
// installs a provider that picks the file (asks the user, takes a command-line
// argument) or cancels. The dialog's own rules stay here: the buffers the
// caller gave, the default extension, the existence checks its flags ask for.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/user/message.h"
#include "platform/win16/types.h"

namespace win16 {

// Pointers are native here, so the record is larger than the platform's; the
// caller still sets lStructSize to the platform's 72.
struct OPENFILENAME {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  UINT nFileOffset;
  UINT nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  LPCSTR lpTemplateName;
};
inline constexpr DWORD kOpenFileNameSize = 72;

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

// CommDlgExtendedError codes.
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

enum class FileDialogKind { kOpen, kSave };
// Answers the chosen path, or nothing for Cancel. It sees the caller's record
// (title, current file name, filter) as the dialog would show it.
using FileNameProvider = std::function<std::optional<std::string>(FileDialogKind kind, const OPENFILENAME& ofn)>;
// Installs a provider; an empty function restores the default, which cancels.
FileNameProvider SetFileNameProvider(FileNameProvider provider);

// Nonzero when a file was chosen: lpstrFile holds its path, lpstrFileTitle
// (when given) its name, nFileOffset and nFileExtension point into the path.
// 0 for Cancel or an error (see CommDlgExtendedError).
BOOL GetOpenFileName(OPENFILENAME* ofn);
BOOL GetSaveFileName(OPENFILENAME* ofn);
// The reason of the last failure; 0 after Cancel or success.
DWORD CommDlgExtendedError();

}  // namespace win16
