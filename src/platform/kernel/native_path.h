// DOS path names as the driver builds them ("<windows dir>\lumeric0.log")
// mapped onto the host's file names.
#pragma once

#include <string>

namespace win16 {

// The driver joins directories with '\'; the host uses '/'. A name is taken
// byte for byte otherwise.
std::string NativePath(const char* dos_path);

// True when the name carries a directory part of either kind.
bool HasDirectoryPart(const char* name);

}  // namespace win16
