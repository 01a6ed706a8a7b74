/*
 * Builds the setup page's session token from kernel random bytes and compares two texts without
 * stopping at the first difference.
 */
#include "apps/setupweb/token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace lumeric::setupweb {

std::string NewSessionToken() {
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // The kernel may hand over fewer bytes than asked, so each call continues where the last one
    // stopped.
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("cannot read the system's random source");
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (uint8_t b : bytes) {
    // High half first: byte 0x3f becomes "3f".
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool TokensEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // No early exit: the time must not tell how many leading characters match.
  volatile uint8_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff = diff | static_cast<uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace lumeric::setupweb
