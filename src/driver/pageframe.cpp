#include "driver/pageframe.h"

#include "command/pen.h"
#include "driver/cmdbuf.h"
#include "driver/pdevice.h"
#include "driver/spool.h"

namespace lumeric {

int16_t PagePreamble(PDEVICE* dev) {
  int16_t ok = 1;
  // The engraver finds the start of a page after a run of zero bytes.
  static const uint8_t zeros[32] = {};
  for (int i = 0; i < 64 && ok; ++i) ok = SpoolWrite(dev, zeros, sizeof zeros);

  dev->xHead = 0;
  dev->yHead = 0;
  dev->fHeadKnown = 0;
  dev->iCurPen = -2;
  dev->bPenState = 1;

  // ESC "t": the job name, shown on the engraver's panel.
  CmdReset(dev);
  CmdAddByte(dev, kEsc);
  CmdAddByte(dev, 't');
  CmdAddText(dev, dev->szJobName);
  CmdAddByte(dev, '~');
  if (ok) ok = CmdSend(dev);

  // ESC "b": page number and the HP-GL reset; ESC "a": exhaust fan;
  // ESC "T": laser power of each gray level.
  CmdReset(dev);
  CmdAddByte(dev, kEsc);
  CmdAddByte(dev, 'b');
  CmdAddWord(dev, dev->nPage);
  CmdAddText(dev, ";IN;DF;PS0;DT~\r\n");
  if (dev->fSoftwareControls) {
    CmdAddByte(dev, kEsc);
    CmdAddByte(dev, 'a');
    CmdAddByte(dev, dev->fExhaust ? 0x11 : 0x10);
  }
  CmdAddByte(dev, kEsc);
  CmdAddByte(dev, 'T');
  CmdAddBytes(dev, dev->rgGrayPower, sizeof dev->rgGrayPower);
  if (ok) ok = CmdSend(dev);

  if (ok) ok = EnterVectorMode(dev);
  return ok;
}

int16_t PagePostamble(PDEVICE* dev) {
  int16_t r = EnterVectorMode(dev);
  CmdReset(dev);
  CmdAddText(dev, ";\r\nPU;PA;SP0;");
  if (dev->fSoftwareControls) {
    // exhaust off, gas off, aux off
    static const uint8_t off[] = {kEsc, 'a', 0x10, kEsc, 'a', 0x00, kEsc, 'a', 0x02};
    CmdAddBytes(dev, off, sizeof off);
  }
  CmdAddText(dev, "DF;IN;");
  CmdAddByte(dev, kEsc);  // ESC "e": end of page
  CmdAddByte(dev, 'e');
  if (r) r = CmdSend(dev);
  dev->iCurPen = -1;
  dev->fHeadKnown = 0;
  dev->bPenState = 1;
  return r;
}

int16_t EnterVectorMode(PDEVICE* dev) {
  dev->bMotionMode = 1;
  CmdReset(dev);
  CmdAddByte(dev, kEsc);
  CmdAddText(dev, "UPUPU\r\n");
  const int16_t a = CmdSend(dev);
  const int16_t b = SetScanStep(dev, dev->wScanPitch);
  dev->fHeadKnown = 1;
  dev->bPenState = 1;
  return static_cast<int16_t>(a && b);
}

int16_t SetScanStep(PDEVICE* dev, uint16_t step) {
  const int16_t pen = dev->iCurPen;
  CmdReset(dev);
  CmdAddByte(dev, kEsc);  // ESC "r": dot pitch along the scan line (and gray format)
  CmdAddByte(dev, 'r');
  CmdAddByte(dev, step);
  // The engraver forgets the pen's rate with a step change; repeat it.
  if (pen >= 0 && pen < kNumPens) {
    if (dev->fOverride) {
      CmdAddByte(dev, kEsc);
      CmdAddByte(dev, 's');
      CmdAddByte(dev, PenRateByte(dev->rgPenRate[pen]));
    } else {
      CmdAddText(dev, "SP");
      CmdAddNumber(dev, static_cast<int16_t>(pen + 1));
      CmdAddText(dev, ";");
    }
  }
  return CmdSend(dev);
}

}  // namespace lumeric
