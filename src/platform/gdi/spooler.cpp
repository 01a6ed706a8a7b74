#include "platform/gdi/spooler.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/atomic_file.h"
#include "platform/kernel/native_path.h"

namespace win16 {
namespace {

// Paths of the open jobs' temporary files, where a signal handler may read
// them: a slot is filled, then marked ready; unmarked before it is reused.
struct TemporarySlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled or emptied, 2 ready
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int kTemporarySlots = 16;
TemporarySlot temporaries[kTemporarySlots];

int RegisterTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kTemporarySlots; ++i) {
    int expected = 0;
    if (temporaries[i].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
      temporaries[i].state.store(2);
      return i;
    }
  }
  return -1;  // more open jobs than slots: those are left to the next job's sweep
}

void UnregisterTemporary(int& slot) {
  if (slot < 0) return;
  temporaries[slot].state.store(1);
  temporaries[slot].state.store(0);
  slot = -1;
}

std::mutex failure_mutex;
SpoolFailure last_failure;

// Records why a call failed; answers err.
int Failed(int err, const std::string& path, const char* action) {
  std::lock_guard<std::mutex> lock(failure_mutex);
  last_failure = {err, path, action};
  return err;
}

struct Job {
  std::string port;
  std::string title;
  HDC hdc = 0;
  AtomicFile file;   // a job for a file
  int lock = -1;     // holds the lock on the temporary file
  int slot = -1;     // its path for a signal handler
  int device = -1;   // a job for a device or pipe, written straight to it
  // A job gathers its bytes here and hands them on in large writes: the
  // driver writes a command or a raster line at a time, and a system call
  // per line would cost more than encoding the line.
  std::vector<uint8_t> pending;
  bool page_open = false;
  uint64_t written = 0;
  testing::JobTrace trace;
};

class Spooler {
 public:
  // Jobs still open when the process ends never reach their target. The
  // spooler itself stays usable: later calls find no job.
  void DiscardAll() {
    for (auto& [handle, job] : jobs_) Release(job);
    jobs_.clear();
  }

  // The fault hook: true when this call is the one chosen to fail.
  bool Fault() {
    if (fail_at_ <= 0) return false;
    return --fail_at_ == 0;
  }

  Job* Find(int16_t handle) {
    auto it = jobs_.find(handle);
    return it == jobs_.end() ? nullptr : &it->second;
  }

  int16_t Add(Job&& job) {
    // Handles count up and wrap, skipping live ones, so that a closed job's
    // handle is not handed out again at once.
    for (int tries = 0; tries < 0x7FFF; ++tries) {
      next_ = next_ >= 0x7FFF ? 1 : next_ + 1;
      if (!jobs_.count(static_cast<int16_t>(next_))) {
        auto handle = static_cast<int16_t>(next_);
        jobs_.emplace(handle, std::move(job));
        return handle;
      }
    }
    return SP_OUTOFMEMORY;
  }

  // Ends a job: kept (renamed into place) or thrown away. 0, or an errno value.
  int Finish(int16_t handle, bool keep, testing::JobTrace::End how) {
    Job* job = Find(handle);
    int err = 0;
    if (keep) err = Flush(*job);
    // Once renamed, the temporary's path is the target's.
    UnregisterTemporary(job->slot);
    if (keep && job->file.is_open() && err == 0) {
      err = job->file.Commit(/*durable=*/true);
      if (err) Failed(err, job->port, "finish");
    }
    job->trace.end = err ? testing::JobTrace::End::kDeleted : how;
    job->trace.bytes = job->written;
    last_ = std::move(job->trace);
    Release(*job);
    jobs_.erase(handle);
    return err;
  }

  // Hands a job's gathered bytes to its file or device. 0, or an errno value.
  static int Flush(Job& job);

  int OpenCount() const { return static_cast<int>(jobs_.size()); }
  void SetFailAt(int k) { fail_at_ = k > 0 ? k : 0; }
  bool FailPending() const { return fail_at_ > 0; }
  const testing::JobTrace& Last() const { return last_; }

  static void Release(Job& job) {
    UnregisterTemporary(job.slot);
    job.file.Discard();
    if (job.lock >= 0) {
      ::close(job.lock);
      job.lock = -1;
    }
    if (job.device >= 0) {
      ::close(job.device);
      job.device = -1;
    }
  }

 private:
  std::map<int16_t, Job> jobs_;
  int next_ = 0;
  int fail_at_ = 0;
  testing::JobTrace last_;
};

// The spooler is never destroyed, as a destructor of another static may
// still end a job at exit; the sweeper only removes what open jobs left.
struct Sweeper {
  explicit Sweeper(Spooler* s) : spooler(s) {}
  ~Sweeper() { spooler->DiscardAll(); }
  Spooler* spooler;
};

Spooler& S() {
  static auto* spooler = new Spooler;
  static Sweeper sweeper(spooler);
  return *spooler;
}

