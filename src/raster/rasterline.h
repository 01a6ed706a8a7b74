// Raster lines: one sweep of the head along a scan row, written as one ESC "l"
// record whose data is run-length packed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumeric {

struct PDEVICE;

// Packed data never exceeds this many bytes for n input bytes: one control
// byte for at least every 124 data bytes, plus one.
constexpr size_t PackedBound(size_t n) { return n + n / 124 + 1; }

// Packs n bytes into dst (room for PackedBound(n) bytes); returns the bytes
// written. Packets: b >= 0x80 copies the next b & 0x7F bytes; b < 0x80 repeats
// the next byte b times (4..127).
size_t PackLine(const uint8_t* src, uint8_t* dst, size_t n);
// The size PackLine would write, without writing.
size_t PackedSize(const uint8_t* src, size_t n);

// Reverses the pixel order of n bytes in place (ppb 1, 2 or 8 pixels a byte).
void ReverseLine(uint8_t* data, size_t n, int ppb);
// The byte with its eight bits in reverse order.
uint8_t ReverseBits(uint8_t b);

// Sends n bytes of pixel data (set bits / high values mean more laser) as one
// raster line starting at page pixel x of row y; dir 1 sweeps from the right
// end. fourBit: the data is the edge taper's 4-bit counts. The data may be
// rewritten in place. 1, or 0 when a write failed.
int SendRasterLine(PDEVICE* dev, int16_t x, int16_t y, uint8_t* data, int32_t n, int dir, bool fourBit);

}  // namespace lumeric
