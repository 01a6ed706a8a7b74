/*
 * Builds, checks and merges the settings record that the rest of the driver works from. A record
 * starts from defaults, may take over values from a caller's record, and is then brought into
 * range by one validation pass. That pass works in place and repairs bad values instead of
 * rejecting the record. Page limits are derived from the machine's travel or rotor fields in the
 * same record, so those fields have to be settled before a page size is tested against them.
 */
#include "settings/laserdevmode.h"

#include <cstring>

#include "platform/kernel/task.h"
#include "platform/win16/int16.h"

namespace lumeric {

namespace {

// Anything other than portrait, 0 included, counts as landscape.
int16_t OrientationOf(int16_t o) {
  return o == win16::DMORIENT_PORTRAIT ? win16::DMORIENT_PORTRAIT : win16::DMORIENT_LANDSCAPE;
}

}  // namespace

using win16::wrap16;

bool HasLaserPrivatePart(const win16::DEVMODE& dm) {
  // The sum is taken in 32 bits, so sizes such as 65000 + 870 cannot wrap round to 334 and pass.
  // The size test must come before the signature is read, because the signature lies past the
  // public part and a shorter record would end before it.
  if (static_cast<uint32_t>(dm.dmSize) + dm.dmDriverExtra != kLaserDevModeSize) return false;
  win16::WORD signature;
  std::memcpy(&signature, reinterpret_cast<const char*>(&dm) + offsetof(LASERDEVMODE, Signature), sizeof signature);
  return signature == kLaserSignature;
}

bool HasLaserPrivatePart(const LASERDEVMODE& dm) {
  return static_cast<uint32_t>(dm.dmSize) + dm.dmDriverExtra == kLaserDevModeSize && dm.Signature == kLaserSignature;
}

void SetDefaultDevMode(LASERDEVMODE& dm, const char* deviceName) {
  // Clearing first gives an empty name when deviceName is null, and 0 in the fields not set below,
  // among them PenSpeedsPercent, so the pen speeds below count as absolute values.
  std::memset(&dm, 0, sizeof dm);
  if (deviceName) {
    std::strncpy(dm.dmDeviceName, deviceName, sizeof dm.dmDeviceName - 1);
    dm.dmDeviceName[sizeof dm.dmDeviceName - 1] = '\0';
  }
  // Windows 3.0 knows only the older record version.
  dm.dmSpecVersion = win16::LOWORD(win16::GetVersion()) == 3 ? 0x0300 : 0x0400;
  dm.dmDriverVersion = kDriverVersion;
  dm.dmSize = kDevModePublicSize;
  dm.dmDriverExtra = kDevModePrivateSize;
  dm.dmFields = kLaserDmFields;
  dm.dmOrientation = win16::DMORIENT_LANDSCAPE;
  dm.dmPaperSize = 0;
  dm.dmPaperLength = 4318;  // 17 inches
  dm.dmPaperWidth = 2794;   // 11 inches
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmDefaultSource = 0;
  dm.dmPrintQuality = win16::DMRES_HIGH;
  dm.dmColor = win16::DMCOLOR_COLOR;
  dm.dmDuplex = win16::DMDUP_SIMPLEX;
  dm.dmYResolution = 0;
  dm.dmTTOption = win16::DMTT_BITMAP;

  dm.Technology = 0;
  // Steps are thousandths of an inch: 17000 and 11000 convert to 4318 and 2794, so the default
  // page fills the whole travel.
  dm.MajorSteps = 17000;
  dm.MinorSteps = 11000;
  dm.RotorSteps = 11500;
  dm.MotionSystem = 2;
  dm.BandKBytes = 0;
  for (int pen = 0; pen < kPenCount; ++pen) {
    dm.PenPowers[pen] = 50;
    dm.PenRates[pen] = 0;
    dm.PenSpeeds[pen] = 2500;
    dm.PenFlags[pen] = 0;
  }
  for (int c = 0; c < kSpeedClasses; ++c) {
    const int16_t margin = c < 4 ? 96 : 512;
    dm.PortRasterMargins[c] = margin;
    dm.LandRasterMargins[c] = margin;
    dm.LandTweaks[c] = 0;
    dm.PortTweaks[c] = 0;
  }
  // Held in quarters of a tenth of a millimetre: 11684 / 4 = 2921, which is 11.5 x 254.
  dm.RotorCircumference = 11684;  // 11.5 inches
  dm.SpeedMax = 2500;
  dm.MinPenSpeed = 2;
  dm.PenSpeedStep = 2;
  dm.SpeedRef = 2500;
  static constexpr uint8_t kGray[kGrayLevels] = {0, 10, 25, 75, 150, 180, 220, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  std::memcpy(dm.GrayPowers, kGray, sizeof kGray);
  dm.Halftone = 1;
  dm.PixelBits = 1;
  dm.Resolution = 4;
  dm.RubberOK = 1;
  dm.ScanResolution = 4;
  dm.SlewScan = 1;
  dm.Signature = kLaserSignature;
}

namespace {

// Not std::clamp: the high bound is tested first, so it wins when a stored
// record gives a low above it.
template <class T>
bool Clamp(T& value, T low, T high) {
  const T old = value;
  if (value > high)
    value = high;
  else if (value < low)
    value = low;
  // Tells whether the value had to be changed.
  return value != old;
}

}  // namespace

bool ClampShort(int16_t& value, int16_t low, int16_t high) { return Clamp(value, low, high); }
bool ClampUShort(uint16_t& value, uint16_t low, uint16_t high) { return Clamp(value, low, high); }

// Adds half a step and drops the remainder, so the nearest multiple wins and an exact half goes up
// for positive values: with step 5, 7 gives 5 and 8 gives 10; with step 2, 101 gives 102.
int16_t RoundToMultiple(int16_t value, int16_t step) {
  // A step of 0 can only come from a record stored by someone else; it must
  // not bring the driver down.
  if (step == 0) return value;
  const int16_t v = wrap16(int32_t{value} + step / 2);
  return wrap16(int32_t{v} - int32_t{v} % step);
}

// The fraction is dropped. Even 65535 steps give only 16645, so the result fits 16 bits.
int16_t StepsToTenthsMm(uint16_t steps) { return wrap16(static_cast<int32_t>(uint32_t{steps} * 254u / 1000u)); }

// With the rotor on, the width limit comes from the circumference instead of the cross travel:
// 11684 gives 2921 + 1 = 2922. The length limit is the same in both cases.
MaxPageSize GetMaxPageSize(const LASERDEVMODE& dm) {
  MaxPageSize max;
  max.length = StepsToTenthsMm(dm.MajorSteps);
  if (dm.Rotary)
    max.width = wrap16((dm.RotorCircumference >> 2) + 1);
  else
    max.width = StepsToTenthsMm(dm.MinorSteps);
  return max;
}

// Looks at both page sides whichever one was just set, and only raises the resolution: shrinking
// the page later does not bring the old value back.
bool ForceLargePageResolution(LASERDEVMODE& dm) {
  if ((dm.dmPaperWidth > 8305 || dm.dmPaperLength > 8305) && dm.ScanResolution < 2) {
    dm.Resolution = 2;
    dm.ScanResolution = 2;
    return true;
  }
  return false;
}

namespace {

// Takes the request if it lies within 100..maximum, otherwise keeps the old value if that does,
// otherwise uses the fallback, or the maximum when the fallback is negative. With a maximum of
// 2794 and an old value of 2000, a request for 9000 leaves 2000. The fallback itself is not
// range-checked. The result tells whether the dimension changed, not whether the resolution was
// raised.
bool SetPageDimension(LASERDEVMODE& dm, int16_t LASERDEVMODE::*field, int16_t maximum, int16_t requested,
                      int16_t fallback) {
  const int16_t old = dm.*field;
  int16_t value = old;
  if (requested >= 100 && requested <= maximum) value = requested;
  if (value < 100 || value > maximum) value = fallback >= 0 ? fallback : maximum;
  dm.*field = value;
  // Must follow the store, since it reads the page size from the record.
  ForceLargePageResolution(dm);
  return value != old;
}

uint8_t Bool01(uint8_t v) { return v ? 1 : 0; }

}  // namespace

bool SetPageWidth(LASERDEVMODE& dm, int16_t requested, int16_t fallback) {
  return SetPageDimension(dm, &LASERDEVMODE::dmPaperWidth, GetMaxPageSize(dm).width, requested, fallback);
}

bool SetPageLength(LASERDEVMODE& dm, int16_t requested, int16_t fallback) {
  return SetPageDimension(dm, &LASERDEVMODE::dmPaperLength, GetMaxPageSize(dm).length, requested, fallback);
}

void ValidateDevMode(LASERDEVMODE& dm) {
  // Several options below are allowed only in debug mode, so the flag is read once up front.
  const bool debug = dm.DebugOptions != 0;

  if (dm.Resolution < 1 || dm.Resolution > 5) {
    dm.Resolution = kResolutionDraft;
    dm.ScanResolution = 4;
  } else {
    dm.ScanResolution = dm.Resolution;
  }

  if (dm.Technology != 0) dm.Technology = 2;
  dm.MotionSystem = 2;

  if (dm.PixelBits != 4 && dm.PixelBits != 8) dm.PixelBits = 1;

  dm.Advanced = Bool01(dm.Advanced);
  dm.DebugOptions = debug ? 1 : 0;
  dm.DebugDriver = (dm.DebugDriver && debug) ? 1 : 0;

  dm.DmCompatible = Bool01(dm.DmCompatible);
  dm.Exhaust = Bool01(dm.Exhaust);
  dm.Halftone = Bool01(dm.Halftone);
  dm.MetricPage = Bool01(dm.MetricPage);
  dm.TMirror = Bool01(dm.TMirror);
  dm.Override = Bool01(dm.Override);
  dm.Rotary = Bool01(dm.Rotary);
  dm.RubberOK = Bool01(dm.RubberOK);

  // Can be switched off only in debug mode; otherwise 0 turns into 1.
  dm.SlewScan = (dm.SlewScan || !debug) ? 1 : 0;
  dm.SoftwareControls = Bool01(dm.SoftwareControls);
  // Needs PixelBits already settled above, as the taper works on 1-bit bands only.
  dm.Taper = (dm.Taper && (debug || dm.RubberOK) && dm.PixelBits == 1) ? 1 : 0;
  dm.InvertColor = (dm.InvertColor && (debug || dm.RubberOK)) ? 1 : 0;

  // 0 is kept as a setting of its own; any other value below 256 becomes 256.
  if (dm.BandKBytes != 0) ClampShort(dm.BandKBytes, 256, 32767);
  // Has to precede the pen loop below, which uses SpeedMax as its upper bound.
  ClampShort(dm.SpeedMax, 100, 20000);
  ClampUShort(dm.RotorCircumference, 192, dm.MinorSteps);

  for (int c = 0; c < kSpeedClasses; ++c) {
    ClampShort(dm.LandRasterMargins[c], 0, 4096);
    ClampShort(dm.PortRasterMargins[c], 0, 4096);
  }
  for (int c = 0; c < kSpeedClasses; ++c) {
    Clamp<int8_t>(dm.LandTweaks[c], -20, 20);
    Clamp<int8_t>(dm.PortTweaks[c], -20, 20);
  }
  for (int pen = 0; pen < kPenCount; ++pen) {
    ClampShort(dm.PenPowers[pen], 0, 100);
    // A rate out of range falls back to 0, not to the nearer bound: 5 and 1200 both give 0.
    if (dm.PenRates[pen] < 10 || dm.PenRates[pen] > 1000) dm.PenRates[pen] = 0;
    dm.PenFlags[pen] &= 3;
  }
  dm.GrayPowers[0] = 0;

  // Percentages become absolute speeds: 40 with a SpeedRef of 2500 gives 1000. Clearing the flag
  // afterwards keeps a second validation from reading that 1000 as a percentage, cutting it to 100
  // and storing 2500.
  if (dm.PenSpeedsPercent) {
    for (int pen = 0; pen < kPenCount; ++pen) {
      ClampShort(dm.PenSpeeds[pen], 1, 100);
      dm.PenSpeeds[pen] = wrap16(int32_t{dm.PenSpeeds[pen]} * int32_t{dm.SpeedRef} / 100);
    }
    dm.PenSpeedsPercent = 0;
  }
  for (int pen = 0; pen < kPenCount; ++pen) {
    ClampShort(dm.PenSpeeds[pen], dm.MinPenSpeed, dm.SpeedMax);
    dm.PenSpeeds[pen] = RoundToMultiple(dm.PenSpeeds[pen], dm.PenSpeedStep);
  }

  dm.dmCopies = 1;
  if (dm.dmOrientation != win16::DMORIENT_PORTRAIT) dm.dmOrientation = win16::DMORIENT_LANDSCAPE;

  // Comes after Rotary and RotorCircumference are settled, because the width limit depends on
  // them. A side over its limit shrinks to the limit, and a side below 100 also becomes the limit,
  // since neither the request nor the old value is usable then.
  const MaxPageSize max = GetMaxPageSize(dm);
  const int16_t width = dm.dmPaperWidth < max.width ? dm.dmPaperWidth : max.width;
  const int16_t length = dm.dmPaperLength < max.length ? dm.dmPaperLength : max.length;
  SetPageWidth(dm, width, -1);
  SetPageLength(dm, length, -1);
}

void MergeInputDevMode(LASERDEVMODE& working, const win16::DEVMODE& input) {
  if (HasLaserPrivatePart(input)) {
    LASERDEVMODE in;
    std::memcpy(&in, &input, sizeof in);
    // Copied field by field so that the machine's own data, such as MajorSteps, MinorSteps and
    // SpeedMax, stays as the working record has it. The values arrive unchecked; the validation at
    // the end brings them into range.
    working.Resolution = in.Resolution;
    working.ScanResolution = in.ScanResolution;
    working.Technology = in.Technology;
    working.Advanced = in.Advanced;
    working.DebugDriver = in.DebugDriver;
    working.DebugOptions = in.DebugOptions;
    working.DmCompatible = in.DmCompatible;
    working.Exhaust = in.Exhaust;
    working.InvertColor = in.InvertColor;
    working.MetricPage = in.MetricPage;
    working.TMirror = in.TMirror;
    working.Override = in.Override;
    working.PixelBits = in.PixelBits;
    working.Rotary = in.Rotary;
    working.SlewScan = in.SlewScan;
    working.SoftwareControls = in.SoftwareControls;
    working.Taper = in.Taper;
    working.RotorCircumference = in.RotorCircumference;
    std::memcpy(working.PenSpeeds, in.PenSpeeds, sizeof working.PenSpeeds);
    std::memcpy(working.PenPowers, in.PenPowers, sizeof working.PenPowers);
    std::memcpy(working.PenRates, in.PenRates, sizeof working.PenRates);
    std::memcpy(working.PenFlags, in.PenFlags, sizeof working.PenFlags);
    std::memcpy(working.GrayPowers, in.GrayPowers, sizeof working.GrayPowers);
    working.GrayPowers[0] = 0;
  }
  // A public field counts only where the record's dmSize says it holds it:
  // an older or shorter record ends before the fields it lacks.
  const auto holds = [&](size_t offset, size_t size) { return offset + size <= input.dmSize; };
  // A record too short to hold dmFields gets no flags, so none of its public fields are used. The
  // flags tested below all lie in the low byte.
  const uint8_t fields =
      holds(offsetof(win16::DEVMODE, dmFields), sizeof input.dmFields) ? static_cast<uint8_t>(input.dmFields & 0xFF) : 0;
  const bool orientation = (fields & win16::DM_ORIENTATION) &&
                           holds(offsetof(win16::DEVMODE, dmOrientation), sizeof input.dmOrientation);
  const bool paperWidth = (fields & win16::DM_PAPERWIDTH) &&
                          holds(offsetof(win16::DEVMODE, dmPaperWidth), sizeof input.dmPaperWidth);
  const bool paperLength = (fields & win16::DM_PAPERLENGTH) &&
                           holds(offsetof(win16::DEVMODE, dmPaperLength), sizeof input.dmPaperLength);
  working.dmOrientation = OrientationOf(orientation ? input.dmOrientation : working.dmOrientation);
  working.dmCopies = 1;
  // A side the input does not give is set again from the working record, because a Rotary or
  // circumference value copied above may have lowered its limit.
  const int16_t width = paperWidth ? input.dmPaperWidth : working.dmPaperWidth;
  const int16_t length = paperLength ? input.dmPaperLength : working.dmPaperLength;
  SetPageWidth(working, width, -1);
  SetPageLength(working, length, -1);
  ValidateDevMode(working);
}

}  // namespace lumeric
