// The helper threads: figures made while the application goes on drawing,
// and the first band's spans remembered ahead of its playback.
#include <algorithm>
#include <cstring>

#include "platform/gdi/printdc_impl.h"
#include "platform/kernel/processors.h"

namespace win16 {

using namespace printdc_detail;

void PrintDC::Impl::BuildFigure(FigureJob& job, SpanWork& work) {
  if (job.widen) {
    for (const auto& c : WidenPolyline(job.line, job.closed, job.style)) job.table.AddContour(c);
  } else {
    for (const auto& c : job.contours) job.table.AddContour(c);
  }
  job.table.Finish();
  job.contours = {};
  job.line = {};
  // The spans as the marking pass over the whole page would remember them;
  // once the page is being played, the first band's helpers make them.
  if (job.table.edgeCount() == 0 || figuresClosing_.load(std::memory_order_relaxed)) return;
  PixelBounds b = Cut(job.table.bounds(), job.clip);
  RECT page = Intersect({0, 0, static_cast<int16_t>(width()), static_cast<int16_t>(height())}, job.clip);
  if (b.empty() || Empty(page) || !Meets(b, page) || page.top > b.top || page.bottom < b.bottom) return;
  BuildSpanCache(job.spans, job.table, job.rule, b, page.left, page.right, work);
  job.spans.guessed = true;
}

void PrintDC::Impl::QueueFigure(FigureJob&& job) {
  job.rule = fillRule_;
  job.clip = clip_;
  job.region = region_;
  FigureJob* queued;
  {
    std::lock_guard<std::mutex> lock(figureMutex_);
    figureJobs_.push_back(std::move(job));
    queued = &figureJobs_.back();
  }
  figureWork_.notify_one();
  deferred_.push_back([this, queued, brush = brush_] {
    FinishFill(queued->table, brush, queued->rule, queued->clip, queued->spans, queued->region);
  });
}

int PrintDC::Impl::Helpers() const {
  if (spanWorkers_ >= 0) return spanWorkers_;
  // One core for playback, the others up to five: more than that measured
  // no faster at 250 dpi, where the helpers' share of the page is largest.
  unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? static_cast<int>(std::min(cores - 1, 5u)) : 0;
}

bool PrintDC::Impl::StartFigureHelpers() {
  if (!figureThreads_.empty()) return true;
  int helpers = Helpers();
  // Small pages are recorded without helpers: starting them costs about as
  // much as widening and tabling a few dozen figures.
  if (helpers == 0 || (spanWorkers_ < 0 && ++figuresInline_ < 32)) return false;
  figuresTaken_ = figuresDone_ = 0;
  figuresClosed_ = false;
  figuresClosing_.store(false, std::memory_order_relaxed);
  while (workerWork_.size() < static_cast<size_t>(helpers)) workerWork_.push_back(std::make_unique<SpanWork>());
  for (int i = 0; i < helpers; ++i) {
    try {
      figureThreads_.emplace_back([this, work = workerWork_[i].get(), from = CurrentProcessor()] {
        LeaveProcessor(from);
        std::unique_lock<std::mutex> lock(figureMutex_);
        for (;;) {
          figureWork_.wait(lock, [this] { return figuresClosed_ || figuresTaken_ < figureJobs_.size(); });
          if (figuresTaken_ == figureJobs_.size()) return;
          TakeFigure(lock, *work);
        }
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  return !figureThreads_.empty();
}

void PrintDC::Impl::TakeFigure(std::unique_lock<std::mutex>& lock, SpanWork& work) {
  FigureJob& job = figureJobs_[figuresTaken_++];
  lock.unlock();
  try {
    BuildFigure(job, work);
  } catch (...) {
    job.failed = true;
  }
  lock.lock();
  if (++figuresDone_ == figureJobs_.size() && figuresClosed_) figureDone_.notify_all();
}

bool PrintDC::Impl::FinishRecording() {
  if (figureThreads_.empty()) return true;
  {
    std::unique_lock<std::mutex> lock(figureMutex_);
    figuresClosed_ = true;
    figuresClosing_.store(true, std::memory_order_relaxed);
    figureWork_.notify_all();
    // Playback waits for the figures: help with them meanwhile.
    while (figuresTaken_ < figureJobs_.size()) TakeFigure(lock, mainWork_);
    figureDone_.wait(lock, [this] { return figuresDone_ == figureJobs_.size(); });
  }
  for (std::thread& t : figureThreads_) t.join();
  figureThreads_.clear();
  bool ok = true;
  for (const FigureJob& job : figureJobs_) ok = ok && !job.failed;
  // The page's records in the order they were made, into lists grown once.
  if (ok) {
    items_.reserve(items_.size() + deferred_.size());
    fills_.reserve(fills_.size() + figureJobs_.size());
    fillRules_.reserve(fillRules_.size() + figureJobs_.size());
    spanCache_.reserve(spanCache_.size() + figureJobs_.size());
    for (auto& f : deferred_) f();
  }
  deferred_.clear();
  figureJobs_.clear();
  return ok;
}

void PrintDC::Impl::StopFigureHelpers() {
  if (figureThreads_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(figureMutex_);
    figuresClosed_ = true;
    // Jobs not yet taken are dropped with the page.
    figureJobs_.resize(figuresTaken_);
  }
  figureWork_.notify_all();
  {
    std::unique_lock<std::mutex> lock(figureMutex_);
    figureDone_.wait(lock, [this] { return figuresDone_ == figuresTaken_; });
  }
  for (std::thread& t : figureThreads_) t.join();
  figureThreads_.clear();
  deferred_.clear();
  figureJobs_.clear();
}

void* PrintDC::Impl::SpanArena::Take(size_t bytes) {
  bytes = (bytes + 7) & ~size_t{7};
  if (bytes > left_) {
    // Blocks of 256 KB: few enough to allocate, small enough that the last
    // one's unused end is no loss. A larger figure has a block of its own.
    constexpr size_t kBlock = 256u << 10;
    size_t size = std::max(bytes, kBlock);
    blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(size));
    unsigned char* block = blocks_.back().get();
    if (size > kBlock) return block;
    at_ = block;
    left_ = size;
  }
  void* p = at_;
  at_ += bytes;
  left_ -= bytes;
  return p;
}

void PrintDC::Impl::BuildSpanCache(SpanCache& cache, const EdgeTable& table, FillRule rule, const PixelBounds& b,
                             int32_t left, int32_t right, SpanWork& work) {
  if (spanCacheBytes_.load(std::memory_order_relaxed) >= spanCacheBudget_) return;
  SpanRecords& spans = work.spans;
  work.converter.Records(table, rule, b.top, b.bottom, left, right, spans);
  const POINT* records = spans.points.data();
  const std::vector<uint32_t>& rows = spans.rows;
  size_t recordBytes = spans.used * sizeof(POINT), rowBytes = rows.size() * sizeof(uint32_t);
  auto* store = static_cast<unsigned char*>(work.arena.Take(recordBytes + rowBytes));
  std::memcpy(store, records, recordBytes);
  if (rowBytes) std::memcpy(store + recordBytes, rows.data(), rowBytes);
  cache.records = reinterpret_cast<POINT*>(store);
  cache.rows = reinterpret_cast<const uint32_t*>(store + recordBytes);
  cache.rowCount = rows.size();
  cache.left = left;
  cache.right = right;
  if (!rows.empty()) {
    cache.top = records[rows.front()].y;
    cache.dense = records[rows.back()].y - cache.top + 1 == static_cast<int32_t>(rows.size());
  }
  cache.built = true;
  cache.guessed = false;
  spanCacheBytes_.fetch_add(recordBytes + rowBytes, std::memory_order_relaxed);
}

bool PrintDC::Impl::HelpWithSpans(SpanWork& work) {
  for (;;) {
    size_t k = nextSpanJob_.fetch_add(1, std::memory_order_relaxed);
    if (k >= spanJobs_.size()) return false;
    const SpanJob& job = spanJobs_[k];
    std::atomic<uint32_t>& claim = spanClaims_[job.fill];
    uint32_t expect = kUnclaimed;
    if (!claim.compare_exchange_strong(expect, kHelperBusy, std::memory_order_acquire)) continue;
    try {
      BuildSpanCache(spanCache_[job.fill], fills_[job.fill], fillRules_[job.fill], job.rows, job.left, job.right,
                     work);
    } catch (...) {
      // Out of memory: the figure is left unremembered, scan converted in
      // every band instead.
    }
    claim.store(kHelperDone, std::memory_order_release);
    claim.notify_all();
    return true;
  }
}

void PrintDC::Impl::StartSpanHelpers(const RECT& band) {
  int helpers = Helpers();
  if (helpers == 0 || spanCacheBudget_ == 0) return;
  // The figures the band's playback would remember, in its order.
  spanJobs_.clear();
  size_t rows = 0;
  for (const Item& it : items_) {
    if (it.kind != Kind::Fill || !Meets(it.bounds, band)) continue;
    RECT clip = Intersect(band, it.clip);
    if (Empty(clip) || clip.top > it.bounds.top || clip.bottom < it.bounds.bottom) continue;
    const SpanCache& known = spanCache_[it.data];
    if (known.built && (!known.guessed || (known.left == clip.left && known.right == clip.right))) continue;
    spanJobs_.push_back({it.data, clip.left, clip.right, it.bounds});
    rows += static_cast<size_t>(it.bounds.bottom - it.bounds.top);
  }
  // Starting a thread costs about as much as scan converting a few hundred
  // rows: small pages are left to playback alone.
  if (spanJobs_.size() < 2 || (spanWorkers_ < 0 && rows < 4096)) return;
  spanClaims_ = std::make_unique<std::atomic<uint32_t>[]>(fills_.size());
  for (size_t i = 0; i < fills_.size(); ++i) spanClaims_[i].store(kUnclaimed, std::memory_order_relaxed);
  nextSpanJob_.store(0, std::memory_order_relaxed);
  while (workerWork_.size() < static_cast<size_t>(helpers)) workerWork_.push_back(std::make_unique<SpanWork>());
  for (int i = 0; i < helpers; ++i) {
    try {
      spanThreads_.emplace_back([this, work = workerWork_[i].get(), from = CurrentProcessor()] {
        LeaveProcessor(from);
        while (HelpWithSpans(*work)) {
        }
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others and playback do the rest
    }
  }
  if (spanThreads_.empty()) spanClaims_.reset();
}

void PrintDC::Impl::StopSpanHelpers() {
  // Nothing left to claim: the helpers finish what they hold and return.
  nextSpanJob_.store(spanJobs_.size(), std::memory_order_relaxed);
  for (std::thread& t : spanThreads_) t.join();
  spanThreads_.clear();
  spanClaims_.reset();
}

}  // namespace win16
