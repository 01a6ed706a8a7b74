// True-colour pictures set into an 8-bit memory bitmap become gray levels
// straight away (0 black, 255 white): the engraver's gray raster needs
// nothing else, and colour does not survive on this path. Every other DIB
// transfer is the DIB engine's.
#pragma once

#include <cstdint>

#include "platform/dibeng/dibeng.h"
#include "platform/win16/records.h"

namespace lumeric {

// Scan lines converted (those that land on the bitmap), 0 when the arguments
// are refused.
int16_t TrueToGray(win16::DIBENGINE* surface, int16_t firstScan, int16_t scanCount, const uint8_t* bits,
                   const win16::BITMAPINFO* info);

// One row of 24-bit pixels (blue, green, red) to 8-bit grays.
void ConvertRow(uint8_t* dst, const uint8_t* src, int16_t pixels);

// Memory row `row` of a bitmap whose bits follow its 48-byte header.
uint8_t* RowAddress(win16::DIBENGINE* surface, int16_t row);

// Whether a set call can take the fast path.
bool QualifiesForTrueToGray(const win16::DIBENGINE* surface, uint16_t direction, const void* bits,
                            const win16::BITMAPINFO* info);

}  // namespace lumeric

extern "C" __attribute__((visibility("default"))) int32_t DEVICEBITMAPBITS(
    void* lpBitmap, int16_t fGet, int16_t iStart, int16_t cScans, void* lpDIBits, win16::BITMAPINFO* lpBitmapInfo,
    win16::DRAWMODE* lpDrawMode, void* lpTranslate);
