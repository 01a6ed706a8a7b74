// wsprintf for the formats the driver uses: %d %u %x %X %ld %lu %lx %lX %s %ls
// %c %%, with a width, '-' (left-justify) and '0' (zero fill); also '#' (0x
// before hexadecimal) and a precision (".n": at most n characters of a
// string, at least n digits of a number).
//
// Argument widths follow the 16-bit convention: the plain forms take a 16-bit
// value (pass any integer; it is read as int and narrowed to 16 bits), the "l"
// forms a 32-bit value (pass int32_t or uint32_t). %s and %ls take a
// const char*; a null string prints "(null)". The output is NUL-terminated and
// never longer than 1024 bytes, as on the platform; the result is its length.
// An unknown conversion prints its letter.
#pragma once

#include "platform/win16/types.h"

namespace win16 {

int16_t wsprintf(LPSTR out, LPCSTR format, ...);

}  // namespace win16
