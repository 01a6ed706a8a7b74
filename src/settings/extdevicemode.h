// ExtDeviceMode and DeviceMode: the one source of a finished LASERDEVMODE.
// The current record is kept in GDI's environment under "ALL" and rebuilt
// from the settings files whenever that holds none of this driver for the
// device name asked for.
#pragma once

#include <cstdint>

#include "driver/export.h"
#include "platform/win16/devmode.h"
#include "platform/win16/types.h"
#include "settings/laserdevmode.h"

namespace lumeric {

inline constexpr char kEnvironmentPort[] = "ALL";

// Shared by one ExtDeviceMode call with the setup dialog and the About box,
// which reach it through SetupBlockHandle().
#pragma pack(push, 2)
struct SetupBlock {
  LASERDEVMODE dm;  // the working record
  win16::WORD mode;
  char port[32];
};
#pragma pack(pop)
static_assert(sizeof(SetupBlock) == 368);
static_assert(offsetof(SetupBlock, mode) == 334);
static_assert(offsetof(SetupBlock, port) == 336);

// Guards calls that prompt or update: -1 while none runs.
extern int16_t ExtDeviceModeBusy;

// The SetupBlock of the running prompting call (0 outside one); the dialog
// procedures lock it on every message.
win16::HGLOBAL SetupBlockHandle();

// The dialog template run when a call prompts.
inline constexpr uint16_t kSetupDialogId = 101;

}  // namespace lumeric

// mode 0: answers 334. Otherwise 1 (IDOK) on success, the dialog's answer after
// DM_PROMPT, -1 while another prompting or updating call runs, -5 when the
// block cannot be had. out, in and profile may be null.
LUMERIC_ENTRY int16_t EXTDEVICEMODE(win16::HWND hwnd, win16::HINSTANCE instance, win16::DEVMODE* out,
                                    const char* device, const char* port, const win16::DEVMODE* in,
                                    const char* profile, win16::UINT mode);

// Runs the setup dialog and stores: 1 after OK, else 0.
LUMERIC_ENTRY int16_t DEVICEMODE(win16::HWND hwnd, win16::HINSTANCE instance, const char* device, const char* port);

namespace lumeric {

// The same call with the driver's own record types.
inline int16_t ExtDeviceMode(win16::HWND hwnd, win16::HINSTANCE instance, LASERDEVMODE* out, const char* device,
                             const char* port, const void* in, const char* profile, win16::UINT mode) {
  return EXTDEVICEMODE(hwnd, instance, reinterpret_cast<win16::DEVMODE*>(out), device, port,
                       static_cast<const win16::DEVMODE*>(in), profile, mode);
}

}  // namespace lumeric
