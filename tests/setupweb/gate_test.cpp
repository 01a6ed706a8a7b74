// Who may talk to the setup server, and what there is to reach.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "apps/setupweb/gate.h"
#include "apps/setupweb/token.h"

namespace lumeric::setupweb {
namespace {

// The gate compares the port in the Host header with this one, so the host strings below repeat
// it.
constexpr uint16_t kPort = 47011;
// Has the form NewSessionToken gives. The last digit is 'f', so putting 'e' there really changes
// it.
const std::string kToken = "0123456789abcdef0123456789abcdef";

// Takes the dialog's place and counts a call before it can throw. A count of 0 therefore shows
// that the gate answered by itself.
class CountingApi : public DialogApi {
 public:
  int calls = 0;
  std::string State() override {
    ++calls;
    return R"({"dialog":{}})";
  }
  std::string Event(const std::string& body) override {
    ++calls;
    if (body == "bad") throw std::invalid_argument("not a JSON object");
    return R"({"changed":[]})";
  }
};

// The defaults make a request that passes the gate, so a test alters just the part it is about. A
// null token means none was sent, which is different from one sent empty.
WebRequest Request(std::string method, std::string path, std::string host = "127.0.0.1:47011",
                   std::optional<std::string> token = kToken) {
  WebRequest r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.hasHost = true;
  r.host = std::move(host);
  if (token) {
    r.hasToken = true;
    r.token = *token;
  }
  return r;
}

// Gives the first header with exactly this name, or an empty string, so a missing header fails the
// comparisons.
std::string Header(const WebResponse& r, const std::string& name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "";
}

TEST(SetupGate, RefusesForeignHostsAndMissingOrWrongTokens) {
  struct Case {
    const char* what;
    WebRequest request;
  };
  // Keeps the right token, so the refusal can come only from the absent Host.
  WebRequest noHost = Request("GET", "/");
  noHost.hasHost = false;
  noHost.host.clear();
  std::string lastCharWrong = kToken;
  lastCharWrong.back() = 'e';
  // The host must match whole, port included: a name that merely ends in the address is refused,
  // and so is the right address with 47012. A browser sends the name it was given as Host, so a
  // foreign name shows even when it leads to this machine. The token cases change the far end,
  // drop a digit, add one and switch the letter case.
  const Case cases[] = {
      {"no Host header", noHost},
      {"another name", Request("GET", "/", "attacker.example:47011")},
      {"a name ending in ours", Request("GET", "/", "evil127.0.0.1:47011")},
      {"our address, another port", Request("GET", "/", "127.0.0.1:47012")},
      {"our address, no port", Request("GET", "/", "127.0.0.1")},
      {"localhost, no port", Request("GET", "/", "localhost")},
      {"all interfaces", Request("GET", "/", "0.0.0.0:47011")},
      {"no token", Request("GET", "/", "127.0.0.1:47011", std::nullopt)},
      {"empty token", Request("GET", "/", "127.0.0.1:47011", "")},
      {"last character wrong", Request("GET", "/", "127.0.0.1:47011", lastCharWrong)},
      {"a prefix of the token", Request("GET", "/", "127.0.0.1:47011", kToken.substr(0, 31))},
      {"the token and more", Request("GET", "/", "127.0.0.1:47011", kToken + "0")},
      {"upper-case token", Request("GET", "/", "127.0.0.1:47011", "0123456789ABCDEF0123456789ABCDEF")},
      {"API without token", Request("POST", "/api/event", "127.0.0.1:47011", std::nullopt)},
      {"API from a foreign host", Request("GET", "/api/state", "attacker.example:47011")},
  };
  for (const auto& c : cases) {
    CountingApi api;
    SetupGate gate(kToken, kPort, api);
    const WebResponse r = gate.Handle(c.request);
    EXPECT_EQ(r.status, 403) << c.what;
    EXPECT_EQ(r.body.find("<html"), std::string::npos) << c.what;
    EXPECT_EQ(api.calls, 0) << c.what << ": the dialog was reached";
  }
}

TEST(SetupGate, ServesThePageAndTheApiToItsOwnHost) {
  CountingApi api;
  SetupGate gate(kToken, kPort, api);
  // Host names compare without regard to letter case.
  for (const char* host : {"127.0.0.1:47011", "localhost:47011", "LocalHost:47011"}) {
    const WebResponse page = gate.Handle(Request("GET", "/", host));
    EXPECT_EQ(page.status, 200) << host;
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(page.body, SetupPageHtml());
  }
  const WebResponse state = gate.Handle(Request("GET", "/api/state"));
  EXPECT_EQ(state.status, 200);
  EXPECT_EQ(state.contentType, "application/json");
  WebRequest event = Request("POST", "/api/event");
  event.body = R"({"type":"click","id":1})";
  EXPECT_EQ(gate.Handle(event).status, 200);
  // One call each for state and event; the three page requests did not reach the dialog.
  EXPECT_EQ(api.calls, 2);

  // A std::invalid_argument thrown by the dialog becomes a 400 that carries its message.
  event.body = "bad";
  const WebResponse bad = gate.Handle(event);
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("not a JSON object"), std::string::npos);
}

TEST(SetupGate, ServesNoFilesAndNoOtherPaths) {
  CountingApi api;
  SetupGate gate(kToken, kPort, api);
  // Paths are compared as they arrive, without decoding or resolving dots: "/api/state/../event"
  // is not taken for "/api/event", and a trailing slash makes a different path. Host and token are
  // good here, so the answer is 404 and not 403.
  for (const char* path : {"/index.html", "/favicon.ico", "/etc/passwd", "/../etc/passwd", "/api/../../etc/passwd",
                           "/%2e%2e/%2e%2e/etc/passwd", "/api", "/api/", "/api/state/", "/api/state/../event",
                           "//", "/Lumeric.ini", ""}) {
    const WebResponse r = gate.Handle(Request("GET", path));
    EXPECT_EQ(r.status, 404) << path;
  }
  EXPECT_EQ(api.calls, 0);
}

TEST(SetupGate, EachPathAnswersOnlyItsMethod) {
  CountingApi api;
  SetupGate gate(kToken, kPort, api);
  // A known path with the wrong method gives 405, unlike the 404 of an unknown path, and is
  // answered before the dialog is called.
  EXPECT_EQ(gate.Handle(Request("POST", "/")).status, 405);
  EXPECT_EQ(gate.Handle(Request("POST", "/api/state")).status, 405);
  EXPECT_EQ(gate.Handle(Request("GET", "/api/event")).status, 405);
  EXPECT_EQ(gate.Handle(Request("PUT", "/api/event")).status, 405);
  EXPECT_EQ(gate.Handle(Request("DELETE", "/")).status, 405);
  EXPECT_EQ(api.calls, 0);
}

TEST(SetupGate, EveryAnswerKeepsTheTokenOutOfReferrersAndCaches) {
  CountingApi api;
  SetupGate gate(kToken, kPort, api);
  // The requests cover the page, an API answer, a 404 and both kinds of 403, because headers set
  // only on success would be absent from refusals.
  for (const WebRequest& req : {Request("GET", "/"), Request("GET", "/api/state"), Request("GET", "/nothing"),
                                Request("GET", "/", "attacker.example:47011"),
                                Request("GET", "/", "127.0.0.1:47011", "wrong")}) {
    const WebResponse r = gate.Handle(req);
    // no-referrer keeps the browser from passing the page's address on, no-store keeps the answer
    // out of caches, and frame-ancestors 'none' keeps the page out of frames.
    EXPECT_EQ(Header(r, "Referrer-Policy"), "no-referrer") << req.path << " " << r.status;
    EXPECT_EQ(Header(r, "Cache-Control"), "no-store") << req.path << " " << r.status;
    EXPECT_NE(Header(r, "Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
  }
}

TEST(SessionToken, IsFreshHexOf128Bits) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string t = NewSessionToken();
    // Each hex digit carries 4 bits, so 32 of them make 128.
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    seen.insert(t);
  }
  // 64 tokens form 2016 pairs. With 128 random bits a chance repeat is practically impossible, so
  // a repeat means the tokens are not random.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(SessionToken, ComparesWholeTexts) {
  EXPECT_TRUE(TokensEqual("abc", "abc"));
  EXPECT_TRUE(TokensEqual("", ""));
  EXPECT_FALSE(TokensEqual("abc", "abd"));
  EXPECT_FALSE(TokensEqual("abc", "bbc"));
  EXPECT_FALSE(TokensEqual("abc", "ab"));
  EXPECT_FALSE(TokensEqual("ab", "abc"));
  // The explicit length makes the NUL part of the text, so three characters are compared with two.
  EXPECT_FALSE(TokensEqual(std::string_view("ab\0", 3), "ab"));
}

}  // namespace
}  // namespace lumeric::setupweb
