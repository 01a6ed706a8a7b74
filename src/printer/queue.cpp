// The order jobs run in, and the state of the engraver behind a printer.
//
// PAPPL 1.3 starts the newest of several waiting jobs first. So while a
// printer has work it holds new jobs (PAPPL's Hold-New-Jobs), and of the
// jobs waiting only the oldest is left pending; the others are held and
// released one by one, oldest first: at the end of each job, before PAPPL
// looks for the next, and from a thread of ours that PAPPL's job events wake
// (PAPPL's event callback runs under its locks, so the thread does the
// work). A job that went pending before the printer held new jobs is held
// by us. Raster documents stream through as they come and are left alone,
// as is a job its user holds (job-hold-until); PAPPL turns raster away
// while it holds new jobs, as it would while the printer is busy.
//
// PAPPL opens the device before it hands a job to us and, when it cannot,
// stops the printer and tries again every few seconds without telling us;
// a timer sees a printer stopped on a job that has not reached us and says
// so in the printer's and the job's state.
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
  int running = 0;      // the job in our callbacks
  int unreachable = 0;  // the job waiting for a device that cannot be opened
};

struct Queues {
  std::mutex lock;
  std::map<int, PrinterQueue> printers;  // by printer id
  // The dispatcher thread.
  std::condition_variable wake;
  bool poked = false, stop = false;
  std::thread thread;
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
// is ending, if any, aside); the printer holds new jobs while it has any.
void Arrange(pappl_printer_t* printer, int ending) {
  const std::vector<Active> jobs = ActiveJobs(printer);
  std::vector<int> hold;
  int release = 0;
  bool work = ending != 0;
  {
    Queues& q = TheQueues();
    std::lock_guard<std::mutex> guard(q.lock);
    PrinterQueue& p = q.printers[papplPrinterGetID(printer)];
    std::set<int> ours, waiting;  // held by us; pending or held to keep the order
    for (const Active& a : jobs) {
      if (a.id == ending) continue;
      const bool usersHold = a.holdUntil && !p.held.count(a.id);
      if (!usersHold) work = true;
      if (a.streamed) continue;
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
  if (work && !papplPrinterIsHoldingNewJobs(printer)) papplPrinterHoldNewJobs(printer);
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
  // Idle and with nothing in, it takes jobs as they come, raster too.
  if (!work && papplPrinterIsHoldingNewJobs(printer)) papplPrinterReleaseHeldNewJobs(printer, nullptr);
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

void Dispatcher(pappl_system_t* system) {
  Queues& q = TheQueues();
  for (;;) {
    {
      std::unique_lock<std::mutex> wait(q.lock);
      // A job's document may still be coming in when PAPPL tells of it.
      q.wake.wait_for(wait, std::chrono::milliseconds(100), [&] { return q.poked || q.stop; });
      if (q.stop) return;
      q.poked = false;
    }
    // Once the system is going, it is not touched again.
    if (papplSystemIsShutdown(system)) return;
    papplSystemIteratePrinters(system, [](pappl_printer_t* printer, void*) { Arrange(printer, 0); }, nullptr);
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
      if (a.state == IPP_JSTATE_PROCESSING && a.id != p.running) waiting = a.id;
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

bool OnTimer(pappl_system_t* system, void* data) {
  papplSystemIteratePrinters(system, [](pappl_printer_t* printer, void*) { WatchDevice(printer); }, nullptr);
  return true;
}

}  // namespace

void StartQueue(pappl_system_t* system) {
  papplSystemSetEventCallback(system, OnEvent, nullptr);
  papplSystemAddTimerCallback(system, 0, 1, OnTimer, nullptr);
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

void JobStarted(pappl_job_t* job) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  bool wasUnreachable = false;
  {
    Queues& q = TheQueues();
    std::lock_guard<std::mutex> guard(q.lock);
    PrinterQueue& p = q.printers[papplPrinterGetID(printer)];
    p.running = papplJobGetID(job);
    wasUnreachable = p.unreachable != 0;
    p.unreachable = 0;
  }
  if (!papplPrinterIsHoldingNewJobs(printer)) papplPrinterHoldNewJobs(printer);
  // The device is open: whatever kept it away has gone.
  if (wasUnreachable || (papplPrinterGetReasons(printer) & PAPPL_PREASON_OFFLINE))
    papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
}

void JobEnded(pappl_job_t* job) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  {
    Queues& q = TheQueues();
    std::lock_guard<std::mutex> guard(q.lock);
    PrinterQueue& p = q.printers[papplPrinterGetID(printer)];
    if (p.running == papplJobGetID(job)) p.running = 0;
  }
  // Arranged while this one is being finished, the next job is the one
  // PAPPL finds waiting, alone, when this one is done.
  Arrange(printer, papplJobGetID(job));
}

}  // namespace lumeric::printer
