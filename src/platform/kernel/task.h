// Tasks. The host (a program, a test) says which task is current; the
// platform switches tasks only between calls into the driver.
#pragma once

#include "platform/win16/types.h"

namespace win16 {

HTASK GetCurrentTask();
void SetCurrentTask(HTASK task);   // the stand-in's switch; task 0 is never current
DWORD GetVersion();                 // Windows 3.10 on MS-DOS 5.0: 0x0500'0A03

// The driver's data segment is pinned for the length of some calls.
void LockSegment(UINT segment);
void UnlockSegment(UINT segment);

namespace testing {
// Locks minus unlocks since start-up; 0 when every entry point was balanced.
int SegmentLockDepth();
// Pretends to be another release of the system (3 = Windows 3.0).
void SetVersion(DWORD version);
}  // namespace testing

}  // namespace win16
