/*
 * Decodes the run-length packets of a raster line and checks them against the byte count in its
 * header. CheckPackets makes a quick pass that can only say yes, and falls back on Walk to find
 * the fault. UnpackPackets goes straight to Walk, which tests each packet before writing it.
 */
#include "jobstream/packets.h"

#include <cstring>

namespace lumeric::jobstream {
namespace {

// With kWrite false the copying is compiled out, so out may be null. The bytes 83 41 42 43 05 00
// decode to three literals and five zeros, 8 in all.
template <bool kWrite>
PacketResult Walk(std::span<const uint8_t> packed, uint32_t count, uint8_t* out) {
  PacketResult r;
  const uint8_t* p = packed.data();
  const size_t n = packed.size();
  size_t i = 0;
  uint32_t produced = 0;
  // The count saved here leaves out the faulty packet, as produced grows after the tests have
  // passed.
  auto fail = [&](size_t at, std::string why) {
    r.ok = false;
    r.fault_at = at;
    r.decoded = produced;
    r.reason = std::move(why);
    return r;
  };
  while (i < n) {
    const uint8_t b = p[i];
    if (b & 0x80) {
      const uint32_t len = b & 0x7F;
      if (len == 0) return fail(i, "empty literal packet (0x80)");
      if (i + 1 + len > n) return fail(i, "literal packet of " + std::to_string(len) + " bytes runs past the record's end");
      if (produced + len > count)
        return fail(i, "packets decode to more than the " + std::to_string(count) + " bytes the header states");
      if constexpr (kWrite) std::memcpy(out + produced, p + i + 1, len);
      produced += len;
      i += 1 + len;
    } else {
      if (b < 4) return fail(i, "repeat packet of " + std::to_string(b) + " (repeats are 4 to 127)");
      if (i + 1 >= n) return fail(i, "repeat packet runs past the record's end");
      if (produced + b > count)
        return fail(i, "packets decode to more than the " + std::to_string(count) + " bytes the header states");
      if constexpr (kWrite) std::memset(out + produced, p[i + 1], b);
      produced += b;
      i += 2;
    }
  }
  r.decoded = produced;
  if (produced != count)
    return fail(n, "packets decode to " + std::to_string(produced) + " bytes, the header states " + std::to_string(count));
  return r;
}

}  // namespace

PacketResult CheckPackets(std::span<const uint8_t> packed, uint32_t count) {
  // Most lines are sound: walk them without the per-packet checks, and go
  // back over a faulty one to find where and why.
  const uint8_t* p = packed.data();
  const size_t n = packed.size();
  size_t i = 0;
  uint64_t produced = 0;
  // A packet cut short carries i beyond n, which ends the loop without a read there and fails the
  // equality test below.
  while (i < n) {
    const uint8_t b = p[i];
    if (b & 0x80) {
      if (b == 0x80) break;
      i += 1 + (b & 0x7F);
      produced += b & 0x7F;
    } else {
      if (b < 4) break;
      i += 2;
      produced += b;
    }
  }
  if (i == n && produced == count) {
    PacketResult r;
    r.decoded = count;
    return r;
  }
  return Walk<false>(packed, count, nullptr);
}

PacketResult UnpackPackets(std::span<const uint8_t> packed, uint32_t count, uint8_t* out) {
  return Walk<true>(packed, count, out);
}

}  // namespace lumeric::jobstream
