/*
 * Turns a settings record into text for a reader, one line for each key. LabelledSettings walks
 * the key table, and Words fetches a key's values through SettingsKeyValues and picks the wording
 * and unit for them. Small helpers format steps, speeds, resolutions and lists, so a unit is
 * converted in one place. Nothing is validated or changed here.
 */
#include "apps/settings_labels.h"

#include <cstdio>
#include <vector>

#include "command/pen.h"
#include "settings/settingsfile.h"

namespace lumeric::app {
namespace {

// f must take exactly one double. Output beyond 47 characters is cut off.
std::string Printf(const char* f, double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

std::string Flag(int32_t v) { return v ? "on" : "off"; }

// Steps are 1/1000 inch.
std::string Steps(int32_t v) { return std::to_string(v) + " steps (" + Printf("%.3f in", v / 1000.0) + ")"; }

// Hundredths of an inch per second.
std::string Speed(int32_t v) { return Printf("%.2f in/s", v / 100.0); }

// Steps from one line (or, across, one dot) to the next.
std::string Resolution(int32_t v, const char* per) {
  // Zero and negative values are shown bare, since the division below needs a positive step. 4
  // steps give 1000 / 4 = 250 dpi; the division drops fractions, so 3 steps give 333 dpi.
  if (v <= 0) return std::to_string(v);
  const std::string dpi = std::to_string(1000 / v) + " dpi";
  return (v == kResolutionDraft ? "draft, " + dpi : dpi) + " (" + std::to_string(v) + " steps a " + per + ")";
}

// A value per pen, named.
template <typename F>
std::string PerPen(const std::vector<int32_t>& values, F text) {
  // Stops after eight entries even if the list is longer, to stay with the pen names. The text
  // function is called with each value and returns its wording.
  std::string s;
  for (size_t i = 0; i < values.size() && i < 8; ++i) s += (i ? ", " : "") + std::string(kPenNames[i]) + " " + text(values[i]);
  return s;
}

// A value per speed class (0 slowest .. 9 fastest).
std::string PerClass(const std::vector<int32_t>& values, const char* unit) {
  // The class is not printed with each number: the position in the list, counted from 0, is the
  // class.
  std::string s = "by speed class 0..9:";
  for (int32_t v : values) s += " " + std::to_string(v);
  return s + " " + unit;
}

// Keys that hold a single value use `one`, which is 0 if the key yields no values; list keys use
// the whole of v.
std::string Words(const LASERDEVMODE& dm, int key) {
  const std::vector<int32_t> v = SettingsKeyValues(dm, key);
  const int32_t one = v.empty() ? 0 : v[0];
  // A key without a case of its own is shown as on or off, so a new key that holds a number or a
  // list needs a case here.
  switch (key) {
    case kKeyCompressScans: return "(not used)";
    // This text is fixed and does not depend on the record.
    case kKeyVersion: return "1.23";
    case kKeyMotionSystem:
    case kKeyTechnology: return std::to_string(one);
    case kKeyBandKBytes: return one == 0 ? "automatic" : std::to_string(one) + " KB";
    case kKeyGrayPowers: {
      std::string s = "laser power (0..255) for gray levels 1..15:";
      for (int32_t p : v) s += " " + std::to_string(p);
      return s;
    }
    case kKeyLandRasterMargins:
    case kKeyPortRasterMargins: return PerClass(v, "steps");
    case kKeyLandTweaks:
    case kKeyPortTweaks: return PerClass(v, "steps");
    case kKeyMajorSteps:
    case kKeyMinorSteps:
    case kKeyRotorSteps:
    case kKeyRotorCircumference: return Steps(one);
    case kKeyOrientation: return one == 1 ? "portrait" : "landscape";
    case kKeyPageHeight:
    // Page sizes are in tenths of a millimetre, and 254 of these make an inch: 2794 is shown as
    // 279.4 mm (11.000 in).
    case kKeyPageWidth: return Printf("%.1f mm", one / 10.0) + " (" + Printf("%.3f in", one / 254.0) + ")";
    case kKeyPenFlags:
      return PerPen(v, [](int32_t f) {
        // Bit 0 is gas and bit 1 is aux. The test for both comes first, as a value of 3 would
        // otherwise be shown as gas alone.
        return std::string((f & 3) == 3 ? "gas+aux" : f & 1 ? "gas" : f & 2 ? "aux" : "-");
      });
    case kKeyPenPowers: return PerPen(v, [](int32_t p) { return std::to_string(p) + "%"; });
    case kKeyPenRates:
      return PerPen(v, [](int32_t r) { return r == 0 ? std::string("auto") : std::to_string(r) + " ppi"; });
    // These are percentages of SpeedRef, unlike the next key, whose values are speeds in their own
    // right.
    case kKeyPenSpeeds: return PerPen(v, [](int32_t p) { return std::to_string(p) + "%"; }) + " (of SpeedRef)";
    case kKeyPenSpeedsCips: return PerPen(v, Speed);
    case kKeyPixelBits: return std::to_string(one) + (one == 1 ? " bit a dot" : " bits a dot");
    case kKeyResolution: return Resolution(one, "line");
    case kKeyScanResolution: return Resolution(one, "dot");
    case kKeySpeedMax:
    // Speed expects hundredths of an inch per second, so a value of 250 becomes 2500 and is shown
    // as 25.00 in/s.
    case kKeySpeedRef: return Speed(one * 10);  // the file's value is in tens
    default: return Flag(one);
  }
}

}  // namespace

std::string LabelledSettings(const LASERDEVMODE& dm) {
  std::string s;
  // The key number is the index into SettingsKeyTable, so the lines come out in table order.
  for (int key = 0; key < kSettingsKeyCount; ++key) {
    char name[24];
    // Names are padded to 19 characters to line the values up; the buffer cuts a name off after
    // 23.
    std::snprintf(name, sizeof name, "%-19s", SettingsKeyTable[key]);
    s += std::string(name) + " " + Words(dm, key) + "\n";
  }
  return s;
}

}  // namespace lumeric::app
