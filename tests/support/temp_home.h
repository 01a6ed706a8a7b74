// A fresh Lumeric home for one test: a temporary directory that LUMERIC_HOME
// points to while the object lives; removed with everything in it afterwards.
#pragma once

#include <string>

namespace lumeric::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string saved_;
  bool had_saved_ = false;
};

// Whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

}  // namespace lumeric::test
