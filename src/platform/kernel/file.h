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

// OF_CREATE creates the file or empties an existing one. HFILE_ERROR on
// failure, with the DOS error in of->nErrCode (of may be null). A backslash in
// the path separates directories, as '/' does.
HFILE OpenFile(LPCSTR path, OFSTRUCT* of, UINT style);
// Bytes written; 0xFFFF on error. A count of 0 cuts the file at the current
// position, as on DOS.
UINT _lwrite(HFILE file, const void* data, UINT count);
UINT _lread(HFILE file, void* data, UINT count);          // 0xFFFF on error
// origin 0 = from the start, 1 = from here, 2 = from the end; the new position,
// or HFILE_ERROR.
LONG _llseek(HFILE file, LONG offset, int16_t origin);
HFILE _lclose(HFILE file);                                // 0, or HFILE_ERROR

}  // namespace win16
