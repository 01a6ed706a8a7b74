/*
 * Picks one directory as the home, creates it when needed and hands it out as a string or in a
 * caller's buffer, working it out afresh on each call from the override and then the environment.
 */
#include "platform/kernel/home.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace win16 {
namespace {

std::string& Override() {
  static std::string dir;
  return dir;
}

std::string ResolveHome() {
  if (!Override().empty()) return Override();
  if (const char* h = std::getenv("LUMERIC_HOME"); h && *h) return h;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/lumeric";
  if (const char* u = std::getenv("HOME"); u && *u) return std::string(u) + "/.config/lumeric";
  return ".";
}

}  // namespace

std::string LumericHome() {
  std::string dir = ResolveHome();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::error_code ec;
  // With ec a failure does not throw; the path is returned all the same.
  std::filesystem::create_directories(dir, ec);
  return dir;
}

void SetLumericHome(const std::string& dir) { Override() = dir; }

UINT GetWindowsDirectory(LPSTR buf, UINT size) {
  std::string dir = LumericHome();
  if (buf && size > 0) {
    // One byte is kept for the NUL: size 4 takes three characters.
    size_t n = dir.size() < size - 1u ? dir.size() : size - 1u;
    std::memcpy(buf, dir.data(), n);
    buf[n] = '\0';
  }
  return static_cast<UINT>(dir.size() > 0xFFFF ? 0xFFFF : dir.size());
}

}  // namespace win16
