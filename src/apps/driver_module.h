// The driver as the program reaches it: through the loaded module's entry
// points, as every application reaches a printer driver, so that one copy of
// the driver and its module-wide state is in the process.
#pragma once

#include <cstdint>

#include "platform/gdi/driverentries.h"
#include "platform/win16/types.h"
#include "settings/laserdevmode.h"

namespace lumeric::app {

// The driver module beside the program, loaded at the first call and kept
// for the run; throws CommandError when it cannot be loaded.
const win16::DriverModule& Driver();

// ExtDeviceMode of the loaded driver, with the driver's record type.
int16_t ExtDeviceMode(win16::HWND hwnd, win16::HINSTANCE instance, LASERDEVMODE* out, const char* device,
                      const char* port, const void* in, const char* profile, win16::UINT mode);

// DeviceCapabilities of the loaded driver.
int32_t DeviceCapabilities(const char* device, const char* port, win16::UINT index, void* out,
                           const win16::DEVMODE* devMode);

}  // namespace lumeric::app
