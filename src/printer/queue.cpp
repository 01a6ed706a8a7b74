// The order jobs run in, and the state of the engraver behind a printer.
//
// PAPPL 1.3 starts the newest of several waiting jobs first. So while a job
// waits for another, the printer holds new jobs (PAPPL's Hold-New-Jobs), and
// of the jobs waiting only the oldest is left pending; the others are held
// and released one by one, oldest first: at the end of each job, before
// PAPPL looks for the next, and by a thread of ours that PAPPL's job events
// wake (its event callback runs under its locks, so the thread does the
// work). Raster documents stream through as they come and are left alone,
// as is a job its user holds (job-hold-until); PAPPL turns raster away
// while it holds new jobs, as it would while the printer is busy.
//
// PAPPL opens the device before it hands a job to us and, when it cannot,
// stops the printer and tries again every few seconds without telling us;
// the same thread looks each second for a printer stopped on a job that has
// not reached us and says so in the printer's and the job's state. (Not a
// PAPPL timer: those run under the system's lock, which the printers'
// lookups take again.)
#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "printer/engraver.h"

namespace lumeric::printer {
namespace {

struct PrinterQueue {
  std::set<int> held;   // jobs held by us to keep the order
  std::set<int> inside;  // jobs in our callbacks
  int unreachable = 0;  // the job waiting for a device that cannot be opened
};

struct Queues {
  std::mutex lock;
  std::map<int, PrinterQueue> printers;  // by printer id
  // The dispatcher thread.
  std::condition_variable wake;
  bool poked = false, stop = false;
  std::condition_variable turn;  // a job has left our callbacks
  std::thread thread;
  // One arrangement at a time: each acts on what it saw of the jobs.
  std::mutex arranging;
};

Queues& TheQueues() {
  static Queues q;
  return q;
}

struct Active {
  int id;
  ipp_jstate_t state;
  bool holdUntil;  // job-hold-until: the user's, or ours
  bool whole;      // its document is in
  bool streamed;   // raster, printed as it comes
};

std::vector<Active> ActiveJobs(pappl_printer_t* printer) {
  std::vector<Active> jobs;
  papplPrinterIterateActiveJobs(
      printer,
      [](pappl_job_t* job, void* data) {
        const char* format = papplJobGetFormat(job);
        const bool raster =
            format && (!strcasecmp(format, "image/pwg-raster") || !strcasecmp(format, "image/urf"));
        static_cast<std::vector<Active>*>(data)->push_back(
            {papplJobGetID(job), papplJobGetState(job),
             (papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) != 0,
             papplJobGetFilename(job) != nullptr, raster});
      },
      &jobs, 1, 0);
  return jobs;
}

// Leaves the oldest waiting job pending and holds the others (the job that
// is ending, if any, aside); a printer with nothing left takes new jobs as
// they come. Answers whether a job is still coming in.
bool Arrange(pappl_printer_t* printer, int ending) {
  std::lock_guard<std::mutex> one(TheQueues().arranging);
  const std::vector<Active> jobs = ActiveJobs(printer);
  std::vector<int> hold;
  int release = 0;
  bool busy = ending != 0, coming = false;
  int queued = 0;  // jobs in, waiting their turn
  {
    Queues& q = TheQueues();
    std::lock_guard<std::mutex> guard(q.lock);
    PrinterQueue& p = q.printers[papplPrinterGetID(printer)];
    std::set<int> ours, waiting;  // held by us; pending or held to keep the order
    for (const Active& a : jobs) {
      if (a.id == ending) continue;
      const bool usersHold = a.holdUntil && !p.held.count(a.id);
      if (a.state == IPP_JSTATE_PROCESSING || a.state == IPP_JSTATE_STOPPED) busy = true;
      if (a.state == IPP_JSTATE_HELD && !a.holdUntil && !a.whole) coming = true;
      if (a.streamed) continue;
      if (a.state == IPP_JSTATE_PENDING || (a.state == IPP_JSTATE_HELD && !usersHold)) ++queued;
      if (a.state == IPP_JSTATE_PENDING) waiting.insert(a.id);
      if (a.state == IPP_JSTATE_HELD && !usersHold && a.whole) {
        waiting.insert(a.id);
        if (p.held.count(a.id)) ours.insert(a.id);
      }
    }
    p.held = ours;  // the rest ended, or their user released them
    if (!waiting.empty()) {
      const int first = *waiting.begin();
      for (const Active& a : jobs)
        if (a.id == first && a.state == IPP_JSTATE_HELD) release = first;
        else if (a.id != first && a.id != ending && a.state == IPP_JSTATE_PENDING && !a.streamed) hold.push_back(a.id);
    }
  }
  for (int id : hold) {
    pappl_job_t* job = papplPrinterFindJob(printer, id);
    if (job && papplJobHold(job, nullptr, "indefinite", 0)) {
      Queues& q = TheQueues();
      std::lock_guard<std::mutex> guard(q.lock);
      q.printers[papplPrinterGetID(printer)].held.insert(id);
    }
  }
  if (release) {
    {
      Queues& q = TheQueues();
      std::lock_guard<std::mutex> guard(q.lock);
      q.printers[papplPrinterGetID(printer)].held.erase(release);
    }
    if (pappl_job_t* job = papplPrinterFindJob(printer, release)) papplJobRelease(job, nullptr);
  }
  // New jobs are held while there is an order to keep: one waits for
  // another. Otherwise they come as they come, raster too.
  const bool keepOrder = queued >= 2 || (queued >= 1 && busy);
  if (keepOrder && !papplPrinterIsHoldingNewJobs(printer)) papplPrinterHoldNewJobs(printer);
  if (!keepOrder && papplPrinterIsHoldingNewJobs(printer)) papplPrinterReleaseHeldNewJobs(printer, nullptr);
  return coming;
}

// The printers' ids, looked up one by one after: holding or releasing new
// jobs changes the system's configuration, which waits for the system lock
// that papplSystemIteratePrinters holds.
std::vector<int> PrinterIDs(pappl_system_t* system) {
  std::vector<int> ids;
  papplSystemIteratePrinters(
      system, [](pappl_printer_t* printer, void* data) {
        static_cast<std::vector<int>*>(data)->push_back(papplPrinterGetID(printer));
      },
      &ids);
  return ids;
}

void OnEvent(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event, void* data) {
  if (!(event & (PAPPL_EVENT_JOB_CREATED | PAPPL_EVENT_JOB_COMPLETED))) return;
  Queues& q = TheQueues();
  {
    std::lock_guard<std::mutex> guard(q.lock);
    q.poked = true;
  }
  q.wake.notify_one();
}

void WatchDevice(pappl_printer_t* printer);

void Dispatcher(pappl_system_t* system) {
  Queues& q = TheQueues();
  bool coming = false, started = false;
  auto nextWatch = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock<std::mutex> wait(q.lock);
      // PAPPL tells of a job before its document is in; one that comes in
      // while the printer holds new jobs waits for us.
      q.wake.wait_for(wait, coming ? std::chrono::milliseconds(2) : std::chrono::milliseconds(100),
                      [&] { return q.poked || q.stop; });
      if (q.stop) return;
      q.poked = false;
    }
    // Until the system runs there is nothing to do; once it is going, it
    // is not touched again.
    if (!started) {
      started = papplSystemIsRunning(system);
      if (!started) continue;
    }
    if (papplSystemIsShutdown(system)) return;
    coming = false;
    const auto now = std::chrono::steady_clock::now();
    const bool watch = now >= nextWatch;
    if (watch) nextWatch = now + std::chrono::seconds(1);
    for (int id : PrinterIDs(system))
      if (pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, id, nullptr)) {
        coming |= Arrange(printer, 0);
        if (watch) WatchDevice(printer);
      }
  }
}

