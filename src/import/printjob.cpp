#include "import/printjob.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "import/picture.h"
#include "import/svg.h"
#include "settings/laserdevmode.h"

namespace lumeric::import {
namespace {

// Largest input read into memory: far above any real drawing.
constexpr uintmax_t kMaxInputBytes = 256u << 20;

bool ReadBytes(const std::string& path, std::string& out, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = path + ": is a directory";
    return false;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = path + ": cannot open the file";
    return false;
  }
  uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMaxInputBytes) {
    error = path + ": the file is too large (" + std::to_string(size) + " bytes)";
    return false;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  out = ss.str();
  return true;
}

}  // namespace

bool ReadDocument(const std::string& path, double pageWidth, double pageHeight, double pictureDpi, Drawing& out,
                  std::string& error, const EarlyPlacement* early) {
  std::string bytes;
  if (!ReadBytes(path, bytes, error)) return false;
  if (LooksLikePicture(bytes)) {
    // As in a drawing: where the picture's dots are started, they follow
    // its decode, its size taken from its header first.
    std::shared_ptr<Picture> pic;
    std::shared_ptr<DecodedRows> rows;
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
        error = path + ": " + e->message;
        return false;
      }
      pic = std::make_shared<Picture>(std::move(std::get<Picture>(r)));
    }
    double dx = pic->dpiX > 0 ? pic->dpiX : pictureDpi, dy = pic->dpiY > 0 ? pic->dpiY : pictureDpi;
    Drawing d;
    d.width = pic->width * 25.4 / dx;
    d.height = pic->height * 25.4 / dy;
    ImagePlacement im{0, 0, d.width, d.height, pic, true, nullptr};
    if (early) early->Start(im, rows);
    if (rows) {
      if (std::optional<ImportError> e = DecodePictureInto(bytes, *pic, *rows)) {
        error = path + ": " + e->message;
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
  if (early)
    opt.pictureRead = [early](ImagePlacement& im, std::shared_ptr<const DecodedRows> rows) { early->Start(im, std::move(rows)); };
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir = ".";
  auto r = ReadSvg(bytes, dir, opt);
  if (auto* e = std::get_if<ImportError>(&r)) {
    error = path + ": " + e->message;
    return false;
  }
  out = std::move(std::get<Drawing>(r));
  return true;
}

bool RunPrintJob(const PrintRequest& req, std::string& error) {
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
  // Every input is read before the job opens: a bad one leaves no output.
  // The device is known already, and so, unless the drawings are fitted to
  // the page, where their photos go: the photos are dithered from as soon as
  // each is decoded, while the rest is read.
  auto threads = std::make_shared<DitherThreads>(placement.photoThreads);
  std::optional<EarlyPlacement> early = EarlyPlacement::For(*dc, placement, threads);
  std::vector<Drawing> drawings(req.inputs.size());
  for (size_t i = 0; i < req.inputs.size(); ++i) {
    if (!ReadDocument(req.inputs[i], pageW, pageH, req.pictureDpi, drawings[i], error, early ? &*early : nullptr))
      return false;
    if (req.warn)
      for (const std::string& w : drawings[i].warnings) req.warn(req.inputs[i] + ": " + w);
  }
  int pages = static_cast<int>(drawings.size());
  if (req.progress) dc->SetProgress([&](const win16::BandEvent& e) { req.progress(e, pages); });
  if (!dc->StartDoc(req.title, req.output)) {
    error = req.output + ": " + dc->error();
    return false;
  }
  for (size_t i = 0; i < drawings.size(); ++i) {
    dc->StartPage();
    std::vector<std::string> warnings;
    RenderDrawing(drawings[i], *dc, placement, warnings, threads);
    if (req.warn)
      for (const std::string& w : warnings) req.warn(req.inputs[i] + ": " + w);
    drawings[i] = {};
    if (!dc->EndPage()) {
      error = req.output + ": " + dc->error();
      dc->AbortDoc();
      return false;
    }
  }
  if (!dc->EndDoc()) {
    error = req.output + ": " + dc->error();
    return false;
  }
  return true;
}

}  // namespace lumeric::import
