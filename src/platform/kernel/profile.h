// Profile strings: the system profile "win.ini" and private profiles, both
// kept in the Lumeric home unless a private profile is named by a path.
//
// Windows semantics the driver relies on:
//  - sections and keys match without regard to case;
//  - a null key enumerates the key names of the section, each NUL-terminated,
//    with one more NUL at the end, truncated to the buffer;
//  - a null value deletes the key; a null key with a null value deletes the
//    whole section;
//  - a missing key yields the default text; the copy is truncated to the
//    buffer and its last byte is always NUL; the result is the count of bytes
//    copied, not counting the NUL;
//  - comments, unknown lines and other sections survive a write, and every
//    write replaces the file atomically (temporary file, then rename).
#pragma once

#include "platform/win16/types.h"

namespace win16 {

int16_t GetProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int16_t size);
BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value);
UINT GetProfileInt(LPCSTR section, LPCSTR key, int16_t def);

// A file name without a directory part lives in the Lumeric home.
int16_t GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int16_t size, LPCSTR file);
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int16_t def, LPCSTR file);

}  // namespace win16
