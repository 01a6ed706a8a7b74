/*
 * Registers the options that describe the machine and works out the configuration a command runs
 * with. The parser writes into a MachineOptions, and Resolve later combines three layers: the
 * stored settings, the --speeds list, and the single options that were really given. Resolve
 * therefore has to run after parsing, on the same object that was registered.
 */
#include "apps/machine_options.h"

#include <sstream>

#include "apps/command.h"
#include "settings/laserdevmode.h"
#include "settings/settingsfile.h"

namespace lumeric::app {

// The options are bound to the fields of m by reference, so m must stay alive and in place until
// parsing is over. The defaults in the help text come from a fresh MachineConfig and so follow its
// built-in values.
void AddMachineOptions(CLI::App& cmd, MachineOptions& m) {
  const jobstream::MachineConfig builtin;
  // The option pointer is kept because the value alone cannot tell an option left out from one
  // given with the default number. Resolve asks its count() instead.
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
  // Kept as plain text here. Resolve splits and checks the list, so a malformed one is reported
  // there and not by the parser.
  cmd.add_option("--speeds", m.speeds,
                 "Pen speeds in 1/100 inch per second for the time of pens the job sends without (Override off): "
                 "one for all, or eight by pen (default: PenSpeeds of Lumeric.ini)")
      ->type_name("S[,S...]")
      ->group("Machine");
  cmd.add_option("--acceleration", m.given.acceleration,
                 "The head's acceleration in inch/s^2, for the time (default: " +
                     std::to_string(static_cast<int>(jobstream::MachineConfig::kDefaultAcceleration)) + ")")
      ->check(CLI::Range(0.0, 1e6))
      ->group("Machine");
}

void SetPenSpeeds(jobstream::MachineConfig& m, const int16_t (&penSpeeds)[8], const std::string& from) {
  // Negative speeds are raised to 0 before the cast, which would otherwise wrap them to large
  // unsigned values.
  for (int p = 0; p < 8; ++p) m.pen_speeds[p] = static_cast<uint16_t>(std::max<int16_t>(penSpeeds[p], 0));
  m.pen_speeds_from = from;
}

jobstream::MachineConfig MachineOptions::Resolve() const {
  // Read by the driver's own settings reader, so that the job is checked
  // against the machine the driver prints for.
  LASERDEVMODE dm;
  LoadSettings(dm, "", nullptr);
  jobstream::MachineConfig m;
  m.major_steps = dm.MajorSteps;
  m.minor_steps = dm.MinorSteps;
  m.rotor_steps = dm.RotorSteps;
  m.rotary = dm.Rotary != 0;
  m.speed_max = static_cast<uint16_t>(dm.SpeedMax);  // validated: 100..20000
  ValidateDevMode(dm);
  SetPenSpeeds(m, dm.PenSpeeds, "the pen table of Lumeric.ini");
  // No count() is needed: without the option, `given` still holds MachineConfig's own
  // acceleration.
  m.acceleration = given.acceleration;
  if (!speeds.empty()) {
    std::vector<long> v;
    std::stringstream in(speeds);
    for (std::string item; std::getline(in, item, ',');) {
      char* end = nullptr;
      const long x = std::strtol(item.c_str(), &end, 10);
      // *end catches text after the number, as in "20x". A number too big for long comes back from
      // strtol as its largest or smallest value and fails the range test.
      if (item.empty() || *end || x < 1 || x > 65535)
        throw CommandError{"--speeds " + speeds + ": give one speed for all pens or eight, 1 to 65535 (1/100 in/s)", 2};
      v.push_back(x);
    }
    if (v.size() != 1 && v.size() != 8)
      throw CommandError{"--speeds " + speeds + ": give one speed for all pens or eight", 2};
    // A single speed is repeated for all eight pens; with eight, entry p goes to pen p.
    for (int p = 0; p < 8; ++p) m.pen_speeds[p] = static_cast<uint16_t>(v[v.size() == 1 ? 0 : p]);
    m.pen_speeds_from = "--speeds";
  }
  // From here on only options present on the command line replace the stored values.
  if (major->count()) m.major_steps = given.major_steps;
  if (minor->count()) m.minor_steps = given.minor_steps;
  if (rotor->count()) m.rotor_steps = given.rotor_steps;
  if (speed->count()) m.speed_max = given.speed_max;
  // The flag can only switch the fixture on. Leaving it out keeps what the settings say.
  if (rotary) m.rotary = true;
  return m;
}

}  // namespace lumeric::app
