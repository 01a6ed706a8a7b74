// What the settings commands and `print --set` tell the user about settings
// values and setup files, in the same words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/laserdevmode.h"

namespace lumeric::app {

// One line per number of key's value text that validation changed in dm (the
// validated record the text was read into): what was asked, why it cannot
// be, what is used.
std::vector<std::string> ValidationNotes(const LASERDEVMODE& dm, int key, const std::string& value);

// A regular file that can be read; why not otherwise (the system's reason).
bool ReadableFile(const std::string& path, std::string& why);

// Why file (a path from the current directory) cannot be loaded as a setup
// file, as `setup-file load` refuses it; nothing when it can. absolute gets
// the path that the profile functions take for it.
std::optional<std::string> SetupFileProblem(const std::string& file, std::string& absolute);

// The most the profile reader takes of a settings file; a larger one reads as empty.
inline constexpr unsigned long long kSettingsFileLimit = 8ull << 20;

// What is wrong with Lumeric.ini at path for reading, when it exists: over
// the size limit, not a regular file, not readable. The settings are then
// the defaults, which every command that reads them says.
std::optional<std::string> SettingsFileWarning(const std::string& path);

// Why path (Lumeric.ini) could not be written, in the system's words.
std::string WriteFailure(const std::string& path);

}  // namespace lumeric::app
