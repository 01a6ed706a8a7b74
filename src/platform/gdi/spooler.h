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
// A port naming one of the process's own descriptors ("/dev/stdout",
// "/dev/fd/N") is written straight to that descriptor, whatever it leads to:
// a file the caller's shell opened there is written where it stands (and
// appended to, for >>), not replaced.
//
// Failures answer negative values (SP_ERROR and its kin); an unwritable path
// is a failure, never a crash, and LastSpoolFailure says what the system
// gave as the reason. A CloseJob or DeleteJob that fails still ends the job
// and removes its temporary file. Success is a positive value (1).
//
// A job's temporary file is locked while the job is open. One that nobody
// holds is what a process that died mid-job left; it is removed when a job
// for the same target opens.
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

// Why the last spooler call that failed failed: the system's error number
// (0 when it had none, as for an injected fault), the file, and what was
// being done ("open", "write", "finish").
struct SpoolFailure {
  int error = 0;
  std::string path;
  std::string action;
};
// Cleared as each job opens.
SpoolFailure LastSpoolFailure();

// Removes the temporary files of the jobs open now, for a signal handler
// that ends the process: async-signal-safe (unlink of paths made ready as
// the jobs opened).
void RemoveOpenJobTemporaries();

namespace testing {
// Makes the k-th spooler call from now (1 = the next; any of the six calls
// counts) answer -1; 0 turns it off.
// A call chosen to fail does nothing, except that CloseJob and DeleteJob still
// withdraw the job.
void FailSpoolerCallAt(int k);
// True while the failure asked for above is still to come.
bool SpoolerFailurePending();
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
