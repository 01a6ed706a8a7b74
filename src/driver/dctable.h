// The module-wide table of live device contexts: (task, device block) pairs,
// at most 16. It limits the driver to 16 device contexts, lets code that is
// handed a bitmap find the calling task's device block, and its count names
// the debug log files.
#pragma once

#include <cstdint>

namespace lumeric {

struct PDEVICE;

inline constexpr int16_t kMaxDeviceContexts = 16;

// 1 when added for the current task, 0 when the table was full.
int16_t RegisterDC(PDEVICE* dev);
// The device block of the calling task's first entry, or null.
PDEVICE* FindTaskDC();
// 1 when its entry was found and removed (the last entry takes its slot).
int16_t UnregisterDC(const PDEVICE* dev);
// Empties the table; answers the previous count.
int16_t ResetDCTable();
// Entries in use, 0 to 16.
int16_t DCTableCount();

}  // namespace lumeric
