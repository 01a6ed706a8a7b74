#include "driver/devicestate.h"

#include <new>

#include "driver/dctable.h"
#include "raster/bandsend.h"

namespace lumeric {
namespace {

static_assert(kMaxDeviceStates == kMaxDeviceContexts);

// GDI calls the driver from one thread; the senders' threads reach only
// their own Sender.
DeviceState* g_states[kMaxDeviceStates] = {};

}  // namespace

DeviceState* const* DeviceStates() { return g_states; }

DeviceState* MakeDeviceState(PDEVICE* dev) {
  DropDeviceState(dev);
  dev->lpState = nullptr;
  for (DeviceState*& s : g_states) {
    if (s) continue;
    s = new (std::nothrow) DeviceState;
    if (!s) return nullptr;
    s->owner = dev;
    dev->lpState = s;
    return s;
  }
  return nullptr;
}

void DropDeviceState(const void* dev) {
  for (DeviceState*& s : g_states) {
    if (!s || s->owner != dev) continue;
    if (g_seriesUnderWay.series == &s->series) g_seriesUnderWay = SeriesUnderWay{};
    DropSender(*s);
    delete s;
    s = nullptr;
  }
}

void EnterDevice(void* lpDevice, Sending sending) {
  EndQuickSeries(lpDevice);
  if (sending == Sending::kTakeBack) FinishAllSending();
}

}  // namespace lumeric
