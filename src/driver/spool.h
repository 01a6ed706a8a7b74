// The spool channel: the driver's only way to the spooler's page and write
// calls. Every spooler failure ends in ErrorAbort, which deletes the job once;
// from then on hJob is 0 and every operation answers 0 without a call.
#pragma once

#include <cstdint>

namespace lumeric {

struct PDEVICE;

int16_t SpoolStartPage(PDEVICE* dev);
int16_t SpoolEndPage(PDEVICE* dev);
// Any non-negative answer of the spooler (a byte count) is success.
int16_t SpoolWrite(PDEVICE* dev, const void* bytes, uint16_t count);
// Logs the spooler's code, deletes the job if one is open; always 0.
int16_t ErrorAbort(PDEVICE* dev, int16_t code);

}  // namespace lumeric
