// The debug log (a text file per device context in the Windows directory,
// lumeric0.log, lumeric1.log, ...) and the trace comment of the job stream.
// Both are off unless the DebugDriver setting is on.
#pragma once

#include <cstdint>

namespace lumeric {

struct PDEVICE;

// Opens (and empties) the log of a device block; named after the current
// count of the device-context table.
void LogOpen(PDEVICE* dev);
// One labelled value, " %lx " after the label. device is whatever object the
// caller holds; anything but a device block logs through the current task's
// device context with a tag: "(0)" null, "(de)" DIB surface, "(bmp)" bitmap.
void LogValue(const void* device, const char* label, int32_t value);
void LogClose(PDEVICE* dev);

// ESC "c" label value "~" into the job when fDebugDriver is set; 1 when
// nothing needs to be sent, else the result of the send.
int16_t TraceComment(const void* device, const char* label, int16_t value);

// The log file name for a table count: "lumeric0.log" .. "lumeric9.log",
// then "lumericA.log" upward.
void LogFileName(int16_t count, char out[16]);

}  // namespace lumeric
