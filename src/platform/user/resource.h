// Resources named by number: the 16-bit convention of a name pointer whose
// value is the number.
#pragma once

#include <cstdint>

#include "platform/win16/types.h"

namespace win16 {

inline LPCSTR MAKEINTRESOURCE(UINT id) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id)); }
inline bool IS_INTRESOURCE(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) <= 0xFFFF; }
inline UINT RESOURCE_ID(LPCSTR name) { return static_cast<UINT>(reinterpret_cast<uintptr_t>(name)); }

}  // namespace win16
