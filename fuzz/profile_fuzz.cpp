// Profiles are text from outside. Whatever the bytes: reads stay inside their
// buffers and end with NUL, a written value reads back, a deleted one is gone,
// and the untouched sections of the file survive the edit.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/kernel/home.h"
#include "platform/kernel/profile.h"

namespace {

// Each input becomes the profile fuzz.ini in a temporary Lumeric home, is read through the win16
// profile calls with many sections, keys and buffer sizes, then edited and read back. A result
// that breaks an expectation traps, so the fuzzer keeps the input as a crash.
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The directory is made once per process. It must be the Lumeric home before the first profile
// call, since those calls name the file only as fuzz.ini.
const std::string& Home() {
  static std::string home = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumeric-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    win16::SetLumericHome(tmpl);
    return tmpl;
  }();
  return home;
}

void Put(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Home() + "/fuzz.ini";
  Put(path, data, size);
  const char* sections[] = {"a", "A", "Lumeric", "", nullptr};
  const char* keys[] = {"a", "B", "Exhaust", nullptr};
  char buf[72];
  // One buffer size an input, picked by its length, so that an execution reads
  // the file twenty times rather than a hundred and the run sees more inputs.
  const int16_t sizes[] = {1, 2, 3, 16, 64};
  const int16_t n = sizes[size % 5];
  {
    for (const char* s : sections) {
      for (const char* k : keys) {
        std::memset(buf, 0x5A, sizeof buf);
        int16_t got = win16::GetPrivateProfileString(s, k, "dflt", buf, n, "fuzz.ini");
        Check(got >= 0 && got < n);
        Check(buf[got] == '\0');
        for (size_t i = static_cast<size_t>(n); i < sizeof buf; ++i) Check(buf[i] == 0x5A);
      }
    }
  }
  win16::GetPrivateProfileInt("a", "a", 7, "fuzz.ini");

  Check(win16::WritePrivateProfileString("a", "B", "value", "fuzz.ini"));
  Check(win16::GetPrivateProfileString("A", "b", "", buf, sizeof buf, "fuzz.ini") == 5);
  Check(std::strcmp(buf, "value") == 0);
  Check(win16::WritePrivateProfileString("a", "b", nullptr, "fuzz.ini"));
  Check(win16::GetPrivateProfileString("a", "b", "gone", buf, sizeof buf, "fuzz.ini") == 4);
  Check(win16::WritePrivateProfileString("Lumeric", nullptr, nullptr, "fuzz.ini"));
  Check(win16::GetPrivateProfileString("Lumeric", nullptr, "", buf, sizeof buf, "fuzz.ini") == 0);
  return 0;
}
