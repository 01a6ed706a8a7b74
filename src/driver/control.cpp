#include "driver/control.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "driver/cmdbuf.h"
#include "driver/datasegment.h"
#include "driver/debuglog.h"
#include "driver/devicestate.h"
#include "driver/pageframe.h"
#include "driver/pdevice.h"
#include "driver/spool.h"
#include "platform/gdi/spooler.h"
#include "platform/kernel/profile.h"
#include "platform/win16/ddi.h"
#include "raster/bandsend.h"
#include "raster/bandwalk.h"
#include "vector/output.h"

namespace lumeric {

namespace {

int16_t StartDoc(PDEVICE* dev, const char* title, const win16::DOCINFO* info) {
  if (dev->hJob != 0) return 0;
  LogValue(dev, "\r\nStartDoc", PointerValue(title));
  LogValue(dev, dev->szPort, PointerValue(dev->szPort));
  LogValue(dev, title, PointerValue(title));
  LogValue(dev, "lpOut", PointerValue(info));
  if (info) LogValue(dev, info->lpszOutput, PointerValue(info->lpszOutput));

  const char* output = (info && info->lpszOutput) ? info->lpszOutput : dev->szPort;
  if (!title) title = "";
  const int16_t result = win16::OpenJob(output, title, dev->hDC);
  dev->hJob = result;
  // With a failed OpenJob this fails too, and ErrorAbort drops the job.
  SpoolStartPage(dev);
  if (dev->hJob < 0) {
    // A spooler that accepted a call on an error handle: drop it all the same.
    dev->hJob = 0;
  }

  const size_t n = std::min<size_t>(std::strlen(title), sizeof dev->szJobName - 1);
  std::memcpy(dev->szJobName, title, n);
  dev->szJobName[n] = 0;
  MakeJobName(dev);

  dev->nPage = 0;
  BeginPage(dev);
  LogValue(dev, "Job", dev->hJob);
  return result;
}

int16_t EndDoc(PDEVICE* dev) {
  int16_t r = PagePostamble(dev);
  // A job lost at its very end (the page or the job would not close) is a
  // failed document, not a printed one.
  if (!SpoolEndPage(dev)) r = 0;
  if (dev->hJob != 0) {
    if (win16::CloseJob(dev->hJob) < 0) r = 0;
    dev->hJob = 0;
  }
  return r;
}

void Passthrough(PDEVICE* dev, const char* data) {
  static const char kHeader[15] = " Passthrough: ";  // 14 characters and their zero
  SpoolWrite(dev, kHeader, sizeof kHeader);
  if (!data) return;
  // The data is zero-terminated, not count-prefixed.
  size_t left = std::strlen(data);
  while (left > 0) {
    const uint16_t chunk = static_cast<uint16_t>(std::min<size_t>(left, 0xFFFF));
    SpoolWrite(dev, data, chunk);
    data += chunk;
    left -= chunk;
  }
}

void PutPoint(void* out, int16_t x, int16_t y) {
  if (!out) return;
  const win16::POINT pt{x, y};
  std::memcpy(out, &pt, sizeof pt);
}

int16_t ReadWord(const void* in) {
  int16_t w;
  std::memcpy(&w, in, sizeof w);
  return w;
}

// Escapes that neither write to the job nor read the state sending leaves:
// they may run while a band is being sent.
bool AnswersOnly(int16_t escape) {
  switch (escape) {
    case win16::NEXTBAND:
    case win16::BANDINFO:
    case win16::DRAFTMODE:
    case win16::QUERYESCSUPPORT:
    case win16::SETABORTPROC:
    case win16::GETPHYSPAGESIZE:
    case win16::GETPRINTINGOFFSET:
    case win16::GETSCALINGFACTOR:
    case win16::GETTECHNOLOGY:
    case win16::GETVECTORPENSIZE:
    case win16::GETVECTORBRUSHSIZE:
    case win16::GETSETPRINTORIENT:
    case win16::QUERYDIBSUPPORT:
      return true;
    default:
      return false;
  }
}

int16_t RunEscape(PDEVICE* dev, int16_t escape, void* in, void* out) {
  switch (escape) {
    case win16::NEWFRAME:
      dev->fNewFrame = 1;
      return 1;
    case win16::ABORTDOC:
      AbortJob(dev);
      return 1;
    case win16::NEXTBAND:
      return NextBandEscape(dev, static_cast<const win16::POINT*>(in), static_cast<win16::RECT*>(out));
    case win16::DRAFTMODE:
      return 1;
    case win16::QUERYESCSUPPORT: {
      if (!in) return 0;
      const int16_t asked = ReadWord(in);
      LogValue(dev, "Query", asked);
      return IsSupportedEscape(asked) ? 1 : 0;
    }
    case win16::SETABORTPROC:
      if (in) dev->hDC = static_cast<win16::HDC>(ReadWord(in));
      return 1;
    case win16::STARTDOC:
      return StartDoc(dev, static_cast<const char*>(in), static_cast<const win16::DOCINFO*>(out));
    case win16::ENDDOC:
      return EndDoc(dev);
    case win16::GETPHYSPAGESIZE:
      PutPoint(out, dev->cxPage, dev->cyPage);
      return 1;
    case win16::GETPRINTINGOFFSET:
    case win16::GETSCALINGFACTOR:
      PutPoint(out, 0, 0);
      return 1;
    case win16::PASSTHROUGH:
      Passthrough(dev, static_cast<const char*>(in));
      return 1;
    case win16::GETTECHNOLOGY:
      if (!out) return 4;  // the size the answer needs
      std::memcpy(out, "RVL", 4);
      return 1;
    case win16::BANDINFO:
      return BandInfoEscape(dev, static_cast<const win16::BANDINFOSTRUCT*>(in),
                            static_cast<win16::BANDINFOSTRUCT*>(out));
    case win16::GETVECTORPENSIZE:
    case win16::GETVECTORBRUSHSIZE:
      PutPoint(out, 1, 1);
      return 1;
    case win16::GETSETPRINTORIENT: {
      // Answered, but the orientation is fixed by the settings.
      const int16_t current = dev->fLandscape ? 2 : 1;
      const int16_t asked = in ? ReadWord(in) : current;
      return asked == current ? current : -1;
    }
    case win16::QUERYDIBSUPPORT:
      return 0;
    default:
      return 0;
  }
}

}  // namespace

bool IsSupportedEscape(int16_t escape) {
  // GETSETPRINTORIENT is answered but not listed; QUERYDIBSUPPORT is listed
  // though it answers 0. Applications rely on both.
  static constexpr int16_t kSupported[] = {1, 2, 3, 7, 8, 9, 10, 11, 12, 13, 14, 19, 20, 24, 26, 27, 3073};
  return std::find(std::begin(kSupported), std::end(kSupported), escape) != std::end(kSupported);
}

void MakeJobName(PDEVICE* dev) {
  char* name = dev->szJobName;
  int lastSep = -1;
  int firstSpace = 0;  // 0 also means none
  int start = 0;
  for (int i = 0; i < 64 && name[i] != 0; ++i) {
    const char c = name[i];
    if (c == '~') {
      name[i] = '_';  // "~" ends the text of the job-name command
    } else if (c == ' ') {
      lastSep = i;
      if (firstSpace == 0) firstSpace = i;
    } else if (c == '/' || c == '\\') {
      lastSep = i;
    } else if (c == '.') {
      // A dot marks a file name: it starts after the last separator.
      firstSpace = 0;
      start = lastSep + 1;
    }
  }
  const int end = firstSpace > start ? firstSpace : 63;
  name[end] = 0;
  std::memmove(name, name + start, std::strlen(name + start) + 1);
}

bool IsSpoolerOn() {
  char value[12] = {};
  win16::GetProfileString("windows", "spooler", "", value, sizeof value);
  return !(value[0] == 'n' || value[0] == 'N');
}

int16_t BeginPage(PDEVICE* dev) {
  int16_t ok = 1;
  if (dev->nPage != 0) ok = static_cast<int16_t>(PagePostamble(dev) && SpoolEndPage(dev) && SpoolStartPage(dev));
  dev->nPage = static_cast<uint16_t>(dev->nPage + 1);
  dev->iBandPen = -1;
  dev->fVectorPass = 0;
  dev->fRasterBand = 0;
  dev->fNewFrame = 0;
  dev->nBand = 0;
  std::memset(dev->abBandPenMap, 0, sizeof dev->abBandPenMap);
  const int16_t pre = PagePreamble(dev);
  return static_cast<int16_t>(pre && ok);
}

void AbortJob(PDEVICE* dev) {
  if (dev->hJob == 0) return;
  if (IsSpoolerOn()) {
    win16::DeleteJob(dev->hJob, 0);
  } else {
    // Straight to the port: what was sent cannot be withdrawn, so leave the
    // engraver re-initialised by a fresh preamble.
    dev->nPage = 0;
    BeginPage(dev);
    if (dev->hJob != 0) win16::CloseJob(dev->hJob);
  }
  dev->hJob = 0;
}

}  // namespace lumeric

using namespace lumeric;

LUMERIC_ENTRY int32_t CONTROL(void* lpDevice, int16_t escape, void* in, void* out) {
  // A band being sent goes out before anything an escape writes or reads of
  // the job; NEXTBAND sees to its own, and the answers read nothing of it.
  EnterDevice(lpDevice, AnswersOnly(escape) || !AsDeviceBlock(lpDevice) ? Sending::kLeave : Sending::kTakeBack);
  DataSegmentPin pin;
  LogValue(lpDevice, "\r\nControl", escape);
  TraceComment(lpDevice, "Control() func:", escape);
  PDEVICE* dev = AsDeviceBlock(lpDevice);
  if (!dev) return 0;
  const int16_t result = RunEscape(dev, escape, in, out);
  LogValue(dev, "rtn", result);
  return result;
}
LUMERIC_PLT_ALIAS(int32_t, CONTROL, (void*, int16_t, void*, void*))
