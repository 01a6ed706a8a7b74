#include "platform/kernel/task.h"

namespace win16 {
namespace {

struct TaskState {
  HTASK current = 1;  // the host program is a task from the start
  DWORD version = 0x0500'0A03;
  int segment_depth = 0;
};

TaskState& S() {
  static TaskState state;
  return state;
}

}  // namespace

HTASK GetCurrentTask() { return S().current; }

void SetCurrentTask(HTASK task) {
  if (task != 0) S().current = task;
}

DWORD GetVersion() { return S().version; }

void LockSegment(UINT) { ++S().segment_depth; }

void UnlockSegment(UINT) { --S().segment_depth; }

namespace testing {

int SegmentLockDepth() { return S().segment_depth; }
void SetVersion(DWORD version) { S().version = version; }

}  // namespace testing

}  // namespace win16
