// lumeric settings / settings set / settings reset, setup-file save|load, caps:
// the engraver settings as the driver itself reads, validates and stores them.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "apps/command.h"
#include "apps/driver_module.h"
#include "apps/settings_labels.h"
#include "apps/settings_notes.h"
#include "command/pen.h"
#include "platform/commdlg/commdlg.h"
#include "platform/kernel/home.h"
#include "platform/kernel/profile.h"
#include "platform/user/messagebox.h"
#include "platform/win16/records.h"
#include "settings/settingsfile.h"
#include "settings/setupfile.h"

namespace lumeric::app {
namespace {

// Carries out each subcommand by asking the loaded driver or by reading and writing profile
// strings, then prints the outcome. Where a settings record is needed, CurrentRecord has the
// driver build a new one. "set" therefore writes its strings first and builds the record
// afterwards, so what it prints is what the driver made of them. Saving and loading a setup file
// run the driver's file dialog code unattended, with ChosenFile supplying the name. Failures leave
// as CommandError, and the registrar at the end binds the parsed options to these functions.
constexpr char kDevice[] = "Lumeric";
constexpr char kPort[] = "FILE:";

std::string SettingsPath() { return win16::LumericHome() + "/" + kSettingsFile; }

// Said before the settings are read, so that defaults are never shown without a word.
void WarnAboutSettingsFile() {
  const std::string path = SettingsPath();
  if (const std::optional<std::string> why = SettingsFileWarning(path)) PrintError("warning: " + path + ": " + *why);
}

// The driver fills dm through DM_COPY, so a negative result has to throw before the record is
// handed on. A null profile is passed through as it is; CmdSettingsSet names the settings file
// instead.
LASERDEVMODE CurrentRecord(const char* profile = nullptr) {
  LASERDEVMODE dm;
  const int16_t r = ExtDeviceMode(0, 0, &dm, kDevice, kPort, nullptr, profile, win16::DM_COPY);
  if (r < 0) throw CommandError{"cannot build the settings record (error " + std::to_string(r) + ")"};
  return dm;
}

// The separator goes before each value but the first, so {3, 5} gives "3 5" and an empty list
// gives an empty string.
std::string Join(const std::vector<int32_t>& values) {
  std::string s;
  for (size_t i = 0; i < values.size(); ++i) s += (i ? " " : "") + std::to_string(values[i]);
  return s;
}

// Two keys have fixed texts here that do not come from the record. CmdSettingsSet skips the same
// two when it writes values back, so a change to this list belongs there too.
std::string KeyText(const LASERDEVMODE& dm, int key) {
  if (key == kKeyVersion) return "1.23";
  if (key == kKeyCompressScans) return "";
  return Join(SettingsKeyValues(dm, key));
}

// An inch is 254 tenths of a millimetre: 2159 gives "8.500".
std::string Inches(int tenthsOfMm) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", tenthsOfMm / 254.0);
  return buf;
}

std::string PageInWords(const LASERDEVMODE& dm) {
  const bool portrait = dm.dmOrientation == win16::DMORIENT_PORTRAIT;
  // Across the page runs the long axis in landscape, the short one in portrait.
  const int across = portrait ? dm.dmPaperWidth : dm.dmPaperLength;
  const int down = portrait ? dm.dmPaperLength : dm.dmPaperWidth;
  std::string s = "page " + Inches(across) + " x " + Inches(down) + " in, " + (portrait ? "portrait" : "landscape");
  // The record holds the distance between dots in thousandths of an inch, so 1000 divided by it is
  // the dpi. The division drops the remainder (3 gives 333), and a zero is taken as 1 to avoid
  // dividing by zero.
  const int x = 1000 / (dm.ScanResolution ? dm.ScanResolution : 1);
  const int y = 1000 / (dm.Resolution ? dm.Resolution : 1);
  // Draft is tested before equality, so it shows both figures even when they are the same.
  if (dm.Resolution == kResolutionDraft)
    s += ", draft " + std::to_string(x) + " x " + std::to_string(y) + " dpi";
  else if (x == y)
    s += ", " + std::to_string(x) + " dpi";
  else
    s += ", " + std::to_string(x) + " x " + std::to_string(y) + " dpi";
  if (dm.Rotary) s += ", rotary fixture";
  return s;
}

// Labelled for people, or raw: the keys as the file holds them.
void PrintSettings(const LASERDEVMODE& dm, bool raw) {
  if (raw) {
    for (int key = 0; key < kSettingsKeyCount; ++key)
      std::printf("%s=%s\n", SettingsKeyTable[key], KeyText(dm, key).c_str());
  } else {
    std::fputs(LabelledSettings(dm).c_str(), stdout);
  }
  // The page line follows the raw form as well, so raw output does not consist of KEY=VALUE lines
  // alone.
  std::printf("%s\n", PageInWords(dm).c_str());
}

struct Assignment {
  int key;
  std::string value;
};

// Splits at the first '=', so "A=b=c" is key A with the value "b=c". The key is returned as its
// index in SettingsKeyTable, which the later steps use to find its name and its values in the
// record.
Assignment ParseAssignment(const std::string& arg) {
  const size_t eq = arg.find('=');
  if (eq == std::string::npos) throw CommandError{"'" + arg + "': expected KEY=VALUE"};
  std::string key = arg.substr(0, eq);
  std::string value = arg.substr(eq + 1);
  if (key.empty()) throw CommandError{"'" + arg + "': the key is missing"};
  const int index = FindSettingsKey(key.c_str());
  if (index < 0) throw CommandError{key + ": not a settings key (run 'lumeric settings' for the list)"};
  // The file holds one entry to a line, so a CR or LF would break the entry in two. A NUL would
  // cut the value short, because it is written through c_str().
  if (value.find_first_of("\r\n") != std::string::npos || value.find('\0') != std::string::npos)
    throw CommandError{key + ": the value holds a line break"};
  if (value.empty()) throw CommandError{key + ": the value is empty (the file would keep its default)"};
  // One place in the buffer is kept for the terminating NUL, so the longest value accepted is
  // kSettingsValueBuffer - 1 characters.
  if (value.size() >= kSettingsValueBuffer)
    throw CommandError{key + ": the value is longer than " + std::to_string(kSettingsValueBuffer - 1) + " characters"};
  return {index, value};
}

// Works on the text of the path, so the file need not exist yet: in /work, "a/../b.las" becomes
// "/work/b.las". Symbolic links are not resolved.
std::string Absolute(const std::string& file) { return std::filesystem::absolute(file).lexically_normal().string(); }

void CmdSettingsSet(const std::vector<std::string>& args, bool quiet) {
  std::vector<Assignment> sets;
  // All arguments are parsed before the first write, so a bad one leaves the file untouched.
  for (const std::string& a : args) sets.push_back(ParseAssignment(a));

  const std::string path = SettingsPath();
  // Only a file that exists is tested for reading; a missing one is no error at this point.
  if (::access(path.c_str(), F_OK) == 0) {
    std::string why;
    if (!ReadableFile(path, why)) throw CommandError{path + ": " + why};
  }
  WarnAboutSettingsFile();
  const auto write = [&](int key, const std::string& value) {
    if (!win16::WritePrivateProfileString(kSettingsSection, SettingsKeyTable[key], value.c_str(), kSettingsFile))
      throw CommandError{path + ": " + WriteFailure(path) + " (" + SettingsKeyTable[key] + ")"};
  };
  // Written in the order given, so when a key appears twice the later value is the one read back.
  for (const Assignment& s : sets) write(s.key, s.value);

  // Read back together (one key is validated against another), then the
  // file is made to say what the driver uses.
  const LASERDEVMODE dm = CurrentRecord(kSettingsFile);
  for (const Assignment& s : sets) {
    // KeyText gives fixed texts for these two, not what the driver read, so writing them back
    // would replace the value just set.
    if (s.key == kKeyVersion || s.key == kKeyCompressScans) continue;
    // The comparison is by text: if the record holds 5 for a value typed as "05", the file is
    // rewritten to say "5".
    const std::string used = KeyText(dm, s.key);
    if (used != s.value) write(s.key, used);
  }
  // The notes get the value as it was typed, next to the finished record, so that a difference
  // between the two can be told. They are printed even when quiet is set.
  for (const Assignment& s : sets)
    for (const std::string& note : ValidationNotes(dm, s.key, s.value)) std::printf("%s\n", note.c_str());
  if (!quiet) std::printf("%s\n", PageInWords(dm).c_str());
}

void CmdSettingsReset(bool yes) {
  const std::string path = SettingsPath();
  // With a null key the call lists the section's key names. Only zero or not zero matters here, so
  // a list cut off at 8 bytes is enough.
  char names[8];
  if (::access(path.c_str(), F_OK) != 0 ||
      win16::GetPrivateProfileString(kSettingsSection, nullptr, "", names, sizeof names, kSettingsFile) == 0) {
    // An empty [Lumeric] heading still goes.
    win16::WritePrivateProfileString(kSettingsSection, nullptr, nullptr, kSettingsFile);
    std::printf("%s holds no settings; nothing to remove\n", path.c_str());
    return;
  }
  if (!yes) {
    std::printf("Remove the [Lumeric] settings from %s? [y/N] ", path.c_str());
    // The prompt has no newline, so without the flush it could stay in the buffer while the
    // program waits.
    std::fflush(stdout);
    std::string answer;
    // End of input counts as an empty answer, and anything but the three accepted spellings
    // removes nothing.
    if (!std::getline(std::cin, answer)) answer.clear();
    if (answer != "y" && answer != "Y" && answer != "yes") {
      std::printf("nothing removed\n");
      return;
    }
  }
  // A null key removes the whole section and leaves other sections in the file alone.
  if (!win16::WritePrivateProfileString(kSettingsSection, nullptr, nullptr, kSettingsFile))
    throw CommandError{path + ": " + WriteFailure(path) + " (removing the settings)"};
  std::printf("settings removed from %s\n", path.c_str());
}

// The file dialogs answer with the file named on the command line.
struct ChosenFile {
  // The lambda keeps its own copy of path and gives it for every dialog kind. The destructor puts
  // the former provider back even when an exception passes, so the object has to live across the
  // dialog call.
  explicit ChosenFile(const std::string& path) {
    old = win16::SetFileNameProvider(
        [path](win16::FileDialogKind, const win16::OPENFILENAME&) { return std::optional<std::string>(path); });
  }
  ~ChosenFile() { win16::SetFileNameProvider(old); }
  win16::FileNameProvider old;
};

void CmdSetupSave(const std::string& file) {
  const std::string path = Absolute(file);
  WarnAboutSettingsFile();
  const LASERDEVMODE dm = CurrentRecord();
  ChosenFile chosen(path);
  if (!SaveSetupFile(0, dm)) {
    // The dialog's error code tells an overlong path from the other failures, so it is read
    // straight after the failed call.
    if (win16::CommDlgExtendedError() == win16::FNERR_BUFFERTOOSMALL)
      throw CommandError{file + ": the path is longer than 254 characters"};
    throw CommandError{file + ": no such directory"};
  }
  // The name is taken from the dialog, not from path, because an extension may have been added:
  // "job" is written as "job.las".
  const std::string written = SetupFileDialog().file;
  // The writer reports nothing; check that the file took the setup.
  char names[8];
  if (win16::GetPrivateProfileString(kSettingsSection, nullptr, "", names, sizeof names, written.c_str()) == 0)
    throw CommandError{written + ": cannot write"};
  std::printf("setup saved to %s\n", written.c_str());
}

void CmdSetupLoad(const std::string& file) {
  const std::string path = Absolute(file);
  std::string why;
  if (!ReadableFile(path, why)) throw CommandError{file + ": " + why};
  // Tested before the dialog runs, so that an overlong path gets its own message.
  if (path.size() > 254) throw CommandError{file + ": the path is longer than 254 characters"};
  WarnAboutSettingsFile();
  std::vector<std::string> shown;
  // Message boxes raised during the load are collected and answered with OK instead of being
  // shown; the first one becomes the error text if the load fails.
  const win16::MessageBoxSink oldSink =
      win16::SetMessageBoxSink([&](const std::string& text, const std::string&, win16::UINT) {
        shown.push_back(text);
        return win16::IDOK;
      });
  LASERDEVMODE dm = CurrentRecord();
  bool loaded;
  {
    // The inner block ends the provider's life before the setup is stored.
    ChosenFile chosen(path);
    loaded = LoadSetupFile(0, dm);
  }
  win16::SetMessageBoxSink(oldSink);
  if (!loaded) throw CommandError{file + ": " + (shown.empty() ? std::string("cannot be opened") : shown.front())};
  // Made current as an updating call stores it: environment, Lumeric.ini, broadcast.
  const int16_t r = ExtDeviceMode(0, 0, nullptr, kDevice, kPort, &dm, nullptr, win16::DM_MODIFY | win16::DM_UPDATE);
  if (r < 0) throw CommandError{SettingsPath() + ": " + WriteFailure(SettingsPath()) + " (error " + std::to_string(r) + ")"};
  // Storing validates against this machine: say what is now in force.
  const LASERDEVMODE stored = CurrentRecord();
  std::printf("setup loaded from %s\n%s\n", path.c_str(), PageInWords(stored).c_str());
}

struct Capability {
  win16::UINT index;
  const char* name;
};
// Gives both the order of the full listing and the names CmdCaps accepts. An index that is not
// listed can still be asked for by number.
const Capability kCaps[] = {
    {win16::DC_FIELDS, "DC_FIELDS"},
    {win16::DC_PAPERS, "DC_PAPERS"},
    {win16::DC_PAPERSIZE, "DC_PAPERSIZE"},
    {win16::DC_MINEXTENT, "DC_MINEXTENT"},
    {win16::DC_MAXEXTENT, "DC_MAXEXTENT"},
    {win16::DC_BINS, "DC_BINS"},
    {win16::DC_DUPLEX, "DC_DUPLEX"},
    {win16::DC_SIZE, "DC_SIZE"},
    {win16::DC_EXTRA, "DC_EXTRA"},
    {win16::DC_VERSION, "DC_VERSION"},
    {win16::DC_DRIVER, "DC_DRIVER"},
    {win16::DC_BINNAMES, "DC_BINNAMES"},
    {win16::DC_ENUMRESOLUTIONS, "DC_ENUMRESOLUTIONS"},
    {win16::DC_FILEDEPENDENCIES, "DC_FILEDEPENDENCIES"},
    {win16::DC_TRUETYPE, "DC_TRUETYPE"},
    {win16::DC_PAPERNAMES, "DC_PAPERNAMES"},
    {win16::DC_ORIENTATION, "DC_ORIENTATION"},
    {win16::DC_COPIES, "DC_COPIES"},
};

void PrintCapability(win16::UINT index, const char* name) {
  // One buffer serves the different shapes of answer, and the index decides which member is read.
  // The bytes member only sets the size. Clearing it first makes an answer the driver does not
  // fill in print as zeros.
  union {
    win16::POINT point;
    uint16_t paper;
    uint8_t bytes[64];
  } out;
  std::memset(&out, 0, sizeof out);
  const int32_t r = DeviceCapabilities(kDevice, kPort, index, &out, nullptr);
  std::string line = std::to_string(index) + " " + (name ? name : "?") + " ";
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(r));
  const bool asHex = index == win16::DC_FIELDS || index == win16::DC_VERSION || index == win16::DC_DRIVER;
  // Bit masks and version numbers read better in hex, so 778 prints as 0x030A; a negative result
  // stays decimal, so that -1 is recognisable.
  line += asHex && r >= 0 ? hex : std::to_string(r);
  if (index == win16::DC_PAPERSIZE || index == win16::DC_MINEXTENT || index == win16::DC_MAXEXTENT)
    line += " (" + std::to_string(out.point.x) + " x " + std::to_string(out.point.y) + " in 0.1 mm)";
  if (index == win16::DC_PAPERS) line += " (paper " + std::to_string(out.paper) + ")";
  std::printf("%s\n", line.c_str());
}

