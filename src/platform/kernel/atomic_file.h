// Replacing a file so that a reader sees the old bytes or the new ones, never
// a mixture: the new bytes go to a temporary file beside the target, which is
// renamed over it only when complete.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace win16 {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // discards an uncommitted temporary file
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;

  // Creates the temporary file. A symbolic link is followed so that the file
  // it names is replaced, not the link. 0, or an errno value.
  int Open(const std::string& target);
  // All of the bytes, looping over short writes. 0, or an errno value.
  int Write(const void* data, size_t count);
  // Renames the temporary file into place. 0, or an errno value; on failure
  // the temporary file is removed. Durable: the bytes reach the disk before
  // the rename, so that not even a power cut leaves an empty file behind (a
  // cost paid per call: profiles, rewritten once per key, go without).
  int Commit(bool durable = false);
  // Removes the temporary file; the target is left as it was.
  void Discard();

  bool is_open() const { return fd_ >= 0; }
  const std::string& temp_path() const { return temp_; }
  const std::string& target() const { return target_; }

 private:
  static constexpr size_t kWritebackBytes = 64 * 1024;
  // A large file is synced in the background as it grows, every so many
  // bytes: a durable commit then has only the last of its blocks and their
  // allocation left to wait for, instead of the whole file's.
  static constexpr off_t kEarlySyncBytes = 2 << 20;
  void StartEarlySync();
  void JoinEarlySync();

  int fd_ = -1;
  off_t written_ = 0;  // bytes written so far
  off_t earlyMark_ = 0;  // written_ when the last background sync began
  std::thread early_;
  std::shared_ptr<std::atomic<bool>> earlyDone_;
  std::string temp_;
  std::string target_;
};

// Writes all bytes to fd, retrying on EINTR and short writes. 0, or an errno value.
int WriteFully(int fd, const void* data, size_t count);

}  // namespace win16
