#include "raster/bandsend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "driver/devicestate.h"
#include "driver/pdevice.h"
#include "platform/dibeng/dibeng.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/processors.h"
#include "platform/win16/types.h"
#include "raster/bandink.h"
#include "raster/bandwalk.h"
#include "raster/rasterline.h"
#include "raster/scanrow.h"

namespace lumeric {
namespace {

// Bands under way at once: while one is sent the next may wait, so that a
// band that is slow to send (dense rows) and quick to draw does not hold up
// the next band's drawing.
constexpr int kDepth = 2;

// A band surface: a block of global memory, white in its top `white` rows.
struct Surface {
  win16::HGLOBAL handle = 0;
  void* bits = nullptr;
  int32_t white = 0;
};

// One band handed over: the device block as it was then, with the rendered
// surface, and where its rows may hold ink (from its ink record: sending
// looks at nothing else, and the rows' other bytes stay in the cache of the
// processor that draws the next bands; without a record, all of them).
struct Band {
  PDEVICE copy{};
  bool carries = false;  // starts from the state the band before it left
  Surface surface;
  std::vector<uint64_t> inkMask;
  RowInk ink;
  bool haveInk = false;
  int result = 1;       // set by the thread
  int32_t white = 0;    // the rows sending left white
};

}  // namespace

// One device context's sender: a thread and the bands handed to it, in
// order, and the spare surfaces. At each hand-over the device takes a spare
// surface and the band keeps the rendered one, so no row is copied. Kept in
// the device's side state.
struct Sender {
  const PDEVICE* owner = nullptr;
  std::unique_ptr<uint8_t[]> line;  // the line buffer sending uses
  size_t surfaceBytes = 0;
  int surfaces = 0;                 // spare surfaces allocated
  std::vector<Surface> spares;      // not in use by the device or a band
  Band bands[kDepth];               // band n in bands[n % kDepth]
  uint64_t taken = 0;               // bands taken back (the driver's thread only)
  PDEVICE last{};                   // the copy as the last band sent left it

  std::mutex m;
  std::condition_variable cv;
  uint64_t handed = 0, sent = 0;  // under m
  bool quit = false;
  std::thread thread;

  int underWay() const { return static_cast<int>(handedOut - taken); }
  uint64_t handedOut = 0;  // the driver's thread's count of `handed`
  uint64_t reflected = 0;  // bands whose state the device block has taken back
};

namespace {

// The driver is called from one thread; only the senders' own threads run
// beside it, and they touch nothing but their own Sender.
std::atomic<int> g_underWay{0};  // bands handed over and not taken back, all senders
int g_handed = 0, g_failed = 0;  // for tests
thread_local bool t_onSender = false;

bool g_enabled = true;
uint32_t g_minBytes = 64u * 1024u;
std::atomic<int> g_delayMicros{0};  // for tests: the thread waits so long before each band

bool SpareProcessor() {
  static const bool spare = std::thread::hardware_concurrency() > 1;
  return spare;
}

// Rows of the pending band that are the page's, as SendBand sends them.
int32_t PendingRows(const PDEVICE* dev) {
  return std::min<int32_t>(dev->bmBand.bmHeight, int32_t{dev->cyPage} - dev->yRasterPending);
}

// The state sending changes in the device block, from what sending left in c.
void TakeBack(PDEVICE* dev, const PDEVICE& c) {
  auto* to = reinterpret_cast<uint8_t*>(dev);
  const auto* from = reinterpret_cast<const uint8_t*>(&c);
  for (const FieldSpan& f : kSendingFields) std::memcpy(to + f.offset, from + f.offset, f.size);
}

void Run(Sender* s, int creator) {
  win16::LeaveProcessor(creator);  // to send beside the drawing, not in turn with it
  t_onSender = true;
  uint64_t next = 0;
  PDEVICE dev{};
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(s->m);
      s->cv.wait(lock, [&] { return s->handed > next || s->quit; });
      if (s->handed == next) return;
    }
    if (const int us = g_delayMicros.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::microseconds(us));
    Band& b = s->bands[next % kDepth];
    // The band's own block, with the head, pen and job as the band before
    // it left them when that one had not been taken back yet.
    const PDEVICE before = dev;
    dev = b.copy;
    if (b.carries) TakeBack(&dev, before);
    dev.lpLineBuf = s->line.get();
    dev.lpDibEngine = nullptr;  // sending draws nothing
    dev.lpState = nullptr;      // nor reaches the device context's state
    dev.bmBand.bmBits = b.surface.bits;
    int32_t white = 0;
    const int ok = SendBandRows(&dev, &white, b.haveInk ? &b.ink : nullptr);
    std::lock_guard<std::mutex> lock(s->m);
    b.result = ok;
    b.white = white;
    s->last = dev;
    ++s->sent;
    ++next;
    s->cv.notify_all();
  }
}

