#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "tools/devserver/HandlerTable.h"
#include "tools/devserver/Session.h"

namespace devserver {

// A framed TCP server on loopback: accepts connections, reads frames, decodes each envelope
// and answers through a table of handlers. It runs its own io_context and threads.
class DevServer {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;  // 0: any free port
    int threads = 1;
    // Listen backlog. With 0 and accepting deferred, one connection fills the queue and the
    // next connect stays pending (the kernel drops its handshake) until accepting starts.
    int backlog = 4096;
    bool acceptAtStart = true;
  };

  explicit DevServer(HandlerTable handlers);
  DevServer(HandlerTable handlers, Options options);
  ~DevServer();

  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  std::uint16_t Port() const { return port_; }
  const std::string& Host() const { return options_.host; }

  void StartAccepting();
  void Stop();

  std::size_t SessionCount() const;
  // Runs f for every live session (on the calling thread).
  void ForEachSession(const std::function<void(Session&)>& f) const;

 private:
  void Accept();

  Options options_;
  std::shared_ptr<const HandlerTable> handlers_;
  asio::io_context context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Session>> sessions_;
  std::uint64_t nextId_ = 1;
  bool accepting_ = false;
  std::atomic<bool> stopped_{false};
};

}  // namespace devserver
