/*
 * Declares the options that scale and move a drawing, and copies the parsed values into the
 * import's Placement. The parser enforces that at most one way of scaling is chosen, while the
 * offset stays text until ApplyPlacement reads it.
 */
#include "apps/placement_options.h"

#include <cstdio>

#include "apps/command.h"

namespace lumeric::app {

// An exclusion works in both directions, so each pair is named just once, on the later option.
void AddPlacementOptions(CLI::App& cmd, PlacementArgs& a) {
  auto* fit = cmd.add_flag("--fit", a.fit, "Scale the drawing to the page");
  auto* scale = cmd.add_option("--scale", a.scale, "Scale the drawing by this factor")
                    ->check(CLI::Range(1e-6, 1e6))
                    ->excludes(fit);
  auto* width = cmd.add_option("--width", a.width, "Scale the drawing to this width, keeping proportions")
                    ->type_name("MM")
                    ->check(CLI::Range(1e-6, 1e6))
                    ->excludes(fit)
                    ->excludes(scale);
  cmd.add_option("--height", a.height, "Scale the drawing to this height, keeping proportions")
      ->type_name("MM")
      ->check(CLI::Range(1e-6, 1e6))
      ->excludes(fit)
      ->excludes(scale)
      ->excludes(width);
  cmd.add_option("--offset", a.offset, "Move the drawing on the page, in mm")->type_name("X,Y");
}

void ApplyPlacement(const PlacementArgs& a, import::Placement& p) {
  p.fit = a.fit;
  p.scale = a.scale;
  p.width = a.width;
  p.height = a.height;
  if (!a.offset.empty()) {
    double x, y;
    char extra;
    // The extra %c detects trailing text: "10,5" converts two items and passes, "10,5mm" converts
    // three and "10" only one.
    if (std::sscanf(a.offset.c_str(), "%lf,%lf%c", &x, &y, &extra) != 2)
      throw CommandError{"--offset " + a.offset + ": give X,Y in millimetres", 2};
    p.offsetX = x;
    p.offsetY = y;
  }
}

}  // namespace lumeric::app
