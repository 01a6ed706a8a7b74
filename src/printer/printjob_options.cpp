#include "printer/printjob_options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lumeric::printer {

Asked AskedOf(pappl_job_t* job) {
  const auto has = [job](const char* name) { return papplJobGetAttribute(job, name) != nullptr; };
  // CUPS asks every job for normal quality, which PAPPL would take for the
  // middle resolution: normal is the printer's own, draft and high are asked.
  ipp_attribute_t* quality = papplJobGetAttribute(job, "print-quality");
  const bool qualityAsked = quality && ippGetInteger(quality, 0) != IPP_QUALITY_NORMAL;
  return {has("printer-resolution") || qualityAsked, has("media") || has("media-col")};
}

JobOptions JobOptionsOf(const pappl_pr_options_t* options, Asked asked) {
  JobOptions o;
  // The head's pitch in thousandths of an inch: 1000 dpi is 1, 250 dpi 4.
  const int dpi = options->printer_resolution[0];
  if (dpi > 0 && asked.resolution) {
    const int pitch = std::clamp((1000 + dpi / 2) / dpi, 1, 4);
    o.sets.push_back("Resolution=" + std::to_string(pitch));
  }
  switch (options->print_color_mode) {
    case PAPPL_COLOR_MODE_MONOCHROME:
    case PAPPL_COLOR_MODE_BI_LEVEL: o.sets.push_back("PixelBits=1"); break;
    case PAPPL_COLOR_MODE_AUTO_MONOCHROME: o.sets.push_back("PixelBits=4"); break;
    case PAPPL_COLOR_MODE_PROCESS_MONOCHROME: o.sets.push_back("PixelBits=8"); break;
    default: break;  // colour: the stored settings, pens by colour
  }
  for (int i = 0; i < options->num_vendor; ++i) {
    const char* name = options->vendor[i].name;
    const char* value = options->vendor[i].value;
    if (!std::strcmp(name, "lumeric-preset")) {
      // A file name in the presets folder and nothing else: a client's value
      // never reaches another folder.
      const std::string v = value;
      const bool plain = !v.empty() && v[0] != '.' && v.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_.") == std::string::npos;
      if (plain && v != "none") o.preset = v;
    } else if (!std::strcmp(name, "lumeric-hairline")) {
      o.hairline = std::clamp(std::atoi(value), 0, 100000) / 1000.0;
    } else if (!std::strcmp(name, "lumeric-dither")) {
      o.dither = !std::strcmp(value, "ordered")     ? import::Dither::Ordered
                 : !std::strcmp(value, "threshold") ? import::Dither::Threshold
                                                    : import::Dither::FloydSteinberg;
    }
  }
  // The driver's page runs its length along the bed's long axis.
  if (!asked.media) return o;
  const int a = options->media.size_width / 10, b = options->media.size_length / 10;
  o.length = std::max(a, b);
  o.width = std::min(a, b);
  return o;
}

void ApplyMedia(LASERDEVMODE& dm, const JobOptions& o) {
  if (o.width <= 0 || o.length <= 0) return;
  const MaxPageSize max = GetMaxPageSize(dm);
  SetPageWidth(dm, static_cast<int16_t>(std::min<int>(o.width, max.width)), -1);
  SetPageLength(dm, static_cast<int16_t>(std::min<int>(o.length, max.length)), -1);
}

}  // namespace lumeric::printer
