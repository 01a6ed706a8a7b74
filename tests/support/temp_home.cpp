/*
 * Gives a test its own home directory and puts the environment back afterwards, with small file
 * helpers beside it. Homes that overlap must end in reverse order, since each restores the value
 * it found.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/kernel/home.h"

namespace lumeric::test {

TempHome::TempHome() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lumeric-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a buffer it can change.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  if (const char* old = std::getenv("LUMERIC_HOME")) {
    saved_ = old;
    had_saved_ = true;
  }
  setenv("LUMERIC_HOME", path_.c_str(), 1);
  win16::SetLumericHome(path_);
}

TempHome::~TempHome() {
  if (had_saved_) {
    setenv("LUMERIC_HOME", saved_.c_str(), 1);
  } else {
    unsetenv("LUMERIC_HOME");
  }
  win16::SetLumericHome("");
  // With an error code a failed removal is ignored, not thrown out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace lumeric::test