void WatchDevice(pappl_printer_t* printer) {
  const std::vector<Active> jobs = ActiveJobs(printer);
  const bool stopped = papplPrinterGetState(printer) == IPP_PSTATE_STOPPED;
  int waiting = 0;
  bool tellJob = false, clear = false;
  {
    Queues& q = TheQueues();
    std::lock_guard<std::mutex> guard(q.lock);
    PrinterQueue& p = q.printers[papplPrinterGetID(printer)];
    for (const Active& a : jobs)
      if (a.state == IPP_JSTATE_PROCESSING && !p.inside.count(a.id)) waiting = a.id;
    if (stopped && waiting) {
      tellJob = p.unreachable != waiting;
      p.unreachable = waiting;
    } else if (p.unreachable && !stopped) {
      p.unreachable = 0;
      clear = true;
    }
  }
  if (tellJob) {
    papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    const char* uri = papplPrinterGetDeviceURI(printer);
    if (pappl_job_t* job = papplPrinterFindJob(printer, waiting))
      papplJobSetMessage(job, "waiting for the engraver: %s cannot be opened", uri ? uri : "its device");
  } else if (clear) {
    papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
  }
}

}  // namespace

void StartQueue(pappl_system_t* system) {
  papplSystemSetEventCallback(system, OnEvent, nullptr);
  TheQueues().thread = std::thread(Dispatcher, system);
}

