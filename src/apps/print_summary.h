// What `lumeric print` tells the user once the job is made: its pages, each
// document colour and the pen the driver gave it, the cuts and the raster,
// read back from the job itself.
#pragma once

#include <string>

#include "import/printjob.h"
#include "jobstream/pens.h"

namespace lumeric::app {

// The summary's lines. job: the job file, or empty when it cannot be read
// back (written to standard output). verbose adds `lumeric check`'s figures.
std::string PrintSummary(const import::PrintReport& report, const std::string& job, bool verbose,
                         const jobstream::MachineConfig& machine);

}  // namespace lumeric::app
