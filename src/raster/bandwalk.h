// The band escapes of Control: NEXTBAND and BANDINFO.
#pragma once

#include "platform/win16/records.h"

namespace lumeric {

struct PDEVICE;

// NEXTBAND: the next band of the page into *band; 1, or -1 on a spool error.
int16_t NextBandEscape(PDEVICE* dev, const win16::POINT* in, win16::RECT* band);
// BANDINFO: may narrow the band map; fills *out when given; 1.
int16_t BandInfoEscape(PDEVICE* dev, const win16::BANDINFOSTRUCT* in, win16::BANDINFOSTRUCT* out);

}  // namespace lumeric
