// The digests come from OpenSSL's libcrypto.
#include "ui/sha256.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace lumeric {

Sha256Digest Sha256(std::string_view data) {
  Sha256Digest d{};
  // The length output is null because SHA-256 fills exactly the 32 bytes of the array; a zero
  // return throws, so the zeroed digest never passes for a result.
  if (!EVP_Digest(data.data(), data.size(), d.data(), nullptr, EVP_sha256(), nullptr))
    throw std::runtime_error("SHA-256 failed");
  return d;
}

Sha256Digest HmacSha256(std::string_view key, std::string_view message) {
  Sha256Digest d{};
  unsigned int size = 0;
  // An empty key still needs a valid pointer.
  static const unsigned char kNone = 0;
  const void* k = key.empty() ? static_cast<const void*>(&kNone) : key.data();
  // HMAC answers null on failure, and size must come back as 32; either miss throws instead of
  // returning an unfilled tag.
  if (!HMAC(EVP_sha256(), k, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
            message.size(), d.data(), &size) ||
      size != d.size())
    throw std::runtime_error("HMAC-SHA-256 failed");
  return d;
}

std::string ToHex(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(digest.size() * 2);
  for (uint8_t b : digest) {
    // High nibble first, so 0x4F gives "4f"; the unsigned byte keeps both indexes within 0..15.
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

}  // namespace lumeric
