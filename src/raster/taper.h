// Edge taper: black areas of a 1-bit band engraved with a power that rises
// from each shape's edge towards its inside. Every black pixel is counted 1
// plus the number of erosion rounds it survives (at most 7) and the counts go
// out as 4-bit gray raster lines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumeric {

struct PDEVICE;

inline constexpr int kTaperRounds = 6;   // erosion rounds: counts reach 7
inline constexpr int kTaperContext = 6;  // rows of context above and below a chunk
inline constexpr int kTaperSaveRows = 12;

// Sends the pending band through the taper instead of row by row: 1, or 0 on
// failure (out of memory, or a line that could not be written).
int TaperBand(PDEVICE* dev);
// Sends cnt count rows (4 x bmWidthBytes bytes each) for surface rows from first on.
int SendTaperRows(PDEVICE* dev, uint8_t* counts, int first, int cnt);
// Erodes surface rows first..first+count-1 cTaperPasses times; scratch holds
// two rows.
void ErodeRows(PDEVICE* dev, uint8_t* scratch, int first, int count);
// Keeps a set pixel only where its left and right neighbours are set too;
// pixels beyond the row's ends count as clear.
void ErodeRowBits(uint8_t* row, size_t wb);
// Adds 1 to the 4-bit count of every set pixel of the surface row.
void AddRowCounts(uint8_t* counts, const uint8_t* row, size_t wb);
void AndBytes(uint8_t* dst, const uint8_t* src, size_t n);

}  // namespace lumeric
