/*
 * Keeps the live entries packed in the first g_count slots, so adding appends, lookups scan only
 * that range, and removal or reset need not clear a slot.
 */
#include "driver/dctable.h"

#include "platform/kernel/task.h"

namespace lumeric {

namespace {

struct DCEntry {
  win16::HTASK task;
  PDEVICE* dev;
};

// Shared by every task that uses the driver, as the data segment was.
int16_t g_count = 0;
DCEntry g_entries[kMaxDeviceContexts];

}  // namespace

int16_t RegisterDC(PDEVICE* dev) {
  if (g_count >= kMaxDeviceContexts) return 0;
  g_entries[g_count] = DCEntry{win16::GetCurrentTask(), dev};
  ++g_count;
  return 1;
}

PDEVICE* FindTaskDC() {
  const win16::HTASK task = win16::GetCurrentTask();
  for (int16_t i = 0; i < g_count; ++i)
    if (g_entries[i].task == task) return g_entries[i].dev;
  return nullptr;
}

int16_t UnregisterDC(const PDEVICE* dev) {
  for (int16_t i = 0; i < g_count; ++i) {
    if (g_entries[i].dev == dev) {
      // The count drops first, so it then indexes the last entry: removing index 1 of 4 copies
      // slot 3 into slot 1. This can change which block FindTaskDC meets first.
      --g_count;
      g_entries[i] = g_entries[g_count];
      return 1;
    }
  }
  return 0;
}

int16_t ResetDCTable() {
  const int16_t old = g_count;
  g_count = 0;
  return old;
}

int16_t DCTableCount() { return g_count; }

}  // namespace lumeric
