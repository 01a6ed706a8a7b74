/*
 * Explains to the user what happens to settings values and settings files. ValidationNotes
 * compares a value as given with the value in a validated record, and Reason words each
 * difference. The other functions probe a path with stat and access and return a message for the
 * first obstacle they meet. SetupFileProblem goes further and runs the driver's check of the
 * contents, catching the message box text as the reason.
 */
#include "apps/settings_notes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "command/pen.h"
#include "platform/user/messagebox.h"
#include "settings/settingsfile.h"
#include "settings/setupfile.h"

namespace lumeric::app {
namespace {

// Why validation gave `after` for a key whose file value stood for `before`
// (entry: the list entry, or -1).
std::string Reason(const LASERDEVMODE& dm, int key, int entry, int32_t before, int32_t after) {
  const std::string name = SettingsKeyTable[key];
  std::string what = name;
  if (entry >= 0) {
    // Gray levels are counted from 1, so list entry 0 is reported as entry 1; other lists are
    // reported from 0.
    what += " entry " + std::to_string(entry + (key == kKeyGrayPowers ? 1 : 0));
    if (key == kKeyPenFlags || key == kKeyPenPowers || key == kKeyPenRates || key == kKeyPenSpeeds ||
        key == kKeyPenSpeedsCips)
      what += std::string(" (") + kPenNames[entry] + ")";
  }
  const std::string b = std::to_string(before), a = std::to_string(after);
  const std::string used = ": " + a + " is used";
  // The limits depend on the record itself, so the page size messages quote the travel of this
  // machine setup.
  const MaxPageSize max = GetMaxPageSize(dm);
  // The ranges in these messages are plain text, apart from the validation that applies them. When
  // a limit changes, the wording here has to change too. Where the replacement is a fixed value
  // the message names it outright, otherwise `used` adds the value found in the record.
  switch (key) {
    case kKeyResolution:
      return what + " " + b + " is not one of 1..5: Draft (12) is used";
    case kKeyScanResolution:
      return what + " " + b + " always follows Resolution" + used;
    case kKeyTechnology: return what + " " + b + " is neither 0 nor 2: 2 (raster) is used";
    case kKeyMotionSystem: return what + " is always 2";
    case kKeyPixelBits: return what + " " + b + " is not 1, 4 or 8: 1 is used";
    case kKeyDebugDriver: return what + " needs DebugOptions" + used;
    case kKeySlewScan: return what + " can be cleared only with DebugOptions" + used;
    case kKeyTaper: return what + " needs PixelBits 1 and RubberOK or DebugOptions" + used;
    case kKeyInvertColor: return what + " needs RubberOK or DebugOptions" + used;
    case kKeyBandKBytes: return what + " " + b + " is outside 256..32767" + used;
    // The file holds SpeedMax in tens, hence the two ranges: 2000 in the file stands for 20000 in
    // the record.
    case kKeySpeedMax: return what + " " + b + " is outside 10..2000 (x 10 in 16 bits: 100..20000)" + used;
    case kKeyRotorCircumference:
      return what + " " + b + " is outside 192.." + std::to_string(dm.MinorSteps) + " (MinorSteps)" + used;
    case kKeyLandRasterMargins:
    case kKeyPortRasterMargins: return what + " " + b + " is outside 0..4096" + used;
    case kKeyLandTweaks:
    case kKeyPortTweaks: return what + " " + b + " is outside -20..20" + used;
    case kKeyPenPowers: return what + " " + b + " is outside 0..100" + used;
    case kKeyPenRates: return what + " " + b + " is neither 0 nor in 10..1000: 0 (automatic) is used";
    case kKeyPenFlags: return what + " " + b + " keeps only bit 0 (gas) and bit 1 (aux)" + used;
    case kKeyPenSpeeds: return what + " " + b + "% is outside 1..100% of SpeedRef: " + a + "% is used";
    case kKeyPenSpeedsCips:
      return what + " " + b + " is outside " + std::to_string(dm.MinPenSpeed) + ".." + std::to_string(dm.SpeedMax) +
             " (SpeedMax) or not a multiple of " + std::to_string(dm.PenSpeedStep) + used;
    case kKeyOrientation: return what + " " + b + " is not 1 (portrait): 2 (landscape) is used";
    case kKeyPageHeight:
    case kKeyPageWidth: {
      // The page's long travel is its width in landscape and its height in portrait, so the two
      // tests must differ for a size to lie on the length. Only the other side is described as
      // travel of the rotary fixture.
      const bool onLength = (key == kKeyPageWidth) != (dm.dmOrientation == win16::DMORIENT_PORTRAIT);
      return what + " " + b + " is outside 100.." + std::to_string(onLength ? max.length : max.width) +
             " (0.1 mm, the travel" + (dm.Rotary && !onLength ? " of the rotary fixture" : "") + ")" + used;
    }
    default: return what + " " + b + " is not allowed" + used;
  }
}

}  // namespace

// dm must already be validated with this value in it. The value is applied once more to a copy,
// and each entry that differs between the two gives a note. For Technology=1 the copy holds 1 and
// the record 2, so one note results; a value that was kept gives none.
std::vector<std::string> ValidationNotes(const LASERDEVMODE& dm, int key, const std::string& value) {
  LASERDEVMODE raw = dm;
  SettingsReadState state;
  ApplySettingsKey(raw, key, value.c_str(), state);
  const std::vector<int32_t> before = SettingsKeyValues(raw, key);
  const std::vector<int32_t> after = SettingsKeyValues(dm, key);
  // A key with a single value passes -1 as its entry, so its message names no entry number.
  const bool list = before.size() > 1;
  const char* cursor = value.c_str();
  // A single number is reported as the user wrote it (before wrapping).
  const int32_t written = ParseNumber(cursor);
  std::vector<std::string> notes;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
    if (before[i] != after[i]) notes.push_back(Reason(dm, key, list ? int(i) : -1, list ? before[i] : written, after[i]));
  }
  return notes;
}

