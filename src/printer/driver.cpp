// The engraver as PAPPL sees it: media from the bed, the resolutions the
// settings offer, the colour modes, and the attributes a laser user picks
// per job.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "printer/engraver.h"
#include "settings/laserdevmode.h"

namespace lumeric::printer {
namespace {

// Sizes a user expects by name, offered where the bed holds them.
constexpr const char* kNamedMedia[] = {
    "iso_a5_148x210mm", "na_letter_8.5x11in", "iso_a4_210x297mm", "na_legal_8.5x14in",
    "na_ledger_11x17in", "iso_a3_297x420mm", "iso_a2_420x594mm",
};

// PAPPL's media and vendor lists hold pointers: the names they are given
// live as long as the program, each kept once.
const char* Kept(std::string s) {
  static std::mutex lock;
  static std::set<std::string> names;
  std::lock_guard<std::mutex> guard(lock);
  return names.insert(std::move(s)).first->c_str();
}

}  // namespace

bool EngraverDriver(pappl_system_t* system, const char* driver_name, const char* device_uri,
                    const char* device_id, pappl_pr_driver_data_t* d, ipp_t** attrs, void* cbdata) {
  App& app = TheApp();
  if (!driver_name || std::strcmp(driver_name, "lumeric") != 0) return false;

  d->printfile_cb = PrintJobFile;
  d->rstartjob_cb = RasterStartJob;
  d->rstartpage_cb = RasterStartPage;
  d->rwriteline_cb = RasterWriteLine;
  d->rendpage_cb = RasterEndPage;
  d->rendjob_cb = RasterEndJob;
  d->format = kJobFormat;
  std::snprintf(d->make_and_model, sizeof d->make_and_model, "Lumeric Laser Engraver");
  d->ppm = 1;
  d->kind = PAPPL_KIND_DOCUMENT;
  d->color_supported = static_cast<pappl_color_mode_t>(PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR |
                                                       PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_AUTO_MONOCHROME |
                                                       PAPPL_COLOR_MODE_PROCESS_MONOCHROME);
  d->color_default = PAPPL_COLOR_MODE_COLOR;
  d->raster_types = static_cast<pappl_raster_type_t>(PAPPL_PWG_RASTER_TYPE_BLACK_1 | PAPPL_PWG_RASTER_TYPE_SGRAY_8);
  d->quality_default = IPP_QUALITY_NORMAL;
  d->sides_supported = PAPPL_SIDES_ONE_SIDED;
  d->sides_default = PAPPL_SIDES_ONE_SIDED;
  d->duplex = PAPPL_DUPLEX_NONE;
  d->orient_default = IPP_ORIENT_PORTRAIT;
  d->scaling_default = PAPPL_SCALING_NONE;
  d->content_default = PAPPL_CONTENT_AUTO;
  // The head's pitches of 4, 3, 2 and 1 thousandths of an inch.
  const int dpis[] = {250, 333, 500, 1000};
  d->num_resolution = 4;
  for (int i = 0; i < 4; ++i) d->x_resolution[i] = d->y_resolution[i] = dpis[i];
  d->x_default = d->y_default = 250;
  d->borderless = true;
  d->left_right = d->bottom_top = 0;

  // The bed, from the settings the driver gives by default.
  LASERDEVMODE dm{};
  int bedWidth = 4572, bedLength = 3048;  // 0.1 mm
  if (app.driver && app.driver->entries().ExtDeviceMode &&
      app.driver->entries().ExtDeviceMode(0, 0, &dm, "Lumeric", "lumeric.prn", nullptr, nullptr, win16::DM_COPY) >= 0) {
    const MaxPageSize max = GetMaxPageSize(dm);
    bedWidth = max.width;
    bedLength = max.length;
  }
  const int wide = std::max(bedWidth, bedLength) * 10, narrow = std::min(bedWidth, bedLength) * 10;  // 1/100 mm
  d->num_media = 0;
  for (const char* name : kNamedMedia) {
    pwg_media_t* m = pwgMediaForPWG(name);
    if (!m) continue;
    if (std::max(m->width, m->length) <= wide && std::min(m->width, m->length) <= narrow) d->media[d->num_media++] = name;
  }
  char bed[64];
  std::snprintf(bed, sizeof bed, "custom_bed_%gx%gmm", wide / 100.0, narrow / 100.0);
  const char* bedName = Kept(bed);
  d->media[d->num_media++] = bedName;
  d->media[d->num_media++] = "custom_min_10x10mm";
  std::snprintf(bed, sizeof bed, "custom_max_%gx%gmm", wide / 100.0, narrow / 100.0);
  d->media[d->num_media++] = Kept(bed);
  d->num_source = 1;
  d->source[0] = "main";
  pappl_media_col_t& def = d->media_default;
  std::memset(&def, 0, sizeof def);
  std::snprintf(def.size_name, sizeof def.size_name, "%s", bedName);
  def.size_width = wide;
  def.size_length = narrow;
  std::snprintf(def.source, sizeof def.source, "main");
  std::snprintf(def.type, sizeof def.type, "other");
  d->media_ready[0] = def;
  d->num_type = 1;
  d->type[0] = "other";

  // What a laser user picks per job.
  d->num_vendor = 3;
  d->vendor[0] = "lumeric-preset";
  d->vendor[1] = "lumeric-hairline";
  d->vendor[2] = "lumeric-dither";
  if (!*attrs) *attrs = ippNew();
  // The printer is not made yet: its own presets follow once it is.
  AddVendorAttributes(*attrs, {});
  (void)system;
  (void)device_uri;
  (void)device_id;
  (void)cbdata;
  return true;
}

void AddVendorAttributes(ipp_t* attrs, const std::vector<std::string>& presets) {
  std::vector<const char*> presetValues{"none"};
  for (const std::string& p : presets) presetValues.push_back(Kept(p));
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "lumeric-preset-supported",
                static_cast<int>(presetValues.size()), nullptr, presetValues.data());
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "lumeric-preset-default", nullptr, "none");
  // Micrometres: strokes this thin or thinner are cuts.
  ippAddRange(attrs, IPP_TAG_PRINTER, "lumeric-hairline-supported", 0, 100000);
  ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "lumeric-hairline-default", 100);
  const char* dithers[] = {"floyd-steinberg", "ordered", "threshold"};
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "lumeric-dither-supported", 3, nullptr, dithers);
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "lumeric-dither-default", nullptr, "floyd-steinberg");
}

}  // namespace lumeric::printer
