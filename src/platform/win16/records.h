// Records of the GDI device-driver interface, laid out as the driver and GDI
// exchange them. Records without pointers keep their 16-bit layout to the byte
// (checked below); records that held a far pointer hold a native pointer in
// the same place, and their size is whatever the native layout gives.
#pragma once

#include <cstddef>

#include "platform/win16/types.h"

namespace win16 {

#pragma pack(push, 1)

struct POINT {
  int16_t x;
  int16_t y;
};

struct RECT {
  int16_t left;
  int16_t top;
  int16_t right;
  int16_t bottom;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: rows top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];  // as many as the bit count asks for follow
};

// Draw mode of a device context as GDI hands it to the driver.
struct DRAWMODE {
  int16_t Rop2;
  int16_t bkMode;
  DWORD bkColor;    // physical colour
  DWORD TextColor;  // physical colour
  int16_t TBreakExtra;
  int16_t BreakExtra;
  int16_t BreakErr;
  int16_t BreakRem;
  int16_t BreakCount;
  int16_t CharExtra;
  DWORD LbkColor;    // logical colour
  DWORD LTextColor;  // logical colour
};

struct LOGPEN {
  WORD lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
};

// The logical brush as GDI gives it to a driver's RealizeObject.
struct LOGBRUSH {
  WORD lbStyle;
  DWORD lbColor;
  int16_t lbHatch;
  DWORD lbBkColor;
};

struct GDIINFO {
  int16_t dpVersion;
  int16_t dpTechnology;
  int16_t dpHorzSize;
  int16_t dpVertSize;
  int16_t dpHorzRes;
  int16_t dpVertRes;
  int16_t dpBitsPixel;
  int16_t dpPlanes;
  int16_t dpNumBrushes;
  int16_t dpNumPens;
  int16_t dpReserved1;
  int16_t dpNumFonts;
  int16_t dpNumColors;
  WORD dpDEVICEsize;
  WORD dpCurves;
  WORD dpLines;
  WORD dpMarkers;
  WORD dpPolygonals;
  WORD dpText;
  WORD dpClip;
  WORD dpRaster;
  int16_t dpAspectX;
  int16_t dpAspectY;
  int16_t dpAspectXY;
  int16_t dpStyleLen;
  POINT dpMLoWin;
  POINT dpMLoVpt;
  POINT dpMHiWin;
  POINT dpMHiVpt;
  POINT dpELoWin;
  POINT dpELoVpt;
  POINT dpEHiWin;
  POINT dpEHiVpt;
  POINT dpTwpWin;
  POINT dpTwpVpt;
  int16_t dpLogPixelsX;
  int16_t dpLogPixelsY;
  int16_t dpDCManage;
  int16_t dpReserved2[4];
  int16_t dpPalColors;
  int16_t dpPalReserved;
  int16_t dpPalResolution;
};

// GDI's physical bitmap header. bmBitsPixel stays at byte 9: entry points tell
// a memory bitmap's depth by that byte.
struct BITMAP {
  int16_t bmType;
  int16_t bmWidth;
  int16_t bmHeight;
  WORD bmWidthBytes;  // up to 32768: a row of a 1000 dpi 8-bit page
  BYTE bmPlanes;
  BYTE bmBitsPixel;
  void* bmBits;
  DWORD bmWidthPlanes;
  void* bmlpPDevice;
  WORD bmSegmentIndex;
  WORD bmScanSegment;
  WORD bmFillBytes;
  WORD bmReserved[2];
};

struct DOCINFO {
  int16_t cbSize;
  LPCSTR lpszDocName;
  LPCSTR lpszOutput;
};

// Record of the BANDINFO escape.
struct BANDINFOSTRUCT {
  BOOL fGraphics;
  BOOL fText;
  RECT rcGraphics;
};

#pragma pack(pop)

static_assert(sizeof(POINT) == 4);
static_assert(sizeof(RECT) == 8);
static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(DRAWMODE) == 32);
static_assert(offsetof(DRAWMODE, LbkColor) == 24);
static_assert(sizeof(LOGPEN) == 10);
static_assert(sizeof(LOGBRUSH) == 12);
static_assert(sizeof(GDIINFO) == 110);
static_assert(offsetof(GDIINFO, dpDEVICEsize) == 26);
static_assert(offsetof(GDIINFO, dpRaster) == 40);
static_assert(offsetof(GDIINFO, dpMLoWin) == 50);
static_assert(offsetof(GDIINFO, dpLogPixelsX) == 90);
static_assert(offsetof(BITMAP, bmBitsPixel) == 9);
static_assert(sizeof(BANDINFOSTRUCT) == 12);

}  // namespace win16
