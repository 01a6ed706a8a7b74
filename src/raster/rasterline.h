// Raster lines: one sweep of the head along a scan row, written as one ESC "l"
// record whose data is run-length packed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumeric {

struct PDEVICE;

// Reverses the pixel order of n bytes in place (ppb 1, 2 or 8 pixels a byte).
void ReverseLine(uint8_t* data, size_t n, int ppb);
// ReverseLine with every byte also XORed with flip, in the same pass.
void ReverseLine(uint8_t* data, size_t n, int ppb, uint8_t flip);
// The byte with its eight bits in reverse order.
uint8_t ReverseBits(uint8_t b);

// Bytes the device's line buffer holds: 2, plus a packed scan line of the
// page's width (four times as many bytes of counts with edge taper).
size_t LineBufferBytes(const PDEVICE* dev);

// Sends n bytes of pixel data (set bits / high values mean more laser) as one
// raster line starting at page pixel x of row y; dir 1 sweeps from the right
// end. fourBit: the data is the edge taper's 4-bit counts. flip: every byte
// of the data is XORed with it on the way out (0xFF sends the complement).
// The data may be rewritten in place. 1, or 0 when a write failed.
int SendRasterLine(PDEVICE* dev, int16_t x, int16_t y, uint8_t* data, int32_t n, int dir, bool fourBit,
                   uint8_t flip = 0);

}  // namespace lumeric
