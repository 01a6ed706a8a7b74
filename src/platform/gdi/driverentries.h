// The device driver as GDI sees it: the table of its exported entry points,
// found by name when the module is loaded, as GDI loads a printer driver.
#pragma once

#include <memory>
#include <string>

#include "platform/win16/devmode.h"
#include "platform/win16/records.h"

namespace win16 {

struct DriverEntries {
  uint16_t (*Enable)(void* lpDevInfo, uint16_t style, LPCSTR devType, LPCSTR output, void* devMode) = nullptr;
  int16_t (*Disable)(void* lpDevice) = nullptr;
  int32_t (*Control)(void* lpDevice, int16_t escape, void* in, void* out) = nullptr;
  int32_t (*Output)(void* dst, int16_t style, int16_t count, POINT* points, void* pen, void* brush,
                    DRAWMODE* drawMode, RECT* clip) = nullptr;
  int32_t (*RealizeObject)(void* dst, int16_t style, void* in, void* out, uint32_t origin) = nullptr;
  uint32_t (*ColorInfo)(void* dst, uint32_t color, uint32_t* physical) = nullptr;
  int32_t (*BitBlt)(void* dst, int16_t dx, int16_t dy, void* src, int16_t sx, int16_t sy, int16_t xExt,
                    int16_t yExt, uint32_t rop, void* brush, DRAWMODE* drawMode) = nullptr;
  int32_t (*StrBlt)(void* dst, int16_t x, int16_t y, RECT* clip, LPCSTR text, int16_t count, void* font,
                    DRAWMODE* drawMode, void* xform) = nullptr;
  int32_t (*StretchDIBits)(void* dst, int16_t get, int16_t dx, int16_t dy, int16_t dw, int16_t dh, int16_t sx,
                           int16_t sy, int16_t sw, int16_t sh, const void* bits, const BITMAPINFO* info,
                           void* xlat, uint32_t rop, void* brush, DRAWMODE* drawMode, RECT* clip) = nullptr;
  int32_t (*DeviceBitmapBits)(void* bitmap, int16_t get, int16_t first, int16_t count, void* bits,
                              BITMAPINFO* info, DRAWMODE* drawMode, void* xlat) = nullptr;
  int16_t (*ExtDeviceMode)(HWND wnd, HINSTANCE inst, void* out, LPCSTR device, LPCSTR port, void* in,
                           LPCSTR profile, uint16_t mode) = nullptr;
};

// Names under which the entries are exported (each also under "PLT" + name).
inline constexpr const char* kEntryNames[] = {"ENABLE",  "DISABLE",       "CONTROL",          "OUTPUT",
                                              "REALIZEOBJECT", "COLORINFO", "BITBLT", "STRBLT",
                                              "STRETCHDIBITS", "DEVICEBITMAPBITS", "EXTDEVICEMODE"};

// A loaded driver module. Unloaded when the object goes.
class DriverModule {
 public:
  // Loads the module at path and finds its entry points; null and a reason
  // when the file cannot be loaded or lacks an entry.
  static std::unique_ptr<DriverModule> Load(const std::string& path, std::string* error);
  ~DriverModule();
  DriverModule(const DriverModule&) = delete;
  DriverModule& operator=(const DriverModule&) = delete;

  const DriverEntries& entries() const { return entries_; }
  // Any other exported routine by name (DEVICECAPABILITIES, ...), or null.
  void* Entry(const char* name) const;
  const std::string& path() const { return path_; }

  // The module next to the running program, or $LUMERIC_DRIVER when set.
  static std::string DefaultPath();

 private:
  DriverModule() = default;
  void* handle_ = nullptr;
  DriverEntries entries_;
  std::string path_;
};

}  // namespace win16
