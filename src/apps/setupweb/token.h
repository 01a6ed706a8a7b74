// The session token that stands between the setup page and anyone else who
// can reach the loopback port: other local users, and web pages that make the
// browser send requests to 127.0.0.1.
#pragma once

#include <string>
#include <string_view>

namespace lumeric::setupweb {

// 128 bits from the kernel's random source, as 32 lower-case hex digits.
// Throws std::runtime_error when the source cannot be read.
std::string NewSessionToken();

// Equal texts, in a time that depends on the lengths only.
bool TokensEqual(std::string_view a, std::string_view b);

}  // namespace lumeric::setupweb
