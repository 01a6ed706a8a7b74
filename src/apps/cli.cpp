// The lumeric program's command line: its commands, as they registered
// themselves, parsed and run.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <vector>
#include <utility>

#include "apps/command.h"
#include "platform/kernel/home.h"

namespace lumeric::app {
namespace {

std::vector<std::pair<int, CommandSetup>>& Registry() {
  static std::vector<std::pair<int, CommandSetup>> registry;
  return registry;
}

}  // namespace

CommandRegistrar::CommandRegistrar(int order, CommandSetup setup) {
  Registry().emplace_back(order, std::move(setup));
}

void PrintError(const std::string& text) { std::fprintf(stderr, "lumeric: %s\n", text.c_str()); }

namespace {

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

// Where the command line names a command that does not exist, at the top or
// under a family of commands (setup-file lod), what to say. Only levels
// whose words are all commands are checked: past one, words are arguments.
std::optional<std::string> UnknownCommand(const CLI::App& app, int argc, char** argv) {
  const CLI::App* at = &app;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (at == &app && word == "--home") {
      ++i;
      continue;
    }
    if (word == "--") break;
    if (!word.empty() && word[0] == '-') continue;
    const auto subs = at->get_subcommands([](const CLI::App*) { return true; });
    if (subs.empty()) return std::nullopt;
    if (!at->get_options([](const CLI::Option* o) { return o->get_positional(); }).empty()) return std::nullopt;
    const CLI::App* found = nullptr;
    std::string best;
    size_t bestDistance = SIZE_MAX;
    for (const CLI::App* sub : subs) {
      if (sub->check_name(word)) found = sub;
      const size_t d = EditDistance(word, sub->get_name());
      if (d < bestDistance) bestDistance = d, best = sub->get_name();
    }
    if (found) {
      path += found->get_name() + " ";
      at = found;
      continue;
    }
    std::string message = "unknown command '" + path + word + "'";
    // Only a near miss is a suggestion: a typo, not another word.
    if (bestDistance <= std::max<size_t>(1, best.size() / 3)) message += "; did you mean '" + path + best + "'?";
    return message + "\nRun 'lumeric " + path + "--help' for the commands.";
  }
  return std::nullopt;
}

// "lumeric print" for the deepest sub-command the parse reached.
std::string CommandPath(const CLI::App& app) {
  std::string path = app.get_name();
  const CLI::App* at = &app;
  for (;;) {
    const CLI::App* next = nullptr;
    for (const CLI::App* sub : at->get_subcommands())
      if (sub->parsed()) next = sub;
    if (!next) return path;
    path += " " + next->get_name();
    at = next;
  }
}

void BuildCommandLine(CLI::App& app, GlobalOptions& global) {
  app.require_subcommand(1);
  app.set_version_flag("--version", "lumeric 0.1.0");
  app.add_option("--home", global.home, "Settings directory (default: $LUMERIC_HOME, else ~/.config/lumeric)")
      ->type_name("DIR");
  app.parse_complete_callback([&] {
    if (!global.home.empty()) win16::SetLumericHome(global.home);
  });

  auto& registry = Registry();
  std::stable_sort(registry.begin(), registry.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [order, setup] : registry) setup(app, global);
}

int RunCommandLine(int argc, char** argv) {
  CLI::App app{"Lumeric: print drawings and photos to a laser engraver/cutter, and check, preview and\n"
               "configure its jobs.",
               "lumeric"};
  GlobalOptions global;
  BuildCommandLine(app, global);
  if (std::optional<std::string> unknown = UnknownCommand(app, argc, argv)) {
    PrintError(*unknown);
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    PrintError(e.what());
    std::fprintf(stderr, "Run '%s --help' for usage.\n", CommandPath(app).c_str());
    return 2;
  } catch (const CommandError& e) {
    PrintError(e.message);
    // A usage error found once the options were read: the same pointer.
    if (e.status == 2) std::fprintf(stderr, "Run '%s --help' for usage.\n", CommandPath(app).c_str());
    return e.status;
  } catch (const CommandExit& e) {
    return e.status;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return 1;
  }
  return 0;
}

}  // namespace lumeric::app
