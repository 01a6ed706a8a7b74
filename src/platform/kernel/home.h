// The "Windows directory" of the stand-in: the Lumeric home.
// $LUMERIC_HOME if set, else $XDG_CONFIG_HOME/lumeric, else ~/.config/lumeric.
#pragma once

#include <string>

#include "platform/win16/types.h"

namespace win16 {

// Copies the home directory (no trailing slash) into buf, NUL-terminated,
// truncated to size; answers the length of the full path, or 0 on failure.
UINT GetWindowsDirectory(LPSTR buf, UINT size);

// The home as a path; created (with parents) if it does not exist yet.
std::string LumericHome();

// A front end's --home: overrides the environment for this process; an empty
// string removes the override.
void SetLumericHome(const std::string& dir);

}  // namespace win16
