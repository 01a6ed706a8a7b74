// The engraver's settings record: GDI's public device-mode part followed by
// this driver's private part, 334 bytes in all. The record crosses the
// interface to applications and GDI, so its layout is fixed to the byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win16/devmode.h"
#include "platform/win16/types.h"

namespace lumeric {

inline constexpr uint16_t kLaserDevModeSize = 334;
inline constexpr uint16_t kDevModePublicSize = 148;
inline constexpr uint16_t kDevModePrivateSize = 186;
inline constexpr uint16_t kLaserSignature = 0x4775;
inline constexpr uint16_t kDriverVersion = 0x0117;
inline constexpr win16::DWORD kLaserDmFields = win16::DM_ORIENTATION | win16::DM_PAPERLENGTH | win16::DM_PAPERWIDTH |
                                               win16::DM_SCALE | win16::DM_COLOR | win16::DM_TTOPTION;  // 0x481D

// Pen arrays are indexed by PenIndex: Black, Red, Green, Yellow, Blue, Magenta, Cyan, Orange.
inline constexpr int kPenCount = 8;
inline constexpr int kSpeedClasses = 10;
inline constexpr int kGrayLevels = 16;

// Resolution 12 is Draft: 250 dpi across, a coarse pitch down the page.
inline constexpr uint8_t kResolutionDraft = 12;

#pragma pack(push, 2)
struct LASERDEVMODE {
  // Public part, the layout of win16::DEVMODE.
  char dmDeviceName[32];
  win16::WORD dmSpecVersion;
  win16::WORD dmDriverVersion;
  win16::WORD dmSize;
  win16::WORD dmDriverExtra;
  win16::DWORD dmFields;
  int16_t dmOrientation;
  int16_t dmPaperSize;
  int16_t dmPaperLength;  // 0.1 mm, along the long axis
  int16_t dmPaperWidth;   // 0.1 mm, along the short axis
  int16_t dmScale;
  int16_t dmCopies;
  int16_t dmDefaultSource;
  int16_t dmPrintQuality;
  int16_t dmColor;
  int16_t dmDuplex;
  int16_t dmYResolution;
  int16_t dmTTOption;
  uint8_t dmRest[80];  // dmCollate .. dmReserved2, never read

