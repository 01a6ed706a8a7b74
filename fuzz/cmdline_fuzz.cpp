// The command line, word by word (a word a line): every command's options as
// the program declares them, the check for an unknown command, and the
// parsers of the values commands read themselves (page ranges, colour lists,
// an offset). Nothing is run: once the words are read, and before any
// command's action, the parse is left. No input may crash, read out of
// bounds or throw anything but a usage error.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "apps/command.h"
#include "apps/placement_options.h"
#include "import/pages.h"
#include "plan/classify.h"

namespace {

// Thrown once every option is read: what runs after it is the commands' work.
struct Parsed {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumeric;
  if (size > 4096) return 0;
  std::vector<std::string> words{"lumeric"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < 33; ++i) {
    if (data[i] == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  if (!word.empty() && words.size() < 33) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  CLI::App app{"lumeric", "lumeric"};
  app::GlobalOptions global;
  app::BuildCommandLine(app, global);
  // First of the callbacks after the parse, before any command's own (and in
  // place of --home's: the home stays as it is).
  app.parse_complete_callback([] { throw Parsed{}; });
  if (!app::UnknownCommand(app, argc, argv.data())) {
    try {
      app.parse(argc, argv.data());
    } catch (const CLI::Error&) {
      // help, version and usage errors: what the program reports
    } catch (const Parsed&) {
    }
  }
  for (size_t i = 1; i < words.size(); ++i) {
    (void)import::ParsePageRanges(words[i]);
    (void)plan::ParseColorList(words[i]);
    app::PlacementArgs placement;
    placement.offset = words[i];
    import::Placement where;
    try {
      app::ApplyPlacement(placement, where);
    } catch (const app::CommandError&) {
      // a malformed offset: a usage error
    }
  }
  return 0;
}
