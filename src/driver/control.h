// The Control entry point (the printer escapes of a document) and the job
// operations it shares with the band walk.
#pragma once

#include <cstdint>

#include "driver/export.h"

namespace lumeric {

struct PDEVICE;

// Cuts szJobName down to a file name ("Program - C:\DIR\NAME.EXT" -> "NAME.EXT").
void MakeJobName(PDEVICE* dev);
// Ends the current page (if any), starts the next and writes its preamble.
int16_t BeginPage(PDEVICE* dev);
// Withdraws the job, or closes it after a fresh preamble when there is no spooler.
void AbortJob(PDEVICE* dev);
// The [windows] spooler key of win.ini; on unless it begins with n or N.
bool IsSpoolerOn();

// Escapes answered by Control; QUERYESCSUPPORT answers 1 for exactly these.
bool IsSupportedEscape(int16_t escape);

}  // namespace lumeric

// dev: the device block; in, out: the escape's records (either may be null).
// The result is a signed 16-bit value widened to 32 bits.
LUMERIC_ENTRY int32_t CONTROL(void* dev, int16_t escape, void* in, void* out);
