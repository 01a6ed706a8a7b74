// A small reader of engraver job bytes for tests, written from the command
// language: escape commands with their parameter bytes, raster line records
// with their packed data decoded, and the plain text between them ("PU",
// "PD", "SP1;"...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumeric::test {

struct JobToken {
  enum Kind { kText, kEscape, kMove, kRasterLine } kind = kText;
  char letter = 0;             // the escape's letter
  std::string bytes;           // text, or the escape's parameter bytes
  uint16_t x = 0, y = 0;       // moves and raster line starts, engraver steps
  // Raster lines (ESC "l"):
  uint16_t length = 0;         // the length field: 8 + packed bytes
  uint8_t one = 0;             // the byte after the start (always 1)
  char direction = 0;          // 'e', 'w', 'n' or 's'
  uint16_t count = 0;          // data bytes before packing
  std::vector<uint8_t> packed;
  std::optional<std::vector<uint8_t>> data;  // decoded; empty optional when malformed
};

// Reads the job; a command cut short ends the list with a kText token of the rest.
std::vector<JobToken> ReadJob(const std::string& job);

// Unpacks raster line data: b >= 0x80 copies b & 0x7F bytes, else b copies of
// the next byte (4..127). nullopt on a packet the code never writes.
std::optional<std::vector<uint8_t>> UnpackLine(const std::vector<uint8_t>& packed);

// The tokens of one kind.
std::vector<JobToken> OfKind(const std::vector<JobToken>& tokens, JobToken::Kind kind);

// Moves and pen switches in order, as text: "m 16,10600", "PD", "PU", "l" ...
std::vector<std::string> MotionTrace(const std::vector<JobToken>& tokens);

}  // namespace lumeric::test
