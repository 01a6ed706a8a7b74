// UTF-8, as drawings and their style sheets are written.
#pragma once

#include <cstdint>
#include <string>

namespace lumeric::import {

// The code points of s; a malformed sequence reads as U+FFFD.
std::u32string DecodeUtf8(const std::string& s);

// Appends code point cp; one that is no character (0, a surrogate, past
// U+10FFFF) is written as U+FFFD.
void AppendUtf8(std::string& out, uint32_t cp);

}  // namespace lumeric::import
