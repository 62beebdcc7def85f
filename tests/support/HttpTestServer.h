#pragma once
// A small HTTP server on loopback for tests, with a table of behaviours per path:
//   Ok            200 with the body
//   Status        the given status with the body
//   Delay         waits up to the given time (or until ReleaseHeld), then serves the body;
//                 a delay of Forever holds the request until ReleaseHeld
//   Truncated     announces the whole body's length, sends its first cut bytes, then closes
//   Stalled       announces the whole body, sends its first cut bytes, then sends nothing more
//                 until ReleaseHeld (or the server stops), then closes
//   WrongContent  200 with a body of the same length whose every byte differs from the body's
//   Redirect      302 to the address in body
// An unknown path gets 404. The server counts requests per path, distinct client connections
// and the most requests in flight at once. Header-only; link qm_httplib.
//
// The server's destructor waits for its connection threads, and an idle kept-alive connection
// holds one until the client closes it (or 2 s pass): tests that use engine::WebRequest call
// engine::WebRequest::CloseIdleConnections() before the server goes.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

// Targets that use the schema build with __SANITIZE_THREAD__ undefined and _GLIBCXX_TSAN set
// instead (see schema/CMakeLists.txt), so both mark a thread-sanitizer build.
#if defined(__SANITIZE_THREAD__) || defined(_GLIBCXX_TSAN)
// Debian's cpp-httplib is a shared library built without the thread sanitizer: its function-local
// statics are published through inline guard checks that the sanitizer cannot see, which shows up
// as races between the server's own worker threads. Weak, so every test file may include this.
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
  return "race:libcpp-httplib.so\n";
}
#endif

namespace qmtest {

class HttpTestServer {
 public:
  enum class Kind { Ok, Status, Delay, Truncated, Stalled, WrongContent, Redirect, Endless };
  static constexpr std::chrono::milliseconds Forever{std::chrono::hours(24)};

  struct Behaviour {
    Kind kind = Kind::Ok;
    std::string body;
    int status = 200;
    std::chrono::milliseconds delay{0};
    size_t cut = 0;  // bytes sent by Truncated and Stalled
    std::string contentType = "application/octet-stream";
  };

  HttpTestServer() {
    server_.set_keep_alive_max_count(100000);
    server_.set_keep_alive_timeout(2);
    server_.set_tcp_nodelay(true);  // headers and body go out at once, not after a delayed ACK
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Handle(req, res);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("HttpTestServer: cannot bind a loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the server runs is lost (it would then accept forever): wait for it.
    while (!server_.is_running()) std::this_thread::yield();
  }

  ~HttpTestServer() {
    stopping_.store(true);
    ReleaseHeld();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  void Set(const std::string& path, Behaviour behaviour) {
    std::lock_guard lock(mutex_);
    table_[path] = std::move(behaviour);
  }
  void Ok(const std::string& path, std::string body) {
    Set(path, {Kind::Ok, std::move(body)});
  }
  void Status(const std::string& path, int status, std::string body = {}) {
    Set(path, {Kind::Status, std::move(body), status});
  }
  void Delay(const std::string& path, std::string body, std::chrono::milliseconds delay) {
    Set(path, {Kind::Delay, std::move(body), 200, delay});
  }
  void Truncated(const std::string& path, std::string body, size_t cut) {
    Set(path, {Kind::Truncated, std::move(body), 200, {}, cut});
  }
  void Stalled(const std::string& path, std::string body, size_t cut) {
    Set(path, {Kind::Stalled, std::move(body), 200, {}, cut});
  }
  void WrongContent(const std::string& path, std::string body) {
    Set(path, {Kind::WrongContent, std::move(body)});
  }
  void Redirect(const std::string& path, std::string location) {
    Set(path, {Kind::Redirect, std::move(location), 302});
  }
  // A body with no announced length that never ends: chunk after chunk until the client leaves.
  void Endless(const std::string& path, std::string chunk) {
    Set(path, {Kind::Endless, std::move(chunk)});
  }

  // Lets every held (Delay, Stalled) request go on, now and from now on.
  void ReleaseHeld() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
  }
  // Blocks until count requests are held at once (or timeout passes); true when they are.
  bool WaitHeld(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return held_ >= count; });
  }

  int Hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
  }
  // Distinct client connections seen so far (by client address and port).
  int Connections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
  }
  int MaxInFlight() const {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
  }

 private:
  struct InFlight {
    HttpTestServer& server;
    explicit InFlight(HttpTestServer& s) : server(s) {
      std::lock_guard lock(server.mutex_);
      server.maxInFlight_ = std::max(server.maxInFlight_, ++server.inFlight_);
    }
    ~InFlight() {
      std::lock_guard lock(server.mutex_);
      --server.inFlight_;
    }
  };

  // Waits until released or until the delay has passed.
  void Hold(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    ++held_;
    cv_.notify_all();
    cv_.wait_for(lock, delay, [&] { return released_; });
    --held_;
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    Behaviour behaviour;
    bool known = false;
    {
      std::lock_guard lock(mutex_);
      ++hits_[req.path];
      connections_.insert(req.remote_addr + ":" + std::to_string(req.remote_port));
      auto it = table_.find(req.path);
      if (it != table_.end()) {
        behaviour = it->second;
        known = true;
      }
    }
    InFlight inFlight(*this);
    if (!known) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    switch (behaviour.kind) {
      case Kind::Ok:
        res.set_content(behaviour.body, behaviour.contentType.c_str());
        break;
      case Kind::Status:
        res.status = behaviour.status;
        res.set_content(behaviour.body, behaviour.contentType.c_str());
        break;
      case Kind::Delay:
        Hold(behaviour.delay);
        res.set_content(behaviour.body, behaviour.contentType.c_str());
        break;
      case Kind::WrongContent: {
        std::string body = behaviour.body;
        for (char& c : body) c = static_cast<char>(c ^ 0x5A);
        res.set_content(body, behaviour.contentType.c_str());
        break;
      }
      case Kind::Redirect:
        res.set_redirect(behaviour.body, behaviour.status);
        break;
      case Kind::Endless: {
        const std::string chunk = behaviour.body;
        res.set_chunked_content_provider(
            behaviour.contentType.c_str(), [this, chunk](size_t, httplib::DataSink& sink) {
              return !stopping_.load() && sink.write(chunk.data(), chunk.size());
            });
        break;
      }
      case Kind::Truncated:
      case Kind::Stalled: {
        const bool stall = behaviour.kind == Kind::Stalled;
        const std::string body = behaviour.body;
        const size_t cut = std::min(behaviour.cut, body.size());
        res.set_content_provider(
            body.size(), behaviour.contentType.c_str(),
            [this, body, cut, stall](size_t offset, size_t, httplib::DataSink& sink) {
              if (offset < cut) return sink.write(body.data() + offset, cut - offset);
              if (stall) Hold(Forever);
              return false;  // closes the connection before the announced end
            });
        break;
      }
    }
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, Behaviour> table_;
  std::map<std::string, int> hits_;
  std::set<std::string> connections_;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
  int held_ = 0;
  bool released_ = false;
  std::atomic<bool> stopping_{false};
};

}  // namespace qmtest
