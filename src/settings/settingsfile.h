// The settings file "Lumeric.ini", section [Lumeric], and setup files in the
// same form: the key table, the reader and the writer.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/laserdevmode.h"

namespace lumeric {

inline constexpr char kSettingsFile[] = "Lumeric.ini";
inline constexpr char kSettingsSection[] = "Lumeric";
inline constexpr char kSettingsVersion[] = "1.23  ";
// Values are read into a buffer of this size; longer ones are cut.
inline constexpr int kSettingsValueBuffer = 100;

inline constexpr int kSettingsKeyCount = 44;
// Reader and writer both walk the keys in this order, and the order decides
// which of two keys for one field wins.
extern const char* const SettingsKeyTable[kSettingsKeyCount];

enum SettingsKey : int {
  kKeyMotionSystem, kKeyAdvanced, kKeyBandKBytes, kKeyCompressScans, kKeyDebugDriver, kKeyDebugOptions,
  kKeyDmCompatible, kKeyExhaust, kKeyGrayPowers, kKeyHalftone, kKeyInvertColor, kKeyLandRasterMargins,
  kKeyLandTweaks, kKeyMajorSteps, kKeySoftwareControls, kKeyMetricPage, kKeyMinorSteps, kKeyNoMirror,
  kKeyOrientation, kKeyOverride, kKeyPageHeight, kKeyPageWidth, kKeyPenFlags, kKeyPenPowers, kKeyPenRates,
  kKeyPenSpeeds, kKeyPenSpeedsCips, kKeyPixelBits, kKeyPortRasterMargins, kKeyPortTweaks, kKeyResolution,
  kKeyRotorSteps, kKeyRotary, kKeyRotory, kKeyRotorCircumference, kKeyRubberOK, kKeyScanResolution,
  kKeySlewScan, kKeySpeedMax, kKeySpeedRef, kKeyTaper, kKeyTechnology, kKeyTMirror, kKeyVersion,
};

// Index of a key name (any case), or -1.
int FindSettingsKey(const char* name);

// What one reading carries from key to key: NoMirror is applied by Taper.
struct SettingsReadState {
  bool noMirrorSeen = false;
  bool noMirror = false;
};
// One key's value text applied to the record as the reader applies it,
// without validating; an empty text changes nothing.
void ApplySettingsKey(LASERDEVMODE& dm, int key, const char* text, SettingsReadState& state);

// The numbers a key of the file stands for in this record, in the key's own
// units (SpeedMax in tens, PenSpeeds in percent of SpeedRef); none for
// CompressScans and Version.
std::vector<int32_t> SettingsKeyValues(const LASERDEVMODE& dm, int key);

// Defaults for the device name, then "Lumeric.ini", then extraFile when given;
// each read ends validated.
void LoadSettings(LASERDEVMODE& dm, const char* deviceName, const char* extraFile);

// Overlays the keys found in file (null: "Lumeric.ini") and validates.
void ReadSettingsFile(LASERDEVMODE& dm, const char* file);

// Writes the saved keys into file (null: "Lumeric.ini"), each deleted first so
// that they follow the keys left alone, and drops the older key forms.
// Does not validate.
void SaveSettings(const LASERDEVMODE& dm, const char* file);

// One number of a settings value: blanks, an optional '-', anything up to the
// first digit skipped; 16-bit wrapping; one trailing comma taken. The cursor
// is left after it.
int16_t ParseNumber(const char*& cursor);

enum class ListElement { kWords, kBytes };
// count numbers from the start of text into destination (16-bit words, or
// the low bytes); missing numbers give 0.
void ParseList(const char* text, int count, void* destination, ListElement element);

// Nestable hourglass around reading and writing the files.
void ShowWaitCursor(bool on);

}  // namespace lumeric
