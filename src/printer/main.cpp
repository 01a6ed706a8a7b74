// lumeric-printer: the engraver as an IPP Everywhere printer, so that CUPS,
// desktop print dialogs and phones reach it. PAPPL gives the sub-commands
// (server, add, printers, delete, jobs, ...), the IPP service and the web
// interface; each job goes through the same path as `lumeric print`.
#include <pappl/pappl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/command.h"
#include "platform/gdi/environment.h"
#include "platform/user/messagebox.h"
#include "printer/engraver.h"

namespace lumeric::app {
// The settings code reports through this, as the lumeric program does.
void PrintError(const std::string& text) { std::fprintf(stderr, "lumeric-printer: %s\n", text.c_str()); }
}  // namespace lumeric::app

namespace lumeric::printer {

// The local static is built on the first call and lives to the end of the program. App holds a
// mutex and a unique_ptr, so it cannot be copied: callers share it by reference. main fills
// stateDir, driverPath and, for the server, driver before PAPPL takes over, because MakeSystem and
// the job callbacks read them from here.
App& TheApp() {
  static App app;
  return app;
}


namespace {

// The first field is the name EngraverDriver compares with, so the two must stay the same or no
// printer can be set up.
pappl_pr_driver_t kDrivers[] = {{"lumeric", "Lumeric Laser Engraver", "MFG:Lumeric;MDL:Laser Engraver;CMD:LUMERIC;", nullptr}};

// The first variable that is set and not empty wins. With only HOME=/home/u the result is
// /home/u/.config/lumeric, to which main adds /printer.
std::string LumericHome() {
  if (const char* h = std::getenv("LUMERIC_HOME"); h && *h) return h;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/lumeric";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/lumeric";
  return ".";
}

// SVG has no magic number PAPPL knows: an XML document whose root is <svg>.
const char* SniffFormat(const unsigned char* header, size_t size, void* data) {
  // The header is raw bytes without a terminating zero, hence the explicit size. The tag may stand
  // anywhere in it, so an XML declaration or a comment before the root does no harm.
  std::string head(reinterpret_cast<const char*>(header), size);
  if (head.find("<svg") != std::string::npos) return "image/svg+xml";
  // The two bytes that open a gzip stream; the decision rests on them alone, nothing is unpacked.
  if (size >= 2 && header[0] == 0x1f && header[1] == 0x8b) return "image/svg+xml";  // .svgz
  return nullptr;
}

// data is the path that MakeSystem registers along with this callback.
bool SaveState(pappl_system_t* system, void* data) {
  return papplSystemSaveState(system, static_cast<const char*>(data));
}

// Needs app.stateDir, which main settles first. Drivers and filters are registered before the
// saved state is loaded, and the queue starts last, when the restored printers exist.
pappl_system_t* MakeSystem(int num_options, cups_option_t* options, void* data) {
  App& app = TheApp();
  std::error_code ec;
  std::filesystem::create_directories(app.stateDir, ec);
  // Presets every printer without its own folder reads, as older versions kept them.
  std::filesystem::create_directories(SharedPresetDir(), ec);
  // DestinationOf in job.cpp puts its temporary job files in this same folder.
  const std::string spool = app.stateDir + "/spool";
  std::filesystem::create_directories(spool, ec);
  const char* logFile = cupsGetOption("log-file", num_options, options);
  const char* level = cupsGetOption("log-level", num_options, options);
  pappl_loglevel_t loglevel = PAPPL_LOGLEVEL_INFO;
  // A level other than these three, or none at all, leaves the log at info.
  if (level) {
    if (!std::strcmp(level, "debug")) loglevel = PAPPL_LOGLEVEL_DEBUG;
    else if (!std::strcmp(level, "warn")) loglevel = PAPPL_LOGLEVEL_WARN;
    else if (!std::strcmp(level, "error")) loglevel = PAPPL_LOGLEVEL_ERROR;
  }
  const char* portText = cupsGetOption("server-port", num_options, options);
  // Port 0 leaves the choice to PAPPL; text that is not a number also ends up as 0.
  const int port = portText ? std::atoi(portText) : 0;
  // Loopback unless the user asks for more (listen-hostname=*, or a name).
  const char* listen = cupsGetOption("listen-hostname", num_options, options);
  pappl_soptions_t soptions = static_cast<pappl_soptions_t>(
      PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_NO_TLS);
  pappl_system_t* system = papplSystemCreate(soptions, "Lumeric", port, "_print,_universal", spool.c_str(),
                                             logFile ? logFile : "-", loglevel, nullptr, false);
  if (!system) return nullptr;
  papplSystemAddListeners(system, listen ? listen : "localhost");
  // "*" means every interface and is no host name, so the system then calls itself localhost.
  papplSystemSetHostName(system, listen && std::strcmp(listen, "*") != 0 ? listen : "localhost");
  papplSystemSetPrinterDrivers(system, 1, kDrivers, nullptr, PrinterCreated, EngraverDriver, nullptr);
  // kJobFormat is also the format EngraverDriver declares for the printer, which is what ties
  // these filters to it. A document already in that format needs no filter and goes to
  // PrintJobFile.
  papplSystemAddMIMEFilter(system, "application/pdf", kJobFormat, PrintDocument, nullptr);
  papplSystemAddMIMEFilter(system, "image/svg+xml", kJobFormat, PrintDocument, nullptr);
  papplSystemAddMIMEFilter(system, "image/png", kJobFormat, PrintDocument, nullptr);
  papplSystemAddMIMEFilter(system, "image/jpeg", kJobFormat, PrintDocument, nullptr);
  papplSystemSetMIMECallback(system, SniffFormat, nullptr);
  papplSystemSetFooterHTML(system,
                           "Lumeric laser engraver. Engraver settings: run <code>lumeric setup</code>; presets are "
                           "setup files (.las), kept per printer on its Presets page.");
  // The engraver's own settings are edited by the setup dialog, which
  // `lumeric setup` serves; presets are setup files saved from it.
  static const std::string setupPage =
      "<!DOCTYPE html><html><head><title>Engraver setup</title></head><body><h1>Engraver setup</h1>"
      "<p>The engraver's settings (pens, power, speed, the bed) are edited in its setup dialog: run "
      "<code>lumeric setup</code> on this machine, which opens it in your browser.</p>"
      "<p>A preset is a setup file saved there for a material (<code>lumeric setup-file save NAME.las</code>) "
      "and added on a printer's <b>Presets</b> page; the printer offers it as <code>lumeric-preset</code>, "
      "chosen per job or as the printer's default under Printing Defaults.</p>"
      "<p><a href=\"/\">Back</a></p></body></html>";
  papplSystemAddResourceString(system, "/engraver-setup", "text/html", setupPage.c_str());
  papplSystemAddLink(system, "Engraver setup", "/engraver-setup",
                     static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_CONFIGURATION));
  static pappl_version_t version = {"lumeric-printer", "", LUMERIC_VERSION, {0, 1, 0, 0}};
  papplSystemSetVersions(system, 1, &version);
  // Static because SaveState is handed a pointer into this string long after MakeSystem has
  // returned.
  static std::string stateFile = app.stateDir + "/lumeric-printer.state";
  // Restoring a printer calls EngraverDriver again, so the drivers must be registered by now. On a
  // first run there is no file yet and the system starts without printers.
  papplSystemLoadState(system, stateFile.c_str());
  papplSystemSetSaveCallback(system, SaveState, stateFile.data());
  StartQueue(system);
  return system;
}

void Usage(void* data) {
  std::puts("Usage: lumeric-printer SUB-COMMAND [OPTIONS] [FILES]\n"
            "\n"
            "The Lumeric laser engraver as an IPP Everywhere printer.\n"
            "\n"
            "  lumeric-printer server [--state DIR] [-o server-port=N] [-o listen-hostname=HOST]\n"
            "  lumeric-printer add -d NAME -m lumeric -v file:///DIR | socket://HOST:PORT | /dev/usb/lp0\n"
            "  lumeric-printer printers | jobs | delete -d NAME | shutdown | status | submit FILE\n"
            "\n"
            "State (printers, presets) lives in the Lumeric home's printer/ folder unless --state names one.\n"
            "The server listens on loopback only unless -o listen-hostname= asks for more.");
}

}  // namespace
}  // namespace lumeric::printer

