// KERNEL's string calls. Comparisons without case fold ASCII letters only,
// so that results do not change with the host's locale.
#pragma once

#include "platform/win16/types.h"

namespace win16 {

int16_t lstrlen(LPCSTR s);                          // 0 for null
LPSTR lstrcpy(LPSTR dst, LPCSTR src);               // dst, or null when either is null
// At most n - 1 bytes and a NUL (nothing when n is 0); answers dst.
LPSTR lstrcpyn(LPSTR dst, LPCSTR src, int16_t n);
LPSTR lstrcat(LPSTR dst, LPCSTR src);
// Negative, 0 or positive as a sorts before, with or after b; null sorts first.
int16_t lstrcmp(LPCSTR a, LPCSTR b);
int16_t lstrcmpi(LPCSTR a, LPCSTR b);

}  // namespace win16
