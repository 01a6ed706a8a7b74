// Page geometry of a device context: page size in pixels, dot pitches, band
// surface rows and the GDIINFO that GDI learns the device from. Everything is
// worked out from the settings alone, so each formula can be checked by hand.
#pragma once

#include <cstdint>

#include "platform/win16/records.h"

namespace lumeric {

// The settings the geometry depends on, in their record's units.
struct GeometrySettings {
  int16_t dmOrientation = 2;        // 2 landscape
  int16_t dmPaperLength = 4318;     // 0.1 mm, long axis
  int16_t dmPaperWidth = 2794;      // 0.1 mm, short axis
  uint16_t MajorSteps = 17000;      // 1/1000 inch
  uint16_t MinorSteps = 11000;
  uint16_t RotorSteps = 11500;
  uint16_t RotorCircumference = 11000;  // 1/1016 inch
  int16_t BandKBytes = 0;           // 0 automatic
  uint8_t PixelBits = 1;
  uint8_t Resolution = 4;
  uint8_t ScanResolution = 4;
  uint8_t Rotary = 0;
  uint8_t Taper = 0;
};

struct PageGeometry {
  bool landscape;
  uint8_t bits;           // bits per pixel of the band surface: 1, 4, 8
  uint8_t pixelsPerByte;
  bool taper;
  uint8_t unit;           // pixels per surface unit
  int16_t pageX, pageY;   // 0.1 mm, after the rotor limit
  uint16_t A;             // page scale: RotorSteps * 1016 / 1000
  uint16_t linePitch, scanPitch;
  uint16_t minorTravel;
  uint16_t Kx, Ky;
  int16_t maxX, maxY;
  uint16_t majorPitch, minorPitch;
  int16_t cxPage, cyPage;
};

// Fills *g from the settings; false when the page scale is zero (RotorSteps
// too small or wrapped), for which no page can be worked out.
bool ComputePageGeometry(const GeometrySettings& s, PageGeometry* g);

// Device pixels of length (0.1 mm) at pitch (steps per pixel); A is the page
// scale and K its counterpart on this axis. 0 for a zero divisor.
int16_t ScaleToPixels(int16_t length, int16_t pitch, uint16_t A, uint16_t K);

// Bytes of one band-surface row: a power of two, at least 4.
uint16_t RowBytes(int16_t width, uint8_t bits);

// Rows of 64 KB segments: whole rows only.
uint16_t RowsPerSegment(uint16_t rowBytes);

// Rows of the band surface for a page of pageRows rows.
int16_t BandRows(uint16_t rowBytes, int16_t pageRows, int16_t bandKBytes);

// Bytes of a surface of rows rows; no row straddles a 64 KB boundary.
uint32_t SurfaceBytes(uint16_t rowBytes, int16_t rows);

// Rows the band overlaps its neighbours by (the edge taper needs them).
int16_t BandOverlap(const PageGeometry& g, uint8_t resolution, uint8_t scanResolution);

// Size of the device block: fixed fields, the DIB engine device, the line
// buffer (which a device context needs room in for one packed row).
uint16_t DeviceBlockSize(const PageGeometry& g, uint16_t dibDeviceSize, bool realDC);

struct Ratio {
  int16_t a, b;
};
// a : b in lowest terms, both scaled down to at most limit.
Ratio ReduceRatio(uint32_t a, uint32_t b, uint32_t limit);

// Floor of the square root.
uint16_t IntSqrt16(uint16_t v);

// The first page column at which raster lines may start, past the run-in
// the engraver needs (at least 16 steps of it for inverted fills); a multiple
// of 8.
int16_t RasterStartColumn(const PageGeometry& g, uint8_t scanResolution, bool invertColor);

// The travel limit of raster lines in steps along a row.
int16_t RasterLimitSteps(const PageGeometry& g, uint16_t majorSteps, uint8_t scanResolution);

// Page columns [first, end) that raster lines can reach: from the start
// column to a byte's worth of pixels short of the travel limit, each line
// ending a byte's worth before it; mirrored pages the other way round.
struct RasterColumns {
  int32_t first = 0, end = 0;
};
RasterColumns RasterReach(const PageGeometry& g, int16_t startColumn, int16_t limitSteps, bool mirror);

struct LASERDEVMODE;
// The page settings of a record.
GeometrySettings GeometryOf(const LASERDEVMODE& dm);
// The same for a device built from these (validated) settings; nothing
// reached when they give no page.
RasterColumns RasterReachOf(const LASERDEVMODE& dm);

// The GDIINFO of the inquiry call. engineRaster is the DIB engine's dpRaster.
void FillGdiInfo(const PageGeometry& g, uint8_t technology, uint16_t engineRaster, uint16_t deviceSize,
                 win16::GDIINFO* info);

}  // namespace lumeric
