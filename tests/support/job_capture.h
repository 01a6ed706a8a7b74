// A spool job to a file in a fresh Lumeric home, for tests that look at the
// bytes a device block writes.
#pragma once

#include <string>

#include "support/temp_home.h"

namespace lumeric {
struct PDEVICE;
}

namespace lumeric::test {

class JobCapture {
 public:
  // Opens a job to <home>/out.job and hands it to dev (hJob).
  explicit JobCapture(PDEVICE* dev);
  ~JobCapture();

  const std::string& path() const { return path_; }
  // Closes the job if it is still open and answers the bytes of the file.
  std::string Finish();

 private:
  TempHome home_;
  PDEVICE* dev_;
  std::string path_;
};

// Bytes from a literal that may hold zero bytes: B("\x00\x01", 2).
inline std::string B(const char* bytes, size_t n) { return std::string(bytes, n); }

}  // namespace lumeric::test
