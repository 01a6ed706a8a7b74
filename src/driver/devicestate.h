// The driver's side state of one device context, beside its device block:
// the band surface's ink record, the band sender and the scan-line series
// under way. Enable makes it and Disable drops it; the block points at it
// (lpState), so that the drawing entries reach it without a search.
//
// The entries that may change the band or the device, or write to the job,
// begin with EnterDevice: the device's series ends, and bands under way are
// taken back, before anything reads or writes what they leave behind.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/pdevice.h"
#include "raster/bandink.h"
#include "vector/quickseries.h"

namespace lumeric {

struct Sender;

struct DeviceState {
  const PDEVICE* owner = nullptr;
  BandInk ink;                    // describes no surface until a band is cleared
  std::vector<uint64_t> inkStore; // the record's masks and row bits
  Sender* sender = nullptr;       // made at the first band handed over
  QuickSeries series;
};

// Makes dev's state (dropping any it had) and points dev->lpState at it;
// null when there is no memory for it.
DeviceState* MakeDeviceState(PDEVICE* dev);
// Drops the state made for the block at dev, if any, with its sender (a band
// still under way is waited for, its state is not wanted). The block itself
// is not read: it may be a block enabled again, its fields not yet set.
void DropDeviceState(const void* dev);

// The states, one per device context.
const std::vector<DeviceState*>& DeviceStates();

// Calls f for every device context's state.
template <typename F>
void ForEachDeviceState(F&& f) {
  for (DeviceState* s : DeviceStates()) f(*s);
}

// What the entries of the device begin with.
enum class Sending : uint8_t {
  kLeave,     // the answers, which read nothing sending leaves
  kTakeBack,  // every band under way is waited for and taken back
};
void EnterDevice(void* lpDevice, Sending sending);

// Ends dev's scan-line series under way, if any.
inline void EndQuickSeries(const void* dev) {
  if (g_seriesUnderWay.dev == dev) g_seriesUnderWay = SeriesUnderWay{};
}

}  // namespace lumeric
