#include "platform/kernel/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/kernel/atomic_file.h"
#include "platform/kernel/home.h"
#include "platform/kernel/native_path.h"
#include "platform/win16/int16.h"

namespace win16 {
namespace {

// Profiles are text a user can edit or replace. Anything larger than this is
// not one, and reading it whole for every lookup would be a hazard.
constexpr size_t kMaxProfileBytes = 8u << 20;

constexpr const char* kSystemProfile = "win.ini";

std::string ProfilePath(LPCSTR file) {
  if (!file || !*file) return {};
  if (HasDirectoryPart(file)) return NativePath(file);
  return LumericHome() + "/" + file;
}

enum class ReadStatus { kOk, kMissing, kUnreadable };

// The whole file, or why not. Only regular files are profiles: a device or a
// pipe named as one would never end.
ReadStatus ReadProfileFile(const std::string& path, std::string* out) {
  out->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kUnreadable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxProfileBytes) {
    ::close(fd);
    return ReadStatus::kUnreadable;
  }
  out->resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out->size()) {
    ssize_t n = ::read(fd, out->data() + got, out->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the file shrank under us: take what is there
    got += static_cast<size_t>(n);
  }
  out->resize(got);
  ::close(fd);
  return ReadStatus::kOk;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A name or value ends at an embedded NUL, as the caller will read it.
std::string_view UpToNul(std::string_view s) {
  size_t z = s.find('\0');
  return z == std::string_view::npos ? s : s.substr(0, z);
}

// One line of a profile, without its line ending (CR, LF or CR LF).
struct LineView {
  std::string_view text;
  std::string_view eol;
};

class LineReader {
 public:
  explicit LineReader(std::string_view data) : rest_(data) {}
  bool Next(LineView* line) {
    if (rest_.empty()) return false;
    size_t end = rest_.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      *line = {rest_, {}};
      rest_ = {};
      return true;
    }
    size_t eol_len = (rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n') ? 2 : 1;
    *line = {rest_.substr(0, end), rest_.substr(end, eol_len)};
    rest_.remove_prefix(end + eol_len);
    return true;
  }

 private:
  std::string_view rest_;
};

enum class LineKind { kOther, kSection, kKey };

struct Parsed {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name
  std::string_view value;  // key lines only
};

// "[name]" heads a section (a missing "]" still counts; the name runs to the
// end of the line); "key=value" is an entry; ";" starts a comment. Anything
// else is kept but means nothing.
Parsed ParseLine(std::string_view text) {
  Parsed p;
  // Some editors put a UTF-8 byte order mark in front of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string_view t = Trim(text);
  if (t.empty() || t.front() == ';') return p;
  if (t.front() == '[') {
    std::string_view name = t.substr(1);
    size_t close = name.find(']');
    if (close != std::string_view::npos) name = name.substr(0, close);
    p.kind = LineKind::kSection;
    p.name = UpToNul(Trim(name));
    return p;
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return p;
  std::string_view key = UpToNul(Trim(t.substr(0, eq)));
  if (key.empty()) return p;
  std::string_view value = UpToNul(Trim(t.substr(eq + 1)));
  // Quotes around a whole value are the writer's, not part of the value.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  p.kind = LineKind::kKey;
  p.name = key;
  p.value = value;
  return p;
}

// Copies a string with the last byte of the buffer forced to NUL; the count
// of bytes copied, NUL not counted.
int16_t CopyTruncated(std::string_view s, LPSTR buf, int16_t size) {
  if (!buf || size <= 0) return 0;
  size_t n = s.size() < static_cast<size_t>(size - 1) ? s.size() : static_cast<size_t>(size - 1);
  if (n) std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
  return static_cast<int16_t>(n);
}

// A list of names, each NUL-terminated, and one more NUL to end it. When it
// does not fit, the name that overflows is cut and the list still ends with
// two NULs; the count is then size - 2.
class NameList {
 public:
  NameList(LPSTR buf, int16_t size) : buf_(buf), size_(buf && size > 0 ? static_cast<size_t>(size) : 0) {}
  // False once the buffer is full, so the caller can stop scanning.
  bool Add(std::string_view name) {
    if (full_) return false;
    // Room for the name, its NUL and the list's final NUL.
    if (used_ + name.size() + 2 <= size_) {
      std::memcpy(buf_ + used_, name.data(), name.size());
      used_ += name.size();
      buf_[used_++] = '\0';
      return true;
    }
    size_t room = size_ >= used_ + 2 ? size_ - 2 - used_ : 0;
    if (room) std::memcpy(buf_ + used_, name.data(), room < name.size() ? room : name.size());
    full_ = true;
    return false;
  }
  int16_t Finish() {
    if (size_ == 0) return 0;
    if (size_ == 1) {
      buf_[0] = '\0';
      return 0;
    }
    if (full_) {
      buf_[size_ - 2] = '\0';
      buf_[size_ - 1] = '\0';
      return static_cast<int16_t>(size_ - 2);
    }
    buf_[used_] = '\0';
    if (used_ == 0) buf_[1] = '\0';
    return static_cast<int16_t>(used_);
  }

 private:
  LPSTR buf_;
  size_t size_;
  size_t used_ = 0;
  bool full_ = false;
};

std::string Folded(std::string_view s) {
  std::string f(s);
  for (char& c : f) c = Lower(c);
  return f;
}

int16_t Enumerate(std::string_view data, LPCSTR section, LPSTR buf, int16_t size) {
  NameList list(buf, size);
  LineReader reader(data);
  LineView line;
  bool in_section = false;
  std::unordered_set<std::string> seen;  // each section name once, however often it heads a block
  while (reader.Next(&line)) {
    Parsed p = ParseLine(line.text);
    if (p.kind == LineKind::kSection) {
      in_section = section && SameName(p.name, section);
      if (section || !seen.insert(Folded(p.name)).second) continue;
    } else if (p.kind != LineKind::kKey || !in_section) {
      continue;
    }
    if (!list.Add(p.name)) break;
  }
  return list.Finish();
}

// The first entry for the key in any block of the section, file order.
std::optional<std::string_view> FindValue(std::string_view data, LPCSTR section, LPCSTR key) {
  LineReader reader(data);
  LineView line;
  bool in_section = false;
  while (reader.Next(&line)) {
    Parsed p = ParseLine(line.text);
    if (p.kind == LineKind::kSection) {
      in_section = SameName(p.name, section);
    } else if (in_section && p.kind == LineKind::kKey && SameName(p.name, key)) {
      return p.value;
    }
  }
  return std::nullopt;
}

int16_t GetString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int16_t size, const std::string& path) {
  if (!buf || size <= 0) return 0;
  std::string data;
  if (!path.empty()) ReadProfileFile(path, &data);  // an unreadable file holds nothing
  if (!section) return Enumerate(data, nullptr, buf, size);
  if (!key) return Enumerate(data, section, buf, size);
  std::optional<std::string_view> value = FindValue(data, section, key);
  return CopyTruncated(value ? *value : std::string_view(def ? def : ""), buf, size);
}

// GetProfileInt's reading of a value: optional blanks and sign, then decimal
// digits; the value wraps to 16 bits. Text without digits reads as 0.
UINT ParseProfileInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  uint32_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = (v * 10u + static_cast<uint32_t>(s[i] - '0')) & 0xFFFFu;
  return wrapu16(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
}

UINT GetInt(LPCSTR section, LPCSTR key, int16_t def, const std::string& path) {
  if (!section || !key || path.empty()) return static_cast<UINT>(def);
  std::string data;
  ReadProfileFile(path, &data);
  std::optional<std::string_view> value = FindValue(data, section, key);
  if (!value || value->empty()) return static_cast<UINT>(def);
  return ParseProfileInt(*value);
}

// ---- writing ----

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Names and values that would read back as something else, or split a line,
// are refused rather than written.
bool Writable(LPCSTR section, LPCSTR key, LPCSTR value) {
  if (!section || HasLineBreak(section) || std::strchr(section, ']')) return false;
  if (key) {
    std::string_view k = Trim(key);
    if (k.empty() || HasLineBreak(key) || k.find('=') != std::string_view::npos) return false;
    if (k.front() == ';' || k.front() == '[') return false;
  }
  if (value && HasLineBreak(value)) return false;
  return true;
}

// The file after the edit, or nullopt when the edit changes nothing. Lines
// that the edit does not touch are copied byte for byte, line endings too.
std::optional<std::string> Edit(std::string_view data, LPCSTR section, LPCSTR key, LPCSTR value) {
  std::string out;
  out.reserve(data.size() + (key ? std::strlen(key) : 0) + (value ? std::strlen(value) : 0) + std::strlen(section) + 8);
  std::string_view eol_style;   // the file's own line ending; CR LF for a new file
  bool changed = false;
  bool in_section = false;
  bool found_section = false;
  bool replaced = false;
  size_t insert_at = std::string::npos;  // after the last non-blank line of the section's last block
  bool insert_needs_eol = false;         // that line was the file's last and had no ending
  bool last_blank = true;

  auto emit = [&](std::string_view text, std::string_view eol) {
    out.append(text);
    out.append(eol);
    last_blank = Trim(text).empty();
  };

  LineReader reader(data);
  LineView line;
  while (reader.Next(&line)) {
    if (eol_style.empty()) eol_style = line.eol;
    Parsed p = ParseLine(line.text);
    if (p.kind == LineKind::kSection) in_section = SameName(p.name, section);
    if (!in_section) {
      emit(line.text, line.eol);
      continue;
    }
    if (p.kind == LineKind::kSection) found_section = true;
    if (!key) {  // the whole section goes, header and all
      changed = true;
      continue;
    }
    if (p.kind == LineKind::kKey && SameName(p.name, key)) {
      if (!value) {  // every copy goes, or a later one would surface
        changed = true;
        continue;
      }
      if (!replaced) {  // later copies can never be read; they stay as they are
        std::string text = std::string(p.name) + "=" + value;
        changed = changed || text != line.text;
        emit(text, line.eol);
        replaced = true;
        insert_at = out.size();
        continue;
      }
    }
    emit(line.text, line.eol);
    if (!last_blank) {
      insert_at = out.size();
      insert_needs_eol = line.eol.empty();
    }
  }
  if (eol_style.empty()) eol_style = "\r\n";

  if (key && value && !replaced) {
    std::string entry = std::string(key) + "=" + value + std::string(eol_style);
    if (found_section) {
      if (insert_needs_eol) entry.insert(0, eol_style);
      out.insert(insert_at, entry);
    } else {
      if (!out.empty() && out.back() != '\n' && out.back() != '\r') out.append(eol_style);
      if (!last_blank) out.append(eol_style);
      out.append("[").append(section).append("]").append(eol_style).append(entry);
    }
    changed = true;
  }
  if (!changed) return std::nullopt;
  return out;
}

// Writers of profiles in one directory take turns, across processes too, so
// that two programs saving at once cannot lose each other's keys. Readers
// need no turn: a rename never shows them half a file.
class DirectoryTurn {
 public:
  explicit DirectoryTurn(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without the lock the write still happens, as it would on the platform.
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~DirectoryTurn() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  DirectoryTurn(const DirectoryTurn&) = delete;
  DirectoryTurn& operator=(const DirectoryTurn&) = delete;

 private:
  int fd_ = -1;
};

BOOL WriteString(LPCSTR section, LPCSTR key, LPCSTR value, const std::string& path) {
  if (path.empty() || !Writable(section, key, value)) return 0;
  DirectoryTurn turn(path);
  std::string data;
  if (ReadProfileFile(path, &data) == ReadStatus::kUnreadable) return 0;  // never replace what we could not read
  std::optional<std::string> text = Edit(data, section, key, value);
  if (!text) return 1;
  AtomicFile file;
  if (file.Open(path) != 0) return 0;
  if (file.Write(text->data(), text->size()) != 0) return 0;  // the temporary goes with `file`
  return file.Commit() == 0 ? 1 : 0;
}

std::string SystemProfilePath() { return LumericHome() + "/" + kSystemProfile; }

}  // namespace

int16_t GetProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int16_t size) {
  return GetString(section, key, def, buf, size, SystemProfilePath());
}

BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
  return WriteString(section, key, value, SystemProfilePath());
}

UINT GetProfileInt(LPCSTR section, LPCSTR key, int16_t def) { return GetInt(section, key, def, SystemProfilePath()); }

int16_t GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int16_t size, LPCSTR file) {
  return GetString(section, key, def, buf, size, ProfilePath(file));
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  return WriteString(section, key, value, ProfilePath(file));
}

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int16_t def, LPCSTR file) {
  return GetInt(section, key, def, ProfilePath(file));
}

}  // namespace win16
