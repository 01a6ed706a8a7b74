/*
 * Builds the settings record one job is printed with, and derives a machine description from such
 * a record. The driver's EXTDEVICEMODE supplies the base, with a setup file as its profile if one
 * is named. The --set keys then go through a temporary ini file and ReadSettingsFile, so the
 * driver's own reader interprets them. Each key is first tried alone to see that a caller's record
 * can carry it, then all are read together into the result. Unusable input throws CommandError,
 * while a value that was merely changed or ignored goes to warn and the job continues.
 */
#include "apps/job_settings.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "apps/command.h"
#include "apps/settings_notes.h"
#include "platform/kernel/home.h"
#include "settings/extdevicemode.h"
#include "settings/settingsfile.h"

namespace lumeric::app {
namespace {

bool IsPenKey(int key) {
  return key == kKeyPenFlags || key == kKeyPenPowers || key == kKeyPenRates || key == kKeyPenSpeeds ||
         key == kKeyPenSpeedsCips;
}

}  // namespace

std::vector<uint8_t> JobDevMode(const win16::DriverEntries& e, const std::string& setup,
                                const std::vector<std::string>& sets, const std::string& port,
                                const std::function<void(const std::string&)>& warn) {
  const std::string ini = win16::LumericHome() + "/" + kSettingsFile;
  // A problem with the stored settings file is only reported. The job still goes on with what the
  // driver answers.
  if (const std::optional<std::string> why = SettingsFileWarning(ini)) warn(ini + ": " + *why);
  LASERDEVMODE base{};
  std::string profile;
  if (!setup.empty()) {
    if (std::optional<std::string> why = SetupFileProblem(setup, profile))
      throw CommandError{setup + ": cannot read the setup file: " + *why};
  }
  if (!e.ExtDeviceMode) throw CommandError{"the driver has no EXTDEVICEMODE entry"};
  // SetupFileProblem has made the profile path absolute, which matters because a bare name would
  // be looked up in the Lumeric home. Without a setup file the driver gets a null profile.
  int16_t r = e.ExtDeviceMode(0, 0, &base, "Lumeric", port.c_str(), nullptr, profile.empty() ? nullptr : profile.c_str(),
                              win16::DM_COPY);
  if (r < 0) throw CommandError{"the driver cannot give its settings (EXTDEVICEMODE answered " + std::to_string(r) + ")"};
  // Without --set keys the driver's record is returned as it is, and no temporary directory is
  // made.
  if (sets.empty()) {
    const auto* p = reinterpret_cast<const uint8_t*>(&base);
    return std::vector<uint8_t>(p, p + sizeof base);
  }
  // A key given twice counts as given last.
  std::map<int, std::string> keys;
  for (const std::string& kv : sets) {
    size_t eq = kv.find('=');
    std::string key = kv.substr(0, eq);
    // Only the first '=' splits, so A=B=C is key A with value B=C. Without any '=' the key would
    // be the whole text, so this test has to come before eq + 1 is used below.
    if (eq == std::string::npos || key.empty()) throw CommandError{"--set " + kv + ": give KEY=VALUE", 2};
    // A line break would end the line in the temporary file, and the rest of the value would be
    // read as a line of its own.
    if (kv.find_first_of("\r\n") != std::string::npos)
      throw CommandError{"--set " + key + ": a value cannot hold a line break", 2};
    int index = FindSettingsKey(key.c_str());
    if (index < 0) throw CommandError{"--set " + kv + ": there is no settings key \"" + key + "\"", 2};
    // The reader takes an empty value as no value: the key would do nothing.
    if (eq + 1 == kv.size()) throw CommandError{"--set " + kv + ": the value is empty", 2};
    keys[index] = kv.substr(eq + 1);
  }
  // The keys are read by the driver's own settings reader, from a file of
  // this run's own, so that a value means what it means in Lumeric.ini.
  char dir[] = "/tmp/lumeric-set-XXXXXX";
  // mkdtemp writes the real name over the X's, so dir has to be a writable array and not a string
  // constant.
  if (!mkdtemp(dir)) throw CommandError{std::string("cannot make a temporary directory for --set: ") + std::strerror(errno)};
  // Takes the directory away on every way out, including the throws below. The error_code form is
  // used so that a failed removal does not throw from a destructor.
  struct Remove {
    const char* dir;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } remove{dir};
  const std::string file = std::string(dir) + "/set.ini";
  // Applies the given keys to a copy of `from`. The inner scope closes the file before the reader
  // opens it, and trunc drops the keys of the previous call.
  auto read = [&](const LASERDEVMODE& from, const std::map<int, std::string>& which) {
    {
      std::ofstream f(file, std::ios::trunc);
      f << "[" << kSettingsSection << "]\n";
      for (const auto& [key, value] : which) f << SettingsKeyTable[key] << "=" << value << "\n";
      // A failed open also ends up here, as the stream stays in its failed state through the
      // writes.
      if (!f.flush()) throw CommandError{file + ": cannot write the --set keys: " + std::strerror(errno)};
    }
    LASERDEVMODE dm = from;
    ReadSettingsFile(dm, file.c_str());
    return dm;
  };
  for (const auto& [key, value] : keys) {
    // `want` is the base with this key applied, and `carried` is what the driver's merge makes of
    // it as a caller's record. If the two differ in any byte, the key would be lost or altered on
    // its way into the job, so it is refused.
    LASERDEVMODE want = read(base, {{key, value}});
    LASERDEVMODE carried = base;
    MergeInputDevMode(carried, reinterpret_cast<const win16::DEVMODE&>(want));
    if (std::memcmp(&carried, &want, sizeof want) != 0)
      throw CommandError{"--set " + std::string(SettingsKeyTable[key]) + "=" + value + ": " + SettingsKeyTable[key] +
                             " is machine configuration, which a job's settings record cannot carry; set it in "
                             "Lumeric.ini or a setup file",
                         2};
  }
  LASERDEVMODE job = read(base, keys);
  // The notes are taken against the final record, where keys that depend on each other are all in
  // place.
  for (const auto& [key, value] : keys) {
    for (const std::string& note : ValidationNotes(job, key, value))
      warn("--set " + std::string(SettingsKeyTable[key]) + "=" + value + ": " + note);
    if (IsPenKey(key) && !job.Override)
      warn(std::string("--set ") + SettingsKeyTable[key] +
           ": ignored, as Override is off: the engraver uses its own settings for each pen (--set Override=1 sends "
           "these)");
  }
  const auto* p = reinterpret_cast<const uint8_t*>(&job);
  return std::vector<uint8_t>(p, p + sizeof job);
}

// devMode must hold at least a whole LASERDEVMODE, as the result of JobDevMode does. Copying it
// out avoids reading the byte buffer through a pointer of another type.
jobstream::MachineConfig JobMachine(const std::vector<uint8_t>& devMode) {
  LASERDEVMODE dm;
  std::memcpy(&dm, devMode.data(), sizeof dm);
  jobstream::MachineConfig m;
  m.major_steps = dm.MajorSteps;
  m.minor_steps = dm.MinorSteps;
  m.rotor_steps = dm.RotorSteps;
  m.rotary = dm.Rotary != 0;
  m.speed_max = static_cast<uint16_t>(dm.SpeedMax);  // validated: 100..20000
  // A negative speed becomes 0. Cast directly, -1 would turn into 65535.
  for (int p = 0; p < 8; ++p) m.pen_speeds[p] = static_cast<uint16_t>(std::max<int16_t>(dm.PenSpeeds[p], 0));
  m.pen_speeds_from = "the pen table of Lumeric.ini";
  return m;
}

}  // namespace lumeric::app
