// The print spooler's job calls.
//
// A job goes to a file or to a port. For a file, the bytes are written to a
// temporary file beside the target and renamed into place by CloseJob, so a
// reader never sees a partial job; DeleteJob removes the temporary file and
// leaves nothing behind. A port that is a character device (a printer node,
// /dev/null) or a pipe is written straight to, without a temporary file: in
// blocks of 64 KB as the job grows and at the end of each page, so a write
// that fails shows there.
//
// Failures answer negative values (SP_ERROR and its kin); an unwritable path
// is a failure, never a crash. A CloseJob or DeleteJob that fails still ends
// the job and removes its temporary file. Success is a positive value (1).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/win16/types.h"

namespace win16 {

inline constexpr int16_t SP_ERROR = -1;
inline constexpr int16_t SP_APPABORT = -2;
inline constexpr int16_t SP_USERABORT = -3;
inline constexpr int16_t SP_OUTOFDISK = -4;
inline constexpr int16_t SP_OUTOFMEMORY = -5;

// port: the output path or device (relative paths from the current directory).
// Positive job handle, or a negative error.
int16_t OpenJob(LPCSTR port, LPCSTR title, HDC hdc);
int16_t StartSpoolPage(int16_t job);
int16_t EndSpoolPage(int16_t job);
// Bytes written (0 .. count), or a negative error.
int32_t WriteSpool(int16_t job, const void* data, uint16_t count);
int16_t CloseJob(int16_t job);
int16_t DeleteJob(int16_t job, int16_t flags);

namespace testing {
// Makes the k-th spooler call from now (1 = the next; any of the six calls
// counts) answer -1; 0 turns it off.
// A call chosen to fail does nothing, except that CloseJob and DeleteJob still
// withdraw the job.
void FailSpoolerCallAt(int k);
// Jobs currently open.
int OpenJobCount();

// What the spooler saw of one job: its pages as (offset, length) in the job's
// bytes, and how it ended.
struct JobTrace {
  enum class End { kOpen, kClosed, kDeleted };
  std::string port;
  std::string title;
  bool straight_through = false;
  std::vector<std::pair<uint64_t, uint64_t>> pages;
  uint64_t bytes = 0;
  End end = End::kOpen;
};
// The last job that was closed or deleted.
JobTrace LastJob();
}  // namespace testing

}  // namespace win16
