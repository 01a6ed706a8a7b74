// The DIB engine: the platform's software renderer for device-independent
// surfaces of 1, 4 and 8 bits per pixel. Drivers import it by ordinal
// (DibEngineEntry) and hand it their band surface and GDI's memory bitmaps.
//
// Surfaces. Every surface the engine draws on starts with a DIBENGINE header
// (deType 0x5250, the bytes "P", "R"). The engine also accepts a GDI BITMAP
// (first word 0: top-down rows of bmWidthBytes at bmBits, grey colours) as a
// destination or source. Any other object is refused with the entry's
// failure result.
//  - Ordinal 300 builds a header over the caller's bits and keeps a pointer to
//    the caller's BITMAPINFO (deBitmapInfo) for its colour table.
//  - A physical bitmap realized through ordinal 400 (OBJ_PBITMAP) whose size
//    fits the 16-bit answer is one block: the 48-byte header, the bits right
//    after it, then a BITMAPINFO with a grey colour table. A larger one is the
//    header and the BITMAPINFO, with the bits in a global block of the
//    engine's own (deBitsOffset 0), freed when the bitmap is deleted (style
//    -5). Either way its rows are stored bottom-up, as a DIB's:
//    memory row r (48 + r * deWidthBytes bytes into the header) holds DIB
//    scan r, the image row deHeight - 1 - r; deWidthBytes is a multiple of 4.
//
// Flat model of the 16:16 addresses. deBitsSelector is the global-memory
// handle (win16::GlobalHandle) of the block holding the bits and deBitsOffset
// the byte offset of the bits in that block; "the bits lie in the header's
// segment" means GlobalHandle(header) == deBitsSelector != 0. The engine draws
// through deBits, the native address, and only while deBitsSelector is
// nonzero or the surface has kDeNativeBits (bits that are not global memory):
// clearing deBitsSelector, as a driver does when it frees the bits, turns the
// surface off and later drawing calls fail without touching memory.
//
// Colours. A physical colour on a surface is a colour-table index (0 .. 2^bpp
// - 1, in the low bits of the DWORD). ColorInfo maps a logical RGB colour to
// the nearest entry of the surface's colour table (least squared RGB
// distance, ties to the lower index); on the grey ramp that a
// band surface carries, black is index 0 and white the last index.
//
// Scan-line record (Output OS_SCANLINES): count POINTs in all. points[0].y is
// the row; each of points[1 .. count-1] is one span, x = first column, y = the
// column after the last (an empty or inverted span draws nothing). Spans are
// filled with the brush, or in the pen's colour when no brush is given.
//
// Brushes. A BS_PATTERN brush's 32-bit lbColor cannot hold a native pointer:
// it carries the HGLOBAL of a block that starts with a win16::BITMAP header
// whose bmBits points at the pattern (8 rows of bmWidthBytes bytes, 1 bit per
// pixel, leftmost pixel in the top bit); the engine resolves it with
// GlobalLock while realizing and copies the pattern, so the block may be
// freed afterwards. A set bit is the colour-table entry 1 (white on the grey
// ramp) on a 1-bit surface; on deeper surfaces clear bits take the draw
// mode's TextColor and set bits its bkColor, as GDI converts monochrome
// images. Realization aligns a pattern to the brush origin given then (x in
// the low 16 bits, y in the high 16): pattern cell (0, 0) falls on every
// pixel (x, y) with x = origin x and y = origin y modulo 8. A pattern that is
// already aligned is realized with origin 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win16/ddi.h"
#include "platform/win16/logfont.h"
#include "platform/win16/records.h"