// Waits until the thread has sent band n (counting from 0).
void WaitSent(Sender* s, uint64_t n) {
  std::unique_lock<std::mutex> lock(s->m);
  s->cv.wait(lock, [&] { return s->sent > n; });
}


Sender* Find(const PDEVICE* dev) { return dev->lpState ? dev->lpState->sender : nullptr; }

void FreeSurface(const Surface& f) {
  if (!f.handle) return;
  win16::GlobalUnlock(f.handle);
  win16::GlobalFree(f.handle);
}

void Release(Sender* s) {
  for (const Surface& f : s->spares) FreeSurface(f);
  delete s;
}

bool AddSpare(Sender* s) {
  Surface f;
  f.handle = win16::GlobalAlloc(win16::GMEM_MOVEABLE, static_cast<win16::DWORD>(s->surfaceBytes));
  f.bits = f.handle ? win16::GlobalLock(f.handle) : nullptr;
  if (!f.bits) {
    if (f.handle) win16::GlobalFree(f.handle);
    return false;
  }
  s->spares.push_back(f);
  ++s->surfaces;
  return true;
}

Sender* Create(PDEVICE* dev) {
  if (!dev->lpState || !dev->hBandMem) return nullptr;
  auto* s = new (std::nothrow) Sender;
  if (!s) return nullptr;
  s->owner = dev;
  s->surfaceBytes = win16::GlobalSize(dev->hBandMem);
  try {
    // Surfaces only change hands after this: the device's own and kDepth
    // more, so spares never hold more than kDepth.
    s->spares.reserve(kDepth);
    if (!AddSpare(s)) throw std::bad_alloc();
    s->line.reset(new uint8_t[LineBufferBytes(dev) + 16]);
    s->thread = std::thread(Run, s, win16::CurrentProcessor());
  } catch (...) {
    Release(s);  // no memory or no thread: bands are sent in place
    return nullptr;
  }
  dev->lpState->sender = s;
  return s;
}

// Takes back the oldest band under way once it has been sent: its surface
// becomes a spare. Its result.
int TakeOldest(Sender* s) {
  WaitSent(s, s->taken);
  Band& b = s->bands[s->taken % kDepth];
  ++s->taken;
  g_underWay.fetch_sub(1, std::memory_order_relaxed);
  s->spares.push_back(Surface{b.surface.handle, b.surface.bits, b.white});
  if (!b.result) ++g_failed;
  return b.result;
}

