// Sub-commands of the lumeric program register themselves here, one file per
// command family (cmd_settings.cpp, cmd_print.cpp, ...), so that adding a
// command touches no other file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace lumeric::app {

// Options every command shares.
struct GlobalOptions {
  std::string home;  // --home DIR: the Lumeric home for this run
  bool quiet = false;
};

// A setup function adds its subcommand(s) to the app and installs their
// callbacks. A callback reports failure by throwing CommandError (or by
// returning through CLI::RuntimeError with an exit code).
using CommandSetup = std::function<void(CLI::App& app, GlobalOptions& global)>;

struct CommandRegistrar {
  CommandRegistrar(int order, CommandSetup setup);
};

// Thrown by a command to end the program with a message on stderr
// ("lumeric: <message>") and the exit status given.
struct CommandError {
  std::string message;
  int status = 1;
};

// Reported by a command that has finished with a status other than 0 and has
// already said why.
struct CommandExit {
  int status;
};

// "lumeric: " + text on stderr.
void PrintError(const std::string& text);

// The program's options and every registered command, added to app.
void BuildCommandLine(CLI::App& app, GlobalOptions& global);

// Where the command line names a command that does not exist, what to say.
std::optional<std::string> UnknownCommand(const CLI::App& app, int argc, char** argv);

// The whole program: the command line parsed and its command run; the exit
// status.
int RunCommandLine(int argc, char** argv);

}  // namespace lumeric::app
