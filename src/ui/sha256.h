// SHA-256 and HMAC-SHA-256 (libcrypto), for the integrity tags of the OEM lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumeric {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::string_view data);
Sha256Digest HmacSha256(std::string_view key, std::string_view message);
// Lower-case hexadecimal.
std::string ToHex(const Sha256Digest& digest);

}  // namespace lumeric
