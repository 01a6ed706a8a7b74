/*
 * Turns page pixels into engraver positions and sends the head there with the pen up or down.
 * MoveTo and LineTo go through MoveHead, which maps the pixel, drops moves that change nothing and
 * stages pen switch and move as one command. The head position and pen state recorded in the
 * device block decide what the next call has to send.
 */
#include "command/motion.h"

#include <cstdlib>

#include "driver/cmdbuf.h"
#include "driver/pageframe.h"
#include "driver/pdevice.h"
#include "driver/spool.h"
#include "platform/win16/int16.h"

namespace lumeric {

// With fMirror and cxPage 100, x 0 becomes 99, and a scan pitch of 2 makes sx 198. Landscape puts
// sx on X; portrait swaps the axes.
win16::POINT PageToEngraver(const PDEVICE* dev, int16_t x, int16_t y) {
  const int16_t xp = dev->fMirror ? win16::wrap16(int32_t{dev->cxPage} - 1 - x) : x;
  const int16_t sx = win16::wrap16(int32_t{dev->wScanPitch} * xp);
  const int16_t sy = win16::wrap16(int32_t{dev->wLinePitch} * y);
  if (dev->fLandscape) return win16::POINT{sx, win16::wrap16(int32_t{dev->wMinorOrigin} - sy)};
  return win16::POINT{sy, win16::wrap16(int32_t{dev->wMinorOrigin} + sx)};
}

// The state is recorded when the text is appended, not when it is sent, so a caller has to follow
// up with CmdSend.
void SetPenState(PDEVICE* dev, uint8_t up) {
  up = up ? 1 : 0;
  if (up == dev->bPenState) return;
  CmdAddText(dev, up ? "PU" : "PD");
  dev->bPenState = up;
}

void PutMove(PDEVICE* dev, uint16_t X, uint16_t Y) {
  CmdAddByte(dev, kEsc);  // ESC "m": absolute move
  CmdAddByte(dev, 'm');
  CmdAddWord(dev, X);
  CmdAddWord(dev, Y);
  dev->xHead = static_cast<int16_t>(X);
  dev->yHead = static_cast<int16_t>(Y);
}

int16_t SendMove(PDEVICE* dev, uint16_t X, uint16_t Y) {
  dev->xHead = static_cast<int16_t>(X);
  dev->yHead = static_cast<int16_t>(Y);
  const uint8_t move[6] = {kEsc, 'm', win16::hibyte(X), win16::lobyte(X), win16::hibyte(Y), win16::lobyte(Y)};
  return SpoolWrite(dev, move, sizeof move);
}

int16_t MoveHead(PDEVICE* dev, uint8_t up, int16_t x, int16_t y) {
  up = up ? 1 : 0;
  int16_t r = dev->bMotionMode == 1 ? 1 : EnterVectorMode(dev);
  const uint8_t before = dev->bPenState;
  dev->xLastPixel = x;
  dev->yLastPixel = y;
  const win16::POINT to = PageToEngraver(dev, x, y);
  // A pen-down request where the pen-up head stands is not a no-op: it burns a dot.
  if (dev->fHeadKnown && to.x == dev->xHead && to.y == dev->yHead && (up || before == 0)) return r;

  CmdReset(dev);
  const uint16_t X = static_cast<uint16_t>(to.x);
  const uint16_t Y = static_cast<uint16_t>(to.y);
  // Distances use the unsigned values: 32000 to 33000 is 1000, where the signed forms would give
  // 64536.
  const uint32_t dX = static_cast<uint32_t>(std::abs(int32_t{X} - int32_t{static_cast<uint16_t>(dev->xHead)}));
  const uint32_t dY = static_cast<uint32_t>(std::abs(int32_t{Y} - int32_t{static_cast<uint16_t>(dev->yHead)}));
  if (up != before) {
    if (!up) SetPenState(dev, 0);
    // A gap of at most one dot is cut across, so a broken polyline stays one cut.
    else if (dX > dev->wMajorPitch || dY > dev->wMinorPitch) SetPenState(dev, 1);
  }
  PutMove(dev, X, Y);
  r = static_cast<int16_t>(r && CmdSend(dev));
  dev->fHeadKnown = 1;
  return r;
}

int16_t MoveTo(PDEVICE* dev, int16_t x, int16_t y) { return MoveHead(dev, 1, x, y); }
int16_t LineTo(PDEVICE* dev, int16_t x, int16_t y) { return MoveHead(dev, 0, x, y); }
int16_t MoveTo(PDEVICE* dev, win16::POINT pt) { return MoveHead(dev, 1, pt.x, pt.y); }
int16_t LineTo(PDEVICE* dev, win16::POINT pt) { return MoveHead(dev, 0, pt.x, pt.y); }

int16_t LiftPen(PDEVICE* dev) {
  const int16_t r = dev->bMotionMode == 1 ? 1 : EnterVectorMode(dev);
  CmdReset(dev);
  SetPenState(dev, 1);
  // Sent even when entering vector mode failed; r then only turns the answer to 0.
  const int16_t s = CmdSend(dev);
  return static_cast<int16_t>(r && s);
}

}  // namespace lumeric
