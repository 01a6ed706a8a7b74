// The lumeric program: prints documents to the engraver and inspects, checks
// and configures what it makes.
#include <algorithm>
#include <cstdio>
#include <iostream>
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

}  // namespace lumeric::app

#if defined(__SANITIZE_ADDRESS__)
// In sanitizer builds: LeakSanitizer up to GCC 13 guesses the extent of a
// module's dynamic TLS block (lumeric.drv's thread_local storage is one) from a
// header that glibc no longer writes; now and then a block lands where the
// guess reads garbage, and the leak check at exit crashes scanning it
// (google/sanitizers#1322). In every other case the guess finds nothing to
// scan, so nothing is lost by leaving dynamic TLS alone.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

int main(int argc, char** argv) {
  using namespace lumeric::app;
  CLI::App app{"Lumeric: print drawings and photos to a laser engraver/cutter, and check, preview and\n"
               "configure its jobs.",
               "lumeric"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "lumeric 0.1.0");
  GlobalOptions global;
  app.add_option("--home", global.home, "Settings directory (default: $LUMERIC_HOME, else ~/.config/lumeric)")
      ->type_name("DIR");
  app.parse_complete_callback([&] {
    if (!global.home.empty()) win16::SetLumericHome(global.home);
  });

  auto& registry = Registry();
  std::stable_sort(registry.begin(), registry.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [order, setup] : registry) setup(app, global);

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
    std::fprintf(stderr, "Run 'lumeric --help' for usage.\n");
    return 2;
  } catch (const CommandError& e) {
    PrintError(e.message);
    return e.status;
  } catch (const CommandExit& e) {
    return e.status;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return 1;
  }
  return 0;
}
