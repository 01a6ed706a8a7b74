// The scan-line series under way of one device context: what the quick rows
// of Output need, gathered at the start of the series. Kept in the device's
// side state (driver/devicestate.h).
#pragma once

#include <cstdint>

#include "platform/win16/records.h"
#include "raster/bandink.h"

namespace lumeric {

// GDI fills a figure a row per call, millions of calls a page, and most rows
// draw nothing: in the marking and vector passes a record only marks bands,
// and in a raster band every other pen's figure is filled white (it knocks
// out what lies under it) where mostly there is nothing under it, so the
// fill changes nothing and its call can be left out; the band's own pen's
// rows only go on to the engine. What those rows need is gathered once, at
// the start of the scan-line series, so that a row is answered from a few
// values instead of the device block's state.
//
// The series' state holds until its end, or until anything that could
// change the band (an escape, Enable, Disable) ends it early.
//
// The gathered values are the device's (its side state); the module keeps
// only which device's series is under way. GDI calls the driver from one
// thread and a series runs from OS_BEGINNSCAN to its end, so at most one is
// under way, and a row of it is told from any other call by its destination
// alone, without reading the destination.
enum class QuickRows : uint8_t { kNone, kMark, kWhite, kDraw };

struct QuickSeries {
  QuickRows rows = QuickRows::kNone;
  const void* pen = nullptr;  // the series' objects as GDI passes them
  const void* brush = nullptr;
  // Marking: the series' pen and the band geometry.
  int16_t markPen = -1;
  int32_t overlap = 0, pageRows = 0;
  uint64_t stepInverse = 0;  // of the band step (BandStepInverse)
  uint8_t* map = nullptr;
  int32_t markedFirst = 1, markedLast = 0;  // bands this series has marked already
  // Knockout: the engine's answer for the figure's objects (asked once, with
  // a record of no spans), the band and the surface.
  int16_t answer = 0;
  int32_t yTop = 0, height = 0;
  const uint8_t* bits = nullptr;
  int32_t rowBytes = 0;
  bool bottomUp = false;
  int shift = 0;              // log2 of the bits per pixel
  int32_t pixels = 0;         // pixels a row holds
  const BandInk* ink = nullptr;  // the surface's record, if it has one
  const uint64_t* inkedRows = nullptr;  // its bit map of rows with ink
  const uint64_t* masks = nullptr;      // and its chunk mask of each row
  int chunkPixelsShift = 0;   // log2 of the pixels of one of its chunks
  // Drawing the band's own pen: the engine's objects and the series' clip.
  void* dibPen = nullptr;
  void* dibBrush = nullptr;
  win16::RECT* clip = nullptr;
  BandInk* drawInk = nullptr;
};

struct SeriesUnderWay {
  const void* dev = nullptr;       // the device block whose series is under way; null: none
  QuickSeries* series = nullptr;   // its gathered values, in its side state
};
extern SeriesUnderWay g_seriesUnderWay;

}  // namespace lumeric
