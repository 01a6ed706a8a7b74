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
// Resizes a block, keeping its handle and the bytes it had; a fixed or locked
// block moves only when flags hold GMEM_MOVEABLE. 0 on failure (the block is
// left as it was).
HGLOBAL GlobalReAlloc(HGLOBAL h, DWORD bytes, UINT flags);
DWORD GlobalSize(HGLOBAL h);
// The handle of the block whose bytes contain p (any address inside it, not
// only its start), or 0.
HGLOBAL GlobalHandle(const void* p);

namespace testing {
// Makes the k-th GlobalAlloc from now (1 = the next) fail; 0 turns it off.
// GlobalReAlloc counts as an allocation.
void FailGlobalAllocAt(int k);
// True while the failure asked for above is still to come.
bool GlobalAllocFailurePending();
// Makes the k-th GlobalLock from now fail (answer null); 0 turns it off.
void FailGlobalLockAt(int k);
// The lock count of a block, or -1 for a handle that is not live.
int GlobalLockCount(HGLOBAL h);
// Blocks currently allocated (for leak checks in tests).
int LiveGlobalBlocks();
}  // namespace testing

}  // namespace win16
