// Placeholder until the band walk lands: every page is a single empty band.
#include "raster/bandwalk.h"

namespace lumeric {

int16_t NextBandEscape(PDEVICE*, const win16::POINT*, win16::RECT* band) {
  if (band) *band = win16::RECT{0, 0, 0, 0};
  return 1;
}

int16_t BandInfoEscape(PDEVICE*, const win16::BANDINFOSTRUCT*, win16::BANDINFOSTRUCT* out) {
  if (out) *out = win16::BANDINFOSTRUCT{};
  return 1;
}

}  // namespace lumeric
