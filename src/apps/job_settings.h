// The settings a print job is made with: the stored ones, a setup file's,
// and the --set keys for this job, as the driver reads and validates them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jobstream/pens.h"
#include "platform/gdi/driverentries.h"

namespace lumeric::app {

// The device-mode record for a job: the stored settings (with the setup
// file as the profile), then the --set keys, each of which must be one that
// a caller's record carries into the driver. The keys are read together, as
// from one file, so that a key validated against another (SlewScan against
// DebugOptions) does not depend on their order; what validation changed is
// said as `settings set` says it.
// setup: a path from the current directory, or empty. Failures throw
// CommandError; warn gets each note.
std::vector<uint8_t> JobDevMode(const win16::DriverEntries& e, const std::string& setup,
                                const std::vector<std::string>& sets, const std::string& port,
                                const std::function<void(const std::string&)>& warn);

// The machine a job was made for, from its own settings record.
jobstream::MachineConfig JobMachine(const std::vector<uint8_t>& devMode);

}  // namespace lumeric::app