void CmdCaps(const std::string& which) {
  if (which.empty()) {
    for (const Capability& c : kCaps) PrintCapability(c.index, c.name);
    return;
  }
  if (which.find_first_not_of("0123456789") == std::string::npos) {
    // The length is tested first, which keeps std::stoul within range: "99999" reaches the
    // comparison and is refused there, while "000003" is refused for its six digits.
    if (which.size() > 5 || std::stoul(which) > 0xFFFF) throw CommandError{which + ": not a capability index (0..65535)"};
    const win16::UINT index = static_cast<win16::UINT>(std::stoul(which));
    // The name stays null for an index outside the table; the driver is asked all the same and the
    // line shows "?".
    const char* name = nullptr;
    for (const Capability& c : kCaps)
      if (c.index == index) name = c.name;
    PrintCapability(index, name);
    return;
  }
  std::string upper;
  // Only ASCII letters are changed, whatever the locale. With the prefix added below, "papersize"
  // becomes "DC_PAPERSIZE".
  for (char c : which) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (upper.rfind("DC_", 0) != 0) upper = "DC_" + upper;
  for (const Capability& c : kCaps) {
    if (upper == c.name) {
      PrintCapability(c.index, c.name);
      return;
    }
  }
  throw CommandError{which + ": not a capability (run 'lumeric caps' for the list)"};
}

