/*
 * Reads a file or standard input into a string, holding it to a size cap. The descriptor is opened
 * first and then examined with fstat, so the checks apply to the very file that is read.
 */
#include "import/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumeric::import {
namespace {

std::string Megabytes(uintmax_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

bool ReadInputFile(const std::string& path, std::string& out, std::string& error, bool regularOnly) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? std::string("standard input") : path;
  int fd = standardInput ? STDIN_FILENO : -1;
  if (!standardInput) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here and never reach the
    // regular-file test below.
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (regularOnly ? O_NONBLOCK : 0));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      error = name + ": cannot open the file: " + std::strerror(errno);
      return false;
    }
  }
  // Closes the descriptor on each return below; standard input is not ours to close.
  struct Closer {
    int fd;
    bool own;
    ~Closer() {
      if (own) ::close(fd);
    }
  } closer{fd, !standardInput};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = name + ": cannot read the file: " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = name + ": cannot read the file: " + std::strerror(EISDIR);
    return false;
  }
  if (regularOnly && !S_ISREG(st.st_mode)) {
    error = name + ": not a regular file";
    return false;
  }
  if (S_ISREG(st.st_mode) && static_cast<uintmax_t>(st.st_size) > kMaxInputFileBytes) {
    error = name + ": the file is too large (" + std::to_string(st.st_size) + " bytes)";
    return false;
  }
  out.clear();
  if (S_ISREG(st.st_mode)) out.reserve(static_cast<size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = name + ": cannot read the file: " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    // The size from fstat says nothing about a pipe, and a file may grow while it is read, so the
    // cap is tested again before each append.
    if (out.size() + static_cast<size_t>(n) > kMaxInputFileBytes) {
      out.clear();
      error = name + ": the input is too large (more than " + Megabytes(kMaxInputFileBytes) + ")";
      return false;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace lumeric::import
