/*
 * Answers the open and save file dialogs by asking an installed callback for a path. Both entry
 * points go through Run, which validates the caller's record, calls the provider, completes and
 * checks the path, and only then fills in the record. The provider and last_error are shared by
 * all calls; each Run clears last_error first, so a code must be read before the next dialog.
 */
#include "platform/commdlg/commdlg.h"

#include <sys/stat.h>

#include <cstring>
#include <utility>

namespace win16 {
namespace {

FileNameProvider& Provider() {
  static FileNameProvider provider;
  return provider;
}

DWORD last_error = 0;

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

BOOL Run(FileDialogKind kind, OPENFILENAME* ofn) {
  last_error = 0;
  if (!ofn || ofn->lStructSize != kOpenFileNameSize) {
    last_error = CDERR_STRUCTSIZE;
    return 0;
  }
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    last_error = CDERR_INITIALIZATION;
    return 0;
  }
  // Calls a copy, so a provider that installs another one while it runs does not destroy itself.
  const FileNameProvider provider = Provider();
  if (!provider) return 0;
  std::optional<std::string> chosen = provider(kind, *ofn);
  if (!chosen) return 0;
  std::string path = std::move(*chosen);
  if (path.empty() || path.find('\0') != std::string::npos) {
    last_error = FNERR_INVALIDFILENAME;
    return 0;
  }

  const size_t slash = path.find_last_of('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  if (nameAt == path.size()) {
    last_error = FNERR_INVALIDFILENAME;
    return 0;
  }
  // A dot before nameAt belongs to a directory: dir.v1/job has its last dot at 3 and its name at
  // 7, so the default extension prn is added and dot becomes 10.
  size_t dot = path.find_last_of('.');
  if ((dot == std::string::npos || dot < nameAt) && ofn->lpstrDefExt && *ofn->lpstrDefExt) {
    path += '.';
    path += ofn->lpstrDefExt;
    dot = path.size() - std::strlen(ofn->lpstrDefExt) - 1;
  }
  const bool hasExt = dot != std::string::npos && dot >= nameAt;

  if ((ofn->Flags & OFN_PATHMUSTEXIST) && nameAt > 0 && !IsDirectory(path.substr(0, nameAt))) {
    last_error = FNERR_INVALIDFILENAME;
    return 0;
  }
  if ((ofn->Flags & OFN_FILEMUSTEXIST) && !IsFile(path)) {
    last_error = FNERR_INVALIDFILENAME;
    return 0;
  }
  // The + 1 is the closing NUL. Run has written nothing to the caller's record before this last
  // check.
  if (path.size() + 1 > ofn->nMaxFile) {
    // The platform reports the size it needs in the first bytes; a plain
    // failure is enough for its callers here.
    last_error = FNERR_BUFFERTOOSMALL;
    return 0;
  }
  std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    const std::string title = path.substr(nameAt);
    // A title that is too long is cut, not refused; nMaxFileTitle is above 0 here, so the
    // subtraction cannot wrap.
    const size_t n = title.size() < ofn->nMaxFileTitle - 1 ? title.size() : ofn->nMaxFileTitle - 1;
    std::memcpy(ofn->lpstrFileTitle, title.data(), n);
    ofn->lpstrFileTitle[n] = '\0';
  }
  ofn->nFileOffset = static_cast<UINT>(nameAt);
  // Without an extension this is the offset of the closing NUL.
  ofn->nFileExtension = static_cast<UINT>(hasExt ? dot + 1 : path.size());
  return 1;
}

}  // namespace

FileNameProvider SetFileNameProvider(FileNameProvider provider) {
  FileNameProvider old = std::move(Provider());
  Provider() = std::move(provider);
  return old;
}

BOOL GetOpenFileName(OPENFILENAME* ofn) { return Run(FileDialogKind::kOpen, ofn); }
BOOL GetSaveFileName(OPENFILENAME* ofn) { return Run(FileDialogKind::kSave, ofn); }
DWORD CommDlgExtendedError() { return last_error; }

}  // namespace win16
