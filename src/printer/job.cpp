// A job on its way through the engraver: the options of the IPP request
// turned into the settings of `lumeric print`, the document printed through
// the same path, and the job file delivered to the printer's device.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/command.h"
#include "apps/job_settings.h"
#include "driver/geometry.h"
#include "import/printjob.h"
#include "printer/engraver.h"
#include "printer/printjob_options.h"
#include "settings/laserdevmode.h"

namespace lumeric::printer {
namespace {

// Where the job file goes. A directory (file:///dir) gets the job file
// itself, written as `lumeric print -o` writes it: complete or not at all.
// Anything else is sent the finished job from a file in the spool.
struct Destination {
  std::string jobFile;  // in the directory, or the spool's temporary
  bool direct = false;
};

std::string SafeName(const char* name) {
  std::string s = name && *name ? name : "untitled";
  for (char& c : s)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f || (c & 0x80) || c == '/') c = '_';
  return s;
}

Destination DestinationOf(pappl_job_t* job) {
  Destination d;
  const char* uri = papplPrinterGetDeviceURI(papplJobGetPrinter(job));
  char scheme[32], user[32], host[256], resource[1024];
  int port = 0;
  if (uri && httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port,
                             resource, sizeof resource) >= HTTP_URI_STATUS_OK &&
      std::strcmp(scheme, "file") == 0) {
    std::string path = resource, ext = "prn";
    if (size_t q = path.find('?'); q != std::string::npos) {
      std::string opt = path.substr(q + 1);
      path.erase(q);
      if (opt.rfind("ext=", 0) == 0 && opt.find('/') == std::string::npos) ext = opt.substr(4);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // The name PAPPL's own file device gives the job, so that the file it
      // opened for the job is the one replaced.
      d.jobFile = path + "/" + std::to_string(papplJobGetID(job)) + "-" + SafeName(papplJobGetName(job)) + "." + ext;
      d.direct = true;
      return d;
    }
  }
  d.jobFile = (std::filesystem::path(TheApp().stateDir) / "spool" /
               ("job-" + std::to_string(::getpid()) + "-" + std::to_string(papplJobGetID(job)) + ".prn"))
                  .string();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(d.jobFile).parent_path(), ec);
  return d;
}

// The empty file PAPPL's file device opened for the job ("NAME.prn" in PAPPL
// 1.3, the job's own name in later ones): the job file replaces it or, for a
// job that has none, it goes.
void RemovePlaceholders(pappl_job_t* job, const Destination& d) {
  if (!d.direct) return;
  const std::filesystem::path dir = std::filesystem::path(d.jobFile).parent_path();
  const std::string ext = std::filesystem::path(d.jobFile).extension().string();
  for (const std::filesystem::path& p : {dir / (SafeName(papplJobGetName(job)) + ext), std::filesystem::path(d.jobFile)}) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(p.c_str());
  }
}

bool SendFile(pappl_job_t* job, pappl_device_t* device, const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    papplJobSetMessage(job, "cannot read the job file: %s", std::strerror(errno));
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  bool ok = true;
  for (;;) {
    if (papplJobIsCanceled(job)) break;
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      papplJobSetMessage(job, "cannot read the job file: %s", std::strerror(errno));
      ok = false;
      break;
    }
    if (n == 0) break;
    if (papplDeviceWrite(device, buffer.data(), static_cast<size_t>(n)) != n) {
      const char* uri = papplPrinterGetDeviceURI(papplJobGetPrinter(job));
      papplJobSetMessage(job, "the engraver at %s stopped taking the job", uri ? uri : "its device");
      papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (ok) {
    papplDeviceFlush(device);
    papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
  }
  return ok;
}

}  // namespace

