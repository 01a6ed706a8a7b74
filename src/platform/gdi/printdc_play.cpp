// Playback: the page's display list played into the driver band by band.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dibeng/dibeng.h"
#include "platform/gdi/printdc_impl.h"
#include "platform/gdi/spooler.h"
#include "platform/win16/logfont.h"

namespace win16 {

using namespace printdc_detail;

bool PrintDC::Impl::EndPage() {
  if (!pageOpen_) return Fail("no page is open");
  pageOpen_ = false;
  if (!FinishRecording()) {
    ClearPage();
    AbortDoc();
    return Fail("out of memory while recording the page");
  }
  if (!RealizeObjects()) {
    FreeImageBitmaps();
    DeleteObjects();
    AbortDoc();
    return false;
  }
  // A band that throws (no memory) gives back the page's bitmaps and objects
  // on its way out.
  struct PageRelease {
    Impl* dc;
    ~PageRelease() {
      dc->FreeImageBitmaps();
      dc->DeleteObjects();
      dc->ClearPage();
    }
  } release{this};
  int band = 0, bands = 0;
  bool ok = true;
  spanCache_.resize(fills_.size());
  for (;;) {
    POINT origin{};
    RECT r{};
    int32_t res = driver_.Control(device_.get(), NEXTBAND, &origin, &r);
    if (res < 0) {
      // The driver has withdrawn the job already.
      docOpen_ = false;
      const std::string reason = SpoolReason();
      ok = Fail(reason.empty() ? "the job could not be written (the driver gave up at band " + std::to_string(band + 1) + ")"
                               : "the job could not be written" + reason);
      break;
    }
    if (Empty(r)) break;
    if (abortProc_ && !abortProc_()) {
      ok = Fail("the job was cancelled");
      AbortDoc();
      break;
    }
    if (++band > kMaxBandsPerPage) {
      ok = Fail("the driver does not end its bands");
      AbortDoc();
      break;
    }
    BANDINFOSTRUCT in{static_cast<BOOL>(!graphics_.empty()), static_cast<BOOL>(hasText_),
                      {static_cast<int16_t>(graphics_.left), static_cast<int16_t>(graphics_.top),
                       static_cast<int16_t>(graphics_.right), static_cast<int16_t>(graphics_.bottom)}};
    BANDINFOSTRUCT out{};
    driver_.Control(device_.get(), BANDINFO, &in, &out);
    if (progress_) {
      bool whole = r.left == 0 && r.top == 0 && r.right == width() && r.bottom == height();
      // A whole-page band after the marking pass is a raster band where the
      // band surface holds the whole page (draft), else the vector pass,
      // which comes last.
      if (band == 2) bands = EstimateBands(r.bottom - r.top);
      const bool vector = whole && band > 1 && band >= bands;
      bands = std::max(bands, vector ? band : band + 1);
      progress_({page_, band, r, whole && band == 1, vector, band > 1 ? bands : 0});
    }
    if (band == 1) {
      struct Stop {
        Impl* dc;
        ~Stop() { dc->StopSpanHelpers(); }
      } stop{this};
      StartSpanHelpers(r);
      PlayBand(r);
    } else {
      PlayBand(r);
    }
  }
  if (ok) driver_.Control(device_.get(), NEWFRAME, nullptr, nullptr);
  return ok;
}

void PrintDC::Impl::PlayBand(const RECT& band) {
  for (const Item& it : items_) {
    if (!Meets(it.bounds, band)) continue;
    RECT clip = Intersect(band, it.clip);
    if (Empty(clip)) continue;
    switch (it.kind) {
      case Kind::Fill: PlayFill(it, clip); break;
      case Kind::Line: PlayLine(it, clip); break;
      case Kind::Text: PlayText(it, clip); break;
      case Kind::Image: PlayImage(it, clip); break;
    }
  }
}

void PrintDC::Impl::PlayFill(const Item& it, const RECT& clipIn) {
  RECT clip = clipIn;
  void* brush = objects_[it.object].physical.data();
  DRAWMODE dm = drawModes_[it.drawMode];
  void* dev = device_.get();
  auto output = driver_.Output;
  if (spanClaims_) {
    // The figure's cache is playback's to look at once no helper holds it.
    std::atomic<uint32_t>& claim = spanClaims_[it.data];
    uint32_t state = kUnclaimed;
    if (!claim.compare_exchange_strong(state, kPlayback, std::memory_order_acquire)) {
      // Held by a helper: help with the figures after it meanwhile, and
      // wait only when none is left to take.
      while (state == kHelperBusy) {
        if (!HelpWithSpans(mainWork_)) claim.wait(kHelperBusy, std::memory_order_acquire);
        state = claim.load(std::memory_order_acquire);
      }
    }
  }
  SpanCache& cache = spanCache_[it.data];
  const PixelBounds& b = it.bounds;
  output(dev, OS_BEGINNSCAN, 0, nullptr, nullptr, brush, &dm, &clip);
  if ((!cache.built || (cache.guessed && (cache.left != clip.left || cache.right != clip.right))) &&
      clip.top <= b.top && clip.bottom >= b.bottom)
    BuildSpanCache(cache, fills_[it.data], fillRules_[it.data], b, clip.left, clip.right, mainWork_);
  if (cache.built && cache.left == clip.left && cache.right == clip.right) {
    // The band's first row with spans (searched for only when rows without
    // spans leave gaps), then its records one after another up to the first
    // row below the band; the closing record lies below every band.
    const uint32_t* rows = cache.rows;
    POINT* records = cache.records;
    size_t first = 0;
    if (clip.top > cache.top) {
      if (cache.dense) {
        first = std::min<size_t>(static_cast<size_t>(clip.top - cache.top), cache.rowCount);
      } else {
        first = static_cast<size_t>(std::lower_bound(rows, rows + cache.rowCount, clip.top,
                                                     [&](uint32_t at, int32_t y) { return records[at].y < y; }) -
                                    rows);
      }
    }
    if (first < cache.rowCount) {
      int32_t y1 = clip.bottom;
      for (POINT* p = records + rows[first]; p->y < y1;) {
        // Stepped before the call, so that nothing but p need live across it.
        POINT* row = p;
        int16_t n = static_cast<int16_t>(row->x + 1);
        p += n;
        if (it.region == kNoRegion) output(dev, OS_SCANLINES, n, row, nullptr, brush, &dm, &clip);
        else OutputSpans(it, row, n, brush, &dm, &clip);
      }
    }
  } else {
    SpanRecords& spans = mainWork_.spans;
    mainWork_.converter.Records(fills_[it.data], fillRules_[it.data], clip.top, clip.bottom, clip.left, clip.right,
                                spans);
    for (POINT* p = spans.points.data(); p->y < INT16_MAX;) {
      int16_t n = static_cast<int16_t>(p->x + 1);
      if (it.region == kNoRegion) output(dev, OS_SCANLINES, n, p, nullptr, brush, &dm, &clip);
      else OutputSpans(it, p, n, brush, &dm, &clip);
      p += n;
    }
  }
  output(dev, OS_ENDNSCAN, 0, nullptr, nullptr, brush, &dm, &clip);
}

void PrintDC::Impl::OutputSpans(const Item& it, POINT* record, int16_t n, void* brush, DRAWMODE* dm, RECT* clip) {
  size_t count;
  const int32_t* keep = regions_[it.region]->Row(record->y, count);
  std::vector<POINT>& out = clippedSpans_;
  out.assign(1, {0, record->y});
  // Both lists are sorted and disjoint: one merge walk.
  for (size_t i = 1, j = 0; i < static_cast<size_t>(n) && j < count;) {
    int32_t l = std::max<int32_t>(record[i].x, keep[2 * j]), r = std::min<int32_t>(record[i].y, keep[2 * j + 1]);
    if (l < r) out.push_back({static_cast<int16_t>(l), static_cast<int16_t>(r)});
    if (record[i].y < keep[2 * j + 1]) ++i;
    else ++j;
  }
  if (out.size() == 1) return;
  out[0].x = static_cast<int16_t>(out.size() - 1);
  driver_.Output(device_.get(), OS_SCANLINES, static_cast<int16_t>(out.size()), out.data(), nullptr, brush, dm, clip);
}

void PrintDC::Impl::PlayLine(const Item& it, RECT clip) {
  const auto& pts = lines_[it.data];
  linePoints_.assign(pts.begin(), pts.end());
  DRAWMODE dm = drawModes_[it.drawMode];
  driver_.Output(device_.get(), OS_POLYLINE, static_cast<int16_t>(linePoints_.size()), linePoints_.data(),
                 objects_[it.object].physical.data(), nullptr, &dm, &clip);
}

// Cell top-left of every text run, from the realized font: its ascent puts
// the baseline, its extent the alignment.
void PrintDC::Impl::PlaceTexts() {
  if (texts_.empty()) return;
  // A surface of the engine's own to measure on: the driver's StrBlt
  // measures only during its marking pass.
  alignas(8) uint8_t header[sizeof(DIBENGINE)] = {};
  Dib tiny = Dib::Make(8, 1, 1);
  uint8_t bits[4] = {};
  DibStrBltProc measure = reinterpret_cast<DibStrBltProc>(DibEngineEntry(kDibStrBlt));
  if (!dibeng::CreateSurface(reinterpret_cast<BITMAPINFO*>(tiny.header.data()), header, bits, 0)) measure = nullptr;
  std::vector<int>& widths = textWidths_;
  widths.assign(texts_.size(), 0);
  for (size_t i = 0; i < texts_.size(); ++i) {
    Text& t = texts_[i];
    Object& font = objects_[t.font];
    DWORD ext = 0;
    if (measure)
      ext = measure(header, 0, 0, nullptr, t.text.c_str(), static_cast<int16_t>(-static_cast<int>(t.text.size())),
                    font.physical.data(), nullptr, nullptr);
    int width = LOWORD(ext), height = HIWORD(ext);
    if (ext == 0) {  // no engine to ask: the usual proportions of a text face
      const LOGFONT* lf = reinterpret_cast<const LOGFONT*>(font.logical.data());
      height = -lf->lfHeight * 6 / 5;
      width = static_cast<int>(t.text.size()) * -lf->lfHeight / 2;
    }
    // The engine's physical font header: a 4-byte tag, the LOGFONT, then the
    // cell height and the ascent.
    int ascent = height * 4 / 5;
    uint32_t tag;
    std::memcpy(&tag, font.physical.data(), 4);
    if (tag == 0x31746E46 && font.physical.size() >= 4 + sizeof(LOGFONT) + 4) {
      int16_t a;
      std::memcpy(&a, font.physical.data() + 4 + sizeof(LOGFONT) + 2, 2);
      ascent = a;
    }
    widths[i] = width;
    t.y = static_cast<int16_t>(std::lround(t.origin.y) - ascent);
  }
  // A run and the runs that follow it make one line, aligned as a whole by
  // the first run's alignment.
  for (size_t i = 0; i < texts_.size();) {
    size_t j = i + 1;
    double line = widths[i];
    while (j < texts_.size() && texts_[j].follows) line += texts_[j].shift + widths[j], ++j;
    const Text& first = texts_[i];
    double x = first.origin.x - (first.align == 1 ? line / 2 : first.align == 2 ? line : 0);
    for (size_t k = i; k < j; ++k) {
      if (k > i) x += texts_[k].shift;
      texts_[k].x = static_cast<int16_t>(std::clamp<long>(std::lround(x), -kLineLimit, kLineLimit));
      x += widths[k];
    }
    i = j;
  }
}

void PrintDC::Impl::PlayText(const Item& it, RECT clip) {
  const Text& t = texts_[it.data];
  DRAWMODE dm = drawModes_[it.drawMode];
  if (!driver_.StrBlt) return;
  if (it.region == kNoRegion) {
    driver_.StrBlt(device_.get(), t.x, t.y, &clip, t.text.c_str(), static_cast<int16_t>(t.text.size()),
                   objects_[it.object].physical.data(), &dm, nullptr);
    return;
  }
  // As GDI does for a driver that clips to one rectangle: once per
  // rectangle of the region in the band.
  for (const RECT& r : regions_[it.region]->rects()) {
    if (r.top >= clip.bottom) break;
    RECT part = Intersect(clip, r);
    if (Empty(part)) continue;
    driver_.StrBlt(device_.get(), t.x, t.y, &part, t.text.c_str(), static_cast<int16_t>(t.text.size()),
                   objects_[it.object].physical.data(), &dm, nullptr);
  }
}

}  // namespace win16
