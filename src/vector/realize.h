// REALIZEOBJECT: GDI's logical pens and brushes become the driver's physical
// ones (LASERPEN, LASERBRUSH, physobj.h); fonts and physical bitmaps are the
// DIB engine's.
#pragma once

#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t REALIZEOBJECT(void* lpDestDev, int16_t wStyle,
                                                                        void* lpInObj, void* lpOutObj,
                                                                        uint32_t dwOrigin);
