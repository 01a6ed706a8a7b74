// The inside of a printer device context (printdc.h): the page's display
// list and its recording (printdc_record.cpp), its playback band by band
// (printdc_play.cpp), the stroking of lines (printdc_stroke.cpp), pictures
// (printdc_image.cpp), and the helper threads that make figures and their
// spans ahead (printdc_workers.cpp). Only those files include it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/printdc.h"

namespace win16 {

namespace printdc_detail {

// Polylines go to the driver in 16-bit coordinates; strokes are cut to this
// box first, far enough outside any page that the cut never shows.
inline constexpr double kLineLimit = 30000;
// Points per OS_POLYLINE call; longer polylines continue in the next call.
inline constexpr size_t kMaxLinePoints = 8000;
// A page that never ends its bands is a driver fault, not a long page.
inline constexpr int kMaxBandsPerPage = 1 << 20;

inline bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

inline RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (Empty(r)) r = {0, 0, 0, 0};
  return r;
}

inline PixelBounds Cut(PixelBounds b, const RECT& r) {
  b.left = std::max<int32_t>(b.left, r.left);
  b.top = std::max<int32_t>(b.top, r.top);
  b.right = std::min<int32_t>(b.right, r.right);
  b.bottom = std::min<int32_t>(b.bottom, r.bottom);
  return b;
}

inline bool Meets(const PixelBounds& b, const RECT& r) {
  return b.left < r.right && r.left < b.right && b.top < r.bottom && r.top < b.bottom;
}

// Liang-Barsky: the part of a..b inside the line box, or false.
inline bool ClipSegment(PointD& a, PointD& b) {
  double t0 = 0, t1 = 1, dx = b.x - a.x, dy = b.y - a.y;
  auto edge = [&](double p, double q) {
    if (p == 0) return q >= 0;
    double t = q / p;
    if (p < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  if (!edge(-dx, a.x + kLineLimit) || !edge(dx, kLineLimit - a.x) || !edge(-dy, a.y + kLineLimit) ||
      !edge(dy, kLineLimit - a.y))
    return false;
  PointD a0 = a;
  if (t1 < 1) b = {a0.x + t1 * dx, a0.y + t1 * dy};
  if (t0 > 0) a = {a0.x + t0 * dx, a0.y + t0 * dy};
  return true;
}

inline POINT Round(PointD p) {
  return {static_cast<int16_t>(std::lround(p.x)), static_cast<int16_t>(std::lround(p.y))};
}

// ": " and the system's reason for the spooler's last failure, or nothing.
std::string SpoolReason();

}  // namespace printdc_detail

struct PrintDC::Impl {
  int width() const { return info_.dpHorzRes; }
  int height() const { return info_.dpVertRes; }

  // The calls of PrintDC that work on the page.
  bool StartDoc(const std::string& title, const std::string& output);
  bool StartPage();
  bool EndPage();
  bool EndDoc();
  void AbortDoc();
  void LineTo(PointD p);
  void Polyline(const PointD* points, size_t count);
  void PolyBezier(const PointD* points, size_t count);
  void Polygon(const PointD* points, size_t count);
  void PolyPolygon(const std::vector<win16::Polyline>& contours);
  void FillContours(const std::vector<win16::Polyline>& contours);
  void StrokeLine(const win16::Polyline& line, bool closed);
  void TextOut(PointD origin, const std::string& text, int align, bool follows, double shift);
  void StretchDIB(const PixelBounds& dst, std::shared_ptr<const Dib> dib, std::shared_future<void> ready);
  std::vector<ColorUse> ColorsUsed() const;
  int16_t PenOfColor(COLORREF c) const;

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
