/*
 * Moves settings between the record and the profile files. Loading lays the common file and then
 * an optional second file over the built-in defaults, key by key in table order, and validates
 * after each file. Saving walks the same table and decides for each key whether to write it,
 * delete it or leave the file's line alone. The key number is the link between the table and the
 * switches, and several keys rely on being read before or after others.
 */
#include "settings/settingsfile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/kernel/profile.h"
#include "platform/win16/int16.h"

namespace lumeric {

using win16::wrap16;

// A name's position is its key number, so the order must agree with the kKey constants. It is also
// the reading order, and a later key overrides an earlier one for the same field: PenSpeedsCips
// beats PenSpeeds, Rotory beats Rotary, and TMirror beats NoMirror.
const char* const SettingsKeyTable[kSettingsKeyCount] = {
    "MotionSystem",     "Advanced",          "BandKBytes",  "CompressScans",     "DebugDriver",
    "DebugOptions",     "DmCompatible",      "Exhaust",     "GrayPowers",        "Halftone",
    "InvertColor",      "LandRasterMargins", "LandTweaks",  "MajorSteps",        "SoftwareControls",
    "MetricPage",       "MinorSteps",        "NoMirror",    "Orientation",       "Override",
    "PageHeight",       "PageWidth",         "PenFlags",    "PenPowers",         "PenRates",
    "PenSpeeds",        "PenSpeedsCips",     "PixelBits",   "PortRasterMargins", "PortTweaks",
    "Resolution",       "RotorSteps",        "Rotary",      "Rotory",            "RotorCircumference",
    "RubberOK",         "ScanResolution",    "SlewScan",    "SpeedMax",          "SpeedRef",
    "Taper",            "Technology",        "TMirror",     "Version",
};

// Ignores case, and answers -1 for a null or unknown name. ApplySettingsKey does nothing with that
// number and SettingsKeyValues returns an empty list for it.
int FindSettingsKey(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < kSettingsKeyCount; ++i)
    if (strcasecmp(name, SettingsKeyTable[i]) == 0) return i;
  return -1;
}

// Reads one number and leaves the cursor at the start of the next, so repeated calls walk a list.
// Text before the first digit is skipped, and a minus sign counts only as the first character
// after leading spaces: "-5" gives -5, "x-5" gives 5. At the end of the text it answers 0 and the
// cursor stays on the NUL.
int16_t ParseNumber(const char*& cursor) {
  const char* p = cursor;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  while (*p && (*p < '0' || *p > '9')) ++p;
  int16_t value = 0;
  while (*p >= '0' && *p <= '9') {
    // Wraps at 16 bits instead of stopping: 40000 becomes -25536. The unsigned fields cast it back
    // and get 40000 again.
    value = wrap16(int32_t{value} * 10 + (*p - '0'));
    ++p;
  }
  while (*p == ' ') ++p;
  // One comma is consumed here and further ones are skipped as non-digits by the next call, so
  // "10,,20" yields 10 and 20 with no empty entry between.
  if (*p == ',') ++p;
  cursor = p;
  return negative ? wrap16(-int32_t{value}) : value;
}

void ParseList(const char* text, int count, void* destination, ListElement element) {
  const char* cursor = text;
  auto* out = static_cast<uint8_t*>(destination);
  for (int i = 0; i < count; ++i) {
    // A short list is filled up with zeros, because ParseNumber keeps answering 0 at the end of
    // the text: "50 60" for eight pens sets the last six to 0. Surplus numbers are ignored.
    const int16_t v = ParseNumber(cursor);
    if (element == ListElement::kBytes) {
      // The low byte keeps the sign for the int8_t tweaks: -3 is stored as 0xFD, which reads back
      // as -3.
      out[i] = static_cast<uint8_t>(v & 0xFF);
    } else {
      std::memcpy(out + 2 * i, &v, sizeof v);
    }
  }
}

