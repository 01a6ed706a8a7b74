// The setup page's requests come from anything that can reach the loopback
// port. Whatever the bytes: only a request with the session's token and our
// own Host reaches the dialog, an event is read or refused with
// std::invalid_argument and nothing else, and what is read stays in range.
//
// Input: method, path, Host, token and body, separated by newlines; a missing
// part is absent from the request.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "apps/setupweb/gate.h"
#include "apps/setupweb/view.h"

namespace {

using lumeric::setupweb::DialogApi;
using lumeric::setupweb::ParseEvent;
using lumeric::setupweb::SetupGate;
using lumeric::setupweb::UiEvent;
using lumeric::setupweb::WebRequest;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";
constexpr uint16_t kPort = 40123;

// The dialog: counts what reaches it, and reads events as the session does.
struct Dialog : DialogApi {
  int reached = 0;
  std::string State() override {
    ++reached;
    return "{}";
  }
  std::string Event(const std::string& body) override {
    ++reached;
    const UiEvent e = ParseEvent(body);
    if (e.kind == UiEvent::Kind::kScroll) Check(e.scrollCode >= 0 && e.scrollCode <= 8);
    if (e.kind == UiEvent::Kind::kKey) Check(!e.key.empty());
    return "{}";
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string parts[5];
  bool present[5] = {};
  for (int i = 0; i < 5 && !in.empty(); ++i) {
    const size_t nl = i < 4 ? in.find('\n') : std::string_view::npos;
    parts[i] = std::string(in.substr(0, nl));
    present[i] = true;
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  }
  WebRequest r;
  r.method = parts[0];
  r.path = parts[1];
  r.hasHost = present[2];
  r.host = parts[2];
  r.hasToken = present[3];
  r.token = parts[3];
  r.body = parts[4];

  Dialog dialog;
  const SetupGate gate(kToken, kPort, dialog);
  const auto answer = gate.Handle(r);
  Check(answer.status >= 200 && answer.status < 600);
  if (dialog.reached) Check(r.hasToken && r.token == kToken && gate.HostAllowed(r.host));
  if (answer.status == 200 && r.path == "/") Check(r.hasToken && r.token == kToken);

  // The event reader on the raw input as well.
  try {
    const UiEvent e = ParseEvent(std::string(reinterpret_cast<const char*>(data), size));
    if (e.kind == UiEvent::Kind::kScroll) Check(e.scrollCode >= 0 && e.scrollCode <= 8);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
