// The logical font as GDI hands it to RealizeObject: GDI's 50-byte layout.
#pragma once

#include <cstddef>

#include "platform/win16/types.h"

namespace win16 {

inline constexpr int LF_FACESIZE = 32;

inline constexpr int16_t FW_DONTCARE = 0;
inline constexpr int16_t FW_NORMAL = 400;
inline constexpr int16_t FW_BOLD = 700;

#pragma pack(push, 1)
struct LOGFONT {
  int16_t lfHeight;  // > 0: cell height; < 0: character (em) height; 0: default
  int16_t lfWidth;
  int16_t lfEscapement;
  int16_t lfOrientation;
  int16_t lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};
#pragma pack(pop)

static_assert(sizeof(LOGFONT) == 50);
static_assert(offsetof(LOGFONT, lfItalic) == 10);
static_assert(offsetof(LOGFONT, lfFaceName) == 18);

}  // namespace win16
