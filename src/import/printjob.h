// One print job: documents read, laid out on pages and played through the
// driver into a job file. The whole of `lumeric print` below its options.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "import/pages.h"
#include "import/render.h"
#include "plan/classify.h"
#include "plan/cutplan.h"
#include "platform/gdi/printdc.h"

namespace lumeric::import {

// What a job that was made holds, as the device context saw it.
struct PrintReport {
  int pages = 0;
  std::vector<win16::ColorUse> colors;  // document colours and the driver's pen for each
  int pictures = 0;                     // photos and <image>s on the pages
  // The head's travel between cuts (mm), summed over pages: in the
  // drawings' own order, and as planned; edges cut once for two.
  double cutTravelBefore = 0, cutTravelAfter = 0;
  size_t cutEdgesDropped = 0;
};

struct PrintRequest {
  std::vector<std::string> inputs;  // SVG, PNG or JPEG, one page each; PDF, a page per page
  std::vector<PageRange> pages;     // of each PDF; empty: every page
  std::string output;               // job file
  std::string title;
  std::string driverPath;           // the driver module
  std::vector<uint8_t> devMode;     // the caller's device-mode record, or empty
  Placement placement;
  // Which strokes are cuts beside the hairline (placement.hairline) rule.
  std::vector<plan::ColorChoice> cutColors, engraveColors;
  plan::PlanOptions cutPlan;  // the order of each page's cuts
  double pictureDpi = 96;  // pictures whose file names no density
  // An SVG's pictures may be named above its folder ("../"): the user's own
  // drawings, printed from their disk.
  bool picturesAboveDrawing = false;
  // What the pages read ahead of the job may hold, roughly, in bytes: the
  // pages of PDFs past it are let go of once checked, and read again in
  // their turn.
  size_t heldBytes = size_t(64) << 20;
  std::function<void(const std::string&)> warn;
  std::function<void(const win16::BandEvent&, int pages)> progress;
  // Asked before each band; false withdraws the job there (a cancelled job).
  std::function<bool()> keepGoing;
  PrintReport* report = nullptr;  // filled in when the job is made
};

// Runs the job. On failure the job is withdrawn (no output file is left) and
// error says what went wrong, naming the input.
bool RunPrintJob(const PrintRequest& req, std::string& error);

// Reads one input into a drawing; page size (mm) for SVG percentages. With
// early, each photo's dots are started as soon as it has been decoded.
bool ReadDocument(const std::string& path, double pageWidth, double pageHeight, double pictureDpi, Drawing& out,
                  std::string& error, const EarlyPlacement* early = nullptr, bool picturesAbove = false);

// Reads one input into the drawings of its pages: a PDF's pages (those that
// pages names, or all), any other document's one page.
bool ReadDocumentPages(const std::string& path, double pageWidth, double pageHeight, double pictureDpi,
                       const std::vector<PageRange>& pages, std::vector<Drawing>& out, std::string& error,
                       const EarlyPlacement* early = nullptr, bool picturesAbove = false);

}  // namespace lumeric::import
