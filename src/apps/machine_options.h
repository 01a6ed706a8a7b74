// Machine-configuration options shared by the commands that read jobs: the
// job does not carry the machine's travel or its top speed.
#pragma once

#include <CLI/CLI.hpp>

#include "jobstream/pens.h"

namespace lumeric::app {

inline void AddMachineOptions(CLI::App& cmd, jobstream::MachineConfig& m) {
  cmd.add_option("--major-steps", m.major_steps, "Travel of the long axis in 1/1000 inch")
      ->capture_default_str()->group("Machine");
  cmd.add_option("--minor-steps", m.minor_steps, "Travel of the short axis in 1/1000 inch")
      ->capture_default_str()->group("Machine");
  cmd.add_option("--rotor-steps", m.rotor_steps, "Short-axis travel with the rotary fixture")
      ->capture_default_str()->group("Machine");
  cmd.add_flag("--rotary", m.rotary, "The job runs on the rotary fixture")->group("Machine");
  cmd.add_option("--speed-max", m.speed_max, "Top pen speed, in 1/100 inch per second")
      ->capture_default_str()->check(CLI::Range(1, 65535))->group("Machine");
}

}  // namespace lumeric::app