constexpr size_t kFileBuffer = 256 * 1024;
// A device gets its bytes sooner: the machine may start on them while the
// rest of the page is still being rendered.
constexpr size_t kDeviceBuffer = 64 * 1024;

int16_t SpoolError(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return SP_OUTOFDISK;
    case ENOMEM:
      return SP_OUTOFMEMORY;
    default:
      return SP_ERROR;
  }
}

// A reader that went away must fail the write, not end the process.
int WriteToDevice(int fd, const void* data, size_t count) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  int err = WriteFully(fd, data, count);
  if (err == EPIPE && !was_pending) {
    timespec zero{0, 0};
    sigtimedwait(&pipe_set, nullptr, &zero);  // swallow the one this write raised
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return err;
}

int Spooler::Flush(Job& job) {
  if (job.pending.empty()) return 0;
  const int err = job.device >= 0 ? WriteToDevice(job.device, job.pending.data(), job.pending.size())
                                  : job.file.Write(job.pending.data(), job.pending.size());
  job.pending.clear();
  if (err) Failed(err, job.port, "write");
  return err;
}

// The descriptor a port such as "/dev/stdout" or "/dev/fd/3" names, or -1.
int OwnDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t n = std::strlen(prefix);
    if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 6) continue;
    int fd = 0;
    for (size_t i = n; i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9') return -1;
      fd = fd * 10 + (path[i] - '0');
    }
    return fd;
  }
  return -1;
}

// Removes the temporary files beside temp that earlier jobs for the same
// target left: those nobody holds locked. A file just made by another job
// is unlocked for an instant, before its creator locks it; an empty one
// that new is left alone.
void SweepLeftoversOrThrow(const std::string& temp) {
  const size_t slash = temp.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : temp.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? temp : temp.substr(slash + 1);
  const size_t tmp = name.rfind(".tmp");
  if (tmp == std::string::npos) return;
  const std::string prefix = name.substr(0, tmp + 4);
  const size_t suffix = name.size() - prefix.size();
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return;
  const int dfd = ::dirfd(d.get());
  while (dirent* e = ::readdir(d.get())) {
    const std::string_view entry = e->d_name;
    if (entry == name || entry.size() != prefix.size() + suffix || entry.compare(0, prefix.size(), prefix) != 0) continue;
    if (entry.find_first_not_of("0123456789abcdefghijklmnopqrstuv", prefix.size()) != std::string::npos) continue;
    int fd = ::openat(dfd, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      const bool newborn = st.st_size == 0 && st.st_mtime + 2 >= ::time(nullptr);
      struct stat now {};
      // Still the file that was locked (not one made under its name since).
      if (!newborn && ::fstatat(dfd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino &&
          now.st_dev == st.st_dev)
        ::unlinkat(dfd, e->d_name, 0);
    }
    ::close(fd);
  }
}

// Sweeping is a courtesy to the jobs before: without the memory for it the
// job goes on.
void SweepLeftovers(const std::string& temp) noexcept {
  try {
    SweepLeftoversOrThrow(temp);
  } catch (const std::bad_alloc&) {
  }
}

// Records that a call ran out of memory, if even that can be recorded.
int16_t OutOfMemory(const char* port, const char* action) noexcept {
  try {
    Failed(ENOMEM, port, action);
  } catch (const std::bad_alloc&) {
  }
  return SP_OUTOFMEMORY;
}

int16_t OutOfMemory(int16_t handle, const char* action) noexcept {
  Job* job = S().Find(handle);
  return OutOfMemory(job ? job->port.c_str() : "", action);
}

int16_t OpenJobUnguarded(LPCSTR port, LPCSTR title, HDC hdc) {
  Spooler& s = S();
  {
    std::lock_guard<std::mutex> lock(failure_mutex);
    last_failure = {};
  }
  if (s.Fault()) return SP_ERROR;
  std::string path = NativePath(port);
  if (path.empty()) return SpoolError(Failed(ENOENT, path, "open"));

  Job job;
  job.port = path;
  job.title = title ? title : "";
  job.hdc = hdc;
  job.trace.port = job.port;
  job.trace.title = job.title;

  struct stat st {};
  if (int own = OwnDescriptor(path); own >= 0) {
    int fd = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return SpoolError(Failed(errno, path, "open"));
    job.device = fd;
    job.trace.straight_through = true;
  } else if (::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    // Opened without waiting: a pipe nobody reads fails here instead of
    // hanging the print. Writes then wait as a port does.
    int fd;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return SpoolError(Failed(errno, path, "open"));
    int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) {
      int err = errno;
      ::close(fd);
      return SpoolError(Failed(err, path, "open"));
    }
    job.device = fd;
    job.trace.straight_through = true;
  } else {
    // A stop signal between making the temporary and registering it would
    // leave it behind: such signals wait until it is registered.
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stops, &old);
    int err = job.file.Open(path);
    if (err == 0) job.slot = RegisterTemporary(job.file.temp_path());
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (err != 0) return SpoolError(Failed(err, path, "open"));
    job.lock = ::open(job.file.temp_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (job.lock >= 0) (void)::flock(job.lock, LOCK_EX);
    SweepLeftovers(job.file.temp_path());
  }
  int16_t handle;
  try {
    handle = s.Add(std::move(job));
  } catch (const std::bad_alloc&) {
    Spooler::Release(job);  // not taken: its temporary, lock and slot go
    throw;
  }
  if (handle < 0) Spooler::Release(job);  // not taken
  return handle;
}

