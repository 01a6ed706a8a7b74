// The settings file is text from outside. Whatever it holds: reading it, each
// key's value applied alone and the record saved again stay inside their
// buffers, and the page read ends within the machine's travel.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/kernel/home.h"
#include "settings/laserdevmode.h"
#include "settings/settingsfile.h"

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

void Write(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumeric;
  const std::string ini = Home() + "/" + kSettingsFile;
  const std::string saved = Home() + "/saved.ini";
  Write(ini, data, size);
  std::filesystem::remove(saved);

  LASERDEVMODE dm;
  LoadSettings(dm, "Lumeric", nullptr);
  const MaxPageSize max = GetMaxPageSize(dm);
  Check(dm.dmPaperWidth <= max.width && dm.dmPaperLength <= max.length);

  SaveSettings(dm, saved.c_str());
  LASERDEVMODE back;
  SetDefaultDevMode(back, "Lumeric");
  ReadSettingsFile(back, saved.c_str());

  // Each line as one key's value, as the reader applies it.
  const std::string text(reinterpret_cast<const char*>(data), size);
  SettingsReadState state;
  LASERDEVMODE applied;
  SetDefaultDevMode(applied, "Lumeric");
  size_t at = 0;
  for (int key = 0; key < kSettingsKeyCount && at <= text.size(); ++key) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string value = text.substr(at, nl - at).substr(0, kSettingsValueBuffer - 1);
    value = value.c_str();  // the reader's buffer ends at the first NUL
    ApplySettingsKey(applied, key, value.c_str(), state);
    (void)SettingsKeyValues(applied, key);
    at = nl + 1;
  }
  ValidateDevMode(applied);
  return 0;
}
