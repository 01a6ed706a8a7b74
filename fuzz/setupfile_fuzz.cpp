// Setup files are the user's or anyone's. Whatever the records in the
// [Lumeric] section: the check answers 0 or 1, a file it passes loads, and
// what is saved from it loads back as it was saved.
//
// Input: the lines of the [Lumeric] section (KEY=VALUE records).
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/commdlg/commdlg.h"
#include "platform/kernel/home.h"
#include "platform/user/messagebox.h"
#include "settings/laserdevmode.h"
#include "settings/setupfile.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

const std::string& Home() {
  static std::string home = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumeric-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    win16::SetLumericHome(tmpl);
    win16::SetMessageBoxSink([](const std::string&, const std::string&, win16::UINT) { return win16::IDOK; });
    return tmpl;
  }();
  return home;
}

bool Load(const std::string& path, lumeric::LASERDEVMODE& dm) {
  win16::SetFileNameProvider(
      [path](win16::FileDialogKind, const win16::OPENFILENAME&) { return std::optional<std::string>(path); });
  return lumeric::LoadSetupFile(0, dm);
}

void SaveAndLoad(const std::string& path, const lumeric::LASERDEVMODE& from, lumeric::LASERDEVMODE& to) {
  std::remove(path.c_str());
  win16::SetFileNameProvider(
      [path](win16::FileDialogKind, const win16::OPENFILENAME&) { return std::optional<std::string>(path); });
  Check(lumeric::SaveSetupFile(0, from));
  lumeric::SetDefaultDevMode(to, "Lumeric");
  Check(Load(path, to));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string home = Home();
  const std::string path = home + "/in.las";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fputs("[Lumeric]\r\n", f);
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  const int16_t checked = lumeric::CheckSetupFile(0, path.c_str());
  Check(checked == 0 || checked == 1);
  if (checked != 0) return 0;

  lumeric::LASERDEVMODE first{};
  lumeric::SetDefaultDevMode(first, "Lumeric");
  Check(Load(path, first));

  // A setup file holds the setup, not the machine (its step counts come from
  // Lumeric.ini), so the first save may drop what the input carried; from
  // then on a save and a load change nothing.
  lumeric::LASERDEVMODE second{}, third{};
  SaveAndLoad(home + "/again.las", first, second);
  SaveAndLoad(home + "/again2.las", second, third);
  if (std::getenv("LUMERIC_FUZZ_SHOW")) {
    const auto* a = reinterpret_cast<const uint8_t*>(&second);
    const auto* b = reinterpret_cast<const uint8_t*>(&third);
    for (size_t i = 0; i < sizeof second; ++i)
      if (a[i] != b[i]) std::fprintf(stderr, "offset %zu: %u then %u\n", i, a[i], b[i]);
  }
  Check(std::memcmp(&second, &third, sizeof second) == 0);
  return 0;
}