// One set of options serves all the subcommands here. Save and load can share file because only
// one of them is accepted in a run.
struct SettingsOptions {
  std::vector<std::string> assignments;
  bool yes = false, raw = false;
  std::string file;
  std::string capability;
};

const CommandRegistrar kSettings(60, [](CLI::App& app, GlobalOptions& global) {
  // The parser keeps references to these fields and the callbacks run after this function has
  // returned, so each callback holds a share of the options.
  auto opts = std::make_shared<SettingsOptions>();
  CLI::App* settings = app.add_subcommand("settings", "Show the engraver settings, or change them");
  settings->require_subcommand(0, 1);
  settings->add_flag("--raw", opts->raw, "The keys as Lumeric.ini holds them (KEY=VALUE)");
  settings->callback([settings, opts] {
    // The parent's callback also runs when a subcommand was given; without this return, "set" and
    // "reset" would print the whole listing too.
    if (!settings->get_subcommands().empty()) return;
    WarnAboutSettingsFile();
    PrintSettings(CurrentRecord(), opts->raw);
  });
  CLI::App* set = settings->add_subcommand("set", "Write KEY=VALUE pairs into Lumeric.ini and show what validation changed");
  set->add_option("KEY=VALUE", opts->assignments, "Settings-file keys and their values")->required();
  set->callback([opts, &global] { CmdSettingsSet(opts->assignments, global.quiet); });
  CLI::App* reset = settings->add_subcommand("reset", "Remove the [Lumeric] section from Lumeric.ini");
  reset->add_flag("--yes,-y", opts->yes, "Do not ask first");
  reset->callback([opts] { CmdSettingsReset(opts->yes); });

  CLI::App* setup = app.add_subcommand("setup-file", "Save the current setup to a setup file, or load one");
  setup->require_subcommand(1);
  CLI::App* save = setup->add_subcommand("save", "Save the current setup (\".las\" is added to a name without extension)");
  save->add_option("FILE", opts->file, "Setup file to write")->required();
  save->callback([opts] { CmdSetupSave(opts->file); });
  CLI::App* load = setup->add_subcommand("load", "Make a setup file's setup the current one");
  load->add_option("FILE", opts->file, "Setup file to read")->required();
  load->callback([opts] { CmdSetupLoad(opts->file); });

  CLI::App* caps = app.add_subcommand("caps", "Show the DeviceCapabilities answers");
  // The argument is optional: left out, it stays empty and CmdCaps lists the whole table.
  caps->add_option("INDEX|NAME", opts->capability, "One capability, by index (3) or name (DC_PAPERSIZE, papersize)");
  caps->callback([opts] { CmdCaps(opts->capability); });
});

}  // namespace
}  // namespace lumeric::app
