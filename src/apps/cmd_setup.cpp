// lumeric setup: the engraver's setup dialog in a web browser. The dialog runs
// here, as the driver runs it when an application asks it to prompt; the page
// is only its screen and mouse. OK stores the settings, Cancel stores nothing,
// and the server ends with the dialog.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "apps/command.h"
#include "apps/driver_module.h"
#include "apps/settings_notes.h"
#include "apps/setupserver/setup_server.h"
#include "apps/setupweb/gate.h"
#include "apps/setupweb/session.h"
#include "apps/setupweb/token.h"
#include "apps/setupweb/user_host.h"
#include "platform/kernel/home.h"
#include "platform/user/messagebox.h"
#include "platform/win16/devmode.h"
#include "settings/settingsfile.h"

extern char** environ;

namespace lumeric::app {
namespace {

constexpr char kDevice[] = "Lumeric";
constexpr char kPort[] = "FILE:";
constexpr char kAddress[] = "127.0.0.1";
constexpr size_t kMaxRequestBody = 64 * 1024;

struct SetupOptions {
  int port = 0;
  bool noOpen = false;
};

// The server module (lumeric-setup.so), from the program's own directory (or,
// installed, its library directory ../lib/lumeric) and nowhere else: never a
// search path, never the current directory. It stays
// loaded for the rest of the run.
LumericSetupServeFn LoadServer() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !self.is_absolute()) {
    throw CommandError{"cannot find the program's own directory to load " LUMERIC_SETUP_MODULE
                       " from" + (ec ? ": " + ec.message() : std::string())};
  }
  std::filesystem::path where = self.parent_path() / LUMERIC_SETUP_MODULE;
  if (const auto installed = self.parent_path().parent_path() / "lib" / "lumeric" / LUMERIC_SETUP_MODULE;
      !std::filesystem::exists(where, ec) && std::filesystem::exists(installed, ec))
    where = installed;
  const std::string path = where.string();
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) throw CommandError{"cannot load the setup page's server " + path + ": " + ::dlerror()};
  ::dlerror();
  void* entry = ::dlsym(module, LUMERIC_SETUP_SERVE_ENTRY);
  if (!entry) {
    const char* why = ::dlerror();
    std::string message = "the setup page's server " + path + " has no entry " LUMERIC_SETUP_SERVE_ENTRY;
    if (why) message += std::string(": ") + why;
    ::dlclose(module);
    throw CommandError{message};
  }
  return reinterpret_cast<LumericSetupServeFn>(entry);
}

// xdg-open with the address as its one argument (no shell in between), its
// chatter sent away; the page's address is printed whatever happens here.
void OpenBrowser(const std::string& url) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char prog[] = "xdg-open";
  std::string arg = url;
  char* argv[] = {prog, arg.data(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, prog, &actions, nullptr, argv, environ) == 0) {
    // xdg-open hands over to the browser and returns; do not leave it a zombie.
    std::thread([pid] { int status; ::waitpid(pid, &status, 0); }).detach();
  }
  posix_spawn_file_actions_destroy(&actions);
}

// One run of the dialog behind the server. The module calls back into it;
// nothing thrown here may reach the module, so a failure is kept and thrown
// once the server has stopped.
struct SetupRun {
  const SetupOptions& options;
  std::string token;
  setupweb::Session session;
  std::optional<setupweb::SetupGate> gate;
  int port = 0;
  int16_t result = 0;
  std::exception_ptr failure;

  SetupRun(const SetupOptions& o, std::string t) : options(o), token(std::move(t)) {}

  static SetupRun& Of(void* context) { return *static_cast<SetupRun*>(context); }

  static void Bound(void* context, int port) {
    SetupRun& s = Of(context);
    try {
      s.port = port;
      s.gate.emplace(s.token, static_cast<uint16_t>(port), s.session);
    } catch (...) {
      s.failure = std::current_exception();
    }
  }

