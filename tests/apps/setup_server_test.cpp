// lumeric setup as a server: what it answers to whom over a real socket, and
// what the dialog's end leaves in the settings.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_home.h"

namespace {

using lumeric::test::FileExists;
using lumeric::test::ReadFile;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;
using nlohmann::json;

// Starts the real program as a child process, learns its port and token from the address line it
// prints, and talks to it over plain sockets. Requests are built as text, each goes out on a new
// connection, and the answer is cut down to a status and a body, with status 0 when no HTTP answer
// came. The server keeps one dialog alive between requests, so the order of events within a test
// matters. A test ends the dialog with an event before it waits for the process, because waiting
// reads the output to its end; a child nobody waited for is terminated by the destructor.
struct HttpAnswer {
  int status = 0;
  std::string body;
};

// One request on its own connection, sent as written (so that the Host line
// and the path reach the server exactly as a hostile client would send them).
int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    // Callers check for -1: one request then yields status 0, and the tests that hold connections
    // open skip the entry when sending.
    return -1;
  }
  return fd;
}

// waitSeconds > 0 bounds the wait for the answer.
HttpAnswer Exchange(int port, const std::string& request, int waitSeconds = 0) {
  const int fd = Connect(port);
  HttpAnswer a;
  if (fd < 0) return a;
  // With 0 the read blocks for as long as the server keeps the connection. With a limit, a
  // timed-out recv returns -1, which ends the loop below, and whatever arrived until then is used.
  if (waitSeconds > 0) {
    timeval tv{waitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string raw;
  char buf[4096];
  // Reads until the server closes, which is why Get and Post both send "Connection: close"; the
  // length header of the answer is not looked at.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<size_t>(n));
  ::close(fd);
  // "HTTP/1.1 " is nine characters long, so for "HTTP/1.1 403 Forbidden" atoi starts at the 4 and
  // stops at the space.
  if (raw.rfind("HTTP/1.1 ", 0) == 0) a.status = std::atoi(raw.c_str() + 9);
  const size_t bodyAt = raw.find("\r\n\r\n");
  // The blank line that ends the headers is four bytes, skipped here; without it the body stays
  // empty.
  if (bodyAt != std::string::npos) a.body = raw.substr(bodyAt + 4);
  return a;
}

// Nothing is escaped or checked, so a test can send dot segments or a foreign Host. Text in extra
// must be whole header lines, each with its own CRLF, or it would run into the Connection line.
std::string Get(const std::string& target, const std::string& host, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "Connection: close\r\n\r\n";
}

// The token travels in a header here, while the page itself takes it from the query.
// Content-Length counts bytes, so a body with non-ASCII text would be sized correctly too.
std::string Post(const std::string& target, const std::string& host, const std::string& token, const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\nX-Lumeric-Token: " + token +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// lumeric setup --no-open --port 0, with its address read from its output.
class SetupServer {
 public:
  // Blocks until the address line has been read or the child's output ends. If the pipe or the
  // program fails, port() stays 0, so tests assert on it before sending anything.
  explicit SetupServer(const TempHome& home) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(LUMERIC_PROGRAM, LUMERIC_PROGRAM, "setup", "--no-open", "--port", "0", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent's copy of the write end has just been closed; were it still open, fgets would
    // never see the end of the output, even after the child had exited.
    out_ = ::fdopen(out[0], "r");
    char line[512];
    // Group 1 is the port the system picked for --port 0, group 2 the token of 32 hex digits.
    const std::regex address(R"(Setup page: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))");
    while (std::fgets(line, sizeof line, out_)) {
      // Lines are kept whether they match or not, so a failed start can be explained by printing
      // output().
      output_ += line;
      std::cmatch m;
      if (std::regex_search(line, m, address)) {
        port_ = std::stoi(m[1].str());
        token_ = m[2].str();
        // Reading on could block, since the program now waits for the dialog; Wait collects the
        // rest.
        break;
      }
    }
  }
  ~SetupServer() {
    // A child already reaped must not be signalled: its process id may belong to another process
    // by then.
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }
  // The exit status, and the whole output.
  int Wait() {
    // The output is drained before waitpid, so the child cannot hang on a full pipe. This blocks
    // until the program closes its output, so the dialog must have been ended first.
    char line[512];
    while (std::fgets(line, sizeof line, out_)) output_ += line;
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    waited_ = true;
    // -1 marks a child ended by a signal, which no exit status can be confused with.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // The value a browser would send as Host for the printed address; the server compares it, so
  // tests of a valid request have to use it.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  // 0 means that no address line was seen.
  int port_ = 0;
  std::string token_;
  std::string output_;
  // Set once Wait has reaped the child; it keeps the destructor from doing so again.
  bool waited_ = false;
};

TEST(SetupServer, AnswersOnlyItsOwnPageWithTheTokenAndEndsWithCancelStoringNothing) {
  TempHome home;
  SetupServer server(home);
  ASSERT_NE(server.port(), 0) << server.output();
  const std::string t = server.token();
  // Same length and still hex, but different in the first digit: 3f... becomes af..., and a...
  // becomes b....
  std::string wrong = t;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';

  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  // The rows separate two refusals: 403 for a wrong or absent token or a foreign host, 404 for a
  // path that is not served although the token is right. The refused event is a click on OK, so
  // accepting it would end the dialog and fail the rows after it.
  const Case cases[] = {
      {"page without token", Get("/", server.host()), 403},
      {"page with a wrong token", Get("/?token=" + wrong, server.host()), 403},
      {"page for another host name", Get("/?token=" + t, "attacker.example:" + std::to_string(server.port())), 403},
      {"state without token", Get("/api/state", server.host()), 403},
      {"state from another host", Get("/api/state", "attacker.example", "X-Lumeric-Token: " + t + "\r\n"), 403},
      {"event with a wrong token", Post("/api/event", server.host(), wrong, R"({"type":"click","id":1})"), 403},
      {"a file of the home", Get("/Lumeric.ini?token=" + t, server.host()), 404},
      {"a way out of any folder", Get("/../../../../etc/passwd?token=" + t, server.host()), 404},
      {"the same, encoded", Get("/%2e%2e/%2e%2e/etc/passwd?token=" + t, server.host()), 404},
      {"the page", Get("/?token=" + t, server.host()), 200},
      {"the page on localhost", Get("/?token=" + t, "localhost:" + std::to_string(server.port())), 200},
  };
  for (const auto& c : cases) {
    const HttpAnswer a = Exchange(server.port(), c.request);
    // A request the HTTP layer itself rejects as malformed is refused as well.
    if (c.status == 404 && a.status == 400) continue;
    EXPECT_EQ(a.status, c.status) << c.what << "\n" << a.body;
    // A password file normally has a line starting with "root:", so this looks for leaked contents
    // whatever the status says.
    EXPECT_EQ(a.body.find("root:"), std::string::npos) << c.what;
  }

  const HttpAnswer state = Exchange(server.port(), Get("/api/state", server.host(), "X-Lumeric-Token: " + t + "\r\n"));
  ASSERT_EQ(state.status, 200);
  EXPECT_NE(state.body.find(R"("template":101)"), std::string::npos) << state.body;
  EXPECT_NE(state.body.find(R"("caption":"Lumeric on FILE:  *")"), std::string::npos) << state.body;
  // The page draws from this: template positions in dialog units, the menu, the
  // list's tab stops and the swatches' colours as painted.
  const json d = json::parse(state.body)["dialog"];
  EXPECT_EQ(d["w"], 249);
  EXPECT_EQ(d["h"], 204);
  EXPECT_EQ(d["menu"][0]["text"], "&File");
  EXPECT_EQ(d["menu"][0]["items"][0], (json{{"id", 171}, {"text", "Load Lumeric.&ini settings"}}));
  EXPECT_EQ(d["menu"][1]["items"][1]["id"], 131);
  // An id that is not there gives a null value; comparing its fields then fails as an ordinary
  // expectation instead of throwing.
  const auto control = [&](int id) {
    for (const auto& c : d["controls"])
      if (c["id"] == id) return c;
    return json();
  };
  // The whole object is compared, so a field added to or dropped from a push button fails here as
  // well.
  EXPECT_EQ(control(1), (json{{"id", 1}, {"kind", "push"}, {"x", 5}, {"y", 172}, {"w", 45}, {"h", 15}, {"text", "OK"},
                              {"visible", true}, {"enabled", true}, {"default", true}}));
  EXPECT_EQ(control(188)["text"], "Edge Tape&r");
  EXPECT_EQ(control(186)["tabStops"], (json{8, 39, 59, 75, 97, 115}));
  EXPECT_EQ(control(186)["multiSelect"], true);
  // One line for each of the eight pens.
  EXPECT_EQ(control(186)["lines"].size(), 8u);
  EXPECT_EQ(control(141)["fill"], "#ff0000");
  EXPECT_EQ(control(147)["fill"], "#ff6600");
  EXPECT_EQ(control(179)["kind"], "vscroll");
  EXPECT_EQ(control(179)["max"], 100);

  // A click on Grayscale, then the system menu's Close: as Cancel.
  EXPECT_EQ(Exchange(server.port(), Post("/api/event", server.host(), t, R"({"type":"click","id":197})")).status, 200);
  // Closing the window reports result 2, the id of the Cancel button, where OK reports 1.
  const HttpAnswer end = Exchange(server.port(), Post("/api/event", server.host(), t, R"({"type":"close"})"));
  EXPECT_EQ(end.status, 200);
  EXPECT_NE(end.body.find(R"("result":2)"), std::string::npos) << end.body;
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_NE(server.output().find("Cancelled: nothing stored."), std::string::npos) << server.output();
  // The click above did change the dialog, so the absent file shows that changes stay in the
  // dialog until OK.
  EXPECT_FALSE(FileExists(home.file("Lumeric.ini")));
}

TEST(SetupServer, OkStoresWhatTheDialogShows) {
  TempHome home;
  SetupServer server(home);
  ASSERT_NE(server.port(), 0) << server.output();
  const auto send = [&](const std::string& event) {
    return Exchange(server.port(), Post("/api/event", server.host(), server.token(), event));
  };
  const HttpAnswer gray = send(R"({"type":"click","id":197})");
  ASSERT_EQ(gray.status, 200);
  // The answer to an event carries the controls it changed, and the clicked one must be among
  // them.
  EXPECT_NE(gray.body.find(R"("id":197)"), std::string::npos) << gray.body;
  // A control the user cannot reach is refused, and the dialog goes on.
  EXPECT_EQ(send(R"({"type":"click","id":4242})").status, 400);
  // A new Height typed and Enter pressed while the field still has the focus:
  // the field is left before the dialog ends, so its text is stored too.
  EXPECT_EQ(send(R"({"type":"focus","id":164})").status, 200);
  EXPECT_EQ(send(R"({"type":"text","id":164,"text":"9"})").status, 200);
  // Result 1 means that Enter ended the dialog as OK although the focus was in a text field.
  const HttpAnswer ok = send(R"({"type":"key","key":"enter"})");
  EXPECT_NE(ok.body.find(R"("result":1)"), std::string::npos) << ok.body;
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_NE(server.output().find("Settings stored."), std::string::npos);
  // The click on Grayscale, stored as eight bits per pixel.
  EXPECT_NE(ReadFile(home.file("Lumeric.ini")).find("PixelBits=8"), std::string::npos);
  // Asks a second run of the program, so the new height is checked as later commands will read it;
  // the 9 typed above becomes 9.000 in.
  const std::string cmd = std::string("'") + LUMERIC_PROGRAM + "' settings >" + home.file("shown");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_NE(ReadFile(home.file("shown")).find("page 17.000 x 9.000 in, landscape"), std::string::npos)
      << ReadFile(home.file("shown"));
}

// The File menu's questions, answered as a user answers them in the page.
TEST(SetupServer, SetupFilesAreNamedInThePage) {
  TempHome home;
  const std::string shop = home.file("shop.las");
  // The bare line feeds differ from the CRLF the program writes, so an overwrite of this file
  // would show in the final comparison.
  WriteFile(shop, "[Lumeric]\nResolution=2\n");
  SetupServer server(home);
  ASSERT_NE(server.port(), 0) << server.output();
  // Parsing is told not to throw: a body that is no JSON becomes a discarded value, and the failed
  // status expectation has already printed the body.
  const auto send = [&](const std::string& event) {
    const HttpAnswer a = Exchange(server.port(), Post("/api/event", server.host(), server.token(), event));
    EXPECT_EQ(a.status, 200) << event << "\n" << a.body;
    return json::parse(a.body, nullptr, false);
  };
  // Looks for the resolution list among the changed controls and returns its selected line. A list
  // that was not reported as changed gives an empty string, which fails the comparison.
  const auto comboText = [](const json& controls) -> std::string {
    for (const auto& c : controls)
      if (c["id"] == 181) return c["lines"][c["curSel"].get<int>()];
    return "";
  };

  // Load: a name that does not exist is told and asked again; Cancel then does nothing.
  json r = send(R"({"type":"menu","id":170})");
  // A question comes back as "ask" in the answer to the event that raised it, and the next event
  // has to be its answer. Once no question is left, "ask" is absent.
  ASSERT_EQ(r["ask"]["kind"], "open") << r;
  EXPECT_EQ(r["ask"]["title"], "Load Engraving Setup");
  r = send(json{{"type", "answer"}, {"path", home.file("missing")}}.dump());
  ASSERT_EQ(r["ask"]["kind"], "message") << r;
  // The name was sent as "missing"; the message names the file actually tried, with .las added.
  EXPECT_NE(r["ask"]["text"].get<std::string>().find("missing.las"), std::string::npos) << r;
  // Dismissing the message leads back to the file question, so the menu command is still running.
  r = send(R"({"type":"answer","button":1})");
  ASSERT_EQ(r["ask"]["kind"], "open") << r;
  r = send(R"({"type":"answer","path":null})");
  EXPECT_FALSE(r.contains("ask"));

  // Load of a real file, named without its extension: the dialog shows its resolution.
  send(R"({"type":"menu","id":170})");
  r = send(json{{"type", "answer"}, {"path", home.file("shop")}}.dump());
  EXPECT_FALSE(r.contains("ask")) << r;
  EXPECT_EQ(comboText(r["changed"]), "500 DPI") << r;

  // Save over it: the user is asked first; No asks for another name.
  r = send(R"({"type":"menu","id":184})");
  ASSERT_EQ(r["ask"]["kind"], "save") << r;
  EXPECT_EQ(r["ask"]["text"], shop) << "the dialog reopens on the last file";
  r = send(json{{"type", "answer"}, {"path", shop}}.dump());
  ASSERT_EQ(r["ask"]["kind"], "message") << r;
  // The type is a Windows message box style: its low four bits choose the buttons, and 4 is
  // MB_YESNO. The mask drops the icon and other flags.
  EXPECT_EQ(r["ask"]["type"].get<unsigned>() & 0xF, 4u) << "a yes/no question";
  // 7 is IDNO, the button number Windows gives for No.
  r = send(R"({"type":"answer","button":7})");
  ASSERT_EQ(r["ask"]["kind"], "save") << r;
  r = send(json{{"type", "answer"}, {"path", home.file("other")}}.dump());
  EXPECT_FALSE(r.contains("ask"));
  // The resolution loaded from the first file reached the second through the dialog alone, without
  // passing through Lumeric.ini.
  EXPECT_NE(ReadFile(home.file("other.las")).find("Resolution=2"), std::string::npos);
  EXPECT_EQ(ReadFile(shop), "[Lumeric]\nResolution=2\n");

  send(R"({"type":"click","id":2})");
  EXPECT_EQ(server.Wait(), 0);
  // Loading and saving setup files leaves the stored settings alone when the dialog is then
  // cancelled.
  EXPECT_FALSE(FileExists(home.file("Lumeric.ini")));
}

// The keyboard as the dialog manager takes it, with the real dialog.
TEST(SetupServer, KeysMoveAsInADialog) {
  TempHome home;
  SetupServer server(home);
  ASSERT_NE(server.port(), 0) << server.output();
  json state = json::parse(
      Exchange(server.port(), Get("/api/state", server.host(), "X-Lumeric-Token: " + server.token() + "\r\n")).body);
  // The client's view of the dialog, filled once from the full state. Later answers carry just the
  // changed controls, and send replaces those by id, so the expectations below read the current
  // state.
  std::map<int, json> controls;
  for (const auto& c : state["dialog"]["controls"]) controls[c["id"].get<int>()] = c;
  const auto send = [&](const std::string& event) {
    const HttpAnswer a = Exchange(server.port(), Post("/api/event", server.host(), server.token(), event));
    EXPECT_EQ(a.status, 200) << event << "\n" << a.body;
    const json r = json::parse(a.body, nullptr, false);
    if (r.contains("changed"))
      for (const auto& c : r["changed"]) controls[c["id"].get<int>()] = c;
    return r;
  };
  // Returns the id of the control that has the focus after the key.
  const auto key = [&](const char* k) { return send(json{{"type", "key"}, {"key", k}}.dump())["focus"].get<int>(); };
  // Once round with Tab, and back with Shift+Tab: the same stops reversed.
  const auto round = [&](const char* k) {
    // The first key press already moves, so the list starts with the stop after the current one.
    // It ends when that stop comes round again, which leaves the focus there; the bound of 60
    // keeps a cycle that never returns to it from running on.
    std::vector<int> seen{key(k)};
    for (int i = 0; i < 60; ++i) {
      const int f = key(k);
      if (f == seen.front()) break;
      seen.push_back(f);
    }
    return seen;
  };
  const auto has = [](const std::vector<int>& v, int id) { return std::find(v.begin(), v.end(), id) != v.end(); };
  std::vector<int> forward = round("tab");
  ASSERT_LT(forward.size(), 60u) << "Tab goes round";
  for (int id : forward) {
    EXPECT_TRUE(controls[id]["enabled"].get<bool>() && controls[id]["visible"].get<bool>()) << id;
  }
  EXPECT_TRUE(has(forward, 1) && has(forward, 2) && has(forward, 189) && has(forward, 181));
  EXPECT_FALSE(has(forward, 186)) << "the pen list is disabled without Software Override";
  // Comparing two booleans with != demands that exactly one of the buttons is a stop, whichever is
  // checked.
  EXPECT_TRUE(has(forward, 129) != has(forward, 130)) << "one stop for the orientation group";
  std::vector<int> backward = round("backtab");
  // Brings both rounds to the same start and direction. With stops A B C, Tab gives A B C and
  // leaves the focus on A, so Shift+Tab gives C B A. Reversing all but the first makes that C A B,
  // and rotating the forward list to start at C gives C A B as well.
  std::reverse(backward.begin() + 1, backward.end());
  std::vector<int> again = forward;
  std::rotate(again.begin(), std::find(again.begin(), again.end(), backward.front()), again.end());
  EXPECT_EQ(backward, again);

  // The arrows move within the orientation group and check the button reached.
  const int checked = controls[129]["check"] == 1 ? 129 : 130;
  const int other = checked == 129 ? 130 : 129;
  // The rounds left the focus elsewhere; arrows act on the group that has it.
  send(json{{"type", "focus"}, {"id", checked}}.dump());
  EXPECT_EQ(key("down"), other);
  EXPECT_EQ(controls[other]["check"], 1);
  EXPECT_EQ(controls[checked]["check"], 0);
  EXPECT_EQ(key("up"), checked);
  EXPECT_EQ(controls[checked]["check"], 1);

  // With Software Override the pen list is a stop; its keys select pens and
  // the editors follow; Advanced is reached.
  send(R"({"type":"click","id":174})");
  forward = round("tab");
  EXPECT_TRUE(has(forward, 186));
  EXPECT_TRUE(has(forward, 137)) << "Advanced";
  send(R"({"type":"focus","id":186})");
  key("end");
  // Lines count from 0, so the last of eight is 7.
  EXPECT_EQ(controls[186]["caret"], 7);
  // Arrows move the caret without selecting, and the space bar toggles the line under it: Home
  // goes to 0, Down to 1, Space selects 1, Down to 2, Space selects 2. The next Space, with the
  // caret still on 2, takes that line out again and leaves 1.
  key("home");
  key("down");
  key("space");
  key("down");
  key("space");
  EXPECT_EQ(controls[186]["selected"], (json{1, 2}));
  EXPECT_TRUE(controls[177]["enabled"].get<bool>()) << "the power field is enabled once pens are selected";
  key("space");
  EXPECT_EQ(controls[186]["selected"], (json{1}));

  send(R"({"type":"click","id":2})");
  EXPECT_EQ(server.Wait(), 0);
}

// Local clients that trickle a request byte by byte or open connections and
// send half a request must not keep the page's own requests from an answer.
TEST(SetupServer, SlowAndIdleClientsCannotHoldThePage) {
  TempHome home;
  SetupServer server(home);
  ASSERT_NE(server.port(), 0) << server.output();
  // The blank line that ends the headers is left out, so a server that has read this text is still
  // waiting for more.
  const std::string half = "GET /api/state HTTP/1.1\r\nHost: " + server.host() + "\r\n";
  std::vector<int> slow, idle;
  for (int i = 0; i < 14; ++i) slow.push_back(Connect(server.port()));
  for (int i = 0; i < 200; ++i) {
    const int fd = Connect(server.port());
    if (fd >= 0) ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
    // Failed connections are stored as -1 too; closing -1 merely returns an error.
    idle.push_back(fd);
  }
  std::atomic<bool> done{false};
  // Sends one byte on each slow connection about every two seconds. The pause is cut into 100 ms
  // slices so that the thread notices the end of the test quickly.
  std::thread trickle([&] {
    for (size_t at = 0; !done && at < half.size(); ++at) {
      for (int fd : slow)
        if (fd >= 0) ::send(fd, half.data() + at, 1, MSG_NOSIGNAL);
      for (int k = 0; k < 20 && !done; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const std::string state = Get("/api/state", server.host(), "X-Lumeric-Token: " + server.token() + "\r\n");
  for (int round = 0; round < 4; ++round) {
    const auto start = std::chrono::steady_clock::now();
    // The two-second limit turns a held-up server into status 0 instead of a test that hangs; the
    // stricter bound of one second is checked below.
    const HttpAnswer a = Exchange(server.port(), state, 2);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(a.status, 200) << "round " << round;
    EXPECT_LT(took.count(), 1000) << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  // The order matters: the thread must be stopped and joined before its sockets are closed, or it
  // could send on a descriptor number that has been reused.
  done = true;
  trickle.join();
  for (int fd : slow) ::close(fd);
  for (int fd : idle) ::close(fd);
  // The dialog must still take events after the load and end in the ordinary way.
  EXPECT_EQ(Exchange(server.port(), Post("/api/event", server.host(), server.token(), R"({"type":"close"})")).status, 200);
  EXPECT_EQ(server.Wait(), 0);
}

TEST(SetupServer, RefusesAPortThatIsTaken) {
  TempHome home;
  // Keeps its port for the whole test and is never told to close, so the destructor terminates it.
  SetupServer first(home);
  ASSERT_NE(first.port(), 0);
  const std::string cmd = std::string("'") + LUMERIC_PROGRAM + "' setup --no-open --port " +
                          std::to_string(first.port()) + " 2>" + home.file("err") + " >/dev/null";
  const int raw = std::system(cmd.c_str());
  // system returns a wait status, not the exit code; a command killed by a signal counts as -1 and
  // fails.
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  EXPECT_NE(ReadFile(home.file("err")).find("lumeric: cannot listen on 127.0.0.1:" + std::to_string(first.port())),
            std::string::npos)
      << ReadFile(home.file("err"));
}

}  // namespace
