/*
 * Splits a job's byte stream into commands and hands each to a sink as an Event, with faults
 * reported as problems beside them. Run looks at the first byte of each command and picks the
 * method that parses it; that method moves pos_ past what it consumed. All of them read from a
 * sliding window over the source, buf_ from pos_ to end_, which Ensure refills and may shift.
 * Views in an event point into that window, so a sink must copy what it keeps beyond OnEvent.
 * After most faults, reading resumes at the next ESC or NUL.
 */
#include "jobstream/reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "jobstream/packets.h"

namespace lumeric::jobstream {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr char kPassthrough[] = " Passthrough: ";  // followed by its NUL in the job
constexpr size_t kPassthroughLen = sizeof kPassthrough;  // 15, the NUL included
constexpr size_t kMaxText = 255;        // a command never outgrows the driver's 255-byte buffer
// Bounds the scan for one mnemonic's parameters; bytes beyond it are read by Run as new input.
constexpr size_t kMaxParameters = 64;
// The most data one passthrough event carries, not a limit on the data itself, which continues in
// further events.
constexpr size_t kMaxPassthrough = 65536;

// Big-endian: the bytes 0x01 0x2C give 300.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
bool IsCapital(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool IsSeparator(uint8_t c) { return c == ';' || c == '\r' || c == '\n' || c == ' ' || c == '\t'; }
// Commas, points and plus signs count as parameters, so "PA100,200" stays one command even though
// it yields no single value.
bool IsParameter(uint8_t c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == ',' || c == '.'; }

bool KnownMnemonic(char a, char b) {
  static constexpr const char* kKnown[] = {"IN", "DF", "PS", "DT", "PU", "PD", "PA", "SP"};
  for (const char* k : kKnown)
    if (k[0] == a && k[1] == b) return true;
  return false;
}

}  // namespace

const char* EventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::ZeroFill: return "zero fill";
    case EventKind::JobName: return "job name";
    case EventKind::PageNumber: return "page number";
    case EventKind::Mnemonic: return "mnemonic";
    case EventKind::Separator: return "separator";
    case EventKind::Switch: return "switch";
    case EventKind::GrayPowers: return "gray powers";
    case EventKind::VectorMode: return "vector mode";
    case EventKind::ScanStep: return "scan step";
    case EventKind::Rate: return "rate";
    case EventKind::Speed: return "speed";
    case EventKind::SpeedFine: return "speed fine";
    case EventKind::Power: return "power";
    case EventKind::Comment: return "comment";
    case EventKind::Move: return "move";
    case EventKind::RasterLine: return "raster line";
    case EventKind::End: return "end";
    case EventKind::Passthrough: return "passthrough";
  }
  return "?";
}

// A mnemonic is named with its parameters, as in "SP1". The two letters have no NUL after them,
// hence the explicit length.
std::string EventName(const Event& e) {
  if (e.kind == EventKind::Mnemonic) return std::string(e.mnemonic, 2) + std::string(e.text);
  return EventKindName(e.kind);
}

// A blank falls outside the quoted range and shows as 0x20, which is easier to see in a message
// than ' '.
std::string ByteName(uint8_t b) {
  char s[16];
  if (b > 0x20 && b < 0x7F)
    std::snprintf(s, sizeof s, "'%c'", b);
  else
    std::snprintf(s, sizeof s, "0x%02X", b);
  return s;
}

// Returns 0 once the bytes are used up, which Ensure takes as the end. The copy is skipped for n
// of 0 because an empty span may have a null pointer.
std::ptrdiff_t MemorySource::Read(uint8_t* dst, size_t n) {
  n = std::min(n, bytes_.size() - pos_);
  if (n) std::memcpy(dst, bytes_.data() + pos_, n);
  pos_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

FileSource::FileSource(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) error_ = std::strerror(errno);
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

// A read interrupted by a signal is retried. A short read is returned as it is, since Ensure keeps
// asking until it has enough.
std::ptrdiff_t FileSource::Read(uint8_t* dst, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, dst, n);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error_ = std::strerror(errno);
    return -1;
  }
}

// The room beyond chunk_ lets Ensure hold a whole command of up to kMaxCommand bytes, even when
// the caller asks for a small chunk.
JobReader::JobReader(ByteSource& source, size_t chunk)
    : source_(source), chunk_(std::max<size_t>(chunk, 4096)) {
  buf_.resize(chunk_ + kMaxCommand + 64);
}

