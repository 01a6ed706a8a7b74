// A caller's settings record as the fuzz targets hand it over: exactly as
// long as its dmSize and dmDriverExtra say (never shorter than the fixed
// fields that say so), on the heap so that a read past it is caught, its
// bytes those of the input, zeros past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win16/devmode.h"

namespace lumeric::fuzz {

inline constexpr size_t kSizeFieldsEnd = offsetof(win16::DEVMODE, dmDriverExtra) + 2;

inline std::vector<uint8_t> CallerRecord(const uint8_t* data, size_t size) {
  std::vector<uint8_t> head(kSizeFieldsEnd, 0);
  std::memcpy(head.data(), data, size < head.size() ? size : head.size());
  uint16_t dmSize, dmDriverExtra;
  std::memcpy(&dmSize, head.data() + offsetof(win16::DEVMODE, dmSize), 2);
  std::memcpy(&dmDriverExtra, head.data() + offsetof(win16::DEVMODE, dmDriverExtra), 2);
  size_t length = size_t{dmSize} + dmDriverExtra;
  if (length < kSizeFieldsEnd) length = kSizeFieldsEnd;
  std::vector<uint8_t> record(length, 0);
  std::memcpy(record.data(), data, size < length ? size : length);
  return record;
}

}  // namespace lumeric::fuzz
