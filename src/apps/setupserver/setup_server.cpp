// lumeric-setup.so: the setup page's server on cpp-httplib. Everything that
// decides what a request gets stays in the program (the gate and the dialog);
// this is only the socket side of it.
#include "apps/setupserver/setup_server.h"

#include <sys/socket.h>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include <httplib.h>

namespace {

struct ReplySink {
  httplib::Response& res;
  bool failed = false;
  std::string reason;
};

void AddHeader(void* sink, const char* name, const char* value) {
  static_cast<ReplySink*>(sink)->res.set_header(name, value);
}

void SetContent(void* sink, int status, const char* contentType, const char* body, size_t bodySize) {
  httplib::Response& res = static_cast<ReplySink*>(sink)->res;
  res.status = status;
  res.set_content(body, bodySize, contentType);
}

void Fail(void* sink, const char* reason) {
  auto* s = static_cast<ReplySink*>(sink);
  s->failed = true;
  s->reason = reason ? reason : "";
}

void Answer(const LumericSetupServe& serve, const httplib::Request& req, httplib::Response& res) {
  LumericSetupRequest r{};
  r.method = req.method.data();
  r.methodSize = req.method.size();
  r.path = req.path.data();
  r.pathSize = req.path.size();
  std::string host, token;
  if (req.has_header("Host")) {
    r.hasHost = 1;
    host = req.get_header_value("Host");
  }
  if (req.has_header("X-Lumeric-Token")) {
    r.hasToken = 1;
    token = req.get_header_value("X-Lumeric-Token");
  } else if (req.has_param("token")) {
    r.hasToken = 1;
    token = req.get_param_value("token");
  }
  r.host = host.data();
  r.hostSize = host.size();
  r.token = token.data();
  r.tokenSize = token.size();
  r.body = req.body.data();
  r.bodySize = req.body.size();

  ReplySink sink{res, false, {}};
  const LumericSetupReply reply{&sink, AddHeader, SetContent, Fail};
  serve.handle(serve.context, &r, &reply);
  // The library answers a handler's exception itself (500, with the reason).
  if (sink.failed) throw std::runtime_error(sink.reason);
}

int Serve(const LumericSetupServe& serve) {
  httplib::Server server;
  // The library's default also sets SO_REUSEPORT, which would let a second
  // server share the port and take some of the page's requests.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  int port = serve.port;
  if (port == 0) {
    port = server.bind_to_any_port(serve.address);
    if (port <= 0) return LUMERIC_SETUP_CANNOT_LISTEN;
  } else if (!server.bind_to_port(serve.address, port)) {
    return LUMERIC_SETUP_CANNOT_LISTEN;
  }
  server.set_payload_max_length(serve.maxRequestBody);
  // Every request, whatever its path and method, goes to the program.
  const auto handle = [&serve](const httplib::Request& req, httplib::Response& res) { Answer(serve, req, res); };
  const char* const any = R"(.*)";
  server.Get(any, handle);
  server.Post(any, handle);
  server.Put(any, handle);
  server.Patch(any, handle);
  server.Delete(any, handle);
  server.Options(any, handle);

  serve.bound(serve.context, port);
  std::thread serving([&server] { server.listen_after_bind(); });
  serve.run(serve.context);
  server.stop();
  serving.join();
  return LUMERIC_SETUP_SERVED;
}

void CopyError(const char* text, char* error, size_t errorSize) {
  if (!error || errorSize == 0) return;
  std::strncpy(error, text, errorSize - 1);
  error[errorSize - 1] = '\0';
}

}  // namespace

int lumeric_setup_serve_v1(const LumericSetupServe* serve, char* error, size_t errorSize) {
  try {
    return Serve(*serve);
  } catch (const std::exception& e) {
    CopyError(e.what(), error, errorSize);
  } catch (...) {
    CopyError("the setup page's server failed", error, errorSize);
  }
  return LUMERIC_SETUP_FAILED;
}
