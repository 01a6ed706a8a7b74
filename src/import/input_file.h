// Reading a whole input file into memory, with the system's reason when it
// cannot be read.
#pragma once

#include <cstdint>
#include <string>

namespace lumeric::import {

// Largest input read into memory: far above any real drawing.
constexpr uintmax_t kMaxInputFileBytes = 256u << 20;

// The whole file (standard input for "-"), or false and why not, named and
// with the system's reason. Devices and pipes are held to the same cap as
// files, found as they are read; with regularOnly they are refused (a
// picture a drawing names must be a file).
bool ReadInputFile(const std::string& path, std::string& out, std::string& error, bool regularOnly = false);

}  // namespace lumeric::import
