// GDI's environment: one device-mode record per port name, kept for the life
// of the process ("ALL" is the name the driver uses).
#pragma once

#include "platform/win16/types.h"

namespace win16 {

// Copies up to size bytes of the record stored for port into buf; answers the
// bytes copied, the record's size when buf is null, or 0 when none is stored.
int16_t GetEnvironment(LPCSTR port, void* buf, uint16_t size);
// Stores size bytes for port, replacing what was there; answers size, or 0 on
// failure. A size of 0 removes the record.
int16_t SetEnvironment(LPCSTR port, const void* data, uint16_t size);

}  // namespace win16
