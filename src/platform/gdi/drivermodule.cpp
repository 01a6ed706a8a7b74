/*
 * Opens a driver's shared library and resolves its entry points by name into a table of function
 * pointers. Loading fails unless the six core entries are present; the others may stay null, so
 * callers must test them before use. The module object owns the library handle, and pointers taken
 * from it die with it.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/gdi/driverentries.h"

namespace win16 {

std::unique_ptr<DriverModule> DriverModule::Load(const std::string& path, std::string* error) {
  std::unique_ptr<DriverModule> m(new DriverModule);
  m->path_ = path;
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
  m->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m->handle_) {
    if (error) *error = std::string("cannot load the driver ") + path + ": " + dlerror();
    return nullptr;
  }
  auto find = [&](const char* name, auto& slot) {
    void* p = dlsym(m->handle_, name);
    if (!p && error && error->empty()) *error = std::string("the driver ") + path + " has no entry " + name;
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
    return p != nullptr;
  };
  std::string missing;
  if (error) error->clear();
  DriverEntries& e = m->entries_;
  // Plain & does not short-circuit, so each slot is filled even after a miss.
  bool ok = find("ENABLE", e.Enable) & find("DISABLE", e.Disable) & find("CONTROL", e.Control) &
            find("OUTPUT", e.Output) & find("REALIZEOBJECT", e.RealizeObject) & find("COLORINFO", e.ColorInfo);
  // Entries that a page can do without: text, bitmaps and the setup.
  std::string keep = error ? *error : std::string();
  find("BITBLT", e.BitBlt);
  find("STRBLT", e.StrBlt);
  find("STRETCHDIBITS", e.StretchDIBits);
  find("DEVICEBITMAPBITS", e.DeviceBitmapBits);
  find("EXTDEVICEMODE", e.ExtDeviceMode);
  // Drops messages about optional entries, keeping one about a required entry.
  if (error) *error = keep;
  if (!ok) return nullptr;
  return m;
}

DriverModule::~DriverModule() {
  // The handle is null when dlopen failed in Load.
  if (handle_) dlclose(handle_);
}

void* DriverModule::Entry(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

std::string DriverModule::DefaultPath() {
  if (const char* env = std::getenv("LUMERIC_DRIVER"); env && *env) return env;
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without a slash, dlopen searches the library path for this name.
  if (ec) return "lumeric.drv";
  // Beside the program in the build tree; installed, in the program's own
  // library directory, found from where the program really is.
  const std::filesystem::path beside = self.parent_path() / "lumeric.drv";
  // For /opt/x/bin/app this gives /opt/x/lib/lumeric/lumeric.drv.
  const std::filesystem::path installed = self.parent_path().parent_path() / "lib" / "lumeric" / "lumeric.drv";
  if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec)) return installed.string();
  return beside.string();
}

}  // namespace win16