bool RunJob(pappl_job_t* job, pappl_device_t* device, const std::vector<std::string>& inputs, double pictureDpi,
            const std::string& notice) {
  App& app = TheApp();
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, true);
  const JobOptions o = JobOptionsOf(options, AskedOf(job));
  papplJobDeletePrintOptions(options);
  if (!app.driver) {
    papplJobSetMessage(job, "cannot load the driver %s", app.driverPath.c_str());
    return false;
  }
  const Destination dest = DestinationOf(job);
  import::PrintRequest req;
  req.inputs = inputs;
  req.output = dest.jobFile;
  req.title = std::string("Lumeric - ") + (papplJobGetName(job) ? papplJobGetName(job) : "untitled");
  req.driverPath = app.driverPath;
  req.pictureDpi = pictureDpi;
  req.placement.hairline = o.hairline;
  req.placement.dither = o.dither;
  import::PrintReport report;
  req.report = &report;
  req.warn = [&](const std::string& w) {
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", w.c_str());
  };
  int pagesDone = 0;
  req.progress = [&](const win16::BandEvent& e, int pages) {
    while (pagesDone < e.page - 1) {
      papplJobSetImpressionsCompleted(job, 1);
      ++pagesDone;
    }
    if (e.bands > 0)
      papplJobSetMessage(job, "page %d of %d, band %d of %d", e.page, pages, e.band, e.bands);
    else
      papplJobSetMessage(job, "page %d of %d, band %d", e.page, pages, e.band);
  };
  req.keepGoing = [job] { return !papplJobIsCanceled(job); };
  std::string error;
  bool ok = false;
  {
    std::lock_guard<std::mutex> guard(app.driverLock);
    try {
      std::string presetPath;
      if (!o.preset.empty()) presetPath = (std::filesystem::path(PresetDir(papplPrinterGetID(papplJobGetPrinter(job)))) / (o.preset + ".las")).string();
      req.devMode = app::JobDevMode(app.driver->entries(), presetPath, o.sets, req.output, req.warn);
      LASERDEVMODE dm{};
      std::memcpy(&dm, req.devMode.data(), std::min(sizeof dm, req.devMode.size()));
      ApplyMedia(dm, o);
      ValidateDevMode(dm);
      std::memcpy(req.devMode.data(), &dm, std::min(sizeof dm, req.devMode.size()));
      const RasterColumns reach = RasterReachOf(dm);
      req.placement.rasterFirst = reach.first;
      req.placement.rasterEnd = reach.end;
      papplJobSetMessage(job, "reading the document");
      ok = import::RunPrintJob(req, error);
    } catch (const app::CommandError& e) {
      error = e.message;
    }
  }
  if (!ok) {
    RemovePlaceholders(job, dest);
    if (!dest.direct) ::unlink(dest.jobFile.c_str());
    if (papplJobIsCanceled(job)) return true;  // PAPPL marks it canceled
    // The input is the spool's copy: the job's own name says more.
    for (const std::string& in : inputs)
      if (error.rfind(in, 0) == 0) {
        error = SafeName(papplJobGetName(job)) + error.substr(in.size());
        break;
      }
    papplJobSetMessage(job, "%s", error.c_str());
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
    return false;
  }
  while (pagesDone < report.pages) {
    papplJobSetImpressionsCompleted(job, 1);
    ++pagesDone;
  }
  RemovePlaceholders(job, dest);
  if (!dest.direct) {
    papplJobSetMessage(job, "sending the job to the engraver");
    ok = SendFile(job, device, dest.jobFile);
    ::unlink(dest.jobFile.c_str());
    if (!ok) return false;
  }
  papplJobSetMessage(job, "%s", notice.empty() ? "done" : notice.c_str());
  return true;
}

// PAPPL 1.3 can start one queued job twice when jobs arrive while another
// finishes: the second start waits for the first and answers as it did,
// rather than failing on the document the first one has already let go of.
bool PrintDocument(pappl_job_t* job, pappl_device_t* device, void* data) {
  struct Claim {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false, ok = false;
  };
  static std::mutex claimsLock;
  static std::map<std::pair<int, int>, std::shared_ptr<Claim>> claims;
  std::shared_ptr<Claim> claim;
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(claimsLock);
    auto& slot = claims[{papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)}];
    if (!slot) {
      slot = std::make_shared<Claim>();
      first = true;
    }
    claim = slot;
  }
  if (!first) {
    std::unique_lock<std::mutex> wait(claim->lock);
    claim->done.wait(wait, [&] { return claim->finished; });
    return claim->ok;
  }
  JobStarted(job);
  const char* file = papplJobGetFilename(job);
  const bool ok = file && RunJob(job, device, {file}, 96, "");
  JobEnded(job);
  {
    std::lock_guard<std::mutex> guard(claim->lock);
    claim->finished = true;
    claim->ok = ok;
  }
  claim->done.notify_all();
  return ok;
}

bool PrintJobFile(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  JobStarted(job);
  const char* file = papplJobGetFilename(job);
  const bool ok = file && SendFile(job, device, file);
  JobEnded(job);
  return ok;
}

}  // namespace lumeric::printer
