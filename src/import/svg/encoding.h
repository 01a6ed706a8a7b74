// Documents in an 8-bit or other legacy encoding, as their XML declaration
// names it, made UTF-8 before they are parsed.
#pragma once

#include <string>
#include <string_view>

namespace lumeric::import::svg {

enum class Recoded { No, Yes, Failed };

// Recodes text into out when its declaration names an encoding other than
// UTF-8 (or ASCII, or UTF-16, which the parser reads itself); why says
// what failed.
Recoded RecodeToUtf8(std::string_view text, std::string& out, std::string& why);

}  // namespace lumeric::import::svg
