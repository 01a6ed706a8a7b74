// A caller's record of any dmSize and dmDriverExtra merged by ExtDeviceMode:
// nothing is read past the size the record declares, and what comes out is
// a record of this driver with its page within the machine's travel.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "record.h"
#include "platform/gdi/environment.h"
#include "platform/kernel/home.h"
#include "settings/extdevicemode.h"
#include "settings/laserdevmode.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Never destroyed, so that the directory is still named when it is removed.
const std::string& Home() {
  static const std::string* home = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumeric-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    win16::SetLumericHome(tmpl);
    std::atexit([] { std::filesystem::remove_all(Home()); });
    return new std::string(tmpl);
  }();
  return *home;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumeric;
  (void)Home();
  if (size < 1) return 0;
  // The first byte picks the mode: always a merge and a copy out, now and
  // then an update of the stored record and its file as well (each a write
  // of the settings file, which is slow).
  const bool update = data[0] == 0xFF;
  std::vector<uint8_t> record = fuzz::CallerRecord(data + 1, size - 1);
  // The stored record starts from the settings file again after an update.
  if (update) win16::SetEnvironment(kEnvironmentPort, nullptr, 0);

  LASERDEVMODE out;
  std::memset(&out, 0xA5, sizeof out);
  win16::UINT mode = win16::DM_MODIFY | win16::DM_COPY | (update ? win16::DM_UPDATE : 0);
  int16_t r = ExtDeviceMode(0, 0, &out, "Lumeric", "LPT1:", record.data(), nullptr, mode);
  Check(r == 1);
  Check(HasLaserPrivatePart(out));
  const MaxPageSize max = GetMaxPageSize(out);
  Check(out.dmPaperWidth <= max.width && out.dmPaperLength <= max.length);

  // The merge alone, onto a record of defaults.
  LASERDEVMODE working;
  SetDefaultDevMode(working, "Lumeric");
  ValidateDevMode(working);
  MergeInputDevMode(working, *reinterpret_cast<const win16::DEVMODE*>(record.data()));
  return 0;
}