  // Private part.
  int16_t Reserved;
  int16_t Technology;          // 0 plotter, 2 raster printer
  uint16_t MajorSteps;         // long-axis travel, 1/1000 inch
  uint16_t MinorSteps;         // short-axis travel, 1/1000 inch
  uint16_t RotorSteps;         // short-axis extent with the rotary fixture
  int16_t MotionSystem;
  int16_t BandKBytes;          // 0: automatic
  int16_t PenPowers[kPenCount];    // percent
  int16_t PenRates[kPenCount];     // pulses per inch, 0: automatic
  int16_t PenSpeeds[kPenCount];    // in the unit of SpeedMax
  int16_t PenFlags[kPenCount];     // bit 0 gas, bit 1 aux
  int16_t PortRasterMargins[kSpeedClasses];  // 1/1000 inch
  int16_t LandRasterMargins[kSpeedClasses];
  uint16_t RotorCircumference;  // 1/1016 inch
  int16_t SpeedMax;
  int16_t MinPenSpeed;
  int16_t PenSpeedStep;
  int16_t SpeedRef;
  int8_t LandTweaks[kSpeedClasses];
  int8_t PortTweaks[kSpeedClasses];
  uint8_t GrayPowers[kGrayLevels];
  uint8_t Advanced;
  uint8_t DebugDriver;
  uint8_t DebugOptions;
  uint8_t DmCompatible;
  uint8_t Exhaust;
  uint8_t Halftone;
  uint8_t HelpOpened;
  uint8_t InvertColor;
  uint8_t MetricPage;
  uint8_t TMirror;
  uint8_t Override;
  uint8_t PixelBits;
  uint8_t Resolution;       // vertical pitch in 1/1000 inch: 1..5, or 12
  uint8_t Rotary;
  uint8_t RubberOK;
  uint8_t ScanResolution;   // horizontal pitch in 1/1000 inch
  uint8_t SlewScan;
  uint8_t SoftwareControls;
  uint8_t PenSpeedsPercent;  // PenSpeeds still hold percentages of SpeedRef
  uint8_t Taper;
  win16::WORD Signature;
};
#pragma pack(pop)

static_assert(sizeof(LASERDEVMODE) == kLaserDevModeSize);
static_assert(alignof(LASERDEVMODE) == 2);
// The public part lines up with GDI's record.
static_assert(offsetof(LASERDEVMODE, dmSpecVersion) == offsetof(win16::DEVMODE, dmSpecVersion));
static_assert(offsetof(LASERDEVMODE, dmFields) == offsetof(win16::DEVMODE, dmFields));
static_assert(offsetof(LASERDEVMODE, dmOrientation) == offsetof(win16::DEVMODE, dmOrientation));
static_assert(offsetof(LASERDEVMODE, dmPaperLength) == offsetof(win16::DEVMODE, dmPaperLength));
static_assert(offsetof(LASERDEVMODE, dmPaperWidth) == offsetof(win16::DEVMODE, dmPaperWidth));
static_assert(offsetof(LASERDEVMODE, dmTTOption) == offsetof(win16::DEVMODE, dmTTOption));
static_assert(offsetof(LASERDEVMODE, dmRest) == offsetof(win16::DEVMODE, dmCollate));
static_assert(offsetof(LASERDEVMODE, Reserved) == sizeof(win16::DEVMODE));
// Every field where applications and stored records expect it.
static_assert(offsetof(LASERDEVMODE, dmDeviceName) == 0);
static_assert(offsetof(LASERDEVMODE, dmSpecVersion) == 32);
static_assert(offsetof(LASERDEVMODE, dmDriverVersion) == 34);
static_assert(offsetof(LASERDEVMODE, dmSize) == 36);
static_assert(offsetof(LASERDEVMODE, dmDriverExtra) == 38);
static_assert(offsetof(LASERDEVMODE, dmFields) == 40);
static_assert(offsetof(LASERDEVMODE, dmOrientation) == 44);
static_assert(offsetof(LASERDEVMODE, dmPaperSize) == 46);
static_assert(offsetof(LASERDEVMODE, dmPaperLength) == 48);
static_assert(offsetof(LASERDEVMODE, dmPaperWidth) == 50);
static_assert(offsetof(LASERDEVMODE, dmScale) == 52);
static_assert(offsetof(LASERDEVMODE, dmCopies) == 54);
static_assert(offsetof(LASERDEVMODE, dmDefaultSource) == 56);
static_assert(offsetof(LASERDEVMODE, dmPrintQuality) == 58);
static_assert(offsetof(LASERDEVMODE, dmColor) == 60);
static_assert(offsetof(LASERDEVMODE, dmDuplex) == 62);
static_assert(offsetof(LASERDEVMODE, dmYResolution) == 64);
static_assert(offsetof(LASERDEVMODE, dmTTOption) == 66);
static_assert(offsetof(LASERDEVMODE, dmRest) == 68);
static_assert(offsetof(LASERDEVMODE, Reserved) == 148);
static_assert(offsetof(LASERDEVMODE, Technology) == 150);
static_assert(offsetof(LASERDEVMODE, MajorSteps) == 152);
static_assert(offsetof(LASERDEVMODE, MinorSteps) == 154);
static_assert(offsetof(LASERDEVMODE, RotorSteps) == 156);
static_assert(offsetof(LASERDEVMODE, MotionSystem) == 158);
static_assert(offsetof(LASERDEVMODE, BandKBytes) == 160);
static_assert(offsetof(LASERDEVMODE, PenPowers) == 162);
static_assert(offsetof(LASERDEVMODE, PenRates) == 178);
static_assert(offsetof(LASERDEVMODE, PenSpeeds) == 194);
static_assert(offsetof(LASERDEVMODE, PenFlags) == 210);
static_assert(offsetof(LASERDEVMODE, PortRasterMargins) == 226);
static_assert(offsetof(LASERDEVMODE, LandRasterMargins) == 246);
static_assert(offsetof(LASERDEVMODE, RotorCircumference) == 266);
static_assert(offsetof(LASERDEVMODE, SpeedMax) == 268);
static_assert(offsetof(LASERDEVMODE, MinPenSpeed) == 270);
static_assert(offsetof(LASERDEVMODE, PenSpeedStep) == 272);
static_assert(offsetof(LASERDEVMODE, SpeedRef) == 274);
static_assert(offsetof(LASERDEVMODE, LandTweaks) == 276);
static_assert(offsetof(LASERDEVMODE, PortTweaks) == 286);
static_assert(offsetof(LASERDEVMODE, GrayPowers) == 296);
static_assert(offsetof(LASERDEVMODE, Advanced) == 312);
static_assert(offsetof(LASERDEVMODE, DebugDriver) == 313);
static_assert(offsetof(LASERDEVMODE, DebugOptions) == 314);
static_assert(offsetof(LASERDEVMODE, DmCompatible) == 315);
static_assert(offsetof(LASERDEVMODE, Exhaust) == 316);
static_assert(offsetof(LASERDEVMODE, Halftone) == 317);
static_assert(offsetof(LASERDEVMODE, HelpOpened) == 318);
static_assert(offsetof(LASERDEVMODE, InvertColor) == 319);
static_assert(offsetof(LASERDEVMODE, MetricPage) == 320);
static_assert(offsetof(LASERDEVMODE, TMirror) == 321);
static_assert(offsetof(LASERDEVMODE, Override) == 322);
static_assert(offsetof(LASERDEVMODE, PixelBits) == 323);
static_assert(offsetof(LASERDEVMODE, Resolution) == 324);
static_assert(offsetof(LASERDEVMODE, Rotary) == 325);
static_assert(offsetof(LASERDEVMODE, RubberOK) == 326);
static_assert(offsetof(LASERDEVMODE, ScanResolution) == 327);
static_assert(offsetof(LASERDEVMODE, SlewScan) == 328);
static_assert(offsetof(LASERDEVMODE, SoftwareControls) == 329);
static_assert(offsetof(LASERDEVMODE, PenSpeedsPercent) == 330);
static_assert(offsetof(LASERDEVMODE, Taper) == 331);
static_assert(offsetof(LASERDEVMODE, Signature) == 332);

// True when the record carries this driver's private part. Reads the
// signature only when the sizes promise a record long enough to hold it.
bool HasLaserPrivatePart(const win16::DEVMODE& dm);
bool HasLaserPrivatePart(const LASERDEVMODE& dm);

// The whole record set to the built-in defaults, the device name cut to 31
// characters (none: empty). Does not validate.
void SetDefaultDevMode(LASERDEVMODE& dm, const char* deviceName);

// Brings every field into its limits. Each rule sees what the earlier ones
// produced, so the order is part of the behaviour.
void ValidateDevMode(LASERDEVMODE& dm);

// Travel in steps (1/1000 inch) as a page length in 0.1 mm, rounded down.
int16_t StepsToTenthsMm(uint16_t steps);

struct MaxPageSize {
  int16_t width;   // 0.1 mm
  int16_t length;  // 0.1 mm
};
MaxPageSize GetMaxPageSize(const LASERDEVMODE& dm);

// A request outside 100 .. maximum is refused; the old value is kept when it is
// still valid, else the fallback (when >= 0) or the maximum is stored.
// Answers whether the stored value changed.
bool SetPageWidth(LASERDEVMODE& dm, int16_t requested, int16_t fallback);
bool SetPageLength(LASERDEVMODE& dm, int16_t requested, int16_t fallback);

// Pages longer than 8305 (0.1 mm) in either direction cannot be rastered at
// 1000 dpi within the surface limit: drops to 500 dpi. Answers whether it did.
bool ForceLargePageResolution(LASERDEVMODE& dm);

// Clamp in place: to high when above it, else to low when below it. Answer
// whether the value changed.
bool ClampShort(int16_t& value, int16_t low, int16_t high);
bool ClampUShort(uint16_t& value, uint16_t low, uint16_t high);

// value rounded to the nearest multiple of step, ties away from zero for
// positive values (16-bit arithmetic).
int16_t RoundToMultiple(int16_t value, int16_t step);

// The DM_MODIFY merge: a record of this driver contributes its user settings
// (never the machine configuration); any record its orientation and page size
// as its dmFields say.
void MergeInputDevMode(LASERDEVMODE& working, const win16::DEVMODE& input);

}  // namespace lumeric
