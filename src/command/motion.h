// Head moves and the pen switch of vector work.
//
// Engraver coordinates are 16-bit counts of 1/1000 inch steps. Page pixels
// map to them through the scan and line pitches, mirrored on request; moves
// that change nothing are suppressed and gaps of one dot are bridged.
#pragma once

#include <cstdint>

#include "platform/win16/records.h"

namespace lumeric {

struct PDEVICE;

// Page pixel to engraver position.
win16::POINT PageToEngraver(const PDEVICE* dev, int16_t x, int16_t y);

// Appends "PU" (up = 1) or "PD" (up = 0) when the state changes.
void SetPenState(PDEVICE* dev, uint8_t up);
// Appends ESC "m" X Y; records the head position.
void PutMove(PDEVICE* dev, uint16_t X, uint16_t Y);
// Writes ESC "m" X Y straight to the job; records the head position.
int16_t SendMove(PDEVICE* dev, uint16_t X, uint16_t Y);
// A vector move to page pixel (x, y), pen up (up = 1) or down.
int16_t MoveHead(PDEVICE* dev, uint8_t up, int16_t x, int16_t y);
int16_t MoveTo(PDEVICE* dev, int16_t x, int16_t y);
int16_t LineTo(PDEVICE* dev, int16_t x, int16_t y);
int16_t MoveTo(PDEVICE* dev, win16::POINT pt);
int16_t LineTo(PDEVICE* dev, win16::POINT pt);
// One command lifting the pen if it is down (an empty write otherwise).
int16_t LiftPen(PDEVICE* dev);

}  // namespace lumeric
