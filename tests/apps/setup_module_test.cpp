// The setup page's server lives in a module beside the program: the program
// itself must not load the HTTP stack, and `lumeric setup` takes the module
// from its own directory only, saying plainly when it is not there.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using lumeric::test::ReadFile;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The DT_NEEDED names of a 64-bit ELF file, read from its section table.
std::vector<std::string> NeededLibraries(const std::string& path) {
  const std::string f = ReadFile(path);
  std::vector<std::string> names;
  if (f.size() < sizeof(Elf64_Ehdr) || std::memcmp(f.data(), ELFMAG, SELFMAG) != 0 || f[EI_CLASS] != ELFCLASS64)
    return names;
  Elf64_Ehdr eh;
  std::memcpy(&eh, f.data(), sizeof eh);
  const auto section = [&](size_t i) {
    Elf64_Shdr sh{};
    const size_t at = eh.e_shoff + i * eh.e_shentsize;
    if (i < eh.e_shnum && at + sizeof sh <= f.size()) std::memcpy(&sh, f.data() + at, sizeof sh);
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr dyn = section(i);
    if (dyn.sh_type != SHT_DYNAMIC) continue;
    const Elf64_Shdr str = section(dyn.sh_link);
    const size_t end = std::min<size_t>(dyn.sh_offset + dyn.sh_size, f.size());
    for (size_t at = dyn.sh_offset; at + sizeof(Elf64_Dyn) <= end; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      std::memcpy(&d, f.data() + at, sizeof d);
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag == DT_NEEDED && str.sh_offset + d.d_un.d_val < f.size())
        names.emplace_back(f.c_str() + str.sh_offset + d.d_un.d_val);
    }
  }
  return names;
}

TEST(SetupModule, OnlyTheModuleNeedsTheHttpStack) {
  const std::vector<std::string> program = NeededLibraries(LUMERIC_PROGRAM);
  const std::vector<std::string> module = NeededLibraries(LUMERIC_SETUP_MODULE);
  ASSERT_FALSE(program.empty()) << LUMERIC_PROGRAM;
  const auto needs = [](const std::vector<std::string>& names, const std::string& prefix) {
    for (const std::string& n : names)
      if (n.rfind(prefix, 0) == 0) return true;
    return false;
  };
  for (const char* lib : {"libcpp-httplib", "libssl", "libcrypto", "libbrotlienc"})
    EXPECT_FALSE(needs(program, lib)) << "lumeric itself loads " << lib;
  EXPECT_TRUE(needs(module, "libcpp-httplib")) << "the server is not where the program looks for it";
}

// A copy of the program in a directory of its own, where the module is
// missing, or is a file that is no module, or a library without the entry.
// The build's own module stays reachable all the while (the copy's library
// path names the build's directory, and the program runs from there), and
// must not be taken instead.
TEST(SetupModule, WithoutItsServerBesideItSetupSaysWhatIsWrongAndEnds) {
  TempHome home;
  const fs::path dir = fs::path(home.path()) / "bin";
  fs::create_directory(dir);
  const fs::path program = dir / "lumeric";
  fs::copy_file(LUMERIC_PROGRAM, program);
  const fs::path module = dir / fs::path(LUMERIC_SETUP_MODULE).filename();
  const std::string buildDir = fs::path(LUMERIC_SETUP_MODULE).parent_path().string();

  struct Case {
    const char* what;
    const char* content;  // nullptr: no file; "": the driver module, a library without the entry
    std::string message;
  };
  const Case cases[] = {
      {"missing", nullptr,
       "lumeric: cannot load the setup page's server " + module.string() + ": " + module.string() +
           ": cannot open shared object file"},
      {"not a module", "lumeric-setup\n", "lumeric: cannot load the setup page's server " + module.string() + ": "},
      {"no entry", "",
       "lumeric: the setup page's server " + module.string() + " has no entry lumeric_setup_serve_v1: "},
  };
  for (const Case& c : cases) {
    fs::remove(module);
    if (c.content && *c.content) WriteFile(module.string(), c.content);
    if (c.content && !*c.content) fs::copy_file(LUMERIC_DRIVER_MODULE, module);
    const std::string out = home.file(".out"), err = home.file(".err");
    // A program that found a module elsewhere would serve until the dialog
    // ends: timeout ends it instead (status 124).
    const std::string cmd = "cd " + Quote(buildDir) + " && timeout 20 " + Quote(program.string()) +
                            " setup --no-open --port 0 </dev/null >" + Quote(out) + " 2>" + Quote(err);
    const int raw = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1) << c.what;
    const std::string text = ReadFile(err);
    EXPECT_EQ(text.rfind(c.message, 0), 0u) << c.what << ": " << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.what << ": " << text;
    EXPECT_EQ(ReadFile(out), "") << c.what;
  }
}

}  // namespace
