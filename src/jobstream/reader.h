// Streaming reader of engraver jobs: reads in chunks, however large the job,
// and hands each command to an EventSink as a typed event with its offset.
// Syntax faults are reported as problems and the reader resynchronises at the
// next ESC or NUL byte; it never allocates more than its window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jobstream/event.h"

namespace lumeric::jobstream {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to n bytes into dst; 0 at the end; negative on a read error.
  virtual std::ptrdiff_t Read(uint8_t* dst, size_t n) = 0;
  // What went wrong with the last failed read.
  virtual std::string error() const { return "read error"; }
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::ptrdiff_t Read(uint8_t* dst, size_t n) override;

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::string& path);  // check ok() before use
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::string error() const override { return error_; }
  std::ptrdiff_t Read(uint8_t* dst, size_t n) override;

 private:
  int fd_ = -1;
  std::string error_;
};

struct ReadResult {
  uint64_t bytes = 0;       // bytes consumed
  bool io_error = false;
  std::string error;        // the read error, when io_error
  bool stopped = false;     // the sink asked to stop
};

class JobReader {
 public:
  // The window must hold the largest command, a raster record of 65539 bytes.
  static constexpr size_t kMaxCommand = 4 + 65535;
  explicit JobReader(ByteSource& source, size_t chunk = size_t{1} << 20);
  ReadResult Run(EventSink& sink);

 private:
  bool Ensure(size_t n);  // true when n bytes are available from pos_
  size_t Available() const { return end_ - pos_; }
  uint64_t Offset(size_t at) const { return base_ + at; }
  void Emit(EventSink& sink, Event& e, size_t at, size_t len);
  void Problem(EventSink& sink, size_t at, std::string message);
  // Skips from pos_ to the next ESC or NUL byte; returns the bytes skipped.
  uint64_t Resync();

  void ZeroRun(EventSink& sink);
  void Separators(EventSink& sink);
  void Mnemonic(EventSink& sink);
  void Escape(EventSink& sink);
  bool Passthrough(EventSink& sink);
  void Text(EventSink& sink, EventKind kind, char letter);
  void Raster(EventSink& sink);
  void Unexpected(EventSink& sink, size_t at, const std::string& what);
  void Truncated(EventSink& sink, const std::string& what, size_t need);

  ByteSource& source_;
  std::vector<uint8_t> buf_;
  size_t chunk_;
  size_t pos_ = 0, end_ = 0;
  uint64_t base_ = 0;  // job offset of buf_[0]
  bool eof_ = false;
  ReadResult result_;
};

ReadResult ReadJob(std::span<const uint8_t> bytes, EventSink& sink);
ReadResult ReadJobFile(const std::string& path, EventSink& sink);  // io_error when unreadable

// Readable form of a byte for messages: 'X' for printable ASCII, else 0xNN.
std::string ByteName(uint8_t b);

}  // namespace lumeric::jobstream
