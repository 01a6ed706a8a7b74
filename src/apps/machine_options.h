// Machine-configuration options shared by the commands that read jobs: the
// job does not carry the machine's travel or its top speed. The defaults come
// from the machine keys of the settings file (Lumeric.ini in the Lumeric
// home), else the built-in values; the options override both.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "jobstream/pens.h"

namespace lumeric::app {

struct MachineOptions {
  jobstream::MachineConfig given;
  CLI::Option *major = nullptr, *minor = nullptr, *rotor = nullptr, *speed = nullptr;
  bool rotary = false;
  std::string speeds;  // --speeds: one for every pen, or eight

  // The configuration for this run; call from the command's callback, once
  // the Lumeric home is known. Throws CommandError for --speeds it cannot read.
  jobstream::MachineConfig Resolve() const;
};

void AddMachineOptions(CLI::App& cmd, MachineOptions& m);

// The pen table of a settings record (validated), for the time estimate of
// pens sent without their speeds.
void SetPenSpeeds(jobstream::MachineConfig& m, const int16_t (&penSpeeds)[8], const std::string& from);

}  // namespace lumeric::app
