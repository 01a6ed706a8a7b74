// A job's IPP options as the settings and placement of `lumeric print`.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "import/render.h"
#include "settings/laserdevmode.h"

namespace lumeric::printer {

struct JobOptions {
  std::vector<std::string> sets;  // --set keys: the resolution, the colour mode
  std::string preset;             // a setup file's name, or empty
  double hairline = 0.1;          // mm
  import::Dither dither = import::Dither::FloydSteinberg;
  int width = 0, length = 0;      // the media, 0.1 mm; 0: the settings' page
};

// What the job does not ask for (resolution, quality, media) stays as the
// stored settings have it, as for `lumeric print`.
struct Asked {
  bool resolution = false;  // printer-resolution or print-quality
  bool media = false;       // media or media-col
};
Asked AskedOf(pappl_job_t* job);
JobOptions JobOptionsOf(const pappl_pr_options_t* options, Asked asked);

// The media's size as the page's, where the bed holds it.
void ApplyMedia(LASERDEVMODE& dm, const JobOptions& o);

}  // namespace lumeric::printer
