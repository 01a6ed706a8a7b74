// lumeric dump JOB: lists a job one command per line with its offset.
#include <cstdio>
#include <string>

#include "apps/command.h"
#include "jobstream/listing.h"
#include "jobstream/pages.h"
#include "jobstream/reader.h"

namespace lumeric::app {
namespace {

// Lists a job as it is read: the reader hands each event to DumpSink, which asks the page tracker
// for its page and prints it through the lister if that page is wanted. Page 0 means the whole
// job. After the read, the callback turns the sink's page and problem counts into the command's
// outcome.
class DumpSink : public jobstream::EventSink {
 public:
  DumpSink(bool raw, int page) : lister_(raw), page_(page) {}
  void OnEvent(const jobstream::Event& e) override {
    current_ = pages_.Page(e);
    // With --page 2, the first event of page 3 sets the flag that Done reports, and is not
    // printed.
    if (page_ && current_ > page_) {
      done_ = true;
      return;
    }
    if (page_ && current_ != page_) {
      // Events of earlier pages still pass through the lister, but print nothing.
      lister_.Skip(e);
      return;
    }
    std::fputs(lister_.Format(e).c_str(), stdout);
  }
  void OnProblem(const jobstream::Problem& p) override {
    // A problem carries no page of its own here, so it counts towards the page of the last event.
    if (page_ && current_ != page_) return;
    ++problems_;
    std::fputs(jobstream::Lister::FormatProblem(p).c_str(), stdout);
  }
  bool Done() const override { return done_; }
  int pages() const { return pages_.count(); }
  int problems() const { return problems_; }

 private:
  jobstream::Lister lister_;
  jobstream::PageTracker pages_;
  int page_;
  int current_ = 0;
  bool done_ = false;
  int problems_ = 0;
};

struct DumpOptions {
  std::string job;
  bool raw = false;
  int page = 0;
};

const CommandRegistrar kDump(40, [](CLI::App& app, GlobalOptions&) {
  auto opts = std::make_shared<DumpOptions>();
  CLI::App* cmd = app.add_subcommand("dump", "List a job's commands, one per line, with their offsets");
  cmd->add_option("JOB", opts->job, "Engraver job file")->required();
  cmd->add_flag("--raw", opts->raw, "Add each command's bytes in hex");
  cmd->add_option("--page", opts->page, "List only page N")->check(CLI::PositiveNumber);
  cmd->callback([opts] {
    DumpSink sink(opts->raw, opts->page);
    jobstream::ReadResult r = jobstream::ReadJobFile(opts->job, sink);
    std::fflush(stdout);
    if (r.io_error) throw CommandError{opts->job + ": cannot read the job: " + r.error};
    // The wanted page was never passed in this case, so the count covers all that was read.
    if (opts->page && sink.pages() < opts->page)
      throw CommandError{opts->job + ": the job has no page " + std::to_string(opts->page) + " (it holds " +
                         std::to_string(sink.pages()) + (sink.pages() == 1 ? " page)" : " pages)")};
    if (sink.problems()) {
      PrintError(opts->job + ": " + std::to_string(sink.problems()) +
                 (sink.problems() == 1 ? " fault" : " faults") + " in the job (lines marked !)");
      throw CommandExit{1};
    }
  });
});

}  // namespace
}  // namespace lumeric::app