// Makes n unread bytes available from pos_, or returns false with whatever is left still readable.
// It may slide the window, so indexes and pointers taken earlier are stale afterwards. n must fit
// in buf_: with the buffer full, Read would be asked for zero bytes and its 0 taken for the end.
bool JobReader::Ensure(size_t n) {
  if (end_ - pos_ >= n) return true;
  if (eof_) return false;
  if (pos_ > 0) {
    // With pos_ 5000 and end_ 5003, three bytes move to the front and base_ grows by 5000, so job
    // offsets stay the same while indexes change.
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    base_ += pos_;
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ - pos_ < n && !eof_) {
    std::ptrdiff_t got = source_.Read(buf_.data() + end_, buf_.size() - end_);
    if (got < 0) {
      // A read error also sets eof_, so parsing ends as it would at the job's end; io_error tells
      // the two apart.
      result_.io_error = true;
      result_.error = source_.error();
      eof_ = true;
    } else if (got == 0) {
      eof_ = true;
    } else {
      end_ += static_cast<size_t>(got);
    }
  }
  return end_ - pos_ >= n;
}

// at must lie in the current window. Callers set pos_ past the command beforehand, so that a sink
// that stops here leaves result_.bytes at the end of its last event.
void JobReader::Emit(EventSink& sink, Event& e, size_t at, size_t len) {
  e.offset = Offset(at);
  e.length = len;
  e.raw = std::span<const uint8_t>(buf_.data() + at, len);
  sink.OnEvent(e);
  if (sink.Done()) result_.stopped = true;
}

void JobReader::Problem(EventSink& sink, size_t at, std::string message) {
  sink.OnProblem(jobstream::Problem{Offset(at), std::move(message)});
}

// Leaves pos_ on the next ESC or NUL, or at the job's end, and returns the bytes passed over. It
// does not move at all if pos_ is already on one, so callers step past the faulty byte themselves.
uint64_t JobReader::Resync() {
  uint64_t skipped = 0;
  while (Ensure(1)) {
    const uint8_t* p = buf_.data() + pos_;
    const uint8_t* e = buf_.data() + end_;
    const uint8_t* q = p;
    while (q < e && *q != kEsc && *q != 0) ++q;
    skipped += static_cast<uint64_t>(q - p);
    pos_ += static_cast<size_t>(q - p);
    if (q < e) break;
  }
  return skipped;
}

void JobReader::Unexpected(EventSink& sink, size_t at, const std::string& what) {
  // Taken before Resync, which may slide the window and make at meaningless.
  const uint64_t offset = Offset(at);
  // Stepping over the byte first guarantees progress even when it is itself an ESC. For "xyz"
  // before an ESC the count is 1 + 2, so 3 bytes are skipped.
  pos_ = at + 1;
  const uint64_t skipped = 1 + Resync();
  std::string msg = what + "; " + std::to_string(skipped) + (skipped == 1 ? " byte" : " bytes") +
                    " skipped to the next command";
  sink.OnProblem(jobstream::Problem{offset, std::move(msg)});
}

// Called when the source has run dry, so dropping the rest by moving pos_ to end_ ends Run's loop.
void JobReader::Truncated(EventSink& sink, const std::string& what, size_t need) {
  const size_t have = Available();
  Problem(sink, pos_,
          "job ends inside " + what + " (" + std::to_string(have) + " of " + std::to_string(need) + " bytes present)");
  pos_ = end_;
}

// Reports a run of NULs as one event however many windows it spans, which is why it counts as it
// goes and does not use Emit.
void JobReader::ZeroRun(EventSink& sink) {
  const uint64_t start = Offset(pos_);
  const size_t start_pos = pos_;
  const uint64_t start_base = base_;
  uint64_t count = 0;
  while (Ensure(1) && buf_[pos_] == 0) {
    const uint8_t* p = buf_.data() + pos_;
    const uint8_t* e = buf_.data() + end_;
    const uint8_t* q = p;
    while (q < e && *q == 0) ++q;
    count += static_cast<uint64_t>(q - p);
    pos_ += static_cast<size_t>(q - p);
  }
  Event ev;
  ev.kind = EventKind::ZeroFill;
  ev.offset = start;
  ev.length = count;
  // If the window slid, the start of the run is gone: raw then stays empty while length still
  // gives the full count.
  if (base_ == start_base) ev.raw = std::span<const uint8_t>(buf_.data() + start_pos, count);
  sink.OnEvent(ev);
  if (sink.Done()) result_.stopped = true;
}