namespace {

// Negative numbers count as off, and so does a number that wraps negative, such as 40000.
uint8_t Flag(int16_t v) { return v > 0 ? 1 : 0; }
uint8_t LowByte(int16_t v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace

void ApplySettingsKey(LASERDEVMODE& dm, int key, const char* text, SettingsReadState& state) {
  // ReadSettingsFile passes an empty text for a missing key, so this return is what lets a file
  // leave a default or an earlier file's value in place.
  if (!text || text[0] == '\0') return;
  const char* cursor = text;
  // Parsed for every key, but with a cursor of its own; the list keys start again from text.
  const int16_t v = ParseNumber(cursor);
  switch (key) {
    // The text is ignored: this field is fixed at 2, and ValidateDevMode sets the same value.
    case kKeyMotionSystem: dm.MotionSystem = 2; break;
    case kKeyAdvanced: dm.Advanced = Flag(v); break;
    case kKeyBandKBytes: dm.BandKBytes = v; break;
    case kKeyCompressScans: break;
    case kKeyDebugDriver: dm.DebugDriver = Flag(v); break;
    case kKeyDebugOptions: dm.DebugOptions = Flag(v); break;
    case kKeyDmCompatible: dm.DmCompatible = Flag(v); break;
    case kKeyExhaust: dm.Exhaust = Flag(v); break;
    // The file lists 15 levels, for entries 1 to 15. Entry 0 is not in the file and
    // ValidateDevMode holds it at 0.
    case kKeyGrayPowers: ParseList(text, kGrayLevels - 1, &dm.GrayPowers[1], ListElement::kBytes); break;
    case kKeyHalftone: dm.Halftone = Flag(v); break;
    case kKeyInvertColor: dm.InvertColor = Flag(v); break;
    case kKeyLandRasterMargins: ParseList(text, kSpeedClasses, dm.LandRasterMargins, ListElement::kWords); break;
    case kKeyLandTweaks: ParseList(text, kSpeedClasses, dm.LandTweaks, ListElement::kBytes); break;
    case kKeyMajorSteps: dm.MajorSteps = static_cast<uint16_t>(v); break;
    // Stored as a raw byte here; ValidateDevMode later turns any nonzero value into 1.
    case kKeySoftwareControls: dm.SoftwareControls = LowByte(v); break;
    case kKeyMetricPage: dm.MetricPage = Flag(v); break;
    case kKeyMinorSteps: dm.MinorSteps = static_cast<uint16_t>(v); break;
    case kKeyNoMirror:
      // Just remembered for now. The Taper key, which comes later in the table, applies it, so
      // NoMirror has no effect in a file without a Taper value.
      state.noMirrorSeen = true;
      state.noMirror = v > 0;
      break;
    case kKeyOrientation: dm.dmOrientation = v; break;
    case kKeyOverride: dm.Override = Flag(v); break;
    // Height and width follow the orientation as it stands now; the file's
    // own Orientation comes first in the table.
    case kKeyPageHeight:
      (dm.dmOrientation == win16::DMORIENT_PORTRAIT ? dm.dmPaperLength : dm.dmPaperWidth) = v;
      break;
    case kKeyPageWidth:
      (dm.dmOrientation == win16::DMORIENT_PORTRAIT ? dm.dmPaperWidth : dm.dmPaperLength) = v;
      break;
    case kKeyPenFlags: ParseList(text, kPenCount, dm.PenFlags, ListElement::kWords); break;
    case kKeyPenPowers: ParseList(text, kPenCount, dm.PenPowers, ListElement::kWords); break;
    case kKeyPenRates: ParseList(text, kPenCount, dm.PenRates, ListElement::kWords); break;
    case kKeyPenSpeeds:
      ParseList(text, kPenCount, dm.PenSpeeds, ListElement::kWords);
      // Marks the speeds as percentages. They cannot be converted yet, since SpeedRef is read
      // later; ValidateDevMode does it once the file is finished.
      dm.PenSpeedsPercent = 1;
      break;
    case kKeyPenSpeedsCips:
      ParseList(text, kPenCount, dm.PenSpeeds, ListElement::kWords);
      // Withdraws the mark a PenSpeeds key in the same file may have set; otherwise these absolute
      // speeds would be scaled as percentages.
      dm.PenSpeedsPercent = 0;
      break;
    case kKeyPixelBits: dm.PixelBits = LowByte(v); break;
    case kKeyPortRasterMargins: ParseList(text, kSpeedClasses, dm.PortRasterMargins, ListElement::kWords); break;
    case kKeyPortTweaks: ParseList(text, kSpeedClasses, dm.PortTweaks, ListElement::kBytes); break;
    case kKeyResolution: dm.Resolution = LowByte(v); break;
    case kKeyRotorSteps: dm.RotorSteps = static_cast<uint16_t>(v); break;
    case kKeyRotary:
    // Both spellings set the same field. When a file has both, Rotory is read last and decides.
    case kKeyRotory: dm.Rotary = Flag(v); break;
    case kKeyRotorCircumference: dm.RotorCircumference = static_cast<uint16_t>(v); break;
    case kKeyRubberOK: dm.RubberOK = Flag(v); break;
    case kKeyScanResolution: dm.ScanResolution = LowByte(v); break;
    case kKeySlewScan: dm.SlewScan = Flag(v); break;
    // The file holds a tenth of the record's unit, so 250 means 2500. SettingsKeyValues divides by
    // 10 to get back.
    case kKeySpeedMax: dm.SpeedMax = wrap16(int32_t{v} * 10); break;
    case kKeySpeedRef: dm.SpeedRef = wrap16(int32_t{v} * 10); break;
    case kKeyTaper:
      dm.Taper = Flag(v);
      // Without a NoMirror key the mirror setting is left as it is.
      if (state.noMirrorSeen) dm.TMirror = state.noMirror ? 0 : 1;
      break;
    case kKeyTechnology: dm.Technology = v; break;
    case kKeyTMirror: dm.TMirror = Flag(v); break;
    case kKeyVersion: break;
  }
}

void ReadSettingsFile(LASERDEVMODE& dm, const char* file) {
  if (!file) file = kSettingsFile;
  ShowWaitCursor(true);
  // Fresh for each file, so a NoMirror in the common file does not carry over to a Taper in the
  // second one.
  SettingsReadState state;
  char text[kSettingsValueBuffer];
  for (int key = 0; key < kSettingsKeyCount; ++key) {
    text[0] = '\0';
    win16::GetPrivateProfileString(kSettingsSection, SettingsKeyTable[key], "", text, sizeof text, file);
    text[sizeof text - 1] = '\0';
    ApplySettingsKey(dm, key, text, state);
  }
  // Waits until all keys are in, because limits such as SpeedMax and the percent base SpeedRef
  // come after the pen speeds in the table.
  ValidateDevMode(dm);
  ShowWaitCursor(false);
}

// Gives a key's numbers in the units of the file, the reverse of ApplySettingsKey. Keys without a
// value in the record, such as CompressScans and Version, give an empty list.
std::vector<int32_t> SettingsKeyValues(const LASERDEVMODE& dm, int key) {
  const bool portrait = dm.dmOrientation == win16::DMORIENT_PORTRAIT;
  auto words = [](const int16_t* v, int n) { return std::vector<int32_t>(v, v + n); };
  auto bytes = [](const int8_t* v, int n) { return std::vector<int32_t>(v, v + n); };
  switch (key) {
    case kKeyMotionSystem: return {dm.MotionSystem};
    case kKeyAdvanced: return {dm.Advanced};
    case kKeyBandKBytes: return {dm.BandKBytes};
    case kKeyDebugDriver: return {dm.DebugDriver};
    case kKeyDebugOptions: return {dm.DebugOptions};
    case kKeyDmCompatible: return {dm.DmCompatible};
    case kKeyExhaust: return {dm.Exhaust};
    // Skips entry 0, matching the 15 numbers that ApplySettingsKey reads.
    case kKeyGrayPowers: return std::vector<int32_t>(dm.GrayPowers + 1, dm.GrayPowers + kGrayLevels);
    case kKeyHalftone: return {dm.Halftone};
    case kKeyInvertColor: return {dm.InvertColor};
    case kKeyLandRasterMargins: return words(dm.LandRasterMargins, kSpeedClasses);
    case kKeyLandTweaks: return bytes(dm.LandTweaks, kSpeedClasses);
    case kKeyMajorSteps: return {dm.MajorSteps};
    case kKeySoftwareControls: return {dm.SoftwareControls};
    case kKeyMetricPage: return {dm.MetricPage};
    case kKeyMinorSteps: return {dm.MinorSteps};
    case kKeyNoMirror: return {dm.TMirror ? 0 : 1};
    case kKeyOrientation: return {dm.dmOrientation};
    case kKeyOverride: return {dm.Override};
    case kKeyPageHeight: return {portrait ? dm.dmPaperLength : dm.dmPaperWidth};
    case kKeyPageWidth: return {portrait ? dm.dmPaperWidth : dm.dmPaperLength};
    case kKeyPenFlags: return words(dm.PenFlags, kPenCount);
    case kKeyPenPowers: return words(dm.PenPowers, kPenCount);
    case kKeyPenRates: return words(dm.PenRates, kPenCount);
    case kKeyPenSpeeds: {
      // Speeds still marked as percentages go out unchanged. Absolute ones are converted and cut
      // down to whole percents: with SpeedRef 2500, 1250 gives 50 and 1240 gives 49. A SpeedRef of
      // 0 yields no values instead of a division by zero.
      if (dm.PenSpeedsPercent) return words(dm.PenSpeeds, kPenCount);
      if (dm.SpeedRef == 0) return {};
      std::vector<int32_t> v;
      for (int16_t s : dm.PenSpeeds) v.push_back(int32_t{s} * 100 / dm.SpeedRef);
      return v;
    }
    case kKeyPenSpeedsCips: return words(dm.PenSpeeds, kPenCount);
    case kKeyPixelBits: return {dm.PixelBits};
    case kKeyPortRasterMargins: return words(dm.PortRasterMargins, kSpeedClasses);
    case kKeyPortTweaks: return bytes(dm.PortTweaks, kSpeedClasses);
    case kKeyResolution: return {dm.Resolution};
    case kKeyRotorSteps: return {dm.RotorSteps};
    case kKeyRotary:
    case kKeyRotory: return {dm.Rotary};
    case kKeyRotorCircumference: return {dm.RotorCircumference};
    case kKeyRubberOK: return {dm.RubberOK};
    case kKeyScanResolution: return {dm.ScanResolution};
    case kKeySlewScan: return {dm.SlewScan};
    case kKeySpeedMax: return {dm.SpeedMax / 10};
    case kKeySpeedRef: return {dm.SpeedRef / 10};
    case kKeyTaper: return {dm.Taper};
    case kKeyTechnology: return {dm.Technology};
    case kKeyTMirror: return {dm.TMirror};
    default: return {};
  }
}

void LoadSettings(LASERDEVMODE& dm, const char* deviceName, const char* extraFile) {
  // The name may point into dm itself (a reload keeps the record's own name).
  char name[sizeof dm.dmDeviceName] = {};
  if (deviceName) std::strncpy(name, deviceName, sizeof name - 1);
  // The defaults must come first because they overwrite the whole record. The second file then
  // changes only what its own keys touch, apart from adjustments made by validation.
  SetDefaultDevMode(dm, name);
  ReadSettingsFile(dm, kSettingsFile);
  if (extraFile) ReadSettingsFile(dm, extraFile);
}

namespace {

// kSkip leaves the line in the file as it is, while kRemove deletes it.
enum class Save { kSkip, kRemove, kWrite };

std::string Number(int v) { return std::to_string(v); }

std::string List(const int16_t* values, int count) {
  std::string s;
  // Leaves a space after the last number too; ParseNumber skips it when the list is read back.
  for (int i = 0; i < count; ++i) s += std::to_string(values[i]) + " ";
  return s;
}

// The value text and what to do with the key.
Save SaveValue(const LASERDEVMODE& dm, int key, std::string& value) {
  const bool portrait = dm.dmOrientation == win16::DMORIENT_PORTRAIT;
  // Prints the byte as signed, so 200 would appear as -56. Keys read through LowByte recover the
  // same byte from that text.
  auto flag = [](uint8_t b) { return std::to_string(static_cast<int8_t>(b)); };
  switch (key) {
    case kKeyAdvanced: value = flag(dm.Advanced); return Save::kWrite;
    case kKeyDebugDriver:
      // Off is expressed by the absence of the key, which leaves the default of 0 in force on the
      // next load.
      if (!dm.DebugDriver) return Save::kRemove;
      value = "1";
      return Save::kWrite;
    case kKeyDebugOptions:
      if (!dm.DebugOptions) return Save::kRemove;
      value = "1";
      return Save::kWrite;
    case kKeyDmCompatible: value = flag(dm.DmCompatible); return Save::kWrite;
    case kKeyExhaust: value = flag(dm.Exhaust); return Save::kWrite;
    case kKeyInvertColor: value = flag(dm.InvertColor); return Save::kWrite;
    case kKeySoftwareControls: value = flag(dm.SoftwareControls); return Save::kWrite;
    case kKeyMetricPage: value = flag(dm.MetricPage); return Save::kWrite;
    // TMirror, written below, carries this setting instead.
    case kKeyNoMirror: return Save::kRemove;
    case kKeyOrientation: value = Number(dm.dmOrientation); return Save::kWrite;
    case kKeyOverride: value = flag(dm.Override); return Save::kWrite;
    case kKeyPageHeight: value = Number(portrait ? dm.dmPaperLength : dm.dmPaperWidth); return Save::kWrite;
    case kKeyPageWidth: value = Number(portrait ? dm.dmPaperWidth : dm.dmPaperLength); return Save::kWrite;
    case kKeyPenFlags: value = List(dm.PenFlags, kPenCount); return Save::kWrite;
    case kKeyPenPowers: value = List(dm.PenPowers, kPenCount); return Save::kWrite;
    case kKeyPenRates: value = List(dm.PenRates, kPenCount); return Save::kWrite;
    case kKeyPenSpeeds: return Save::kRemove;
    // Written as absolute speeds, so the record must have been validated first; ValidateDevMode
    // converts percentages and clears their flag. The PenSpeeds key is deleted so that the file
    // keeps one form.
    case kKeyPenSpeedsCips: value = List(dm.PenSpeeds, kPenCount); return Save::kWrite;
    case kKeyPixelBits: value = flag(dm.PixelBits); return Save::kWrite;
    case kKeyResolution: value = flag(dm.Resolution); return Save::kWrite;
    case kKeyRotary: value = flag(dm.Rotary); return Save::kWrite;
    // Must go: it is read after Rotary, so an old Rotory line would override the value just saved.
    case kKeyRotory: return Save::kRemove;
    case kKeyRotorCircumference: value = Number(dm.RotorCircumference); return Save::kWrite;
    case kKeyScanResolution: value = flag(dm.ScanResolution); return Save::kWrite;
    case kKeySlewScan:
      // The default is 1, so only the off state needs a line in the file.
      if (dm.SlewScan) return Save::kRemove;
      value = "0";
      return Save::kWrite;
    case kKeySpeedRef: return Save::kRemove;
    case kKeyTaper: value = flag(dm.Taper); return Save::kWrite;
    case kKeyTechnology: value = Number(dm.Technology); return Save::kWrite;
    case kKeyTMirror: value = flag(dm.TMirror); return Save::kWrite;
    case kKeyVersion: value = kSettingsVersion; return Save::kWrite;
    default: return Save::kSkip;  // machine configuration: the file's own
  }
}

}  // namespace

// A null file means the common settings file. Keys marked kSkip are passed over before anything is
// deleted, which preserves their lines.
void SaveSettings(const LASERDEVMODE& dm, const char* file) {
  if (!file) file = kSettingsFile;
  ShowWaitCursor(true);
  for (int key = 0; key < kSettingsKeyCount; ++key) {
    std::string value;
    const Save what = SaveValue(dm, key, value);
    if (what == Save::kSkip) continue;
    // Deleting first moves the key to the end of the section.
    win16::WritePrivateProfileString(kSettingsSection, SettingsKeyTable[key], nullptr, file);
    // A null value deletes the key, so for kRemove this repeats the deletion above without further
    // effect. Since each written key moves to the end in turn, the written keys finish in table
    // order.
    win16::WritePrivateProfileString(kSettingsSection, SettingsKeyTable[key],
                                     what == Save::kWrite ? value.c_str() : nullptr, file);
  }
  ShowWaitCursor(false);
}

}  // namespace lumeric
