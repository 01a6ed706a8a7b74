/*
 * Formats text into a caller's buffer with a small set of printf conversions. The main loop copies
 * plain characters and gathers the flags, width and precision of each conversion into a
 * Conversion. Numbers become digits in EmitNumber, and they, characters and strings are padded in
 * Emit. All output passes through Out, which enforces the length limit and adds the NUL at the
 * end.
 */
#include "platform/kernel/wsprintf.h"

#include <cstdarg>
#include <cstring>

namespace win16 {
namespace {

constexpr size_t kMaxOutput = 1024;  // bytes, the NUL included

class Out {
 public:
  explicit Out(LPSTR buf) : buf_(buf) {}
  void Put(char c) {
    // Leaves room for the NUL: at most 1023 characters are stored and the rest are dropped. The
    // buffer's size is not known here, so the caller must provide enough room for the result.
    if (n_ + 1 < kMaxOutput) buf_[n_++] = c;
  }
  void Put(const char* s, size_t len) {
    for (size_t i = 0; i < len; ++i) Put(s[i]);
  }
  void Fill(char c, size_t count) {
    for (size_t i = 0; i < count; ++i) Put(c);
  }
  int16_t Finish() {
    buf_[n_] = '\0';
    return static_cast<int16_t>(n_);
  }

 private:
  LPSTR buf_;
  size_t n_ = 0;
};

struct Conversion {
  bool left = false;
  bool zero = false;
  bool alternate = false;
  size_t width = 0;
  bool has_precision = false;
  size_t precision = 0;
};

// Writes body (with an optional sign or prefix in front) padded to the width.
// Zero fill goes between the prefix and the digits; left justification wins.
void Emit(Out& out, const Conversion& cv, const char* prefix, const char* body, size_t body_len) {
  size_t prefix_len = std::strlen(prefix);
  size_t len = prefix_len + body_len;
  size_t pad = cv.width > len ? cv.width - len : 0;
  if (cv.left) {
    out.Put(prefix, prefix_len);
    out.Put(body, body_len);
    out.Fill(' ', pad);
  } else if (cv.zero) {
    out.Put(prefix, prefix_len);
    out.Fill('0', pad);
    out.Put(body, body_len);
  } else {
    out.Fill(' ', pad);
    out.Put(prefix, prefix_len);
    out.Put(body, body_len);
  }
}

// For "%06d" and -42, body is "42" and the prefix "-", so Emit adds three zeros and writes
// "-00042".
void EmitNumber(Out& out, Conversion cv, uint32_t magnitude, bool negative, unsigned base, bool upper) {
  char digits[16];
  size_t n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Digits come out lowest first and are reversed into body below. The loop runs at least once, so
  // 0 still gives "0".
  do {
    digits[n++] = set[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  // A precision asks for at least that many digits (and turns off zero fill).
  char body[48];
  // The cap of 32 keeps the leading zeros within body.
  size_t min_digits = cv.has_precision ? (cv.precision < 32 ? cv.precision : 32) : 1;
  size_t len = 0;
  for (size_t i = n; i < min_digits; ++i) body[len++] = '0';
  while (n > 0) body[len++] = digits[--n];
  if (cv.has_precision) cv.zero = false;
  const char* prefix = negative ? "-" : "";
  if (cv.alternate && base == 16) prefix = upper ? "0X" : "0x";
  Emit(out, cv, prefix, body, len);
}

}  // namespace

int16_t wsprintf(LPSTR out_buf, LPCSTR format, ...) {
  if (!out_buf) return 0;
  Out out(out_buf);
  if (!format) return out.Finish();
  va_list args;
  va_start(args, format);
  for (const char* p = format; *p;) {
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    ++p;  // past '%'
    Conversion cv;
    for (;; ++p) {
      if (*p == '-') cv.left = true;
      else if (*p == '0') cv.zero = true;
      else if (*p == '#') cv.alternate = true;
      else break;
    }
    // Digits past the cap are still consumed but no longer counted, so a long run cannot overflow
    // width.
    for (; *p >= '0' && *p <= '9'; ++p) cv.width = cv.width < 4096 ? cv.width * 10 + static_cast<size_t>(*p - '0') : cv.width;
    if (*p == '.') {
      cv.has_precision = true;
      for (++p; *p >= '0' && *p <= '9'; ++p) {
        cv.precision = cv.precision < 4096 ? cv.precision * 10 + static_cast<size_t>(*p - '0') : cv.precision;
      }
    }
    bool is_long = false;
    if (*p == 'l' || *p == 'L') {
      is_long = true;
      ++p;
    }
    char conv = *p;
    if (conv == '\0') break;  // a format ending inside a conversion prints nothing more
    ++p;
    switch (conv) {
      // With "%d" 70000 prints as 4464; "%ld" keeps all 32 bits.
      case 'd':
      case 'i': {
        // Plain forms are 16-bit on the platform: only the low word counts.
        int32_t v = is_long ? static_cast<int32_t>(va_arg(args, int)) : static_cast<int16_t>(va_arg(args, int));
        bool negative = v < 0;
        // Negating as unsigned also works for the lowest 32-bit value, which has no positive
        // int32_t counterpart.
        uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        EmitNumber(out, cv, magnitude, negative, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint32_t v = is_long ? static_cast<uint32_t>(va_arg(args, unsigned)) : static_cast<uint16_t>(va_arg(args, unsigned));
        EmitNumber(out, cv, v, false, conv == 'u' ? 10 : 16, conv == 'X');
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        cv.zero = false;
        Emit(out, cv, "", &c, 1);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        if (!s) s = "(null)";
        // With a precision, s needs no NUL within that many bytes.
        size_t len = cv.has_precision ? strnlen(s, cv.precision) : std::strlen(s);
        cv.zero = false;
        Emit(out, cv, "", s, len);
        break;
      }
      default:
        // "%%" and anything unknown: the character itself.
        out.Put(conv);
        break;
    }
  }
  va_end(args);
  return out.Finish();
}

}  // namespace win16
