// Numbers of the GDI device-driver interface shared by GDI, the driver and the
// DIB engine: escapes, output styles, object kinds, raster operations and
// capability bits.
#pragma once

#include "platform/win16/types.h"

namespace win16 {

// Escapes
inline constexpr int16_t NEWFRAME = 1;
inline constexpr int16_t ABORTDOC = 2;
inline constexpr int16_t NEXTBAND = 3;
inline constexpr int16_t DRAFTMODE = 7;
inline constexpr int16_t QUERYESCSUPPORT = 8;
inline constexpr int16_t SETABORTPROC = 9;
inline constexpr int16_t STARTDOC = 10;
inline constexpr int16_t ENDDOC = 11;
inline constexpr int16_t GETPHYSPAGESIZE = 12;
inline constexpr int16_t GETPRINTINGOFFSET = 13;
inline constexpr int16_t GETSCALINGFACTOR = 14;
inline constexpr int16_t PASSTHROUGH = 19;
inline constexpr int16_t GETTECHNOLOGY = 20;
inline constexpr int16_t BANDINFO = 24;
inline constexpr int16_t GETVECTORPENSIZE = 26;
inline constexpr int16_t GETVECTORBRUSHSIZE = 27;
inline constexpr int16_t GETSETPRINTORIENT = 30;
inline constexpr int16_t QUERYDIBSUPPORT = 3073;

// Output styles
inline constexpr int16_t OS_ARC = 3;
inline constexpr int16_t OS_SCANLINES = 4;
inline constexpr int16_t OS_RECTANGLE = 6;
inline constexpr int16_t OS_ELLIPSE = 7;
inline constexpr int16_t OS_POLYLINE = 18;
inline constexpr int16_t OS_WINDPOLYGON = 20;
inline constexpr int16_t OS_ALTPOLYGON = 22;
inline constexpr int16_t OS_BEGINNSCAN = 80;
inline constexpr int16_t OS_ENDNSCAN = 81;

// Object kinds of RealizeObject and EnumObj (negative: delete)
inline constexpr int16_t OBJ_PEN = 1;
inline constexpr int16_t OBJ_BRUSH = 2;
inline constexpr int16_t OBJ_FONT = 3;
inline constexpr int16_t OBJ_PBITMAP = 5;

// Pen and brush styles
inline constexpr WORD PS_SOLID = 0;
inline constexpr WORD PS_DASH = 1;
inline constexpr WORD PS_DOT = 2;
inline constexpr WORD PS_DASHDOT = 3;
inline constexpr WORD PS_DASHDOTDOT = 4;
inline constexpr WORD PS_NULL = 5;
inline constexpr WORD PS_INSIDEFRAME = 6;
inline constexpr WORD BS_SOLID = 0;
inline constexpr WORD BS_NULL = 1;
inline constexpr WORD BS_HOLLOW = BS_NULL;
inline constexpr WORD BS_HATCHED = 2;
inline constexpr WORD BS_PATTERN = 3;

// Background modes
inline constexpr int16_t TRANSPARENT = 1;
inline constexpr int16_t OPAQUE = 2;

// Binary raster operations (pen P, destination D)
inline constexpr int16_t R2_BLACK = 1;        // 0
inline constexpr int16_t R2_NOTMERGEPEN = 2;  // ~(P | D)
inline constexpr int16_t R2_MASKNOTPEN = 3;   // ~P & D
inline constexpr int16_t R2_NOTCOPYPEN = 4;   // ~P
inline constexpr int16_t R2_MASKPENNOT = 5;   // P & ~D
inline constexpr int16_t R2_NOT = 6;          // ~D
inline constexpr int16_t R2_XORPEN = 7;       // P ^ D
inline constexpr int16_t R2_NOTMASKPEN = 8;   // ~(P & D)
inline constexpr int16_t R2_MASKPEN = 9;      // P & D
inline constexpr int16_t R2_NOTXORPEN = 10;   // ~(P ^ D)
inline constexpr int16_t R2_NOP = 11;         // D
inline constexpr int16_t R2_MERGENOTPEN = 12; // ~P | D
inline constexpr int16_t R2_COPYPEN = 13;     // P
inline constexpr int16_t R2_MERGEPENNOT = 14; // P | ~D
inline constexpr int16_t R2_MERGEPEN = 15;    // P | D
inline constexpr int16_t R2_WHITE = 16;       // 1

// Ternary raster operations (the high word's low byte is the truth table)
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD NOTSRCERASE = 0x001100A6;
inline constexpr DWORD MERGECOPY = 0x00C000CA;
inline constexpr DWORD MERGEPAINT = 0x00BB0226;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATPAINT = 0x00FB0A09;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

// Technologies
inline constexpr int16_t DT_PLOTTER = 0;
inline constexpr int16_t DT_RASDISPLAY = 1;
inline constexpr int16_t DT_RASPRINTER = 2;

// Capabilities
inline constexpr WORD LC_POLYLINE = 0x0002;
inline constexpr WORD PC_SCANLINE = 0x0008;
inline constexpr WORD TC_RA_ABLE = 0x2000;
inline constexpr WORD RC_BITBLT = 0x0001;
inline constexpr WORD RC_BANDING = 0x0002;
inline constexpr WORD RC_SCALING = 0x0004;
inline constexpr WORD RC_BITMAP64 = 0x0008;
inline constexpr WORD RC_GDI20_OUTPUT = 0x0010;
inline constexpr WORD RC_DI_BITMAP = 0x0080;
inline constexpr WORD RC_PALETTE = 0x0100;
inline constexpr WORD RC_DIBTODEV = 0x0200;
inline constexpr WORD RC_BIGFONT = 0x0400;
inline constexpr WORD RC_STRETCHBLT = 0x0800;
inline constexpr WORD RC_FLOODFILL = 0x1000;
inline constexpr WORD RC_STRETCHDIB = 0x2000;
inline constexpr WORD RC_DEVBITS = 0x8000;

}  // namespace win16
