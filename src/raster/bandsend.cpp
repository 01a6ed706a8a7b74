#include "raster/bandsend.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "driver/dctable.h"
#include "driver/pdevice.h"
#include "platform/dibeng/dibeng.h"
#include "platform/kernel/globalmem.h"
#include "platform/win16/types.h"
#include "raster/bandink.h"
#include "raster/bandwalk.h"
#include "raster/rasterline.h"
#include "raster/scanrow.h"

namespace lumeric {
namespace {

// One device context's sender: a thread, the copy of the device block it
// sends from, and a second band surface. At each hand-over the device takes
// the spare surface and the sender the rendered one, so no row is copied.
struct Sender {
  const PDEVICE* owner = nullptr;
  PDEVICE copy{};
  std::unique_ptr<uint8_t[]> line;  // the copy's line buffer
  win16::HGLOBAL spare = 0;         // the surface the device does not hold
  void* spareBits = nullptr;
  int32_t spareWhite = 0;           // its top rows known white
  bool underWay = false;            // handed over and not yet taken back (the driver's thread only)

  std::mutex m;
  std::condition_variable cv;
  bool work = false;  // the thread has a band to send, or is sending it
  bool quit = false;
  int result = 1;
  int32_t white = 0;  // the rows sending left white
  // Where the band's rows may hold ink, from its ink record: sending looks
  // at nothing else, and the rows' other bytes stay in the cache of the
  // processor that draws the next bands. Without a record, all of them.
  std::vector<uint64_t> inkMask;
  RowInk ink;
  bool haveInk = false;
  std::thread thread;
};

// The driver is called from one thread; only the senders' own threads run
// beside it, and they touch nothing here but their own Sender.
Sender* g_senders[kMaxDeviceContexts] = {};
std::atomic<int> g_underWay{0};
int g_handed = 0, g_failed = 0;  // for tests
thread_local bool t_onSender = false;

bool g_enabled = true;
uint32_t g_minBytes = 64u * 1024u;

bool SpareProcessor() {
  static const bool spare = std::thread::hardware_concurrency() > 1;
  return spare;
}

// Rows of the pending band that are the page's, as SendBand sends them.
int32_t PendingRows(const PDEVICE* dev) {
  return std::min<int32_t>(dev->bmBand.bmHeight, int32_t{dev->cyPage} - dev->yRasterPending);
}

void Run(Sender* s) {
  t_onSender = true;
  std::unique_lock<std::mutex> lock(s->m);
  for (;;) {
    s->cv.wait(lock, [s] { return s->work || s->quit; });
    if (!s->work) return;
    lock.unlock();
    int32_t white = 0;
    const int ok = SendBandRows(&s->copy, &white, s->haveInk ? &s->ink : nullptr);
    lock.lock();
    s->result = ok;
    s->white = white;
    s->work = false;
    s->cv.notify_all();
  }
}

// Waits until s's thread has no band (done or never given one).
void WaitIdle(Sender* s) {
  std::unique_lock<std::mutex> lock(s->m);
  s->cv.wait(lock, [s] { return !s->work; });
}

void WaitAllAtExit() {
  for (Sender* s : g_senders)
    if (s) WaitIdle(s);
}

Sender* Find(const PDEVICE* dev) {
  for (Sender* s : g_senders)
    if (s && s->owner == dev) return s;
  return nullptr;
}

void Release(Sender* s) {
  if (s->spare) {
    win16::GlobalUnlock(s->spare);
    win16::GlobalFree(s->spare);
  }
  delete s;
}

Sender* Create(PDEVICE* dev) {
  Sender** slot = std::find(std::begin(g_senders), std::end(g_senders), nullptr);
  if (slot == std::end(g_senders) || !dev->hBandMem) return nullptr;
  auto* s = new (std::nothrow) Sender;
  if (!s) return nullptr;
  s->owner = dev;
  s->spare = win16::GlobalAlloc(win16::GMEM_MOVEABLE, win16::GlobalSize(dev->hBandMem));
  s->spareBits = s->spare ? win16::GlobalLock(s->spare) : nullptr;
  try {
    if (!s->spareBits) throw std::bad_alloc();
    s->line.reset(new uint8_t[LineBufferBytes(dev) + 16]);
    s->thread = std::thread(Run, s);
  } catch (...) {
    Release(s);  // no memory or no thread: bands are sent in place
    return nullptr;
  }
  static const bool registered = std::atexit(WaitAllAtExit) == 0;
  (void)registered;
  *slot = s;
  return s;
}

// The state sending changes in the device block, taken back from the copy.
void TakeBack(PDEVICE* dev, const PDEVICE& c) {
  dev->xHead = c.xHead;
  dev->yHead = c.yHead;
  dev->fHeadKnown = c.fHeadKnown;
  dev->xLastPixel = c.xLastPixel;
  dev->yLastPixel = c.yLastPixel;
  dev->bPenState = c.bPenState;
  dev->iCurPen = c.iCurPen;
  dev->iFwdTweak = c.iFwdTweak;
  dev->iRevTweak = c.iRevTweak;
  dev->wRasterMargin = c.wRasterMargin;
  dev->bMotionMode = c.bMotionMode;
  dev->cbCmd = c.cbCmd;
  dev->fCmdOverflow = c.fCmdOverflow;
  std::memcpy(dev->abCmd, c.abCmd, sizeof dev->abCmd);
  dev->hJob = c.hJob;  // 0 when a failed write withdrew the job
}

}  // namespace

bool CanSendAhead(const PDEVICE* dev) {
  if (!g_enabled || !SpareProcessor()) return false;
  if (dev->hLogFile != win16::HFILE_ERROR || dev->fDebugDriver || dev->fTaper || dev->fDmCompatible) return false;
  if (!dev->bmBand.bmBits || dev->bmBand.bmHeight <= 0 || dev->yRasterPending == -1) return false;
  if (dev->iBandPen < 0 || dev->iBandPen >= kNumPens) return false;  // nothing to send
  // A gray surface holds eight times the bytes: moving its rows to another
  // processor's cache costs more than sending them where they are.
  if (dev->cBitsPixel != 1) return false;
  const uint32_t bytes = uint32_t{static_cast<uint16_t>(dev->bmBand.bmWidthBytes)} *
                         static_cast<uint32_t>(dev->bmBand.bmHeight);
  return bytes >= g_minBytes;
}

HandOver SendAhead(PDEVICE* dev, int32_t* white) {
  *white = 0;
  Sender* s = Find(dev);
  if (!s) s = Create(dev);
  if (!s) return HandOver::kNotHanded;
  if (!FinishSending(dev)) return HandOver::kEarlierFailed;
  auto* de = static_cast<win16::DIBENGINE*>(dev->lpDibEngine);
  if (!de || de->deBits != dev->bmBand.bmBits || win16::GlobalSize(s->spare) != win16::GlobalSize(dev->hBandMem))
    return HandOver::kNotHanded;  // a surface not laid out as the sender's
  const BandInk* ink = FindBandInk(dev);
  s->haveInk = ink && ink->rows >= PendingRows(dev);
  if (s->haveInk) {
    s->inkMask.assign(ink->mask, ink->mask + ink->rows);
    s->ink = RowInk{s->inkMask.data(), ink->chunkShift};
  }
  s->copy = *dev;
  s->copy.lpLineBuf = s->line.get();
  s->copy.lpDibEngine = nullptr;  // sending draws nothing
  // The rendered surface stays as it is, the copy's now; the device and its
  // engine go on in the spare one.
  dev->bmBand.bmBits = s->spareBits;
  dev->hBandMem = s->spare;
  de->deBits = static_cast<uint8_t*>(s->spareBits);
  de->deBitsSelector = s->spare;
  de->deBitsOffset = 0;
  s->spare = s->copy.hBandMem;
  s->spareBits = s->copy.bmBand.bmBits;
  *white = s->spareWhite;
  s->spareWhite = 0;
  dev->yRasterPending = -1;  // the band is the sender's
  {
    std::lock_guard<std::mutex> lock(s->m);
    s->work = true;
  }
  s->cv.notify_all();
  s->underWay = true;
  g_underWay.fetch_add(1, std::memory_order_relaxed);
  ++g_handed;
  return HandOver::kHanded;
}

int FinishSending(PDEVICE* dev) {
  if (g_underWay.load(std::memory_order_relaxed) == 0) return 1;
  Sender* s = Find(dev);
  if (!s || !s->underWay) return 1;
  WaitIdle(s);
  TakeBack(dev, s->copy);
  s->spareWhite = s->white;
  s->underWay = false;
  g_underWay.fetch_sub(1, std::memory_order_relaxed);
  if (!s->result) ++g_failed;
  return s->result;
}

void FinishAllSending() {
  if (g_underWay.load(std::memory_order_relaxed) == 0) return;
  for (Sender* s : g_senders)
    if (s && s->underWay) FinishSending(const_cast<PDEVICE*>(s->owner));
}

bool AnySendingAhead() { return g_underWay.load(std::memory_order_relaxed) != 0; }

bool OnSenderThread() { return t_onSender; }

void DropSender(const PDEVICE* dev) {
  for (Sender*& s : g_senders) {
    if (!s || s->owner != dev) continue;
    if (s->underWay) {
      WaitIdle(s);
      s->underWay = false;
      g_underWay.fetch_sub(1, std::memory_order_relaxed);
    }
    {
      std::lock_guard<std::mutex> lock(s->m);
      s->quit = true;
    }
    s->cv.notify_all();
    s->thread.join();
    Release(s);
    s = nullptr;
  }
}

namespace testing {

bool SetSendAhead(bool on) {
  const bool was = g_enabled;
  g_enabled = on;
  return was;
}

void SetSendAheadMinBytes(uint32_t minBytes) { g_minBytes = minBytes; }
int BandsHandedOver() { return g_handed; }
int HandedBandsFailed() { return g_failed; }

}  // namespace testing

}  // namespace lumeric
