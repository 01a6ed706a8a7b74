// Entry points that must keep the driver's data segment in place pin it for
// the length of the call; the guard unpins on every way out.
#pragma once

#include "platform/kernel/task.h"

namespace lumeric {

inline constexpr win16::UINT kDataSegment = 0xFFFF;  // LockSegment(-1): the caller's data segment

class DataSegmentPin {
 public:
  DataSegmentPin() { win16::LockSegment(kDataSegment); }
  ~DataSegmentPin() { win16::UnlockSegment(kDataSegment); }
  DataSegmentPin(const DataSegmentPin&) = delete;
  DataSegmentPin& operator=(const DataSegmentPin&) = delete;
};

// A pointer as the 32-bit value the debug log shows.
inline int32_t PointerValue(const void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace lumeric
