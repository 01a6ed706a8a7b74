#include "driver/spool.h"

#include "driver/debuglog.h"
#include "driver/pdevice.h"
#include "platform/gdi/spooler.h"
#include "platform/win16/int16.h"
#include "raster/bandsend.h"

namespace lumeric {

namespace {

// Nothing the driver's own thread writes may overtake a band being sent.
inline void AfterBandsSent() {
  if (AnySendingAhead() && !OnSenderThread()) FinishAllSending();
}

int16_t Checked(PDEVICE* dev, int32_t answer) {
  if (answer < 0) return ErrorAbort(dev, win16::sat16(answer));
  return 1;
}

}  // namespace

int16_t SpoolStartPage(PDEVICE* dev) {
  AfterBandsSent();
  if (dev->hJob == 0) return 0;
  return Checked(dev, win16::StartSpoolPage(dev->hJob));
}

int16_t SpoolEndPage(PDEVICE* dev) {
  AfterBandsSent();
  if (dev->hJob == 0) return 0;
  return Checked(dev, win16::EndSpoolPage(dev->hJob));
}

int16_t SpoolWrite(PDEVICE* dev, const void* bytes, uint16_t count) {
  AfterBandsSent();
  if (dev->hJob == 0) return 0;
  // A short count is not a failure: the spooler took what it took.
  return Checked(dev, win16::WriteSpool(dev->hJob, bytes, count));
}

int16_t ErrorAbort(PDEVICE* dev, int16_t code) {
  LogValue(dev, "ErrorAbort", code);
  if (dev->hJob != 0) {
    win16::DeleteJob(dev->hJob, 0);
    dev->hJob = 0;
  }
  return 0;
}

}  // namespace lumeric
