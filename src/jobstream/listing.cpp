/*
 * Turns the events of a job into readable text, one line each with offset, name and decoded
 * parameters, and on request the bytes in hex. Format asks Details for the parameters, then passes
 * the event to Skip, which keeps the dot pitch and data format of the latest ESC r. Details
 * measures raster lines with that state, so events must arrive in file order.
 */
#include "jobstream/listing.h"

#include <cstdio>

#include "jobstream/pens.h"
#include "jobstream/text.h"

namespace lumeric::jobstream {
namespace {

// Bit 0 is the state and the rest selects the output: 0x11 gives 0x11 >> 1 = 8 and a set bit, so
// "exhaust on".
std::string SwitchName(uint32_t v) {
  const char* state = (v & 1) ? "on" : "off";
  switch (v >> 1) {
    case 0: return std::string("gas ") + state;
    case 1: return std::string("aux ") + state;
    case 8: return std::string("exhaust ") + state;
    default: return Printf("output %u %s", v >> 1, state);
  }
}

const char* FormatName(int format) {
  switch (format) {
    case 0x00: return "1-bit data";
    case 0x10: return "4-bit data";
    case 0x20: return "8-bit data";
    default: return "4-bit and 8-bit data?";
  }
}

std::string MnemonicDetails(const Event& e) {
  const std::string m(e.mnemonic, 2);
  if (m == "IN") return "initialise";
  if (m == "DF") return "defaults";
  if (m == "PU") return e.text.empty() ? "pen up" : "pen up at " + std::string(e.text);
  if (m == "PD") return e.text.empty() ? "pen down" : "pen down at " + std::string(e.text);
  if (m == "PA") return "plot absolute";
  if (m == "DT") return "label terminator " + Quote(e.text);
  if (m == "PS") return "page size " + std::string(e.text);
  if (m == "SP") {
    if (!e.has_value) return "pen ?";
    // Zero must be caught before the next line, where the unsigned e.value - 1 would wrap and
    // index far outside kPenNames. SP1 is listed as pen 0.
    if (e.value == 0) return "no pen";
    if (e.value <= kPens) return Printf("pen %u %s", e.value - 1, kPenNames[e.value - 1]);
    return "no such pen";
  }
  // Other mnemonics get no details; Format trims the padding, leaving just the name.
  return "";
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so that a byte such as 0xE9 prints as \xE9 and is not sign-extended to eight digits.
  for (unsigned char c : text) {
    // Escaping the backslash too keeps a literal \n in the text distinct from a real line feed.
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c >= 0x7F) out += Printf("\\x%02X", c);
    else out += static_cast<char>(c);
  }
  return out + "\"";
}

void Lister::Skip(const Event& e) {
  if (e.kind == EventKind::ScanStep) {
    pitch_ = ScanPitch(e.value);
    format_ = ScanFormat(e.value);
  }
}

std::string Lister::Details(const Event& e) {
  switch (e.kind) {
    case EventKind::ZeroFill: return Printf("%llu bytes", static_cast<unsigned long long>(e.length));
    case EventKind::JobName: return Quote(e.text);
    case EventKind::PageNumber: return std::to_string(e.value);
    case EventKind::Mnemonic: return MnemonicDetails(e);
    case EventKind::Separator: return Quote(e.text);
    case EventKind::Switch: return Printf("0x%02X ", e.value) + SwitchName(e.value);
    case EventKind::GrayPowers: {
      std::string s;
      for (uint8_t b : e.data) s += (s.empty() ? "" : " ") + std::to_string(b);
      return s;
    }
    case EventKind::VectorMode: return "";
    case EventKind::ScanStep:
      return Printf("0x%02X pitch %d steps, ", e.value, ScanPitch(e.value)) + FormatName(ScanFormat(e.value));
    case EventKind::Rate: return Printf("%u (%u PPI)", e.value, e.value * 10);
    case EventKind::Speed: return Printf("%u/250 (%.1f%% of top speed)", e.value, e.value / 2.5);
    case EventKind::SpeedFine: return Printf("%u (%.2f%% of top speed)", e.value, e.value / 100.0);
    case EventKind::Power: return Printf("%u%%", e.value);
    case EventKind::Comment: return Quote(e.text);
    case EventKind::Move:
      return Printf("X %u Y %u (", e.x, e.y) + Inches(e.x) + ", " + Inches(e.y) + ")";
    case EventKind::RasterLine: {
      // With 1-bit data, a count of 9 and pitch 4, this is (9 + 1) * 8 = 80 dots, or 320 steps.
      // Before the first ESC r the pitch is 0, and so are the steps.
      const unsigned long dots = SweepDots(e.count, format_);
      std::string s = Printf("%c X %u Y %u, %u bytes (%zu packed), %lu dots, %lu steps (", e.direction, e.x, e.y,
                             e.count, e.data.size(), dots, dots * pitch_) +
                      Inches(double(dots * pitch_)) + ")";
      if (!e.sound) s += " unsound";
      return s;
    }
    case EventKind::End: return "reset";
    case EventKind::Passthrough: return (e.value ? "(continued) " : "") + Quote(e.text);
  }
  return "";
}

std::string Lister::Format(const Event& e) {
  std::string name = EventName(e);
  if (e.kind == EventKind::Comment && PenFromName(e.text) >= 0) name = "pen name";
  // Empty details leave padding behind, which the loop below strips; blanks inside quoted text
  // survive because the closing quote ends the line.
  std::string line = Printf("%10llu  %-14s ", static_cast<unsigned long long>(e.offset), name.c_str()) + Details(e);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += '\n';
  Skip(e);
  if (raw_) {
    // Zero fills are written from their length, since raw is empty when the run spans reads.
    if (e.kind == EventKind::ZeroFill) {
      line += Printf("%12s00 x %llu\n", "", static_cast<unsigned long long>(e.length));
    } else {
      // Rows hold 32 bytes, so 70 bytes give rows of 32, 32 and 6.
      for (size_t i = 0; i < e.raw.size(); i += 32) {
        line += Printf("%12s", "");
        for (size_t j = i; j < e.raw.size() && j < i + 32; ++j) line += Printf(j == i ? "%02X" : " %02X", e.raw[j]);
        line += '\n';
      }
    }
  }
  return line;
}

std::string Lister::FormatProblem(const Problem& p) {
  return Printf("%10llu  ! ", static_cast<unsigned long long>(p.offset)) + p.message + "\n";
}

}  // namespace lumeric::jobstream
