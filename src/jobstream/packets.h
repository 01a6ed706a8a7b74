// The run-length code of raster line data: a control byte b with its top bit
// set copies the next b & 0x7F bytes (1 to 127); with the top bit clear, the
// next byte stands for b copies of itself (4 to 127).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace lumeric::jobstream {

struct PacketResult {
  bool ok = true;
  uint32_t decoded = 0;     // bytes the packets produced (up to the fault)
  size_t fault_at = 0;      // index into the packed data of the faulty packet
  std::string reason;       // empty when ok
};

// Walks the packets and checks that they use up the packed data exactly and
// decode to exactly `count` bytes.
PacketResult CheckPackets(std::span<const uint8_t> packed, uint32_t count);

// As CheckPackets, and writes the decoded bytes to out, which holds `count`
// bytes; nothing is ever written past it.
PacketResult UnpackPackets(std::span<const uint8_t> packed, uint32_t count, uint8_t* out);

}  // namespace lumeric::jobstream
