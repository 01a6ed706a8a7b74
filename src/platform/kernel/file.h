// Files as the driver's debug log uses them.
#pragma once

#include "platform/win16/types.h"

namespace win16 {

#pragma pack(push, 1)
struct OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  BYTE reserved[4];
  char szPathName[128];
};
#pragma pack(pop)
static_assert(sizeof(OFSTRUCT) == 136);

inline constexpr UINT OF_READ = 0x0000;
inline constexpr UINT OF_WRITE = 0x0001;
inline constexpr UINT OF_READWRITE = 0x0002;
inline constexpr UINT OF_CREATE = 0x1000;

// OF_CREATE creates the file or empties an existing one. HFILE_ERROR on failure.
HFILE OpenFile(LPCSTR path, OFSTRUCT* of, UINT style);
UINT _lwrite(HFILE file, const void* data, UINT count);   // bytes written; 0xFFFF on error
UINT _lread(HFILE file, void* data, UINT count);          // 0xFFFF on error
HFILE _lclose(HFILE file);                                // 0, or HFILE_ERROR

}  // namespace win16