int16_t StartSpoolPageUnguarded(int16_t handle) {
  Spooler& s = S();
  if (s.Fault()) return SP_ERROR;
  Job* job = s.Find(handle);
  if (!job) return SP_ERROR;
  // A page left open is ended by the next one.
  if (job->page_open) job->trace.pages.back().second = job->written - job->trace.pages.back().first;
  job->page_open = true;
  job->trace.pages.push_back({job->written, 0});
  return 1;
}

int16_t EndSpoolPageUnguarded(int16_t handle) {
  Spooler& s = S();
  if (s.Fault()) return SP_ERROR;
  Job* job = s.Find(handle);
  if (!job) return SP_ERROR;
  if (job->page_open) {
    job->trace.pages.back().second = job->written - job->trace.pages.back().first;
    job->page_open = false;
  }
  // A finished page goes to the device now, not with the next one.
  if (job->device >= 0) {
    if (int err = Spooler::Flush(*job); err != 0) return SpoolError(err);
  }
  return 1;
}

int32_t WriteSpoolUnguarded(int16_t handle, const void* data, uint16_t count) {
  Spooler& s = S();
  if (s.Fault()) return SP_ERROR;
  Job* job = s.Find(handle);
  if (!job || (!data && count > 0)) return SP_ERROR;
  if (count == 0) return 0;
  int err = 0;
  const size_t buffer = job->device >= 0 ? kDeviceBuffer : kFileBuffer;
  if (job->pending.size() + count > buffer) err = Spooler::Flush(*job);
  if (err == 0) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    job->pending.insert(job->pending.end(), bytes, bytes + count);
  }
  if (err != 0) return SpoolError(err);
  job->written += count;
  if (job->page_open) job->trace.pages.back().second = job->written - job->trace.pages.back().first;
  return count;
}

int16_t CloseJobUnguarded(int16_t handle) {
  Spooler& s = S();
  bool fault = s.Fault();
  if (!s.Find(handle)) return SP_ERROR;
  // A close that fails still ends the job: nobody can close it again, and a
  // half-kept job must not appear under the target's name.
  if (fault) {
    s.Finish(handle, false, testing::JobTrace::End::kDeleted);
    return SP_ERROR;
  }
  int err = s.Finish(handle, true, testing::JobTrace::End::kClosed);
  return err ? SpoolError(err) : 1;
}

int16_t DeleteJobUnguarded(int16_t handle, int16_t flags) {
  Spooler& s = S();
  bool fault = s.Fault();
  if (!s.Find(handle)) return SP_ERROR;
  s.Finish(handle, false, testing::JobTrace::End::kDeleted);
  return fault ? SP_ERROR : 1;
}

}  // namespace

// The driver calls these as system calls: a failure is an answer, never an
// exception through the driver, which would unwind past its cleanup.
int16_t OpenJob(LPCSTR port, LPCSTR title, HDC hdc) {
  try {
    return OpenJobUnguarded(port, title, hdc);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(port ? port : "", "open");
  }
}

int16_t StartSpoolPage(int16_t handle) {
  try {
    return StartSpoolPageUnguarded(handle);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(handle, "write");
  }
}

int16_t EndSpoolPage(int16_t handle) {
  try {
    return EndSpoolPageUnguarded(handle);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(handle, "write");
  }
}

int32_t WriteSpool(int16_t handle, const void* data, uint16_t count) {
  try {
    return WriteSpoolUnguarded(handle, data, count);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(handle, "write");
  }
}

int16_t CloseJob(int16_t handle) {
  try {
    return CloseJobUnguarded(handle);
  } catch (const std::bad_alloc&) {
    // The job still ends, and is not kept.
    if (S().Find(handle)) S().Finish(handle, false, testing::JobTrace::End::kDeleted);
    return OutOfMemory(handle, "finish");
  }
}

int16_t DeleteJob(int16_t handle, int16_t flags) {
  try {
    return DeleteJobUnguarded(handle, flags);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(handle, "finish");
  }
}

SpoolFailure LastSpoolFailure() {
  std::lock_guard<std::mutex> lock(failure_mutex);
  return last_failure;
}

void RemoveOpenJobTemporaries() {
  for (TemporarySlot& slot : temporaries)
    if (slot.state.load() == 2) ::unlink(slot.path);
}

namespace testing {

void FailSpoolerCallAt(int k) { S().SetFailAt(k); }
bool SpoolerFailurePending() { return S().FailPending(); }
int OpenJobCount() { return S().OpenCount(); }
JobTrace LastJob() { return S().Last(); }

}  // namespace testing

}  // namespace win16
