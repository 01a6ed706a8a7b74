// lumeric setup: the engraver's setup dialog in a web browser. The dialog runs
// here, as the driver runs it when an application asks it to prompt; the page
// is only its screen and mouse. OK stores the settings, Cancel stores nothing,
// and the server ends with the dialog.
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <thread>

#include <httplib.h>

#include "apps/command.h"
#include "apps/setupweb/gate.h"
#include "apps/setupweb/session.h"
#include "apps/setupweb/token.h"
#include "apps/setupweb/user_host.h"
#include "platform/user/messagebox.h"
#include "platform/win16/devmode.h"
#include "settings/extdevicemode.h"

extern char** environ;

namespace lumeric::app {
namespace {

constexpr char kDevice[] = "Lumeric";
constexpr char kPort[] = "FILE:";
constexpr size_t kMaxRequestBody = 64 * 1024;

struct SetupOptions {
  int port = 0;
  bool noOpen = false;
};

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

setupweb::WebRequest ToWebRequest(const httplib::Request& req) {
  setupweb::WebRequest r;
  r.method = req.method;
  r.path = req.path;
  if (req.has_header("Host")) {
    r.hasHost = true;
    r.host = req.get_header_value("Host");
  }
  if (req.has_header("X-Lumeric-Token")) {
    r.hasToken = true;
    r.token = req.get_header_value("X-Lumeric-Token");
  } else if (req.has_param("token")) {
    r.hasToken = true;
    r.token = req.get_param_value("token");
  }
  r.body = req.body;
  return r;
}

void RunSetup(const SetupOptions& options) {
  const std::string token = setupweb::NewSessionToken();
  setupweb::Session session;

  httplib::Server server;
  // The library's default also sets SO_REUSEPORT, which would let a second
  // server share the port and take some of the page's requests.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw CommandError{"cannot listen on 127.0.0.1: no free port"};
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    throw CommandError{"cannot listen on 127.0.0.1:" + std::to_string(port) + ": the port is in use or not allowed"};
  }
  setupweb::SetupGate gate(token, static_cast<uint16_t>(port), session);
  server.set_payload_max_length(kMaxRequestBody);
  // Every request, whatever its path and method, goes through the gate.
  const auto handle = [&gate](const httplib::Request& req, httplib::Response& res) {
    const setupweb::WebResponse r = gate.Handle(ToWebRequest(req));
    res.status = r.status;
    for (const auto& [name, value] : r.headers) res.set_header(name, value);
    res.set_content(r.body, r.contentType.c_str());
  };
  const char* const any = R"(.*)";
  server.Get(any, handle);
  server.Post(any, handle);
  server.Put(any, handle);
  server.Patch(any, handle);
  server.Delete(any, handle);
  server.Options(any, handle);
  std::thread serving([&server] { server.listen_after_bind(); });

  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token;
  std::printf("Setup page: %s\n", url.c_str());
  std::printf("The settings are stored when you press OK there; Cancel stores nothing.\n");
  std::fflush(stdout);
  if (!options.noOpen) OpenBrowser(url);

  int16_t result;
  {
    setupweb::PageDialogs dialogs(session);
    result = ExtDeviceMode(0, 0, nullptr, kDevice, kPort, nullptr, nullptr, win16::DM_PROMPT | win16::DM_UPDATE);
  }
  session.Finish(result);
  // Let the page's last request have its answer before the server goes.
  for (int i = 0; i < 200 && session.Busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  server.stop();
  serving.join();

  if (result == win16::IDOK) {
    std::printf("Settings stored.\n");
  } else if (result == win16::IDCANCEL) {
    std::printf("Cancelled: nothing stored.\n");
  } else if (result == -1) {
    throw CommandError{"the setup dialog cannot be opened (is it open already?)"};
  } else {
    throw CommandError{"the setup dialog failed (error " + std::to_string(result) + ")"};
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