  // Every request, whatever its path and method, goes through the gate.
  static void Handle(void* context, const LumericSetupRequest* request, const LumericSetupReply* reply) {
    SetupRun& s = Of(context);
    try {
      if (!s.gate) throw std::runtime_error("the setup page is not ready");
      setupweb::WebRequest r;
      r.method.assign(request->method, request->methodSize);
      r.path.assign(request->path, request->pathSize);
      r.hasHost = request->hasHost != 0;
      r.host.assign(request->host, request->hostSize);
      r.hasToken = request->hasToken != 0;
      r.token.assign(request->token, request->tokenSize);
      r.body.assign(request->body, request->bodySize);
      const setupweb::WebResponse w = s.gate->Handle(r);
      for (const auto& [name, value] : w.headers) reply->addHeader(reply->sink, name.c_str(), value.c_str());
      reply->setContent(reply->sink, w.status, w.contentType.c_str(), w.body.data(), w.body.size());
    } catch (const std::exception& e) {
      reply->fail(reply->sink, e.what());
    } catch (...) {
      reply->fail(reply->sink, "unknown error");
    }
  }

  static void Run(void* context) {
    SetupRun& s = Of(context);
    if (s.failure) return;
    try {
      const std::string url = "http://" + std::string(kAddress) + ":" + std::to_string(s.port) + "/?token=" + s.token;
      const std::string ini = win16::LumericHome() + "/" + kSettingsFile;
      if (const std::optional<std::string> why = SettingsFileWarning(ini)) PrintError("warning: " + ini + ": " + *why);
      std::printf("Setup page: %s\n", url.c_str());
      std::printf("The settings are stored when you press OK there; Cancel stores nothing.\n");
      std::fflush(stdout);
      if (!s.options.noOpen) OpenBrowser(url);
      setupweb::PageDialogs dialogs(s.session);
      s.result = ExtDeviceMode(0, 0, nullptr, kDevice, kPort, nullptr, nullptr, win16::DM_PROMPT | win16::DM_UPDATE);
    } catch (...) {
      s.failure = std::current_exception();
    }
    // The page learns the end in any case, so that no request waits for ever.
    s.session.Finish(s.result);
    // Let the page's last request have its answer before the server goes.
    for (int i = 0; i < 200 && s.session.Busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
};

void RunSetup(const SetupOptions& options) {
  const LumericSetupServeFn serve = LoadServer();
  SetupRun run(options, setupweb::NewSessionToken());

  LumericSetupServe s{};
  s.address = kAddress;
  s.port = options.port;
  s.maxRequestBody = kMaxRequestBody;
  s.context = &run;
  s.bound = SetupRun::Bound;
  s.handle = SetupRun::Handle;
  s.run = SetupRun::Run;
  char error[512] = "";
  switch (serve(&s, error, sizeof error)) {
    case LUMERIC_SETUP_SERVED:
      break;
    case LUMERIC_SETUP_CANNOT_LISTEN:
      if (options.port == 0) throw CommandError{"cannot listen on 127.0.0.1: no free port"};
      throw CommandError{"cannot listen on 127.0.0.1:" + std::to_string(options.port) +
                         ": the port is in use or not allowed"};
    default:
      throw std::runtime_error(error[0] ? error : "the setup page's server failed");
  }
  if (run.failure) std::rethrow_exception(run.failure);

  if (run.result == win16::IDOK) {
    std::printf("Settings stored.\n");
  } else if (run.result == win16::IDCANCEL) {
    std::printf("Cancelled: nothing stored.\n");
  } else if (run.result == -1) {
    throw CommandError{"the setup dialog cannot be opened (is it open already?)"};
  } else {
    throw CommandError{"the setup dialog failed (error " + std::to_string(run.result) + ")"};
  }
}

const CommandRegistrar kSetup(60, [](CLI::App& app, GlobalOptions&) {
  auto options = std::make_shared<SetupOptions>();
  CLI::App* cmd = app.add_subcommand("setup", "Edit the engraver settings in the setup dialog, shown in a web browser");
  cmd->add_option("--port", options->port, "Port on 127.0.0.1 (default: any free port)")
      ->check(CLI::Range(0, 65535))
      ->type_name("N");
  cmd->add_flag("--no-open", options->noOpen, "Only print the page's address; do not start a browser");
  cmd->callback([options] { RunSetup(*options); });
});

}  // namespace
}  // namespace lumeric::app
