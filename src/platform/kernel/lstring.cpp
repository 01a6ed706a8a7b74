/*
 * C string calls with 16-bit results that accept null pointers; both comparisons share one
 * byte-by-byte loop, which folds case only when asked.
 */
#include "platform/kernel/lstring.h"

#include <cstring>

namespace win16 {
namespace {

unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

int16_t Compare(LPCSTR a, LPCSTR b, bool fold) {
  if (!a || !b) return static_cast<int16_t>(a ? 1 : (b ? -1 : 0));
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (fold) {
      x = Fold(x);
      y = Fold(y);
    }
    // The bytes are unsigned here, so 0x80 and up sort after ASCII whatever the sign of char.
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

}  // namespace

int16_t lstrlen(LPCSTR s) {
  if (!s) return 0;
  size_t n = std::strlen(s);
  // Longer strings report 32767, as a plain cast could turn negative.
  return static_cast<int16_t>(n > 0x7FFF ? 0x7FFF : n);
}

LPSTR lstrcpy(LPSTR dst, LPCSTR src) {
  if (!dst || !src) return nullptr;
  std::memmove(dst, src, std::strlen(src) + 1);
  return dst;
}

LPSTR lstrcpyn(LPSTR dst, LPCSTR src, int16_t n) {
  if (!dst || n <= 0) return dst;
  if (!src) src = "";
  // Reads at most n - 1 bytes of src: "abcdef" with n = 4 gives "abc".
  size_t len = strnlen(src, static_cast<size_t>(n - 1));
  std::memmove(dst, src, len);
  dst[len] = '\0';
  return dst;
}

LPSTR lstrcat(LPSTR dst, LPCSTR src) {
  if (!dst || !src) return nullptr;
  std::memmove(dst + std::strlen(dst), src, std::strlen(src) + 1);
  return dst;
}

int16_t lstrcmp(LPCSTR a, LPCSTR b) { return Compare(a, b, false); }
int16_t lstrcmpi(LPCSTR a, LPCSTR b) { return Compare(a, b, true); }

}  // namespace win16
