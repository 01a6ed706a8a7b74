// A printer device context: what an application draws on a page is recorded
// into a display list, and at the end of the page played into the driver band
// by band, as GDI plays a page into a banding device.
//
// Coordinates are device pixels (doubles, so that figures keep their exact
// outline until they are scan converted). What the driver's GDIINFO does not
// offer is done here: curves become polylines, filled figures become
// scan-line series, wide pens become filled polygons, dashed pens separate
// polylines.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/driverentries.h"
#include "platform/gdi/geometry.h"
#include "platform/gdi/region.h"
#include "platform/gdi/scanconvert.h"
#include "platform/win16/ddi.h"
#include "platform/win16/records.h"

namespace win16 {

// A pen as the application selects it: the logical record the driver
// realizes, and the geometry of a wide or dashed stroke.
struct Pen {
  COLORREF color = 0;
  WORD style = PS_SOLID;  // PS_NULL draws nothing
  // Device pixels. One pixel or less is a cosmetic pen: its strokes reach the
  // driver as polylines. Wider pens are widened into polygons.
  double width = 0;
  StrokeStyle stroke;            // joins, caps and miter limit of wide pens
  std::vector<double> dashes;    // on/off lengths in pixels; empty: solid
  double dashOffset = 0;
};

// A font as the application asks for it.
struct Font {
  std::string face = "sans-serif";
  double height = 12;  // em height in device pixels
  int weight = 400;
  bool italic = false;
};

// A device-independent bitmap: header with colour table, and rows.
struct Dib {
  std::vector<uint8_t> header;  // BITMAPINFO with its colour table
  std::vector<uint8_t> bits;
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(header.data()); }
  int32_t width() const { return info()->bmiHeader.biWidth; }
  int32_t height() const { return info()->bmiHeader.biHeight < 0 ? -info()->bmiHeader.biHeight : info()->bmiHeader.biHeight; }
  int bitCount() const { return info()->bmiHeader.biBitCount; }
  size_t stride() const { return ((static_cast<size_t>(width()) * bitCount() + 31) / 32) * 4; }
  // Row y counted from the top of the picture.
  const uint8_t* row(int32_t y) const {
    bool bottomUp = info()->bmiHeader.biHeight > 0;
    return bits.data() + stride() * static_cast<size_t>(bottomUp ? height() - 1 - y : y);
  }
  // A top-down DIB of the given depth (1, 8 or 24) with a gray colour table
  // for 1 and 8 bits.
  static Dib Make(int32_t width, int32_t height, int bitCount);
};

// What the band loop reports, for progress displays.
struct BandEvent {
  int page = 0;       // 1-based
  int band = 0;       // 1-based within the page
  RECT rect{};        // as NEXTBAND gave it
  bool marking = false, vector = false;  // whole-page passes: the first, and the one after the raster
  // Bands of the page's whole walk, marking and vector passes included: 0
  // until the marking pass is done, then as worked out from where each
  // pen's raster lies (never less than the bands given so far and the
  // vector pass still to come).
  int bands = 0;
};

// A colour the document drew with, as the driver was handed it, and the pen
// the driver's COLORINFO maps it to.
struct ColorUse {
  COLORREF color = 0;
  int16_t pen = -1;    // PenIndex, or -1 (white: nothing burned)
  bool raster = false;  // in fills, wide strokes or text
  bool cut = false;     // in cosmetic lines, which the driver makes vector cuts of
};

class PrintDC {
 public:
  // Builds the device context: ENABLE for the GDIINFO, then for the device
  // block of the size it asked for. devMode may be null.
  static std::unique_ptr<PrintDC> Create(const DriverEntries& driver, const std::string& device,
                                         const std::string& port, void* devMode, std::string* error);
  ~PrintDC();
  PrintDC(const PrintDC&) = delete;
  PrintDC& operator=(const PrintDC&) = delete;