// The first blank is accepted because Run has already tried it as a passthrough marker; a later
// one ends the event so that Run can try it too. "; " followed by CR therefore gives two events. A
// run that crosses the window's end is split as well.
void JobReader::Separators(EventSink& sink) {
  const size_t at = pos_;
  size_t i = at;
  while (i < end_ && IsSeparator(buf_[i])) {
    // A blank may open a passthrough marker, which is not a separator.
    if (buf_[i] == ' ' && i > at) break;
    ++i;
  }
  Event e;
  e.kind = EventKind::Separator;
  e.text = std::string_view(reinterpret_cast<const char*>(buf_.data() + at), i - at);
  pos_ = i;
  Emit(sink, e, at, i - at);
}

// Returns false with nothing consumed when the marker is not there, so Run can treat the blank as
// a separator.
bool JobReader::Passthrough(EventSink& sink) {
  if (!Ensure(kPassthroughLen) || std::memcmp(buf_.data() + pos_, kPassthrough, kPassthroughLen) != 0) return false;
  // The application's data has no length of its own: it runs to the next
  // byte that can begin a command of the driver's, an ESC or a NUL.
  bool first = true;
  for (;;) {
    // The result is ignored on purpose: near the job's end the data is simply shorter, and limit
    // stops at end_.
    Ensure(std::min(kMaxCommand, (first ? kPassthroughLen : 0) + kMaxPassthrough));
    const size_t at = pos_;
    const size_t data_at = at + (first ? kPassthroughLen : 0);
    const size_t limit = std::min(end_, data_at + kMaxPassthrough);
    size_t i = data_at;
    while (i < limit && buf_[i] != kEsc && buf_[i] != 0) ++i;
    Event e;
    e.kind = EventKind::Passthrough;
    // 0 marks the first piece, 1 a continuation. text leaves the marker out, while raw includes it
    // in the first piece.
    e.value = first ? 0 : 1;
    e.text = std::string_view(reinterpret_cast<const char*>(buf_.data() + data_at), i - data_at);
    pos_ = i;
    Emit(sink, e, at, i - at);
    first = false;
    // Reaching limit does not mean the data is over: only the job's end, an ESC or a NUL does.
    // Otherwise the loop goes round for another piece, with at taken afresh because this Ensure
    // may slide the window.
    if (result_.stopped || i < limit || !Ensure(1) || buf_[pos_] == kEsc || buf_[pos_] == 0) return true;
  }
}

void JobReader::Mnemonic(EventSink& sink) {
  if (!Ensure(2)) {
    Truncated(sink, "a mnemonic", 2);
    return;
  }
  // Asks for two letters, the parameters and a ';', 67 bytes in all, but a shorter rest is fine.
  // It comes before at and p are taken, since it may move the window.
  Ensure(2 + kMaxParameters + 1);
  const size_t at = pos_;
  const uint8_t* p = buf_.data() + at;
  if (!IsCapital(p[1])) {
    Unexpected(sink, at, "unexpected byte " + ByteName(p[0]) + " (a mnemonic needs two capitals)");
    return;
  }
  const char a = static_cast<char>(p[0]), b = static_cast<char>(p[1]);
  const size_t avail = Available();
  size_t i = 2;
  if (a == 'D' && b == 'T') {
    // DT names the label terminator: one byte, whatever it is.
    if (i < avail && p[i] != 0 && p[i] != kEsc) ++i;
  } else {
    while (i < avail && i < 2 + kMaxParameters && IsParameter(p[i])) ++i;
  }
  const size_t params_end = i;
  // The ';' is optional and counts in the event's length, but is kept out of text.
  if (i < avail && p[i] == ';') ++i;
  if (!KnownMnemonic(a, b)) {
    Problem(sink, at, std::string("unknown mnemonic ") + a + b);
    // An unknown mnemonic is skipped with its parameters and without Resync, so the command right
    // behind it is still read.
    pos_ = at + i;
    return;
  }
  Event e;
  e.kind = EventKind::Mnemonic;
  e.mnemonic[0] = a;
  e.mnemonic[1] = b;
  e.text = std::string_view(reinterpret_cast<const char*>(p + 2), params_end - 2);
  if (!e.text.empty() && !(a == 'D' && b == 'T')) {
    size_t k = 0;
    bool neg = false;
    if (e.text[0] == '-') neg = true, k = 1;
    uint32_t v = 0;
    // Nine digits at most keep v below 2^32. Longer numbers, lists such as "100,200", a leading
    // '+' and a lone '-' leave has_value unset, and the sink has text alone.
    bool digits = k < e.text.size() && e.text.size() - k <= 9;
    for (size_t j = k; digits && j < e.text.size(); ++j) {
      if (e.text[j] < '0' || e.text[j] > '9') digits = false;
      else v = v * 10 + static_cast<uint32_t>(e.text[j] - '0');
    }
    if (digits) {
      e.has_value = true;
      // A negative number is stored in two's complement: "-5" becomes 4294967291, and a cast to
      // int32_t gives -5 back.
      e.value = neg ? static_cast<uint32_t>(-static_cast<int64_t>(v)) : v;
    }
  }
  pos_ = at + i;
  Emit(sink, e, at, i);
}

