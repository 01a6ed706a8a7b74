/*
 * Answers one capability query per call from a zeroed local settings record, filled from the
 * caller's record or, when none is passed, by ExtDeviceMode. The switch on index then reads that
 * copy or returns a constant.
 */
#include "settings/devicecaps.h"

#include <cstring>

#include "platform/kernel/task.h"
#include "platform/win16/records.h"
#include "settings/extdevicemode.h"
#include "settings/laserdevmode.h"

using namespace lumeric;

LUMERIC_ENTRY int32_t DEVICECAPABILITIES(const char* device, const char* port, win16::UINT index, void* output,
                                         const win16::DEVMODE* devmode) {
  LASERDEVMODE dm;
  std::memset(&dm, 0, sizeof dm);
  if (devmode) {
    // Taken as given, but never read past the size the record declares.
    uint32_t size = uint32_t{devmode->dmSize} + devmode->dmDriverExtra;
    // Both bounds matter: a longer record must not overrun dm, and one too short to hold even the
    // device name counts as empty. Fields not copied stay zero.
    if (size > sizeof dm) size = sizeof dm;
    if (size < sizeof(win16::DEVMODE::dmDeviceName)) size = 0;
    std::memcpy(&dm, devmode, size);
  } else if (ExtDeviceMode(0, 0, &dm, device, port, nullptr, nullptr, win16::DM_COPY) < 0) {
    // The same value an unknown index gives, so callers cannot tell the two apart.
    return -1;
  }

  auto paperPoint = [&] {
    if (!output) return;
    win16::POINT pt;
    // The whole travel, with or without the rotary fixture.
    pt.x = StepsToTenthsMm(dm.MinorSteps);
    pt.y = StepsToTenthsMm(dm.MajorSteps);
    std::memcpy(output, &pt, sizeof pt);
  };

  switch (index) {
    case win16::DC_FIELDS: return static_cast<int32_t>(dm.dmFields);
    // The count is 1 even with a null output, so a caller can ask for it before supplying a
    // buffer.
    case win16::DC_PAPERS:
      if (output) {
        const uint16_t paper = 0;
        std::memcpy(output, &paper, sizeof paper);
      }
      return 1;
    case win16::DC_PAPERSIZE:
    case win16::DC_MINEXTENT:
    case win16::DC_MAXEXTENT: paperPoint(); return 1;
    case win16::DC_BINS: return 0;
    case win16::DC_DUPLEX: return 0;
    case win16::DC_SIZE: return kLaserDevModeSize;
    case win16::DC_EXTRA: return kDevModePrivateSize;
    // GetVersion has the major version in the low byte: 3.0 reads 0x0003 and gives 0x0300, while
    // 3.10 reads 0x0A03 and gives 0x030A.
    case win16::DC_VERSION: return win16::LOWORD(win16::GetVersion()) == 3 ? 0x0300 : 0x030A;
    case win16::DC_DRIVER: return kDriverVersion;
    case win16::DC_BINNAMES: return 0;
    case win16::DC_ENUMRESOLUTIONS: return 0;
    case win16::DC_FILEDEPENDENCIES: return 0;
    case win16::DC_TRUETYPE: return static_cast<int32_t>(win16::DCTT_BITMAP);
    case win16::DC_PAPERNAMES: return 0;
    case win16::DC_ORIENTATION: return dm.TMirror ? 90 : 270;
    case win16::DC_COPIES: return 1;
    default: return -1;
  }
}
LUMERIC_PLT_ALIAS(int32_t, DEVICECAPABILITIES, (const char*, const char*, win16::UINT, void*, const win16::DEVMODE*))