void StopQueue() {
  Queues& q = TheQueues();
  if (!q.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    q.stop = true;
  }
  q.wake.notify_one();
  q.thread.join();
}

// PAPPL 1.3 can start two jobs of one printer at once (jobs that come in
// while the first one's thread gets going): each waits here for the older
// ones, those in our callbacks and those PAPPL has started that are on
// their way, a while, as it cannot tell them from those it has not.
constexpr auto kOnTheirWay = std::chrono::milliseconds(200);

void JobStarted(pappl_job_t* job) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  const int id = papplJobGetID(job);
  bool wasUnreachable = false;
  const auto deadline = std::chrono::steady_clock::now() + kOnTheirWay;
  for (;;) {
    const std::vector<Active> jobs = ActiveJobs(printer);
    const bool patient = std::chrono::steady_clock::now() < deadline;
    Queues& q = TheQueues();
    std::unique_lock<std::mutex> guard(q.lock);
    PrinterQueue& p = q.printers[papplPrinterGetID(printer)];
    bool wait = false;
    for (auto it = p.inside.begin(); it != p.inside.end();) {
      bool running = false;
      for (const Active& a : jobs)
        if (a.id == *it && (a.state == IPP_JSTATE_PROCESSING || a.state == IPP_JSTATE_STOPPED)) running = true;
      // One that PAPPL has ended without telling our callbacks is gone.
      if (!running) {
        it = p.inside.erase(it);
        continue;
      }
      if (*it < id) wait = true;
      ++it;
    }
    for (const Active& a : jobs)
      if (patient && a.id < id && !p.inside.count(a.id) &&
          (a.state == IPP_JSTATE_PROCESSING || a.state == IPP_JSTATE_PENDING))
        wait = true;
    if (wait) {
      q.turn.wait_for(guard, std::chrono::milliseconds(2));
      continue;
    }
    p.inside.insert(id);
    wasUnreachable = p.unreachable != 0;
    p.unreachable = 0;
    break;
  }
  // The device is open: whatever kept it away has gone.
  if (wasUnreachable || (papplPrinterGetReasons(printer) & PAPPL_PREASON_OFFLINE))
    papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
}

void JobEnded(pappl_job_t* job) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  {
    Queues& q = TheQueues();
    std::lock_guard<std::mutex> guard(q.lock);
    q.printers[papplPrinterGetID(printer)].inside.erase(papplJobGetID(job));
  }
  TheQueues().turn.notify_all();
  // Arranged while this one is being finished, the next job is the one
  // PAPPL finds waiting, alone, when this one is done.
  Arrange(printer, papplJobGetID(job));
}

}  // namespace lumeric::printer
