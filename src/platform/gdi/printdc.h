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

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

  const GDIINFO& info() const { return info_; }
  void* deviceBlock() const { return device_.get(); }
  int width() const { return info_.dpHorzRes; }
  int height() const { return info_.dpVertRes; }

  // Document and page. Each answers true on success; on failure error() says
  // why and the job is withdrawn.
  bool StartDoc(const std::string& title, const std::string& output);
  bool StartPage();
  bool EndPage();  // plays the page into the driver
  bool EndDoc();
  void AbortDoc();
  const std::string& error() const { return error_; }

  // Attributes used by the drawing calls that follow.
  void SelectPen(const Pen& pen) { pen_ = pen; }
  void SelectBrush(const LOGBRUSH& brush) { brush_ = brush; }
  void SelectFont(const Font& font) { font_ = font; }
  void SetTextColor(COLORREF c) { textColor_ = c; }
  void SetPolyFillMode(FillRule rule) { fillRule_ = rule; }
  // Drawing outside r is clipped off; the default is the whole page.
  void SetClipRect(const RECT& r) { clip_ = r; }
  // Drawing is further kept inside the region (SelectClipRgn); null for
  // none. Fills, text and pictures are clipped to its pixels; cosmetic
  // lines, which reach the driver as vectors, only to its bounds (a vector
  // is cut where it is meant to be seen before it is drawn).
  void SelectClipRegion(std::shared_ptr<const Region> r) { region_ = std::move(r); }

  // Drawing. Filled figures use the brush (BS_NULL: none) and the fill mode,
  // then their outline is drawn with the pen.
  void MoveTo(PointD p) { current_ = p; }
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

  void SetProgress(std::function<void(const BandEvent&)> f) { progress_ = std::move(f); }
  // GDI's abort procedure: asked before each band is played; false ends the
  // page there and withdraws the job.
  void SetAbortProc(std::function<bool()> f) { abortProc_ = std::move(f); }
  // Memory the page's remembered spans may take (0: scan convert every
  // figure in every band). Which figures go unremembered once it is spent
  // may depend on the helper threads' timing; what the driver is handed
  // does not.
  void SetSpanCacheBudget(size_t bytes) { spanCacheBudget_ = bytes; }
  // Threads that help make the page's figures and remember their spans (0:
  // none; -1, the default: as many as the machine has cores to spare, up to
  // five, for pages with enough to do).
  void SetSpanWorkers(int n) { spanWorkers_ = n; }

  // Display-list counts of the page being recorded, for tests and statistics.
  // While helper threads make a page's figures its records are completed
  // only at EndPage: until then this counts those completed so far.
  size_t recordedItems() const { return items_.size(); }

  // The colours of the document's pages so far that reached the page (off
  // the page or clipped away, a figure does not count), in the order first
  // drawn, each with its pen as the driver itself maps it.
  std::vector<ColorUse> ColorsUsed() const;
  // The driver's pen for a colour (PenIndex), or -1 for white.
  int16_t PenOfColor(COLORREF c) const;
  // Pictures of the document's pages so far that reached the page.
  int PicturesDrawn() const { return picturesDrawn_; }

 private:
  PrintDC() = default;
  enum class Kind : uint8_t { Fill, Line, Text, Image };
  struct Item {
    Kind kind;
    uint32_t object;  // index into objects_: brush of a fill, pen of a line, font of text
    uint32_t data;    // index into fills_, lines_, texts_ or images_
    uint32_t drawMode;
    PixelBounds bounds;  // already cut to the item's clip
    RECT clip;           // and the region's bounds
    uint32_t region;     // index into regions_, or kNoRegion
  };
  static constexpr uint32_t kNoRegion = UINT32_MAX;
  struct Object {
    int16_t style;                 // OBJ_PEN, OBJ_BRUSH, OBJ_FONT
    std::vector<uint8_t> logical;  // the record handed to RealizeObject
    std::vector<uint8_t> physical; // allocated as the driver asked
  };
  struct Text {
    PointD origin;
    std::string text;  // in the font's 8-bit character set
    int align;
    bool follows;
    double shift;
    uint32_t font;         // index into objects_
    int16_t x = 0, y = 0;  // top-left of the text cell, once the font is known
  };
  struct Image {
    PixelBounds dst;
    std::shared_ptr<const Dib> dib;
    std::shared_future<void> ready;  // after dib: let go of (and waited for) first
    // Memory bitmaps of the picture's part on the page, made at its first
    // band and copied from in every band after. Strips of rows small enough
    // to be one block each: the driver converts true colour to gray itself
    // only for bitmaps whose bits share the header's block.
    struct Strip {
      RECT area{};
      HGLOBAL memory = 0;
      void* bitmap = nullptr;
      BITMAP header{};
    };
    bool made = false;
    std::vector<Strip> strips;
  };
  bool MakeImageBitmap(Image& im, DRAWMODE& dm);
  void FreeImageBitmaps();

  uint32_t ObjectFor(int16_t style, const void* logical, size_t size);
  uint32_t DrawModeFor(COLORREF text);
  void AddItem(Kind kind, uint32_t object, uint32_t data, PixelBounds b, const RECT& clip, COLORREF text = 0,
               const std::shared_ptr<const Region>& region = nullptr);
  void StrokeCosmetic(const win16::Polyline& line, COLORREF color, const RECT& clip,
                      const std::shared_ptr<const Region>& region);

  bool RealizeObjects();
  void DeleteObjects();
  void PlayBand(const RECT& band);
  void PlayFill(const Item& item, const RECT& clip);
  void PlayLine(const Item& item, RECT clip);
  void PlayText(const Item& item, RECT clip);
  // Scan-line records of a fill, kept to the item's region when it has one.
  void OutputSpans(const Item& item, POINT* record, int16_t n, void* brush, DRAWMODE* dm, RECT* clip);
  void PlayImage(const Item& item, RECT clip);
  void ClearPage();
  void PlaceTexts();
  bool ScaleImage(const Image& im, const RECT& vis);
  bool Fail(const std::string& why);

  DriverEntries driver_;
  GDIINFO info_{};
  std::unique_ptr<uint8_t[]> device_;
  std::string deviceName_, port_;

  Pen pen_;
  LOGBRUSH brush_{BS_SOLID, 0, 0, 0x00FFFFFF};
  Font font_;
  COLORREF textColor_ = 0;
  FillRule fillRule_ = FillRule::Alternate;
  RECT clip_{};
  std::shared_ptr<const Region> region_;
  PointD current_;

  // The page being recorded.
  std::vector<Item> items_;
  std::vector<Object> objects_;
  std::vector<COLORREF> drawModeColors_;
  std::vector<DRAWMODE> drawModes_;
  std::vector<EdgeTable> fills_;
  std::vector<FillRule> fillRules_;
  std::vector<std::vector<POINT>> lines_;
  std::vector<Text> texts_;
  std::vector<Image> images_;
  std::vector<std::shared_ptr<const Region>> regions_;
  std::vector<POINT> clippedSpans_;  // a record cut to a region, for the band being played
  bool hasText_ = false;
  PixelBounds graphics_{};

  // Spans of a filled figure, kept from the first band that covers all its
  // rows (the marking pass) for the bands after it: every figure is played
  // once per pen band, and scan converting it again each time would cost more
  // than remembering it.
  struct SpanCache {
    bool built = false;
    bool dense = false;             // no row between the first and the last without spans
    int32_t left = 0, right = 0;    // columns the spans were cut to
    int32_t top = 0;                // the first row with spans
    // Those rows' scan-line records, ready to hand on, one after another,
    // closed by a record of row 32767 that no band reaches. Writable: the
    // driver moves a record's row into the band and puts it back.
    POINT* records = nullptr;
    const uint32_t* rows = nullptr;  // where each row begins in records, top to bottom
    size_t rowCount = 0;
    bool guessed = false;  // made before the first band, for the whole page's columns
  };
  // Storage of the remembered spans: large blocks handed out in order, all
  // given back with the page.
  class SpanArena {
   public:
    void* Take(size_t bytes);
    void Clear() { blocks_.clear(), at_ = nullptr, left_ = 0; }
   private:
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    unsigned char* at_ = nullptr;
    size_t left_ = 0;
  };
  // What one thread needs to fill caches: its converter, rows gathered
  // before they are stored, and an arena to store them in.
  struct SpanWork {
    ScanConverter converter;
    SpanRecords spans;
    SpanArena arena;
  };
  // Fills cache with the spans of table on the rows of b, cut to the
  // columns [left, right), unless the budget is spent.
  void BuildSpanCache(SpanCache& cache, const EdgeTable& table, FillRule rule, const PixelBounds& b, int32_t left,
                      int32_t right, SpanWork& work);
  std::vector<SpanCache> spanCache_;
  std::atomic<size_t> spanCacheBytes_{0};
  size_t spanCacheBudget_ = 24u << 20;
  int spanWorkers_ = -1;  // threads that help fill the caches; -1: as the machine allows
  SpanWork mainWork_;
  std::vector<std::unique_ptr<SpanWork>> workerWork_;
  // The first band's caches are filled by helper threads ahead of the band's
  // playback. Each figure is claimed by whoever comes first: a helper fills
  // it, or playback does; playback waits only for a figure a helper holds.
  // The helpers are joined when the band is done, so no thread outlives
  // EndPage; what each cache holds does not depend on who filled it.
  struct SpanJob {
    uint32_t fill;
    int32_t left, right;
    PixelBounds rows;
  };
  enum : uint32_t { kUnclaimed, kHelperBusy, kHelperDone, kPlayback };
  std::vector<SpanJob> spanJobs_;
  std::unique_ptr<std::atomic<uint32_t>[]> spanClaims_;
  std::atomic<size_t> nextSpanJob_{0};
  std::vector<std::thread> spanThreads_;
  void StartSpanHelpers(const RECT& band);
  void StopSpanHelpers();
  // Fills the next unclaimed cache of the queue; false when none is left.
  bool HelpWithSpans(SpanWork& work);

  // A filled figure's edge table, from its contours or from a line widened
  // first. Made by helper threads while the application goes on drawing
  // (the page's records are then completed at EndPage, in the order they
  // were made), or at once on a small page or a machine of one core. Until
  // EndPage the helpers remember each figure's spans too, for a marking pass
  // over the whole page; a first band of other columns has them made again.
  struct FigureJob {
    std::vector<win16::Polyline> contours;
    win16::Polyline line;
    bool widen = false, closed = false, failed = false;
    StrokeStyle style;
    FillRule rule = FillRule::Alternate;
    RECT clip{};
    std::shared_ptr<const Region> region;
    EdgeTable table;
    SpanCache spans;
  };
  void QueueFigure(FigureJob&& job);  // made by a helper; completed at EndPage
  void BuildFigure(FigureJob& job, SpanWork& work);
  void FinishFill(EdgeTable& t, const LOGBRUSH& brush, FillRule rule, const RECT& clip, const SpanCache& spans,
                  const std::shared_ptr<const Region>& region);
  // Runs f now, or at EndPage after the figures made before it.
  void Later(std::function<void()> f);
  int Helpers() const;  // threads to start besides playback's
  bool StartFigureHelpers();
  void TakeFigure(std::unique_lock<std::mutex>& lock, SpanWork& work);  // with figureMutex_ held
  bool FinishRecording();   // joins the helpers; false when a figure could not be made
  void StopFigureHelpers();  // joins them, dropping the page's figures
  std::deque<FigureJob> figureJobs_;  // stays in place as it grows
  std::vector<std::function<void()>> deferred_;
  std::vector<std::thread> figureThreads_;
  std::mutex figureMutex_;
  std::condition_variable figureWork_, figureDone_;
  size_t figuresTaken_ = 0, figuresDone_ = 0;  // guarded by figureMutex_
  bool figuresClosed_ = false;
  std::atomic<bool> figuresClosing_{false};  // figuresClosed_, for helpers at work
  int figuresInline_ = 0;

  // Working buffers reused for every band.
  std::vector<POINT> linePoints_;
  Dib scaled_;
  std::vector<int32_t> xmap_;
  std::vector<int> textWidths_;
  uint32_t imageBrush_ = UINT32_MAX;  // black brush handed with bitmap copies

  // The colours drawn in this document: the index of each in colorsUsed_.
  std::vector<ColorUse> colorsUsed_;
  std::map<COLORREF, size_t> colorIndex_;
  int picturesDrawn_ = 0;
  void NoteColor(COLORREF c, bool cut);
  // The bands the page's walk will take, once the first raster band shows
  // how tall the bands are.
  int EstimateBands(int32_t bandHeight);

  bool docOpen_ = false, pageOpen_ = false;
  int page_ = 0;
  HDC hdc_ = 1;
  std::string error_;
  std::function<void(const BandEvent&)> progress_;
  std::function<bool()> abortProc_;
};

}  // namespace win16