// Fills `why` only when it returns false. stat follows symbolic links, so a link is judged by its
// target.
bool ReadableFile(const std::string& path, std::string& why) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  // Directories need their own test, as access can grant read permission on them too.
  if (S_ISDIR(st.st_mode)) {
    why = "is a directory";
    return false;
  }
  if (::access(path.c_str(), R_OK) != 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

// Returns nothing if the file is usable. The checks run from existence through type and size to
// permission, and the first that fails gives the text.
std::optional<std::string> SettingsFileWarning(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file is no cause for a warning; other stat errors, such as a directory on the way
    // that may not be searched, are reported.
    if (errno == ENOENT) return std::nullopt;
    return std::string(std::strerror(errno)) + "; the default settings are used";
  }
  if (!S_ISREG(st.st_mode)) return std::string("not a regular file; the default settings are used");
  // The size is signed, so it is cast before the comparison with the limit. A file of exactly the
  // limit is accepted.
  if (static_cast<unsigned long long>(st.st_size) > kSettingsFileLimit)
    return "larger than the limit of " + std::to_string(kSettingsFileLimit) + " bytes (" +
           std::to_string(st.st_size) + " bytes): read as empty; the default settings are used";
  if (::access(path.c_str(), R_OK) != 0) return std::string(std::strerror(errno)) + "; the default settings are used";
  return std::nullopt;
}

// Looks for the reason a write to path would fail, without writing anything: first the directory,
// then an existing file, then the right to create files in the directory. The errno text belongs
// to the probe made here, not to an earlier write.
std::string WriteFailure(const std::string& path) {
  // "/a/b/Lumeric.ini" gives "/a/b". A path without a slash gives an empty directory, and the
  // directory checks are then skipped.
  const std::string dir = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
  struct stat st;
  if (!dir.empty()) {
    if (::stat(dir.c_str(), &st) != 0) return "cannot write: the Lumeric home " + dir + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "cannot write: the Lumeric home " + dir + " is not a directory";
  }
  // A file that does not exist yet is no obstacle, so its checks apply only if stat finds it.
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return "cannot write: not a regular file";
    if (static_cast<unsigned long long>(st.st_size) > kSettingsFileLimit)
      return "cannot write: larger than the limit of " + std::to_string(kSettingsFileLimit) + " bytes";
    if (::access(path.c_str(), W_OK) != 0) return std::string("cannot write: ") + std::strerror(errno);
  }
  // The writer replaces the file through a new one beside it.
  if (!dir.empty() && ::access(dir.c_str(), W_OK) != 0) return std::string("cannot write: ") + std::strerror(errno);
  // None of the probes found a cause, so the message stays general.
  return "cannot write";
}

// `absolute` is filled in even when a problem is returned. The contents are checked last, once the
// path is known to be readable and short enough.
std::optional<std::string> SetupFileProblem(const std::string& file, std::string& absolute) {
  // The profile functions take a name without a directory from the Lumeric
  // home; a setup file named on the command line is the user's own file.
  absolute = std::filesystem::absolute(file).lexically_normal().string();
  std::string why;
  if (!ReadableFile(absolute, why)) return why;
  if (absolute.size() > 254) return std::string("the path is longer than 254 characters");
  std::string shown;
  // For the length of the check, message boxes end up in `shown` and are answered with OK. Only
  // the first text is kept as the reason. The lambda refers to a local variable, so the old sink
  // has to be put back before this function returns.
  const win16::MessageBoxSink old = win16::SetMessageBoxSink([&](const std::string& text, const std::string&, win16::UINT) {
    if (shown.empty()) shown = text;
    return win16::IDOK;
  });
  const bool bad = CheckSetupFile(0, absolute.c_str()) != 0;
  win16::SetMessageBoxSink(old);
  // A check that fails without showing a message still gets a reason, the general text for an
  // invalid setup file.
  if (bad) return shown.empty() ? std::string(kInvalidSetupFile) : shown;
  return std::nullopt;
}

}  // namespace lumeric::app