// Reads text up to its ~, which is part of the event's length but not of text. The window is asked
// for 258 bytes: two for the ESC and letter, 255 of text and the ~. Hence the loop can run out of
// bytes only at the job's end.
void JobReader::Text(EventSink& sink, EventKind kind, char letter) {
  Ensure(2 + kMaxText + 1);
  const size_t at = pos_;
  const size_t avail = Available();
  const std::string name = std::string("ESC ") + letter + " text";
  for (size_t i = 2; i < avail; ++i) {
    const uint8_t c = buf_[at + i];
    if (c == '~') {
      Event e;
      e.kind = kind;
      e.text = std::string_view(reinterpret_cast<const char*>(buf_.data() + at + 2), i - 2);
      pos_ = at + i + 1;
      Emit(sink, e, at, i + 1);
      return;
    }
    if (c == 0 || c == kEsc) {
      Problem(sink, at, name + " is not ended by ~ (" + ByteName(c) + " at offset " + std::to_string(Offset(at + i)) + ")");
      // pos_ stays on the ESC or NUL, so the command it begins is not lost with the broken text.
      pos_ = at + i;
      return;
    }
    if (i - 2 >= kMaxText) {
      Problem(sink, at, name + " runs past " + std::to_string(kMaxText) + " bytes without its ~");
      pos_ = at + 2;
      Resync();
      return;
    }
  }
  Truncated(sink, name + " (no ~ before the end)", avail + 1);
}

void JobReader::Raster(EventSink& sink) {
  if (!Ensure(4)) {
    Truncated(sink, "a raster record header", 12);
    return;
  }
  size_t at = pos_;
  // The stated length counts from byte 4: eight header bytes, then the data. A length of 20 means
  // a record of 24 bytes with 12 of data.
  const uint16_t len = Be16(buf_.data() + at + 2);
  if (len < 8) {
    Problem(sink, at, "raster record states " + std::to_string(len) + " bytes, fewer than its 8 header bytes");
    pos_ = at + 2;
    Resync();
    return;
  }
  if (!Ensure(4 + size_t{len})) {
    Truncated(sink, "a raster record", 4 + size_t{len});
    return;
  }
  at = pos_;  // the window may have moved
  const uint8_t* p = buf_.data() + at;
  Event e;
  e.kind = EventKind::RasterLine;
  e.x = Be16(p + 4);
  e.y = Be16(p + 6);
  e.direction = static_cast<char>(p[9]);
  e.count = Be16(p + 10);
  e.data = std::span<const uint8_t>(p + 12, len - 8u);
  // From here on the record's extent is known, so faults only clear sound; the event still goes
  // out and the next command is found by length. Sinks must check sound before using the data.
  if (p[8] != 1) {
    Problem(sink, at + 8, "raster record has " + ByteName(p[8]) + " where the byte 1 belongs");
    e.sound = false;
  }
  if (e.direction != 'e' && e.direction != 'w' && e.direction != 'n' && e.direction != 's') {
    Problem(sink, at + 9, "raster record has direction " + ByteName(p[9]) + ", not one of the letters w s e n");
    e.sound = false;
  }
  PacketResult r = CheckPackets(e.data, e.count);
  if (e.count == 0) {
    // A sweep that carries no dots; the engraver would still travel it.
    Problem(sink, at, "raster line holds no data");
    e.sound = false;
  } else if (!r.ok) {
    // fault_at counts from the start of the data, which begins 12 bytes into the record.
    Problem(sink, at + 12 + r.fault_at, "raster line: " + r.reason);
    e.sound = false;
  }
  pos_ = at + 4 + len;
  Emit(sink, e, at, 4 + size_t{len});
}

