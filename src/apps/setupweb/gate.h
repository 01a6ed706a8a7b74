// The request handling of the setup server, apart from any socket: who may
// ask (the session token, a Host naming our own loopback port) and what there
// is to ask for (the one page and the dialog's JSON interface). There is no
// file serving at all, so no request path can reach the file system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <utility>

namespace lumeric::setupweb {

struct WebRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // without the query
  std::string host;    // the Host header; empty when absent
  bool hasHost = false;
  std::string token;   // the X-Lumeric-Token header, else the "token" query value
  bool hasToken = false;
  std::string body;
};

struct WebResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// What the page talks to: the running dialog.
class DialogApi {
 public:
  virtual ~DialogApi() = default;
  // The whole state of the dialog on top, as JSON.
  virtual std::string State() = 0;
  // One user event (JSON) sent into the dialog; answers JSON with what changed,
  // or throws std::invalid_argument for an event that cannot be understood.
  virtual std::string Event(const std::string& body) = 0;
};

class SetupGate {
 public:
  SetupGate(std::string token, uint16_t port, DialogApi& api);

  WebResponse Handle(const WebRequest& request) const;

  // Whether a Host header names this server: 127.0.0.1 or localhost with our port.
  bool HostAllowed(const std::string& host) const;

 private:
  std::string token_;
  uint16_t port_;
  DialogApi& api_;
};

// The page itself (HTML with its style and script inline).
const std::string& SetupPageHtml();

}  // namespace lumeric::setupweb
