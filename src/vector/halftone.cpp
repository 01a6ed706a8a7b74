/*
 * Builds an 8 x 8 pattern whose number of white cells follows the gray level. The cell table is
 * inverted into a list in cell order, the pattern is filled from one end of that list, then
 * rotated to the brush origin.
 */
#include "vector/halftone.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/win16/int16.h"

namespace lumeric {

namespace {

// Threshold of each cell, row by row; the cell with number k turns white
// once the pattern has more than 63 - k white cells.
constexpr uint8_t kCellNumber[8][8] = {
    {7, 11, 41, 59, 57, 53, 23, 5},     {27, 31, 35, 39, 37, 33, 29, 25},
    {50, 46, 20, 14, 12, 16, 42, 48},   {60, 54, 18, 0, 2, 8, 44, 62},
    {56, 52, 22, 4, 6, 10, 40, 58},     {36, 32, 28, 24, 26, 30, 34, 38},
    {13, 17, 43, 49, 51, 47, 21, 15},   {3, 9, 45, 63, 61, 55, 19, 1},
};

constexpr std::array<uint8_t, 64> OrderFromCells() {
  std::array<uint8_t, 64> order{};
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 8; ++col) order[kCellNumber[row][col]] = static_cast<uint8_t>(col * 16 + row * 2);
  return order;
}

}  // namespace

extern const std::array<uint8_t, 64> kDitherOrder = OrderFromCells();

void MakeHalftoneBrush(uint8_t pattern[16], int16_t gray, int16_t xOrigin, int16_t yOrigin) {
  // White cells, even, 0 to 64.
  const int16_t n = win16::wrap16(2 * (((gray + 4) * 32) / 255));
  // Cell 0 sits at row 3, column 3, stored as 54: byte 6, bit 0x10.
  auto byteOf = [&](int k) -> uint8_t& { return pattern[kDitherOrder[k] & 0x0F]; };
  auto bitOf = [](int k) { return static_cast<uint8_t>(0x80 >> (kDitherOrder[k] >> 4)); };
  // Starting from the commoner colour keeps the loop to 32 cells at most: gray 128 gives n = 32
  // and clears cells 0 to 31.
  if (n < 32) {
    std::memset(pattern, 0x00, 16);
    for (int k = std::max(64 - n, 0); k <= 63; ++k) byteOf(k) |= bitOf(k);
  } else {
    std::memset(pattern, 0xFF, 16);
    for (int k = 0; k <= 63 - n; ++k) byteOf(k) &= static_cast<uint8_t>(~bitOf(k));
  }
  if (n <= 0 || n >= 64) return;

  // The second modulo brings a negative origin into 0 to 7: -3 becomes 5.
  const int sx = ((xOrigin % 8) + 8) % 8;
  if (sx != 0)
    for (int r = 0; r < 8; ++r) {
      const uint8_t b = pattern[2 * r];
      pattern[2 * r] = static_cast<uint8_t>((b >> sx) | (b << (8 - sx)));
    }
  const int k = ((yOrigin % 8) + 8) % 8;
  if (k != 0) {
    // Rows go through a buffer, since moving them in place would overwrite unread ones.
    uint8_t rows[16];
    for (int r = 0; r < 8; ++r) {
      rows[2 * ((r + k) % 8)] = pattern[2 * r];
      rows[2 * ((r + k) % 8) + 1] = pattern[2 * r + 1];
    }
    std::memcpy(pattern, rows, 16);
  }
}

}  // namespace lumeric
