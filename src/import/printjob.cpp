#include "import/printjob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <new>
#include <fstream>
#include <sstream>

#include "import/format.h"
#include "import/pdf/pdf.h"
#include "import/input_file.h"
#include "import/picture.h"
#include "import/svg.h"
#include "plan/drawing_cuts.h"
#include "settings/laserdevmode.h"

namespace lumeric::import {
namespace {

constexpr uintmax_t kMaxInputBytes = kMaxInputFileBytes;

// An input as messages name it.
std::string InputName(const std::string& path) { return path == "-" ? "standard input" : path; }

bool ReadBytes(const std::string& path, std::string& out, std::string& error) {
  return ReadInputFile(path, out, error);
}

// About what a drawing holds in memory: its path segments and pixels.
size_t HeldBytes(const Drawing& d) {
  size_t n = 0;
  for (const Item& item : d.items) {
    if (const Shape* s = std::get_if<Shape>(&item)) n += s->path.segmentCount() * sizeof(Segment);
    if (const ImagePlacement* im = std::get_if<ImagePlacement>(&item))
      if (im->picture) n += im->picture->rgb.size();
  }
  return n;
}

// A page of the job as read ahead of it: its drawing, or, for a PDF page let
// go of to bound memory, where to read it again.
struct JobPage {
  size_t input = 0;
  Drawing drawing;
  std::shared_ptr<const std::string> pdf;
  int page = 0;
};

}  // namespace

namespace {

// One document already in memory, not a PDF: an SVG drawing or a photo.
bool ReadDrawingBytes(const std::string& path, std::string bytes, DocumentFormat format, double pageWidth,
                      double pageHeight, double pictureDpi, Drawing& out, std::string& error,
                      const EarlyPlacement* early, bool picturesAbove) {
  const std::string name = InputName(path);
  if (format == DocumentFormat::Gzip) {
    std::string inflated;
    if (std::string why = Gunzip(bytes, kMaxInputBytes, inflated); !why.empty()) {
      error = name + ": " + why;
      return false;
    }
    bytes = std::move(inflated);
    format = SniffFormat(bytes) == DocumentFormat::Xml ? DocumentFormat::Xml : DocumentFormat::Unknown;
  }
  if (format == DocumentFormat::Pdf || format == DocumentFormat::Unknown) {
    error = name + ": not a drawing (SVG, PDF) or a photo (PNG, JPEG, GIF, WebP)";
    return false;
  }
  if (format == DocumentFormat::Png || format == DocumentFormat::Jpeg || format == DocumentFormat::Gif ||
      format == DocumentFormat::Webp) {
    // As in a drawing: where the picture's dots are started, they follow
    // its decode, its size taken from its header first.
    std::shared_ptr<Picture> pic;
    std::shared_ptr<DecodedRows> rows;
    // Left before the decode, the rows say so: dots started from them would
    // wait for them for ever.
    struct FailUnlessDecoded {
      std::shared_ptr<DecodedRows>& rows;
      ~FailUnlessDecoded() {
        if (rows) rows->Failed();
      }
    } unlessDecoded{rows};
    if (early) {
      if (std::optional<Picture> head = ReadPictureHeader(bytes)) {
        pic = std::make_shared<Picture>(std::move(*head));
        pic->rgb.resize(static_cast<size_t>(pic->width) * pic->height * 3);
        rows = std::make_shared<DecodedRows>();
      }
    }
    if (!pic) {
      auto r = DecodePicture(bytes);
      if (auto* e = std::get_if<ImportError>(&r)) {
        error = name + ": " + e->message;
        return false;
      }
      pic = std::make_shared<Picture>(std::move(std::get<Picture>(r)));
    }
    double dx = pic->dpiX > 0 ? pic->dpiX : pictureDpi, dy = pic->dpiY > 0 ? pic->dpiY : pictureDpi;
    Drawing d;
    d.width = pic->width * 25.4 / dx;
    d.height = pic->height * 25.4 / dy;
    ImagePlacement im;
    im.width = d.width;
    im.height = d.height;
    im.picture = pic;
    if (early) early->Start(im, rows);
    if (rows) {
      // The decode tells the rows how it ends.
      const std::shared_ptr<DecodedRows> counted = std::move(rows);
      if (std::optional<ImportError> e = DecodePictureInto(bytes, *pic, *counted)) {
        error = name + ": " + e->message;
        return false;  // im waits for its dots, which give up
      }
    }
    d.items.push_back(std::move(im));
    out = std::move(d);
    return true;
  }
  SvgOptions opt;
  opt.pageWidth = pageWidth;
  opt.pageHeight = pageHeight;
  opt.picturesAboveDrawing = picturesAbove;
  if (early)
    opt.pictureRead = [early](ImagePlacement& im, std::shared_ptr<const DecodedRows> rows) { early->Start(im, std::move(rows)); };
  std::string dir = path == "-" ? std::string() : std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir.push_back('.');
  auto r = ReadSvg(bytes, dir, opt);
  if (auto* e = std::get_if<ImportError>(&r)) {
    error = name + ": " + e->message;
    return false;
  }
  out = std::move(std::get<Drawing>(r));
  return true;
}

}  // namespace

bool ReadDocumentPages(const std::string& path, double pageWidth, double pageHeight, double pictureDpi,
                       const std::vector<PageRange>& pages, std::vector<Drawing>& out, std::string& error,
                       const EarlyPlacement* early, bool picturesAbove) {
  std::string bytes;
  if (!ReadBytes(path, bytes, error)) return false;
  DocumentFormat format = SniffFormat(bytes);
  if (format == DocumentFormat::Pdf) {
    PdfOptions opt;
    opt.pages = pages;
    if (early)
      opt.pictureRead = [early](ImagePlacement& im, std::shared_ptr<const DecodedRows> rows) {
        early->Start(im, std::move(rows));
      };
    auto r = ReadPdf(bytes, opt);
    if (auto* e = std::get_if<ImportError>(&r)) {
      error = InputName(path) + ": " + e->message;
      return false;
    }
    for (Drawing& d : std::get<std::vector<Drawing>>(r)) out.push_back(std::move(d));
    return true;
  }
  Drawing d;
  if (!ReadDrawingBytes(path, std::move(bytes), format, pageWidth, pageHeight, pictureDpi, d, error, early,
                        picturesAbove))
    return false;
  out.push_back(std::move(d));
  return true;
}

bool ReadDocument(const std::string& path, double pageWidth, double pageHeight, double pictureDpi, Drawing& out,
                  std::string& error, const EarlyPlacement* early, bool picturesAbove) {
  std::vector<Drawing> pages;
  if (!ReadDocumentPages(path, pageWidth, pageHeight, pictureDpi, {}, pages, error, early, picturesAbove)) return false;
  if (pages.empty()) {
    error = path + ": the document has no pages";
    return false;
  }
  out = std::move(pages.front());
  return true;
}

namespace {

bool MakeJob(const PrintRequest& req, std::string& error) {
  std::string why;
  auto module = win16::DriverModule::Load(req.driverPath, &why);
  if (!module) {
    error = why;
    return false;
  }
  std::vector<uint8_t> dm = req.devMode;
  auto dc = win16::PrintDC::Create(module->entries(), "Lumeric", req.output, dm.empty() ? nullptr : dm.data(), &why);
  if (!dc) {
    error = why;
    return false;
  }
  // Photos on a gray surface are toned to what the engraver burns for each
  // gray level: its table, and whether it burns white, as this job has them.
  Placement placement = req.placement;
  if (module->entries().ExtDeviceMode) {
    LASERDEVMODE settings{};
    std::vector<uint8_t> in = req.devMode;
    const uint16_t mode = in.empty() ? win16::DM_COPY : win16::DM_COPY | win16::DM_MODIFY;
    if (module->entries().ExtDeviceMode(0, 0, &settings, "Lumeric", req.output.c_str(), in.empty() ? nullptr : in.data(),
                                        nullptr, mode) > 0) {
      std::copy(std::begin(settings.GrayPowers), std::end(settings.GrayPowers), placement.grayPowers.begin());
      placement.grayInverted = settings.InvertColor != 0;
    }
  }
  double pageW = dc->width() * 25.4 / std::max<int>(1, dc->info().dpLogPixelsX);
  double pageH = dc->height() * 25.4 / std::max<int>(1, dc->info().dpLogPixelsY);
  // The job must not take the place of a document it is made from.
  for (const std::string& in : req.inputs) {
    std::error_code ec;
    if (std::filesystem::equivalent(in, req.output, ec)) {
      error = req.output + ": is an input of the job; give another output file";
      return false;
    }
  }
  // Every input is read before the job opens: a bad one leaves no output,
  // nor half a job on a device.
  // The device is known already, and so, unless the drawings are fitted to
  // the page, where their photos go: the photos are dithered from as soon as
  // each is decoded, while the rest is read.
  auto threads = std::make_shared<DitherThreads>(placement.photoThreads);
  std::optional<EarlyPlacement> early = EarlyPlacement::For(*dc, placement, threads);
  // A long PDF is read page by page, and its pages past what may be held
  // are let go of once read, to be read again in their turn.
  std::vector<JobPage> drawings;
  size_t held = 0;
  auto warn = [&](size_t input, const Drawing& d) {
    if (req.warn)
      for (const std::string& w : d.warnings) req.warn(InputName(req.inputs[input]) + ": " + w);
  };
  // Cuts are told from engraving on the drawing as read, before it is
  // scaled to its place.
  const plan::StrokeRules rules{req.placement.hairline, req.cutColors, req.engraveColors};
  auto classify = [&](Drawing& d) {
    plan::Classified c = plan::ClassifyStrokes(d, rules, [&dc](win16::COLORREF color) { return dc->PenOfColor(color); });
    if (c.warning) d.warnings.push_back(*c.warning);
  };
  for (size_t i = 0; i < req.inputs.size(); ++i) {
    const std::string& path = req.inputs[i];
    // Read once: standard input cannot be read again.
    auto bytes = std::make_shared<std::string>();
    if (!ReadBytes(path, *bytes, error)) return false;
    const DocumentFormat format = SniffFormat(*bytes);
    if (format != DocumentFormat::Pdf) {
      JobPage jp;
      jp.input = i;
      if (!ReadDrawingBytes(path, std::move(*bytes), format, pageW, pageH, req.pictureDpi, jp.drawing, error,
                            early ? &*early : nullptr, req.picturesAboveDrawing))
        return false;
      classify(jp.drawing);
      warn(i, jp.drawing);
      held += HeldBytes(jp.drawing);
      drawings.push_back(std::move(jp));
      continue;
    }
    auto count = PdfPageCount(*bytes);
    if (auto* e = std::get_if<ImportError>(&count)) {
      error = path + ": " + e->message;
      return false;
    }
    auto selected = SelectPages(req.pages, std::get<int>(count));
    if (auto* e = std::get_if<std::string>(&selected)) {
      error = path + ": " + *e;
      return false;
    }
    for (int p : std::get<std::vector<int>>(selected)) {
      bool keep = held <= req.heldBytes;
      PdfOptions opt;
      opt.pages = {{p, p}};
      if (early && keep)
        opt.pictureRead = [&early](ImagePlacement& im, std::shared_ptr<const DecodedRows> rows) {
          early->Start(im, std::move(rows));
        };
      auto r = ReadPdf(*bytes, opt);
      if (auto* e = std::get_if<ImportError>(&r)) {
        error = path + ": " + e->message;
        return false;
      }
      JobPage jp;
      jp.input = i;
      jp.drawing = std::move(std::get<std::vector<Drawing>>(r).front());
      classify(jp.drawing);
      warn(i, jp.drawing);
      held += HeldBytes(jp.drawing);
      if (!keep) {
        jp.drawing = {};
        jp.pdf = bytes;
        jp.page = p;
      }
      drawings.push_back(std::move(jp));
    }
  }
  int pages = static_cast<int>(drawings.size());
  double cutTravelBefore = 0, cutTravelAfter = 0;
  size_t cutEdgesDropped = 0;
  if (req.progress) dc->SetProgress([&](const win16::BandEvent& e) { req.progress(e, pages); });
  if (req.keepGoing) dc->SetAbortProc(req.keepGoing);
  if (!dc->StartDoc(req.title, req.output)) {
    error = req.output + ": " + dc->error();
    return false;
  }
  for (JobPage& jp : drawings) {
    if (jp.pdf) {
      PdfOptions opt;
      opt.pages = {{jp.page, jp.page}};
      auto r = ReadPdf(*jp.pdf, opt);
      if (auto* e = std::get_if<ImportError>(&r)) {
        error = req.inputs[jp.input] + ": " + e->message;
        dc->AbortDoc();
        return false;
      }
      jp.drawing = std::move(std::get<std::vector<Drawing>>(r).front());
      plan::ClassifyStrokes(jp.drawing, rules, [&dc](win16::COLORREF color) { return dc->PenOfColor(color); });
    }
    const plan::DrawingPlan planned =
        plan::PlanDrawingCuts(jp.drawing, req.cutPlan, [&dc](win16::COLORREF color) { return dc->PenOfColor(color); });
    cutTravelBefore += planned.travelBefore;
    cutTravelAfter += planned.travelAfter;
    cutEdgesDropped += planned.edgesDropped;
    dc->StartPage();
    std::vector<std::string> warnings;
    RenderDrawing(jp.drawing, *dc, placement, warnings, threads);
    if (req.warn)
      for (const std::string& w : warnings) req.warn(InputName(req.inputs[jp.input]) + ": " + w);
    jp = {};
    if (!dc->EndPage()) {
      error = req.output + ": " + dc->error();
      dc->AbortDoc();
      return false;
    }
  }
  if (req.report)
    *req.report = {pages, dc->ColorsUsed(), dc->PicturesDrawn(), cutTravelBefore, cutTravelAfter, cutEdgesDropped};
  if (!dc->EndDoc()) {
    error = req.output + ": " + dc->error();
    return false;
  }
  return true;
}

}  // namespace

bool RunPrintJob(const PrintRequest& req, std::string& error) {
  // What is made so far is let go of on the way out, the job withdrawn with
  // its device context.
  try {
    return MakeJob(req, error);
  } catch (const std::bad_alloc&) {
    error = req.output + ": out of memory";
  } catch (const std::exception& e) {
    error = req.output + ": " + e.what();
  }
  return false;
}

}  // namespace lumeric::import
