#include "apps/machine_options.h"

#include <algorithm>

#include "platform/kernel/profile.h"

namespace lumeric::app {
namespace {

constexpr const char* kFile = "Lumeric.ini";
constexpr const char* kSection = "Lumeric";

uint16_t Key(const char* key, uint16_t fallback) {
  return static_cast<uint16_t>(win16::GetPrivateProfileInt(kSection, key, static_cast<int16_t>(fallback), kFile));
}

}  // namespace

void AddMachineOptions(CLI::App& cmd, MachineOptions& m) {
  const jobstream::MachineConfig builtin;
  m.major = cmd.add_option("--major-steps", m.given.major_steps,
                           "Travel of the long axis in 1/1000 inch (default: MajorSteps of Lumeric.ini, else " +
                               std::to_string(builtin.major_steps) + ")")
                ->group("Machine");
  m.minor = cmd.add_option("--minor-steps", m.given.minor_steps,
                           "Travel of the short axis (default: MinorSteps, else " +
                               std::to_string(builtin.minor_steps) + ")")
                ->group("Machine");
  m.rotor = cmd.add_option("--rotor-steps", m.given.rotor_steps,
                           "Short-axis travel with the rotary fixture (default: RotorSteps, else " +
                               std::to_string(builtin.rotor_steps) + ")")
                ->group("Machine");
  cmd.add_flag("--rotary", m.rotary, "The job runs on the rotary fixture (also when Rotary is on in Lumeric.ini)")
      ->group("Machine");
  m.speed = cmd.add_option("--speed-max", m.given.speed_max,
                           "Top pen speed in 1/100 inch per second (default: SpeedMax x 10, else " +
                               std::to_string(builtin.speed_max) + ")")
                ->check(CLI::Range(1, 65535))
                ->group("Machine");
}

jobstream::MachineConfig MachineOptions::Resolve() const {
  jobstream::MachineConfig m;
  m.major_steps = Key("MajorSteps", m.major_steps);
  m.minor_steps = Key("MinorSteps", m.minor_steps);
  m.rotor_steps = Key("RotorSteps", m.rotor_steps);
  m.rotary = static_cast<int16_t>(Key("Rotary", 0)) > 0 || static_cast<int16_t>(Key("Rotory", 0)) > 0;
  // The key holds tenths of the speed; the settings keep it within 100..20000.
  const int top = static_cast<int16_t>(Key("SpeedMax", 0)) * 10;
  if (top > 0) m.speed_max = static_cast<uint16_t>(std::clamp(top, 100, 20000));
  if (major->count()) m.major_steps = given.major_steps;
  if (minor->count()) m.minor_steps = given.minor_steps;
  if (rotor->count()) m.rotor_steps = given.rotor_steps;
  if (speed->count()) m.speed_max = given.speed_max;
  if (rotary) m.rotary = true;
  return m;
}

}  // namespace lumeric::app
