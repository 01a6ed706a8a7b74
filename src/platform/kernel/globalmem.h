// Global memory: blocks reached through 16-bit handles of one table.
#pragma once

#include "platform/win16/types.h"

namespace win16 {

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);   // 0 on failure
void* GlobalLock(HGLOBAL h);                     // null for a bad handle
BOOL GlobalUnlock(HGLOBAL h);                    // nonzero while still locked
HGLOBAL GlobalFree(HGLOBAL h);                   // 0 on success, else h
DWORD GlobalSize(HGLOBAL h);
HGLOBAL GlobalHandle(const void* p);             // handle of a locked block's address, or 0

namespace testing {
// Makes the k-th GlobalAlloc from now (1 = the next) fail; 0 turns it off.
void FailGlobalAllocAt(int k);
// Blocks currently allocated (for leak checks in tests).
int LiveGlobalBlocks();
}  // namespace testing

}  // namespace win16