void JobReader::Escape(EventSink& sink) {
  // The longest fixed-size escape is ESC T with 16 bytes; having it all in the
  // window up front keeps `at` valid for the rest of this call.
  Ensure(18);
  if (Available() < 2) {
    Truncated(sink, "an escape sequence", 2);
    return;
  }
  const size_t at = pos_;
  const uint8_t* p = buf_.data() + at;
  const char letter = static_cast<char>(p[1]);
  Event e;
  // Reports the truncation itself, so a caller that gets false has nothing left to do but return.
  auto need = [&](EventKind kind, size_t len) {
    if (Available() < len) {
      Truncated(sink, std::string("ESC ") + letter, len);
      return false;
    }
    e.kind = kind;
    return true;
  };
  auto finish = [&](size_t len) {
    pos_ = at + len;
    Emit(sink, e, at, len);
  };
  switch (letter) {
    // Text and Raster call Ensure again and may slide the window, so at and p must not be used
    // after them.
    case 't': Text(sink, EventKind::JobName, 't'); return;
    case 'c': Text(sink, EventKind::Comment, 'c'); return;
    case 'l': Raster(sink); return;
    case 'b':
    case 'Q':
      if (need(letter == 'b' ? EventKind::PageNumber : EventKind::SpeedFine, 4)) {
        e.value = Be16(p + 2);
        finish(4);
      }
      return;
    case 'a':
    case 'r':
    case 's':
    case 'v':
    case 'p': {
      const EventKind kind = letter == 'a'   ? EventKind::Switch
                             : letter == 'r' ? EventKind::ScanStep
                             : letter == 's' ? EventKind::Rate
                             : letter == 'v' ? EventKind::Speed
                                             : EventKind::Power;
      if (need(kind, 3)) {
        e.value = p[2];
        finish(3);
      }
      return;
    }
    case 'm':
      if (need(EventKind::Move, 6)) {
        e.x = Be16(p + 2);
        e.y = Be16(p + 4);
        finish(6);
      }
      return;
    case 'T':
      if (need(EventKind::GrayPowers, 18)) {
        e.data = std::span<const uint8_t>(p + 2, 16);
        finish(18);
      }
      return;
    case 'U':
      // Two bytes only: the driver's "PUPU" CR LF after it are two pen-up
      // commands and a line end, read as such.
      if (need(EventKind::VectorMode, 2)) finish(2);
      return;
    // The end command does not stop the reader; only a sink that is done, or the end of the bytes,
    // does.
    case 'e':
      if (need(EventKind::End, 2)) finish(2);
      return;
    default:
      Unexpected(sink, at, "ESC followed by unknown letter " + ByteName(static_cast<uint8_t>(letter)));
      return;
  }
}

// Each branch consumes at least one byte, which is what ends the loop. Passthrough has to be tried
// before IsSeparator, because its marker begins with a blank that would otherwise be taken as a
// separator.
ReadResult JobReader::Run(EventSink& sink) {
  while (!result_.stopped && Ensure(1)) {
    const uint8_t b = buf_[pos_];
    if (b == kEsc) {
      Escape(sink);
    } else if (b == 0) {
      ZeroRun(sink);
    } else if (IsCapital(b)) {
      Mnemonic(sink);
    } else if (b == ' ' && Passthrough(sink)) {
      // handled
    } else if (IsSeparator(b)) {
      Separators(sink);
    } else {
      Unexpected(sink, pos_, "unexpected byte " + ByteName(b));
    }
  }
  result_.bytes = Offset(pos_);
  return result_;
}

ReadResult ReadJob(std::span<const uint8_t> bytes, EventSink& sink) {
  MemorySource src(bytes);
  // The window need not exceed the job and is capped at 1 MiB; the constructor raises small sizes
  // to 4096.
  JobReader reader(src, std::min(bytes.size(), size_t{1} << 20));
  return reader.Run(sink);
}

// A file that cannot be opened returns at once with io_error set, and the sink is never called.
ReadResult ReadJobFile(const std::string& path, EventSink& sink) {
  FileSource src(path);
  if (!src.ok()) {
    ReadResult r;
    r.io_error = true;
    r.error = src.error();
    return r;
  }
  JobReader reader(src);
  return reader.Run(sink);
}

}  // namespace lumeric::jobstream
