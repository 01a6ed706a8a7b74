// DeviceCapabilities: the engraver's one custom paper (the machine's travel),
// no bins, no duplex, one copy.
#pragma once

#include <cstdint>

#include "driver/export.h"
#include "platform/win16/devmode.h"
#include "platform/win16/types.h"

// The answer for index, -1 for an index it does not know. output may be null;
// devmode null means the current record of ExtDeviceMode.
LUMERIC_ENTRY int32_t DEVICECAPABILITIES(const char* device, const char* port, win16::UINT index, void* output,
                                         const win16::DEVMODE* devmode);
