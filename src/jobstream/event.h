// One decoded command of an engraver job, with where it stands in the file.
//
// The job language mixes HP-GL style mnemonics ("PU", "SP3;") with escape
// sequences (ESC, one letter, raw parameter bytes, numbers high byte first).
// Every byte of a job belongs to exactly one event, so a listing of the events
// with their raw bytes reproduces the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumeric::jobstream {

enum class EventKind : uint8_t {
  ZeroFill,     // a run of 0x00 bytes; a page begins with 2048 of them
  JobName,      // ESC t text ~
  PageNumber,   // ESC b hi lo
  Mnemonic,     // two capitals, optional parameters, optional ";"
  Separator,    // ";", CR, LF or blanks between commands
  Switch,       // ESC a b: bit 0 the state, the bits above the output
  GrayPowers,   // ESC T and 16 power bytes, level 0 first
  VectorMode,   // ESC U: back from raster; the driver follows it with PU PU CR LF
  ScanStep,     // ESC r b: dot pitch in the low bits, gray format in bits 4 and 5
  Rate,         // ESC s b: pulses per inch in tens
  Speed,        // ESC v b: speed in 250ths of the machine's top speed
  SpeedFine,    // ESC Q hi lo: the same in hundredths of a percent
  Power,        // ESC p b: laser power in percent
  Comment,      // ESC c text ~: a pen's colour name or a trace comment
  Move,         // ESC m X Y: absolute head move in steps
  RasterLine,   // ESC l: one engraved sweep with run-length packed data
  End,          // ESC e: resets the engraver at the end of a page
  Passthrough,  // " Passthrough: " NUL, then application data up to the next ESC or NUL;
                // value 1 marks a continuation of data too long for one event
};

const char* EventKindName(EventKind kind);

// Zero bytes that open a page; a shorter run inside a page is stray.
inline constexpr uint64_t kPageFill = 2048;

// The ESC r byte: the dot pitch in steps, and the gray format that tells how
// many dots a raster data byte holds (8-bit data wins over 4-bit).
inline int ScanPitch(uint32_t scan_step) { return static_cast<int>(scan_step & 0x0F); }
inline int ScanFormat(uint32_t scan_step) { return static_cast<int>(scan_step & 0x30); }
inline int DotsPerByte(int format) { return format & 0x20 ? 1 : format & 0x10 ? 2 : 8; }
// A raster line sweeps one byte's worth of dots beyond its data.
inline uint32_t SweepDots(uint16_t count, int format) { return (count + 1u) * DotsPerByte(format); }

// Fields are meaningful per kind as noted; views point into the reader's
// buffer and are valid only during the callback that receives the event.
struct Event {
  EventKind kind = EventKind::ZeroFill;
  uint64_t offset = 0;               // of the event's first byte in the job
  uint64_t length = 0;               // bytes the event covers
  std::span<const uint8_t> raw;      // its bytes; empty for a ZeroFill that spans reads
  bool sound = true;                 // RasterLine: its packets decode to the stated count

  uint32_t value = 0;  // PageNumber, Switch/ScanStep/Rate/Speed/Power byte,
                       // SpeedFine word, numeric mnemonic parameter (see has_value)
  bool has_value = false;            // Mnemonic: the parameter was a number
  char mnemonic[3] = {0, 0, 0};      // Mnemonic: the two letters
  std::string_view text;             // JobName/Comment text; Mnemonic parameters; Passthrough data
  uint16_t x = 0, y = 0;             // Move target; RasterLine start
  char direction = 0;                // RasterLine: 'e', 'w' (landscape) or 'n', 's' (portrait)
  uint16_t count = 0;                // RasterLine: data bytes before packing
  std::span<const uint8_t> data;     // RasterLine packed data; GrayPowers' 16 bytes

  bool IsMnemonic(const char* two) const {
    return kind == EventKind::Mnemonic && mnemonic[0] == two[0] && mnemonic[1] == two[1];
  }
};

// What a listing or a message calls the event: a mnemonic with its
// parameters ("SP3"), else the name of its kind.
std::string EventName(const Event& e);

// A fault found in the job, at the offset of the byte it concerns.
struct Problem {
  uint64_t offset = 0;
  std::string message;
};

// Receives the events of a job in file order.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void OnEvent(const Event& event) = 0;
  virtual void OnProblem(const Problem& problem) = 0;
  // Asked after every event; true ends the reading early (a page has been seen).
  virtual bool Done() const { return false; }
};

}  // namespace lumeric::jobstream
