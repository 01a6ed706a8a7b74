#include "command/pen.h"

#include "command/motion.h"
#include "driver/cmdbuf.h"
#include "driver/debuglog.h"
#include "driver/pageframe.h"
#include "driver/pdevice.h"
#include "platform/win16/int16.h"

namespace lumeric {

int16_t SpeedClass(int16_t speed, uint16_t speedMax) {
  if (speedMax == 0) return 9;
  const int32_t k = (10 * int32_t{speed} - 1) / int32_t{speedMax};
  return (k < 0 || k >= 10) ? 9 : static_cast<int16_t>(k);
}

uint8_t PenRateByte(int16_t rate) {
  return rate != 0 ? static_cast<uint8_t>((int32_t{rate} + 5) / 10) : 100;
}

int16_t SelectPen(PDEVICE* dev, int16_t pen) {
  // The comparison comes before the range fold: asking again for an
  // out-of-range pen sends the deselection again.
  if (pen == dev->iCurPen) return 1;
  if (pen < 0 || pen >= dev->nPens || pen >= kNumPens) pen = -1;

  int16_t r = dev->bMotionMode == 1 ? 1 : EnterVectorMode(dev);
  CmdReset(dev);
  SetPenState(dev, 1);
  dev->iCurPen = pen;

  int tweakIndex = 0;
  int marginIndex = 9;
  if (dev->fOverride) {
    CmdAddText(dev, "SP0;");  // the engraver's own pen settings off
    if (pen >= 0) {
      const int32_t speed = dev->rgPenSpeed[pen];
      const int32_t max = dev->wSpeedMax ? dev->wSpeedMax : 1;
      const uint16_t flags = dev->rgPenFlags[pen];
      const int16_t k = SpeedClass(dev->rgPenSpeed[pen], dev->wSpeedMax);
      CmdAddByte(dev, kEsc);  // ESC "v": speed in 250ths of SpeedMax
      CmdAddByte(dev, 'v');
      CmdAddByte(dev, static_cast<uint16_t>((speed * 250 + max / 2) / max));
      CmdAddByte(dev, kEsc);  // ESC "Q": speed in hundredths of a percent
      CmdAddByte(dev, 'Q');
      CmdAddWord(dev, static_cast<uint16_t>((speed * 10000 + max / 2) / max));
      CmdAddByte(dev, kEsc);  // ESC "p": power in percent
      CmdAddByte(dev, 'p');
      CmdAddByte(dev, static_cast<uint16_t>(dev->rgPenPower[pen]));
      CmdAddByte(dev, kEsc);  // ESC "s": pulses per inch, in tens
      CmdAddByte(dev, 's');
      CmdAddByte(dev, PenRateByte(dev->rgPenRate[pen]));
      CmdAddByte(dev, kEsc);  // ESC "c": the pen's name, for the reader of the job
      CmdAddByte(dev, 'c');
      CmdAddText(dev, kPenNames[pen]);
      CmdAddByte(dev, '~');
      if (dev->fSoftwareControls) {
        CmdAddByte(dev, kEsc);  // gas
        CmdAddByte(dev, 'a');
        CmdAddByte(dev, (flags & 1) ? 1 : 0);
        CmdAddByte(dev, kEsc);  // aux
        CmdAddByte(dev, 'a');
        CmdAddByte(dev, (flags & 2) ? 3 : 2);
      }
      tweakIndex = k;
      marginIndex = k;
    }
  } else {
    CmdAddText(dev, "SP");
    CmdAddNumber(dev, static_cast<int16_t>(pen + 1));
    CmdAddText(dev, ";");
  }

  const int16_t iTwk = win16::wrap16(int32_t{dev->rgTweak[tweakIndex]} - int32_t{dev->wScanPitch});
  dev->iFwdTweak = static_cast<int16_t>(iTwk / 2);
  dev->iRevTweak = win16::wrap16(int32_t{dev->iFwdTweak} - iTwk);
  dev->wRasterMargin = dev->rgRasterMargin[marginIndex];

  if (r) r = CmdSend(dev);

  LogValue(dev, "\r\nPen", pen);
  LogValue(dev, "iTwk=", iTwk);
  LogValue(dev, "twk[0]=", dev->rgTweak[0]);
  LogValue(dev, "FwdHTwk=", dev->iFwdTweak);
  LogValue(dev, "RevHTwk=", dev->iRevTweak);
  return r;
}

}  // namespace lumeric
