// The device-mode record as GDI and applications pass it to a printer driver,
// in its 148-byte public layout, with the numbers of its fields, its
// ExtDeviceMode modes and the DeviceCapabilities indexes.
#pragma once

#include <cstddef>

#include "platform/win16/types.h"

namespace win16 {

// Alignment 2, as the 16-bit compilers laid it out; a driver's private part
// follows directly at offset 148.
#pragma pack(push, 2)
struct DEVMODE {
  // Fixed at 32 bytes whatever the name's length, so dmSpecVersion stays at offset 32.
  char dmDeviceName[32];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  // Size of the public part only, without the driver's private bytes. A record that ends before
  // dmCollate has 68 here, the full one 148, so check this before reading dmCollate or anything
  // after it.
  WORD dmSize;
  // Bytes of private data after the public part; a copy of the whole record needs dmSize +
  // dmDriverExtra bytes.
  WORD dmDriverExtra;
  // Tells which of the fields below hold a value, one DM_ bit each; a field whose bit is clear is
  // not to be relied on.
  DWORD dmFields;
  int16_t dmOrientation;
  int16_t dmPaperSize;
  int16_t dmPaperLength;
  int16_t dmPaperWidth;
  int16_t dmScale;
  int16_t dmCopies;
  int16_t dmDefaultSource;
  // Signed because it carries two kinds of value: negative ones such as DMRES_HIGH name a quality
  // level, positive ones are dots per inch.
  int16_t dmPrintQuality;
  int16_t dmColor;
  int16_t dmDuplex;
  int16_t dmYResolution;
  int16_t dmTTOption;
  // The later part of the public layout; the records of Windows 3.x end above.
  int16_t dmCollate;
  char dmFormName[32];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
};
#pragma pack(pop)

// The record crosses a binary interface, so a changed type, order or packing must stop the build
// instead of shifting fields.
static_assert(sizeof(DEVMODE) == 148);
static_assert(offsetof(DEVMODE, dmSpecVersion) == 32);
static_assert(offsetof(DEVMODE, dmDriverVersion) == 34);
static_assert(offsetof(DEVMODE, dmSize) == 36);
static_assert(offsetof(DEVMODE, dmDriverExtra) == 38);
static_assert(offsetof(DEVMODE, dmFields) == 40);
static_assert(offsetof(DEVMODE, dmOrientation) == 44);
static_assert(offsetof(DEVMODE, dmPaperSize) == 46);
static_assert(offsetof(DEVMODE, dmPaperLength) == 48);
static_assert(offsetof(DEVMODE, dmPaperWidth) == 50);
static_assert(offsetof(DEVMODE, dmScale) == 52);
static_assert(offsetof(DEVMODE, dmCopies) == 54);
static_assert(offsetof(DEVMODE, dmDefaultSource) == 56);
static_assert(offsetof(DEVMODE, dmPrintQuality) == 58);
static_assert(offsetof(DEVMODE, dmColor) == 60);
static_assert(offsetof(DEVMODE, dmDuplex) == 62);
static_assert(offsetof(DEVMODE, dmYResolution) == 64);
static_assert(offsetof(DEVMODE, dmTTOption) == 66);
static_assert(offsetof(DEVMODE, dmCollate) == 68);
// Closes the unchecked stretch from dmCollate: 68 + 2 + 32 + 2 puts dmBitsPerPel at 104, and ten
// DWORDs later this field is at 144, ending at 148.
static_assert(offsetof(DEVMODE, dmReserved2) == 144);

// dmFields bits.
inline constexpr DWORD DM_ORIENTATION = 0x00000001;
inline constexpr DWORD DM_PAPERSIZE = 0x00000002;
inline constexpr DWORD DM_PAPERLENGTH = 0x00000004;
inline constexpr DWORD DM_PAPERWIDTH = 0x00000008;
inline constexpr DWORD DM_SCALE = 0x00000010;
inline constexpr DWORD DM_COPIES = 0x00000100;
inline constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
inline constexpr DWORD DM_PRINTQUALITY = 0x00000400;
inline constexpr DWORD DM_COLOR = 0x00000800;
inline constexpr DWORD DM_DUPLEX = 0x00001000;
inline constexpr DWORD DM_YRESOLUTION = 0x00002000;
inline constexpr DWORD DM_TTOPTION = 0x00004000;

inline constexpr int16_t DMORIENT_PORTRAIT = 1;
inline constexpr int16_t DMORIENT_LANDSCAPE = 2;
inline constexpr int16_t DMRES_HIGH = -4;
inline constexpr int16_t DMCOLOR_COLOR = 2;
inline constexpr int16_t DMDUP_SIMPLEX = 1;
inline constexpr int16_t DMTT_BITMAP = 1;

// ExtDeviceMode modes.
inline constexpr UINT DM_UPDATE = 1;
// Modes are bits and may be combined, as in DM_MODIFY | DM_COPY = 10. They share the DM_ prefix
// with the dmFields bits but not their meaning: DM_COPY and DM_PAPERSIZE are both 2.
inline constexpr UINT DM_COPY = 2;
inline constexpr UINT DM_PROMPT = 4;
inline constexpr UINT DM_MODIFY = 8;

// DeviceCapabilities indexes.
inline constexpr UINT DC_FIELDS = 1;
// Indexes are consecutive numbers, one per query, and must not be ORed together.
inline constexpr UINT DC_PAPERS = 2;
inline constexpr UINT DC_PAPERSIZE = 3;
inline constexpr UINT DC_MINEXTENT = 4;
inline constexpr UINT DC_MAXEXTENT = 5;
inline constexpr UINT DC_BINS = 6;
inline constexpr UINT DC_DUPLEX = 7;
inline constexpr UINT DC_SIZE = 8;
inline constexpr UINT DC_EXTRA = 9;
inline constexpr UINT DC_VERSION = 10;
inline constexpr UINT DC_DRIVER = 11;
inline constexpr UINT DC_BINNAMES = 12;
inline constexpr UINT DC_ENUMRESOLUTIONS = 13;
inline constexpr UINT DC_FILEDEPENDENCIES = 14;
inline constexpr UINT DC_TRUETYPE = 15;
inline constexpr UINT DC_PAPERNAMES = 16;
inline constexpr UINT DC_ORIENTATION = 17;
inline constexpr UINT DC_COPIES = 18;

// A bit in the answer to DC_TRUETYPE, unlike DMTT_BITMAP, which is a value of dmTTOption.
inline constexpr DWORD DCTT_BITMAP = 1;

}  // namespace win16
