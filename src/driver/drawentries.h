// Entry points of device setup and of the drawing the DIB engine carries out.
// Each is exported under its own name and again with the prefix PLT (except
// LIBMAIN and WEP).
#pragma once

#include <cstdint>

#include "platform/dibeng/dibeng.h"
#include "platform/win16/records.h"

// Declares the routines with C linkage and default visibility, so they leave the library under
// their plain names. ENABLE and DISABLE bracket the life of a device block: one builds it with its
// band memory and table entry, the other gives both back. The macro is undefined again at the end,
// so it does not reach files that include this one.
#define LUMERIC_DECL extern "C" __attribute__((visibility("default")))

// With bit 0 of wStyle set, lpDevInfo is a GDIINFO to fill; otherwise it is the device block to
// build. The inquiry reports the block's size in dpDEVICEsize, and that size is smaller with bit
// 0x8000 set, so inquiry and set-up must agree on that bit. Answers the size in bytes, or 0 on
// failure.
LUMERIC_DECL uint16_t ENABLE(void* lpDevInfo, uint16_t wStyle, const char* lpDestDevType, const char* lpOutputFile,
                             void* lpData);
// Answers 1 when the block had a table entry, else 0. ENABLE also calls it when set-up fails after
// registration, so it must accept a block that has no band memory yet.
LUMERIC_DECL int16_t DISABLE(void* lpDevice);

// BITBLT, SCANLR and SELECTBITMAP answer 32 bits where the engine wrappers answer int16_t, so a
// forwarded -1 becomes 0xFFFFFFFF, not 0x0000FFFF.
LUMERIC_DECL int32_t BITBLT(void* lpDestDev, int16_t DestX, int16_t DestY, void* lpSrcDev, int16_t SrcX,
                            int16_t SrcY, int16_t xExt, int16_t yExt, uint32_t Rop3, void* lpPBrush,
                            win16::DRAWMODE* lpDrawMode);
LUMERIC_DECL uint32_t COLORINFO(void* lpDestDev, uint32_t dwColor, uint32_t* lpPColor);
LUMERIC_DECL int32_t STRBLT(void* lpDestDev, int16_t DestX, int16_t DestY, win16::RECT* lpClipRect,
                            const char* lpString, int16_t wCount, void* lpFontInfo, win16::DRAWMODE* lpDrawMode,
                            void* lpTextXForm);
LUMERIC_DECL uint32_t PIXEL(void* lpDestDev, int16_t X, int16_t Y, uint32_t dwPhysColor,
                            win16::DRAWMODE* lpDrawMode);
LUMERIC_DECL int32_t SCANLR(void* lpDestDev, int16_t X, int16_t Y, uint32_t dwPhysColor, int16_t Style);
LUMERIC_DECL int32_t SELECTBITMAP(void* lpDevice, void* lpPrevBitmap, void* lpBitmap, uint32_t fFlags);
LUMERIC_DECL uint32_t BITMAPBITS(void* lpDevice, uint32_t fFlags, uint32_t dwCount, void* lpBits);
LUMERIC_DECL int16_t DIBTODEVICE(void* lpDestDev, int16_t X, int16_t Y, int16_t iScan, int16_t cScans,
                                 win16::RECT* lpClipRect, win16::DRAWMODE* lpDrawMode, void* lpDIBits,
                                 win16::BITMAPINFO* lpBitmapInfo, void* lpTranslate);
LUMERIC_DECL int32_t STRETCHDIBITS(void* lpDestDev, int16_t fGet, int16_t DestX, int16_t DestY, int16_t DestXE,
                                   int16_t DestYE, int16_t SrcX, int16_t SrcY, int16_t SrcXE, int16_t SrcYE,
                                   const void* lpBits, const win16::BITMAPINFO* lpBitmapInfo, void* lpTranslate,
                                   uint32_t dwRop, void* lpPBrush, win16::DRAWMODE* lpDrawMode,
                                   win16::RECT* lpClipRect);
LUMERIC_DECL int16_t DEVICEBITMAP(void* lpDestDev, int16_t wCommand, void* lpBitmap, void* lpBits);
LUMERIC_DECL int16_t FASTBORDER(win16::RECT* lpRect, int16_t wBorderWidth, int16_t wBorderDepth, uint32_t dwRop,
                                void* lpDestDev, void* lpPBrush, win16::DRAWMODE* lpDrawMode,
                                win16::RECT* lpClipRect);
LUMERIC_DECL int16_t SETATTRIBUTE(void* lpDevice, int16_t iStateNum, int16_t iIndex, int16_t iAttribute);
LUMERIC_DECL int16_t CREATEDIBITMAP();
LUMERIC_DECL int16_t ENUMDFONTS(void* lpDestDev, const char* lpFaceName, void* lpCallback, uint32_t dwData);

// The library's start and end. heapSize nonzero: the heap set-up left the data
// segment locked, which LIBMAIN releases.
LUMERIC_DECL int16_t LIBMAIN(uint16_t hInstance, uint16_t wDataSeg, uint16_t cbHeapSize, const char* lpCmdLine);
LUMERIC_DECL int16_t WEP(int16_t nExitCode);
// The engine's own entry takes a surface as well, which this signature does not carry.
LUMERIC_DECL int16_t ENUMOBJ(void* lpDestDev, int16_t wStyle, win16::DibEnumProc lpCallback, uint32_t dwData);

#undef LUMERIC_DECL
