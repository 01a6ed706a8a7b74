/*
 * Copies a name with its backslashes turned into slashes, and tests for either separator; null
 * gives an empty path or false.
 */
#include "platform/kernel/native_path.h"

#include <cstring>

namespace win16 {

std::string NativePath(const char* dos_path) {
  std::string path = dos_path ? dos_path : "";
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool HasDirectoryPart(const char* name) {
  return name && (std::strchr(name, '/') || std::strchr(name, '\\'));
}

}  // namespace win16
