// A sink that keeps copies of what the reader hands out.
#pragma once

#include <string>
#include <vector>

#include "jobstream/event.h"

namespace lumeric::test {

// Owns its strings, so a record stays valid whatever happens to the reader's buffer after OnEvent
// returns.
struct Recorded {
  jobstream::EventKind kind;
  uint64_t offset, length;
  std::string raw, text;
  uint32_t value;
  std::string mnemonic;
  uint16_t x, y, count;
  char direction;
  bool sound;
  // Compares every field, offset and raw bytes included.
  bool operator==(const Recorded&) const = default;
};

class Recorder : public jobstream::EventSink {
 public:
  void OnEvent(const jobstream::Event& e) override {
    // The values are given by position and must follow the order of Recorded's fields.
    events.push_back(Recorded{e.kind, e.offset, e.length, std::string(e.raw.begin(), e.raw.end()), std::string(e.text),
                              e.value, std::string(e.mnemonic), e.x, e.y, e.count, e.direction, e.sound});
  }
  void OnProblem(const jobstream::Problem& p) override { problems.push_back(p); }
  std::vector<Recorded> events;
  std::vector<jobstream::Problem> problems;
};

// Copies nothing: the string must outlive the span and stay unmodified while it is used.
inline std::span<const uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace lumeric::test