int main(int argc, char* argv[]) {
  using namespace lumeric::printer;
  App& app = TheApp();
  // --state DIR is ours; the rest is PAPPL's.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // A last "--state" with no value after it fails the bounds check and is passed on to PAPPL.
    if (!std::strcmp(argv[i], "--state") && i + 1 < argc) {
      app.stateDir = argv[++i];
    } else if (!std::strncmp(argv[i], "--state=", 8)) {
      app.stateDir = argv[i] + 8;
    } else {
      args.push_back(argv[i]);
    }
  }
  // Also covers "--state=" with nothing behind it.
  if (app.stateDir.empty()) app.stateDir = LumericHome() + "/printer";
  std::error_code ec;
  app.stateDir = std::filesystem::absolute(app.stateDir, ec).string();
  // Ends the list with a null as argv does; the count given to PAPPL below leaves it out.
  args.push_back(nullptr);
  app.driverPath = win16::DriverModule::DefaultPath();
  // The null counts in size(): "lumeric-printer server" gives 3, the program name alone 2, so
  // args[1] is a real argument here. The --state options are already gone, so "--state /tmp/s
  // server" is recognised too.
  const bool serving = args.size() > 2 && !std::strcmp(args[1], "server");
  if (serving) {
    std::string why;
    app.driver = win16::DriverModule::Load(app.driverPath, &why);
    // Only the server insists on the driver module. Under the other sub-commands app.driver stays
    // null, and EngraverDriver then falls back to its built-in bed size.
    if (!app.driver) {
      std::fprintf(stderr, "lumeric-printer: %s\n", why.c_str());
      return 1;
    }
    // A server has nobody to press a button: the text goes to stderr and the caller gets OK at
    // once, so a job does not hang on a dialog.
    win16::SetMessageBoxSink([](const std::string& text, const std::string& caption, win16::UINT) {
      std::fprintf(stderr, "lumeric-printer: %s: %s\n", caption.c_str(), text.c_str());
      return win16::IDOK;
    });
  }
  const int status = papplMainloop(static_cast<int>(args.size() - 1), args.data(), LUMERIC_VERSION, nullptr, 1, kDrivers,
                                   nullptr, EngraverDriver, nullptr, nullptr, MakeSystem, Usage, nullptr);
  // Comes after the main loop has returned, since the queue may be stopped only once the system is
  // gone. It runs after every sub-command, including those that never called StartQueue.
  StopQueue();
  return status;
}