  const GDIINFO& info() const;
  void* deviceBlock() const;
  int width() const { return info().dpHorzRes; }
  int height() const { return info().dpVertRes; }

  // Document and page. Each answers true on success; on failure error() says
  // why and the job is withdrawn.
  bool StartDoc(const std::string& title, const std::string& output);
  bool StartPage();
  bool EndPage();  // plays the page into the driver
  bool EndDoc();
  void AbortDoc();
  const std::string& error() const;

  // Attributes used by the drawing calls that follow.
  void SelectPen(const Pen& pen);
  void SelectBrush(const LOGBRUSH& brush);
  void SelectFont(const Font& font);
  void SetTextColor(COLORREF c);
  void SetPolyFillMode(FillRule rule);
  // Drawing outside r is clipped off; the default is the whole page.
  void SetClipRect(const RECT& r);
  // Drawing is further kept inside the region (SelectClipRgn); null for
  // none. Fills, text and pictures are clipped to its pixels; cosmetic
  // lines, which reach the driver as vectors, only to its bounds (a vector
  // is cut where it is meant to be seen before it is drawn).
  void SelectClipRegion(std::shared_ptr<const Region> r);

  // Drawing. Filled figures use the brush (BS_NULL: none) and the fill mode,
  // then their outline is drawn with the pen.
  void MoveTo(PointD p);
  void LineTo(PointD p);
  void Polyline(const PointD* points, size_t count);
  void PolyBezier(const PointD* points, size_t count);  // start, then 3 points per curve
  void Polygon(const PointD* points, size_t count);
  void PolyPolygon(const std::vector<win16::Polyline>& contours);
  // The primitives the others come down to.
  void FillContours(const std::vector<win16::Polyline>& contours);
  void StrokeLine(const win16::Polyline& line, bool closed);
  // Text (UTF-8) in the selected font and text colour; origin on the
  // baseline, at the text's start (align 0), middle (1) or end (2). Text that
  // follows starts where the page's previous text ended, shift pixels on
  // (GDI's updated current position); only its origin's y counts then.
  void TextOut(PointD origin, const std::string& text, int align = 0, bool follows = false, double shift = 0);
  // Stretches a DIB onto the page rectangle dst (device pixels). With ready
  // valid, the DIB's bits are still being made elsewhere (its header is
  // final): they are waited for where a band first needs them.
  void StretchDIB(const PixelBounds& dst, std::shared_ptr<const Dib> dib, std::shared_future<void> ready = {});

  void SetProgress(std::function<void(const BandEvent&)> f);
  // GDI's abort procedure: asked before each band is played; false ends the
  // page there and withdraws the job.
  void SetAbortProc(std::function<bool()> f);
  // Memory the page's remembered spans may take (0: scan convert every
  // figure in every band). Which figures go unremembered once it is spent
  // may depend on the helper threads' timing; what the driver is handed
  // does not.
  void SetSpanCacheBudget(size_t bytes);
  // Threads that help make the page's figures and remember their spans (0:
  // none; -1, the default: as many as the machine has cores to spare, up to
  // five, for pages with enough to do).
  void SetSpanWorkers(int n);

  // Display-list counts of the page being recorded, for tests and statistics.
  // While helper threads make a page's figures its records are completed
  // only at EndPage: until then this counts those completed so far.
  size_t recordedItems() const;

  // The colours of the document's pages so far that reached the page (off
  // the page or clipped away, a figure does not count), in the order first
  // drawn, each with its pen as the driver itself maps it.
  std::vector<ColorUse> ColorsUsed() const;
  // The driver's pen for a colour (PenIndex), or -1 for white.
  int16_t PenOfColor(COLORREF c) const;
  // Pictures of the document's pages so far that reached the page.
  int PicturesDrawn() const;

 private:
  // The display list, the objects, the helper threads and the working
  // buffers (printdc_impl.h).
  struct Impl;
  explicit PrintDC(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace win16
