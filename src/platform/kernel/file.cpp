/*
 * Gives the driver small integer file handles backed by POSIX descriptors. OpenFile turns the path
 * into a native one, opens it and stores the descriptor in a process-wide table; the read, write,
 * seek and close calls look it up there through FdOf, so a handle works only between its OpenFile
 * and its _lclose. Failures come back as HFILE_ERROR or 0xFFFF, and only OpenFile also reports a
 * DOS error number, through Report.
 */
#include "platform/kernel/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/kernel/atomic_file.h"
#include "platform/kernel/native_path.h"

namespace win16 {
namespace {

// Handles 0 to 4 are DOS's own standard devices; files start after them.
constexpr int kFirstHandle = 5;
// Limits the slots, not the handle value: 255 slots starting at handle 5 end at handle 259.
constexpr int kMaxHandles = 255;

// index = handle - kFirstHandle; -1 = free. Never destroyed, so that a file
// can still be closed from a destructor that runs at exit.
std::vector<int>& Fds() {
  static auto* fds = new std::vector<int>;
  return *fds;
}

int FdOf(HFILE h) {
  int i = h - kFirstHandle;
  std::vector<int>& fds = Fds();
  if (i < 0 || i >= static_cast<int>(fds.size())) return -1;
  return fds[static_cast<size_t>(i)];
}

// Takes the lowest free slot before growing the table, so a closed handle's number soon returns:
// with 5, 6 and 7 open, closing 6 makes the next open answer 6.
HFILE AddFd(int fd) {
  std::vector<int>& fds = Fds();
  auto it = std::find(fds.begin(), fds.end(), -1);
  if (it != fds.end()) {
    *it = fd;
    return static_cast<HFILE>(kFirstHandle + (it - fds.begin()));
  }
  if (fds.size() >= kMaxHandles) return HFILE_ERROR;
  fds.push_back(fd);
  return static_cast<HFILE>(kFirstHandle + fds.size() - 1);
}

// The DOS error numbers that OFSTRUCT reports.
WORD DosError(int err) {
  switch (err) {
    case ENOENT: return 2;    // file not found
    case ENOTDIR: return 3;   // path not found
    case EMFILE: case ENFILE: return 4;  // too many open files
    case EACCES: case EPERM: case EISDIR: case EROFS: return 5;  // access denied
    default: return 31;       // general failure
  }
}

void Report(OFSTRUCT* of, const std::string& path, int err) {
  if (!of) return;
  of->cBytes = sizeof(OFSTRUCT);
  of->fFixedDisk = 1;
  of->nErrCode = err ? DosError(err) : 0;
  std::memset(of->reserved, 0, sizeof(of->reserved));
  char full[PATH_MAX];
  // realpath fails when the file does not exist, as after a failed open; the path is then reported
  // unresolved.
  const char* name = ::realpath(path.c_str(), full) ? full : path.c_str();
  std::strncpy(of->szPathName, name, sizeof(of->szPathName) - 1);
  of->szPathName[sizeof(of->szPathName) - 1] = '\0';
}

}  // namespace

HFILE OpenFile(LPCSTR path, OFSTRUCT* of, UINT style) {
  std::string native = NativePath(path);
  if (native.empty()) {
    Report(of, native, ENOENT);
    return HFILE_ERROR;
  }
  int flags = O_CLOEXEC;
  // OF_CREATE lies outside the mask, so OF_CREATE alone gives 0 here and opens for reading and
  // writing, since O_TRUNC needs write access.
  switch (style & 0x0003) {
    case OF_WRITE: flags |= O_WRONLY; break;
    case OF_READWRITE: flags |= O_RDWR; break;
    default: flags |= (style & OF_CREATE) ? O_RDWR : O_RDONLY; break;
  }
  if (style & OF_CREATE) flags |= O_CREAT | O_TRUNC;
  int fd;
  do {
    fd = ::open(native.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Report(of, native, errno);
    return HFILE_ERROR;
  }
  HFILE h = AddFd(fd);
  if (h == HFILE_ERROR) {
    ::close(fd);
    Report(of, native, EMFILE);
    return HFILE_ERROR;
  }
  Report(of, native, 0);
  return h;
}

UINT _lwrite(HFILE file, const void* data, UINT count) {
  int fd = FdOf(file);
  if (fd < 0) return 0xFFFF;
  if (count == 0) {
    // As on DOS, a write of nothing cuts the file at the current position.
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(fd, at) != 0) return 0xFFFF;
    return 0;
  }
  if (!data) return 0xFFFF;
  return WriteFully(fd, data, count) == 0 ? count : 0xFFFF;
}

UINT _lread(HFILE file, void* data, UINT count) {
  int fd = FdOf(file);
  if (fd < 0 || (!data && count > 0)) return 0xFFFF;
  size_t got = 0;
  auto* p = static_cast<char*>(data);
  while (got < count) {
    ssize_t n = ::read(fd, p + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0xFFFF;
    }
    // End of file: the count comes back short, or 0 if nothing was left.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<UINT>(got);
}

LONG _llseek(HFILE file, LONG offset, int16_t origin) {
  int fd = FdOf(file);
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (fd < 0 || whence < 0) return HFILE_ERROR;
  off_t at = ::lseek(fd, offset, whence);
  if (at < 0 || at > INT32_MAX) return HFILE_ERROR;
  return static_cast<LONG>(at);
}

HFILE _lclose(HFILE file) {
  int fd = FdOf(file);
  if (fd < 0) return HFILE_ERROR;
  // Freed before the close, so the handle is dead even if close reports an error. EINTR counts as
  // success because Linux has already released the descriptor by then.
  Fds()[static_cast<size_t>(file - kFirstHandle)] = -1;
  return ::close(fd) == 0 || errno == EINTR ? 0 : HFILE_ERROR;
}

}  // namespace win16
