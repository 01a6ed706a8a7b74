// DeviceCapabilities with a caller's record of any dmSize and dmDriverExtra:
// nothing read past what the record declares, nothing written past what the
// answer promises.
#include <cstdint>
#include <cstring>
#include <vector>

#include "record.h"
#include "platform/win16/records.h"
#include "settings/devicecaps.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const win16::UINT index = data[0] | (data[1] & 0x7F) << 8;
  std::vector<uint8_t> record = lumeric::fuzz::CallerRecord(data + 2, size - 2);
  const auto* dm = reinterpret_cast<const win16::DEVMODE*>(record.data());
  const int32_t count = DEVICECAPABILITIES("Lumeric", "LPT1:", index, nullptr, dm);
  // The largest element any index answers with: a 64-character name.
  const size_t room = count > 0 && count < 4096 ? size_t(count) * 64 : 64;
  std::vector<uint8_t> output(room, 0);
  Check(DEVICECAPABILITIES("Lumeric", "LPT1:", index, output.data(), dm) == count);
  return 0;
}