namespace win16 {

inline constexpr WORD kDibEngineType = 0x5250;  // "PR"

// deFlags
inline constexpr WORD kDeSurfaceOverBits = 0x0001;  // ordinal 300: the caller's bits
inline constexpr WORD kDeMemoryBitmap = 0x0002;     // bits follow the header in its block
inline constexpr WORD kDeNativeBits = 0x0004;       // bits are not global memory
inline constexpr WORD kDeBottomUp = 0x0008;         // memory row 0 is the bottom image row
inline constexpr WORD kDeSelectedView = 0x0010;     // a memory device showing a selected bitmap
inline constexpr WORD kDeOwnsBits = 0x0020;         // bits in a block of the engine's own

#pragma pack(push, 1)
struct DIBENGINE {
  WORD deType;          // 0x5250
  int16_t deWidth;      // pixels
  int16_t deHeight;     // rows
  WORD deWidthBytes;    // bytes from one memory row to the next
  BYTE dePlanes;        // 1
  BYTE deBitsPixel;     // 1, 4 or 8; at byte 9 like a BITMAP's bmBitsPixel
  WORD deFlags;         // kDe... above
  int32_t deDeltaScan;  // signed step between image rows (negative bottom-up); the engine
                        // itself steps by deWidthBytes and the kDeBottomUp flag
  DWORD deBitsOffset;   // offset of the bits in the block deBitsSelector
  WORD deBitsSelector;  // HGLOBAL of the block holding the bits, 0 when none
  WORD deVersion;       // 0x0400
  BITMAPINFO* deBitmapInfo;  // colour table (and the caller's header for ordinal 300)
  BYTE* deBits;              // native address of memory row 0
  DWORD deReserved[2];
};
#pragma pack(pop)

static_assert(sizeof(DIBENGINE) == 48);
static_assert(offsetof(DIBENGINE, deBitsPixel) == 9);
static_assert(offsetof(DIBENGINE, deDeltaScan) == 12);
static_assert(offsetof(DIBENGINE, deBitsOffset) == 16);
static_assert(offsetof(DIBENGINE, deBitsSelector) == 20);
static_assert(offsetof(DIBENGINE, deBitmapInfo) == 24);
static_assert(offsetof(DIBENGINE, deBits) == 32);

// Sizes of the engine's physical objects, as the size queries of ordinal 400
// answer them (null output). A physical bitmap's size depends on the bitmap.
inline constexpr WORD kDibPenSize = 16;
inline constexpr WORD kDibBrushSize = 88;
inline constexpr WORD kDibFontSize = 96;
inline constexpr WORD kDibDeviceSize = sizeof(DIBENGINE);  // Enable's dpDEVICEsize

// The start of the engine's physical font (ordinal 400, OBJ_FONT), for
// callers that place text by its metrics. The rest of the object is the
// engine's.
#pragma pack(push, 1)
struct DIBFONTHEAD {
  DWORD dfTag;         // kDibFontTag
  LOGFONT dfLogFont;   // as realized
  int16_t dfHeight;    // cell height: ascent + descent (StrBlt's extent height)
  int16_t dfAscent;    // rows from the cell's top to the baseline
  int16_t dfDescent;
  int16_t dfAvgWidth;
  int16_t dfMaxWidth;
  int16_t dfInternalLeading;
};
#pragma pack(pop)
inline constexpr DWORD kDibFontTag = 0x31746E46;  // "Fnt1"
static_assert(offsetof(DIBFONTHEAD, dfHeight) == 54 && sizeof(DIBFONTHEAD) <= kDibFontSize);

// Raster capabilities in Enable's GDIINFO (dpRaster).
inline constexpr WORD kDibEngineRaster =
    RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_BIGFONT | RC_DEVBITS;

// Ordinal 300 flags. kCreateWholeWords: each row is the width's bits rounded
// down to whole 32-bit words; a last pixel that would spill into a further
// word is dropped (deWidth is what the rows hold). Without it rows are
// rounded up, as a DIB's are.
inline constexpr WORD kCreateWholeWords = 0x0004;

// ScanLR styles
inline constexpr int16_t kScanNotColour = 0x0001;  // stop at the first pixel of another colour
inline constexpr int16_t kScanLeft = 0x0002;       // search towards smaller x
inline constexpr int16_t kScanNotFound = -1;       // nothing met before the edge
inline constexpr WORD kScanOutside = 0x8000;       // the start point is off the surface

// BitmapBits flags
inline constexpr DWORD DBB_SET = 1;   // bits -> surface, memory rows from row 0
inline constexpr DWORD DBB_GET = 2;   // surface -> bits
inline constexpr DWORD DBB_COPY = 4;  // lpBits is another surface of the same geometry: copy its bits

// Pixel's failure (off the surface, refused object)
inline constexpr DWORD kPixelError = 0x80000000u;

// Object enumeration callback (ordinal 402): a LOGPEN or LOGBRUSH, the client
// data; 0 stops the enumeration.
using DibEnumProc = int16_t (*)(void* lpLogObject, DWORD dwData);

// The entries, by ordinal, with their types. Results follow GDI's
// device-driver interface: 0 (or kPixelError) for failure.
enum DibOrdinal : uint16_t {
  kDibBitBlt = 1,
  kDibColorInfo = 2,
  kDibEnable = 5,
  kDibOutput = 8,
  kDibPixel = 9,
  kDibStrBlt = 11,
  kDibScanLR = 12,
  kDibSelectBitmap = 29,
  kDibBitmapBits = 30,
  kDibCreateSurface = 300,
  kDibRealizeObject = 400,
  kDibDibBlt = 401,
  kDibEnumObj = 402,
};

// 1: Rop3's truth table (high word's low byte) of pattern, source and
// destination; colour conversion from the source's depth; 1, or 0 refused.
using DibBitBltProc = int16_t (*)(void* lpDestDev, int16_t DestX, int16_t DestY, void* lpSrcDev, int16_t SrcX,
                                  int16_t SrcY, int16_t xExt, int16_t yExt, DWORD Rop3, void* lpPBrush,
                                  DRAWMODE* lpDrawMode);
// 2: lpPColor given: dwColor is logical RGB; *lpPColor = nearest index,
// result the RGB of that index. lpPColor null: dwColor is physical; result its RGB.
using DibColorInfoProc = DWORD (*)(void* lpDestDev, DWORD dwColor, DWORD* lpPColor);
// 5: wStyle bit 0: fill the GDIINFO at lpDevInfo, result 110; else an empty
// DIBENGINE at lpDevInfo (no bits), result kDibDeviceSize.
using DibEnableProc = WORD (*)(void* lpDevInfo, WORD wStyle, LPCSTR lpDestDevType, LPCSTR lpOutputFile,
                               void* lpData);
// 8: OS_BEGINNSCAN, OS_SCANLINES, OS_ENDNSCAN, OS_POLYLINE; other styles -1.
using DibOutputProc = int16_t (*)(void* lpDestDev, int16_t wStyle, int16_t wCount, POINT* lpPoints, void* lpPPen,
                                  void* lpPBrush, DRAWMODE* lpDrawMode, RECT* lpClipRect);
// 9: lpDrawMode null: the pixel's physical colour; else sets it through Rop2, result 1.
using DibPixelProc = DWORD (*)(void* lpDestDev, int16_t X, int16_t Y, DWORD dwPhysColor, DRAWMODE* lpDrawMode);
// 11: text with its cell's top-left at (DestX, DestY); result the extent,
// width low 16 bits, height high 16. A negative count measures only.
using DibStrBltProc = DWORD (*)(void* lpDestDev, int16_t DestX, int16_t DestY, RECT* lpClipRect, LPCSTR lpString,
                                int16_t wCount, void* lpFontInfo, DRAWMODE* lpDrawMode, void* lpTextXForm);
// 12: x of the first pixel from X (inclusive) that matches; kScanNotFound, kScanOutside.
using DibScanLRProc = int16_t (*)(void* lpDestDev, int16_t X, int16_t Y, DWORD dwPhysColor, int16_t Style);
// 29: lpDevice (a DIBENGINE) becomes a view of lpBitmap's bits; 1, or 0.
using DibSelectBitmapProc = int16_t (*)(void* lpDevice, void* lpPrevBitmap, void* lpBitmap, DWORD fFlags);
// 30: bytes moved, 0 on failure.
using DibBitmapBitsProc = DWORD (*)(void* lpDevice, DWORD fFlags, DWORD dwCount, void* lpBits);
// 300: the DIBENGINE at lpDevice over lpBits as described by lpInfo; the bytes
// the surface covers, 0 when refused.
using DibCreateSurfaceProc = DWORD (*)(BITMAPINFO* lpInfo, void* lpDevice, void* lpBits, WORD wFlags);
// 400: lpOutObj null: the physical object's size; else nonzero on success.
// Styles OBJ_PEN (LOGPEN in), OBJ_BRUSH (LOGBRUSH), OBJ_FONT (LOGFONT),
// OBJ_PBITMAP (BITMAP in, the one-block physical bitmap out); negative styles
// delete and answer 1. lpDestDev gives the colour format; when it is null or
// not a surface, lpDeviceSurface does.
using DibRealizeObjectProc = WORD (*)(void* lpDestDev, int16_t wStyle, void* lpInObj, void* lpOutObj,
                                      DWORD dwOrigin, void* lpDeviceSurface);
// 401: fGet 0 sets scans iStart .. iStart + cScans - 1 of the surface from the
// DIB, else reads them into the DIB (1, 4, 8, 24 bits; bottom-up or top-down).
// Result: scans moved, 0 when refused.
using DibDibBltProc = DWORD (*)(void* lpBitmap, WORD fGet, WORD iStart, WORD cScans, void* lpDIBits,
                                BITMAPINFO* lpBitmapInfo, DRAWMODE* lpDrawMode, void* lpTranslate, WORD wExtra);
// 402: pens (1) or brushes (2) in the colours of lpDeviceSurface (or of
// lpDestDev when that is null); the last callback result, 0 when stopped or
// for any other type.
using DibEnumObjProc = int16_t (*)(void* lpDestDev, int16_t wStyle, DibEnumProc lpCallback, DWORD dwData,
                                   void* lpDeviceSurface);

// The engine's entry of that ordinal, or null.
void* DibEngineEntry(uint16_t ordinal);

namespace dibeng {
int16_t BitBlt(void* lpDestDev, int16_t DestX, int16_t DestY, void* lpSrcDev, int16_t SrcX, int16_t SrcY,
               int16_t xExt, int16_t yExt, DWORD Rop3, void* lpPBrush, DRAWMODE* lpDrawMode);
DWORD ColorInfo(void* lpDestDev, DWORD dwColor, DWORD* lpPColor);
WORD Enable(void* lpDevInfo, WORD wStyle, LPCSTR lpDestDevType, LPCSTR lpOutputFile, void* lpData);
int16_t Output(void* lpDestDev, int16_t wStyle, int16_t wCount, POINT* lpPoints, void* lpPPen, void* lpPBrush,
               DRAWMODE* lpDrawMode, RECT* lpClipRect);
DWORD Pixel(void* lpDestDev, int16_t X, int16_t Y, DWORD dwPhysColor, DRAWMODE* lpDrawMode);
DWORD StrBlt(void* lpDestDev, int16_t DestX, int16_t DestY, RECT* lpClipRect, LPCSTR lpString, int16_t wCount,
             void* lpFontInfo, DRAWMODE* lpDrawMode, void* lpTextXForm);
int16_t ScanLR(void* lpDestDev, int16_t X, int16_t Y, DWORD dwPhysColor, int16_t Style);
int16_t SelectBitmap(void* lpDevice, void* lpPrevBitmap, void* lpBitmap, DWORD fFlags);
DWORD BitmapBits(void* lpDevice, DWORD fFlags, DWORD dwCount, void* lpBits);
DWORD CreateSurface(BITMAPINFO* lpInfo, void* lpDevice, void* lpBits, WORD wFlags);
WORD RealizeObject(void* lpDestDev, int16_t wStyle, void* lpInObj, void* lpOutObj, DWORD dwOrigin,
                   void* lpDeviceSurface);
DWORD DibBlt(void* lpBitmap, WORD fGet, WORD iStart, WORD cScans, void* lpDIBits, BITMAPINFO* lpBitmapInfo,
             DRAWMODE* lpDrawMode, void* lpTranslate, WORD wExtra);
int16_t EnumObj(void* lpDestDev, int16_t wStyle, DibEnumProc lpCallback, DWORD dwData, void* lpDeviceSurface);
}  // namespace dibeng

}  // namespace win16
