// Any 334 bytes as a settings record: validation brings every field into its
// limits without reading or writing outside the record. (Validating twice may
// change a record again: each rule sees what the earlier ones produced, so a
// limit that a later rule moves is not met at once.)
#include <cstdint>
#include <cstring>

#include "settings/laserdevmode.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using lumeric::LASERDEVMODE;
  auto* dm = new LASERDEVMODE;
  std::memset(dm, 0, sizeof *dm);
  std::memcpy(dm, data, size < sizeof *dm ? size : sizeof *dm);
  lumeric::ValidateDevMode(*dm);
  const lumeric::MaxPageSize max = lumeric::GetMaxPageSize(*dm);
  Check(dm->dmPaperWidth <= max.width && dm->dmPaperLength <= max.length);
  Check(dm->dmCopies == 1);
  delete dm;
  return 0;
}