// Bands the thread has sent already, taken back; 0 when one of them failed.
int TakeSent(Sender* s) {
  uint64_t sent;
  {
    std::lock_guard<std::mutex> lock(s->m);
    sent = s->sent;
  }
  int ok = 1;
  while (s->taken < sent) ok = TakeOldest(s) && ok;
  return ok;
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
  auto* de = static_cast<win16::DIBENGINE*>(dev->lpDibEngine);
  if (!de || de->deBits != dev->bmBand.bmBits || win16::GlobalSize(dev->hBandMem) != s->surfaceBytes) {
    if (!FinishSending(dev)) return HandOver::kEarlierFailed;
    return HandOver::kNotHanded;  // a surface not laid out as the sender's
  }
  // A failure is reported at the first hand-over after it is known; the
  // bands after it send nothing (the job is gone).
  int ok = TakeSent(s);
  if (ok && s->underWay() == kDepth) ok = TakeOldest(s);
  if (ok && s->spares.empty() && s->surfaces < kDepth && !AddSpare(s)) ok = TakeOldest(s);
  if (ok && s->spares.empty()) ok = TakeOldest(s);
  if (!ok) {
    FinishSending(dev);
    return HandOver::kEarlierFailed;
  }

  Band& b = s->bands[s->handedOut % kDepth];
  const BandInk* ink = FindBandInk(dev);
  b.haveInk = ink && ink->rows >= PendingRows(dev);
  if (b.haveInk) {
    b.inkMask.assign(ink->mask, ink->mask + ink->rows);
    b.ink = RowInk{b.inkMask.data(), ink->chunkShift};
  }
  b.copy = *dev;
  b.carries = s->handedOut > s->reflected;
  b.surface = Surface{dev->hBandMem, dev->bmBand.bmBits, 0};
  // The rendered surface stays as it is, the band's now; the device and its
  // engine go on in a spare one.
  const Surface next = s->spares.back();
  s->spares.pop_back();
  dev->bmBand.bmBits = next.bits;
  dev->hBandMem = next.handle;
  de->deBits = static_cast<uint8_t*>(next.bits);
  de->deBitsSelector = next.handle;
  de->deBitsOffset = 0;
  *white = next.white;
  dev->yRasterPending = -1;  // the band is the sender's
  ++s->handedOut;
  g_underWay.fetch_add(1, std::memory_order_relaxed);
  ++g_handed;
  {
    std::lock_guard<std::mutex> lock(s->m);
    s->handed = s->handedOut;
  }
  s->cv.notify_all();
  return HandOver::kHanded;
}

int FinishSending(PDEVICE* dev) {
  if (g_underWay.load(std::memory_order_relaxed) == 0) return 1;
  Sender* s = Find(dev);
  if (!s || s->underWay() == 0) return 1;
  int ok = 1;
  while (s->underWay() > 0) ok = TakeOldest(s) && ok;
  {
    std::lock_guard<std::mutex> lock(s->m);
    TakeBack(dev, s->last);
  }
  s->reflected = s->handedOut;
  return ok;
}

void FinishAllSending() {
  if (g_underWay.load(std::memory_order_relaxed) == 0) return;
  ForEachDeviceState([](DeviceState& d) {
    if (d.sender && d.sender->underWay() > 0) FinishSending(const_cast<PDEVICE*>(d.sender->owner));
  });
}

bool AnySendingAhead() { return g_underWay.load(std::memory_order_relaxed) != 0; }

bool OnSenderThread() { return t_onSender; }

void DropSender(DeviceState& state) {
  Sender* s = state.sender;
  if (!s) return;
  // Bands still under way are waited for; their state is not wanted.
  while (s->underWay() > 0) TakeOldest(s);
  {
    std::lock_guard<std::mutex> lock(s->m);
    s->quit = true;
  }
  s->cv.notify_all();
  s->thread.join();
  Release(s);
  state.sender = nullptr;
}

namespace testing {

bool SetSendAhead(bool on) {
  const bool was = g_enabled;
  g_enabled = on;
  return was;
}

void SetSendAheadMinBytes(uint32_t minBytes) { g_minBytes = minBytes; }
void SetSenderDelay(int micros) { g_delayMicros.store(micros); }
int BandsHandedOver() { return g_handed; }
int HandedBandsFailed() { return g_failed; }

}  // namespace testing

}  // namespace lumeric
