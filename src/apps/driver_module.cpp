/*
 * Passes calls on to the driver module's entry points, turning a module that cannot be loaded or
 * an entry that is absent into a CommandError. Both wrappers go through Driver(), so whichever is
 * called first loads the module.
 */
#include "apps/driver_module.h"

#include <memory>
#include <string>

#include "apps/command.h"

namespace lumeric::app {

const win16::DriverModule& Driver() {
  static std::unique_ptr<win16::DriverModule> module;
  // A failed load leaves the pointer null, so a later call tries again.
  if (!module) {
    std::string why;
    module = win16::DriverModule::Load(win16::DriverModule::DefaultPath(), &why);
    if (!module) throw CommandError{why};
  }
  return *module;
}

int16_t ExtDeviceMode(win16::HWND hwnd, win16::HINSTANCE instance, LASERDEVMODE* out, const char* device,
                      const char* port, const void* in, const char* profile, win16::UINT mode) {
  const win16::DriverEntries& e = Driver().entries();
  if (!e.ExtDeviceMode) throw CommandError{"the driver " + Driver().path() + " has no entry EXTDEVICEMODE"};
  return e.ExtDeviceMode(hwnd, instance, out, device, port, const_cast<void*>(in), profile,
                         static_cast<uint16_t>(mode));
}

int32_t DeviceCapabilities(const char* device, const char* port, win16::UINT index, void* out,
                           const win16::DEVMODE* devMode) {
  using Fn = int32_t (*)(const char*, const char*, win16::UINT, void*, const win16::DEVMODE*);
  // The cast gives up type checking, so Fn has to match the signature the driver exports.
  auto fn = reinterpret_cast<Fn>(Driver().Entry("DEVICECAPABILITIES"));
  if (!fn) throw CommandError{"the driver " + Driver().path() + " has no entry DEVICECAPABILITIES"};
  return fn(device, port, index, out, devMode);
}

}  // namespace lumeric::app
