#include "apps/setupweb/gate.h"

#include <stdexcept>

#include "apps/setupweb/token.h"

namespace lumeric::setupweb {
namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

WebResponse Plain(int status, std::string text) {
  WebResponse r;
  r.status = status;
  r.body = std::move(text) + "\n";
  return r;
}

WebResponse Json(int status, std::string body) {
  WebResponse r;
  r.status = status;
  r.contentType = "application/json";
  r.body = std::move(body);
  return r;
}

void AddCommonHeaders(WebResponse& r) {
  // The token travels in the page's address: it must not leave in a Referer,
  // be kept in a cache, or the page be framed by another site.
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("X-Frame-Options", "DENY");
  r.headers.emplace_back("Content-Security-Policy",
                         "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                         "connect-src 'self'; img-src data:; frame-ancestors 'none'; form-action 'none'");
}

}  // namespace

SetupGate::SetupGate(std::string token, uint16_t port, DialogApi& api)
    : token_(std::move(token)), port_(port), api_(api) {}

bool SetupGate::HostAllowed(const std::string& host) const {
  const std::string h = Lower(host);
  const std::string port = ":" + std::to_string(port_);
  return h == "127.0.0.1" + port || h == "localhost" + port;
}

WebResponse SetupGate::Handle(const WebRequest& request) const {
  WebResponse r;
  // Host first: a foreign name means a page elsewhere has rebound its name to
  // our address, and it learns nothing, not even whether its token was right.
  if (!request.hasHost || !HostAllowed(request.host)) {
    r = Plain(403, "forbidden: unknown host");
  } else if (!request.hasToken || !TokensEqual(request.token, token_)) {
    r = Plain(403, "forbidden: the session token is missing or wrong");
  } else if (request.path == "/") {
    if (request.method != "GET" && request.method != "HEAD") {
      r = Plain(405, "method not allowed");
      r.headers.emplace_back("Allow", "GET");
    } else {
      r.contentType = "text/html; charset=utf-8";
      r.body = SetupPageHtml();
    }
  } else if (request.path == "/api/state") {
    if (request.method != "GET") {
      r = Plain(405, "method not allowed");
      r.headers.emplace_back("Allow", "GET");
    } else {
      r = Json(200, api_.State());
    }
  } else if (request.path == "/api/event") {
    if (request.method != "POST") {
      r = Plain(405, "method not allowed");
      r.headers.emplace_back("Allow", "POST");
    } else {
      try {
        r = Json(200, api_.Event(request.body));
      } catch (const std::invalid_argument& e) {
        r = Plain(400, std::string("bad event: ") + e.what());
      }
    }
  } else {
    r = Plain(404, "not found");
  }
  AddCommonHeaders(r);
  return r;
}

}  // namespace lumeric::setupweb
