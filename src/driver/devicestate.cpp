#include "driver/devicestate.h"

#include <algorithm>
#include <new>

#include "raster/bandsend.h"

namespace lumeric {
namespace {

// GDI calls the driver from one thread; the senders' threads reach only
// their own Sender.
std::vector<DeviceState*> g_states;

std::vector<DeviceState*>& States() { return g_states; }

// At exit, or when the module is unloaded first, the bands under way are
// sent to the end and the senders' threads end before the code they run
// goes. A static object's destructor rather than atexit: it is registered
// with the module, so that it runs at the unloading while the module is
// still there (a handler of atexit may be kept, as under ThreadSanitizer,
// until the process exits, by when the module is gone). Made after the
// table, it goes before it.
struct StatesAtUnload {
  ~StatesAtUnload() {
    for (DeviceState* s : g_states) {
      DropSender(*s);
      delete s;
    }
    g_states.clear();
  }
} g_statesAtUnload;

}  // namespace

const std::vector<DeviceState*>& DeviceStates() { return States(); }

DeviceState* MakeDeviceState(PDEVICE* dev) {
  DropDeviceState(dev);
  dev->lpState = nullptr;
  std::vector<DeviceState*>& states = States();
  auto* s = new (std::nothrow) DeviceState;
  if (!s) return nullptr;
  try {
    states.push_back(s);
  } catch (...) {
    delete s;
    return nullptr;
  }
  s->owner = dev;
  dev->lpState = s;
  return s;
}

void DropDeviceState(const void* dev) {
  std::vector<DeviceState*>& states = States();
  const auto it = std::find_if(states.begin(), states.end(), [&](DeviceState* s) { return s->owner == dev; });
  if (it == states.end()) return;
  DeviceState* s = *it;
  states.erase(it);
  if (g_seriesUnderWay.series == &s->series) g_seriesUnderWay = SeriesUnderWay{};
  DropSender(*s);
  delete s;
}

void EnterDevice(void* lpDevice, Sending sending) {
  EndQuickSeries(lpDevice);
  if (sending == Sending::kTakeBack) FinishAllSending();
}

}  // namespace lumeric
