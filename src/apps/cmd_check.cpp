// lumeric check JOB: validates a job's structure and prints what it will do.
#include <cstdio>
#include <string>

#include "apps/command.h"
#include "apps/machine_options.h"
#include "jobstream/checker.h"

namespace lumeric::app {
namespace {

// Checks a job against the machine that the machine options describe, sending the problems to
// PrintError and the verdict and summary to standard output. A job that is not sound ends the
// command with CommandExit 1, with or without the quiet option.
struct CheckOptions {
  std::string job;
  MachineOptions machine;
};

const CommandRegistrar kCheck(41, [](CLI::App& app, GlobalOptions& global) {
  auto opts = std::make_shared<CheckOptions>();
  CLI::App* cmd = app.add_subcommand("check", "Check a job's structure and summarise its pens, work and time");
  cmd->add_option("JOB", opts->job, "Engraver job file")->required();
  AddMachineOptions(*cmd, opts->machine);
  cmd->callback([opts, &global] {
    const jobstream::MachineConfig machine = opts->machine.Resolve();
    const jobstream::JobSummary s = jobstream::CheckJobFile(opts->job, machine);
    for (const jobstream::Problem& p : s.problems)
      PrintError(opts->job + ": offset " + std::to_string(p.offset) + ": " + p.message);
    if (s.problem_count > s.problems.size())
      PrintError(opts->job + ": " + std::to_string(s.problem_count - s.problems.size()) + " more faults not shown");
    if (!global.quiet) {
      std::printf("%s: %s\n", opts->job.c_str(),
                  s.Sound() ? "sound"
                            : (std::to_string(s.problem_count) + (s.problem_count == 1 ? " fault" : " faults")).c_str());
      std::fputs(jobstream::FormatSummary(s, machine).c_str(), stdout);
    }
    // A job made for the rotary fixture, checked against the flat bed, fails
    // only for its Y positions; say how to check it for what it was made.
    if (!s.Sound() && !machine.rotary && s.problem_count == s.minor_range_faults &&
        s.max_minor <= machine.rotor_steps + 2)
      PrintError(opts->job + ": hint: every fault is a Y beyond the short axis's " +
                 std::to_string(machine.minor_steps) + " steps; if the job is for the rotary fixture (" +
                 std::to_string(machine.rotor_steps) + " steps), check it with --rotary");
    std::fflush(stdout);
    if (!s.Sound()) throw CommandExit{1};
  });
});

}  // namespace
}  // namespace lumeric::app
