// Explicit 16-bit arithmetic.
//
// Values that the platform stores in 16 bits are computed in 32 bits and
// narrowed once, through a function whose name says the policy:
//   wrap16 / wrapu16  keep the low 16 bits (two's complement), as the
//                     original 16-bit registers did;
//   sat16 / satu16    clamp into the range;
//   sext16            reads a 16-bit pattern as signed and widens it.
#pragma once

#include <cstdint>

namespace win16 {

constexpr int16_t wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu)); }
constexpr uint16_t wrapu16(int64_t v) { return static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu); }
constexpr int8_t wrap8(int32_t v) { return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFFu)); }

constexpr int16_t sat16(int64_t v) {
  return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}
constexpr uint16_t satu16(int64_t v) {
  return static_cast<uint16_t>(v < 0 ? 0 : (v > UINT16_MAX ? UINT16_MAX : v));
}

constexpr int32_t sext16(uint16_t v) { return static_cast<int16_t>(v); }
constexpr int32_t sext8(uint8_t v) { return static_cast<int8_t>(v); }

// Big-endian byte order of the job stream: high byte first.
constexpr uint8_t hibyte(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
constexpr uint8_t lobyte(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace win16
