// The run-length code of raster line data, and the choice of vector width
// that the row kernels share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumeric {

// Packed data never exceeds this many bytes for n input bytes: one control
// byte for at least every 124 data bytes, plus one.
constexpr size_t PackedBound(size_t n) { return n + n / 124 + 1; }

// Packs n bytes into dst (room for PackedBound(n) bytes); returns the bytes
// written. Packets: b >= 0x80 copies the next b & 0x7F bytes; b < 0x80 repeats
// the next byte b times (4..127).
size_t PackLine(const uint8_t* src, uint8_t* dst, size_t n);
// PackLine of the bytes each XORed with flip (0xFF packs the complement of a
// surface row without inverting it first). Writes only the packed bytes.
size_t PackLine(const uint8_t* src, uint8_t* dst, size_t n, uint8_t flip);
// The size PackLine would write, without writing.
size_t PackedSize(const uint8_t* src, size_t n);

// Whether the row kernels use 256-bit vectors (AVX2, where the processor has
// it). SetWideVectors(false) keeps them to the baseline, so that tests can
// compare both kernels; it returns the previous choice.
bool WideVectors();
bool SetWideVectors(bool on);

}  // namespace lumeric
