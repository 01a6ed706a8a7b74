// lumeric-setup.so: the setup page's server on cpp-httplib. Everything that
// decides what a request gets stays in the program (the gate and the dialog);
// this is only the socket side of it.
#include "apps/setupserver/setup_server.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace {

using Clock = std::chrono::steady_clock;

// Connections at once; beyond this the oldest one not inside a request's
// handler is dropped. Each has a worker of its own, so that a slow client
// holds at most its own thread.
constexpr size_t kMaxConnections = 48;
// The most a request's headers and body may take, and the wait for another
// request on a kept-alive connection; a single read waits at most kReadWait.
constexpr auto kRequestTime = std::chrono::seconds(4);
constexpr time_t kReadWait = 2;

int PeerPort(int fd) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET) return -1;
  return ntohs(peer.sin_port);
}

int LocalPort(int fd) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) return -1;
  return ntohs(local.sin_port);
}

// The worker pool and the connections it serves. The library hands a worker
// only a closure over the accepted socket, so the socket is found as the one
// connection to our port not yet known; a connection is cut with shutdown(),
// which ends the library's read at once and leaves the close to it. The peer
// port is checked again just before, so that a descriptor already reused for
// another connection is left alone.
class ConnectionPool : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(int port) : port_(port), watch_([this] { Watch(); }) {}
  ~ConnectionPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    const auto found = NewConnection();
    uint64_t serial = ++lastSerial_;
    if (found.first >= 0) connections_.push_back({serial, found.first, found.second, Clock::now(), false, false});
    while (Open() > kMaxConnections && CutOldestIdle()) {
    }
    jobs_.push_back([this, serial, fn = std::move(fn)] {
      fn();
      std::lock_guard done(mutex_);
      std::erase_if(connections_, [&](const Connection& c) { return c.serial == serial; });
    });
    if (idleWorkers_ == 0 && workers_.size() < kMaxConnections + 2) workers_.emplace_back([this] { Work(); });
    cv_.notify_all();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& w : workers_) w.join();
    watch_.join();
  }

  // A request's handler runs on the connection from peerPort: it is busy, not idle.
  void Handling(int peerPort, bool busy) {
    std::lock_guard lock(mutex_);
    for (auto& c : connections_) {
      if (c.peerPort != peerPort) continue;
      c.busy = busy;
      c.since = Clock::now();
    }
  }

 private:
  struct Connection {
    uint64_t serial;
    int fd;
    int peerPort;
    Clock::time_point since;  // accepted, or last request answered
    bool busy;
    bool cut;  // kept until the library has closed it, so that its descriptor is not taken for a new one
  };

  size_t Open() const {
    size_t n = 0;
    for (const auto& c : connections_) n += c.cut ? 0 : 1;
    return n;
  }

  // The socket connected to our port that no known connection has.
  std::pair<int, int> NewConnection() const {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return {-1, -1};
    std::pair<int, int> found{-1, -1};
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      const int fd = std::atoi(e->d_name);
      if (fd == ::dirfd(dir) || LocalPort(fd) != port_) continue;
      const int peer = PeerPort(fd);
      if (peer < 0) continue;
      bool known = false;
      for (const auto& c : connections_) known = known || (c.fd == fd && c.peerPort == peer);
      if (!known) found = {fd, peer};
    }
    ::closedir(dir);
    return found;
  }

  bool CutOldestIdle() {
    auto oldest = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
      if (!it->busy && !it->cut && (oldest == connections_.end() || it->since < oldest->since)) oldest = it;
    if (oldest == connections_.end()) return false;
    Cut(*oldest);
    return true;
  }

  static void Cut(Connection& c) {
    if (PeerPort(c.fd) == c.peerPort) ::shutdown(c.fd, SHUT_RDWR);
    c.cut = true;
  }

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idleWorkers_;
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idleWorkers_;
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  void Watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      cv_.wait_for(lock, std::chrono::milliseconds(100));
      const auto now = Clock::now();
      for (auto& c : connections_)
        if (!c.busy && !c.cut && now - c.since >= kRequestTime) Cut(c);
    }
  }

  const int port_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Connection> connections_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  size_t idleWorkers_ = 0;
  uint64_t lastSerial_ = 0;
  bool stopping_ = false;
  std::thread watch_;
};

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
  socket_t listening = INVALID_SOCKET;
  server.set_socket_options([&listening](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening = sock;
  });
  int port = serve.port;
  if (port == 0) {
    port = server.bind_to_any_port(serve.address);
    if (port <= 0) return LUMERIC_SETUP_CANNOT_LISTEN;
  } else if (!server.bind_to_port(serve.address, port)) {
    return LUMERIC_SETUP_CANNOT_LISTEN;
  }
  // The library listens with a backlog of five: a burst of connections would
  // have the page's own wait for the client's SYN to be sent again.
  if (listening != INVALID_SOCKET) ::listen(listening, 256);
  server.set_payload_max_length(serve.maxRequestBody);

  server.set_read_timeout(kReadWait);
  server.set_write_timeout(kReadWait);
  server.set_keep_alive_timeout(kReadWait);
  ConnectionPool* pool = nullptr;
  server.new_task_queue = [&pool, port] { return pool = new ConnectionPool(port); };
  // Every request, whatever its path and method, goes to the program.
  const auto handle = [&serve, &pool](const httplib::Request& req, httplib::Response& res) {
    if (pool) pool->Handling(req.remote_port, true);
    struct Done {
      ConnectionPool* pool;
      int port;
      ~Done() {
        if (pool) pool->Handling(port, false);
      }
    } done{pool, req.remote_port};
    Answer(serve, req, res);
  };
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
