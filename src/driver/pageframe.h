// Page framing of the job stream: the preamble that opens every spool page,
// the postamble that closes it, and the two mode commands they share with the
// pen and motion commands.
#pragma once

#include <cstdint>

namespace lumeric {

struct PDEVICE;

// 2048 zero bytes, job name, page number and set-up, gray powers, vector mode.
int16_t PagePreamble(PDEVICE* dev);
// Vector mode, pen up and deselected, switches off, engraver reset.
int16_t PagePostamble(PDEVICE* dev);
// ESC "UPUPU\r\n" then the step command; leaves the pen up, the head known.
int16_t EnterVectorMode(PDEVICE* dev);
// ESC "r" step, and the selected pen's rate or selection.
int16_t SetScanStep(PDEVICE* dev, uint16_t step);

}  // namespace lumeric
