#include "platform/kernel/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace win16 {

int WriteFully(int fd, const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t n = ::write(fd, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    p += n;
    count -= static_cast<size_t>(n);
  }
  return 0;
}

AtomicFile::~AtomicFile() { Discard(); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      written_(std::exchange(other.written_, 0)),
      earlyMark_(std::exchange(other.earlyMark_, 0)),
      early_(std::move(other.early_)),
      earlyDone_(std::move(other.earlyDone_)),
      temp_(std::move(other.temp_)),
      target_(std::move(other.target_)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    written_ = std::exchange(other.written_, 0);
    earlyMark_ = std::exchange(other.earlyMark_, 0);
    early_ = std::move(other.early_);
    earlyDone_ = std::move(other.earlyDone_);
    temp_ = std::move(other.temp_);
    target_ = std::move(other.target_);
  }
  return *this;
}

void AtomicFile::StartEarlySync() {
  if (early_.joinable()) {
    if (!earlyDone_->load(std::memory_order_acquire)) return;  // the last one is still at it
    early_.join();
  }
  earlyMark_ = written_;
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    // What it finds wrong the commit's own sync finds again.
    early_ = std::thread([fd = fd_, done] {
      (void)::fdatasync(fd);
      done->store(true, std::memory_order_release);
    });
    earlyDone_ = std::move(done);
  } catch (...) {
    // No thread: the commit syncs it all.
  }
}

void AtomicFile::JoinEarlySync() {
  if (early_.joinable()) early_.join();
  earlyDone_.reset();
}

int AtomicFile::Open(const std::string& target) {
  Discard();
  if (target.empty()) return ENOENT;
  target_ = target;
  struct stat st {};
  bool exists = ::lstat(target.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    char real[PATH_MAX];
    if (::realpath(target.c_str(), real)) {
      target_ = real;
      exists = ::stat(real, &st) == 0;
    } else {
      exists = false;  // a dangling link: the link itself is replaced
    }
  }
  auto fail = [this](int err) {
    target_.clear();
    return err;
  };
  if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);
  // The rename would replace a file we may not write; the platform refuses.
  if (exists && ::access(target_.c_str(), W_OK) != 0) return fail(errno);

  size_t slash = target_.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (base.empty()) return fail(EISDIR);

  // Hidden, and unique per process and attempt; O_EXCL settles any race.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned salt = static_cast<unsigned>(::getpid()) * 2654435761u ^ static_cast<unsigned>(std::time(nullptr)) ^
                    (++counter * 40503u);
    char suffix[16];
    static const char digits[] = "0123456789abcdefghijklmnopqrstuv";
    for (int i = 0; i < 6; ++i) {
      suffix[i] = digits[salt & 31];
      salt >>= 5;
    }
    suffix[6] = '\0';
    std::string name = dir + "." + base + ".tmp" + suffix;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return fail(errno);
    }
    // A replaced file keeps its permissions; a new one gets the umask's.
    if (exists) (void)::fchmod(fd, st.st_mode & 07777);
    fd_ = fd;
    written_ = 0;
    earlyMark_ = 0;
    temp_ = std::move(name);
    return 0;
  }
  return fail(EEXIST);
}

int AtomicFile::Write(const void* data, size_t count) {
  if (fd_ < 0) return EBADF;
  const int err = WriteFully(fd_, data, count);
  if (err == 0) {
    // Large files (jobs) have their bytes sent on their way to the disk as
    // they come, so that a durable commit waits only for the last of them.
    if (count >= kWritebackBytes)
      (void)::sync_file_range(fd_, written_, static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
    written_ += static_cast<off_t>(count);
    if (written_ - earlyMark_ >= kEarlySyncBytes) StartEarlySync();
  }
  return err;
}

int AtomicFile::Commit(bool durable) {
  if (fd_ < 0) return EBADF;
  JoinEarlySync();
  int err = 0;
  if (durable && ::fdatasync(fd_) != 0) err = errno;
  if (::close(fd_) != 0 && errno != EINTR && err == 0) err = errno;
  fd_ = -1;
  if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp_.c_str());
  temp_.clear();
  return err;
}

void AtomicFile::Discard() {
  JoinEarlySync();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace win16
