// Where a drawing goes on the page: the options print and frame share, so
// that a frame traces the very place the job will burn.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "import/render.h"

namespace lumeric::app {

struct PlacementArgs {
  bool fit = false;
  double scale = 1, width = 0, height = 0;
  std::string offset;  // X,Y in mm
};

// --fit, --scale, --width, --height (one of them at most) and --offset.
void AddPlacementOptions(CLI::App& cmd, PlacementArgs& args);

// Sets the placement's scaling and offset; a malformed --offset throws
// CommandError (status 2).
void ApplyPlacement(const PlacementArgs& args, import::Placement& placement);

}  // namespace lumeric::app
