#pragma once
// Shared pieces of the network tests: a capture of the engine log, a wait for events from
// I/O threads, a probing NetWork, a recording dev server and a listener whose connects stay
// pending.
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/Connector.h"
#include "net/NetWork.h"
#include "platform/engine/Debug.h"
#include "tools/devserver/DevServer.h"
#include "tools/devserver/Frames.h"
#include "tools/devserver/Handlers.h"

namespace nettest {

using QelNet::ByteArray;
using QelNet::eNetError;
using QelNet::eNetState;

// Wakes waiters whenever something happens on any thread.
class Events {
 public:
  static void Notify() {
    {
      std::lock_guard lock(Mutex());
      ++Generation();
    }
    Cv().notify_all();
  }
  // Waits (for real events, not for time to pass) until pred holds; false after the limit.
  static bool WaitUntil(const std::function<bool()>& pred,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      std::unique_lock lock(Mutex());
      const auto seen = Generation();
      lock.unlock();
      if (pred()) return true;
      lock.lock();
      // Also wakes now and then, for conditions that nothing announces.
      const auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
      Cv().wait_until(lock, until, [&] { return Generation() != seen; });
      if (std::chrono::steady_clock::now() >= deadline) {
        lock.unlock();
        return pred();
      }
    }
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::condition_variable& Cv() {
    static std::condition_variable cv;
    return cv;
  }
  static std::uint64_t& Generation() {
    static std::uint64_t g = 0;
    return g;
  }
};

struct LogLine {
  engine::LogType type;
  std::string text;
  std::thread::id thread;
};

// Every engine log entry written while it lives.
class LogCapture {
 public:
  LogCapture() {
    engine::Debug::SetConsoleEnabled(false);
    hook_ = engine::Debug::AddHook([this](const engine::LogEntry& entry) {
      {
        std::lock_guard lock(mutex_);
        lines_.push_back({entry.type, std::string(entry.condition), std::this_thread::get_id()});
      }
      Events::Notify();
    });
  }
  ~LogCapture() { engine::Debug::RemoveHook(hook_); }

  std::vector<LogLine> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Texts of the lines that start with prefix, in order.
  std::vector<std::string> Texts(const std::string& prefix = {}) const {
    std::vector<std::string> out;
    for (const auto& line : Lines())
      if (line.text.rfind(prefix, 0) == 0) out.push_back(line.text);
    return out;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& line : Lines()) n += line.text == text;
    return n;
  }
  bool Has(const std::string& text) const { return Count(text) > 0; }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  std::string Dump() const {
    std::string out;
    for (const auto& line : Lines()) out += std::string(engine::LogTypeName(line.type)) + ": " + line.text + "\n";
    return out;
  }

 private:
  int hook_ = 0;
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// A NetWork that records what reaches it: states and raw payloads on any thread, delivered
// payloads and stop callbacks on the main thread (as the event list "msg:<bytes>" and "stop").
class Probe : public NetWork {
 public:
  ~Probe() override { Shutdown(); }

  std::shared_ptr<QelNet::Connector> Connector() const { return m_Connector; }
  float TimeoutLeft() const { return startConnectTimeout; }

  std::vector<std::pair<eNetState, std::thread::id>> States() const {
    std::lock_guard lock(mutex_);
    return states_;
  }
  std::vector<std::pair<std::uint32_t, ByteArray>> Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // How often the state has been told (each time after its log line was written).
  int SawCount(eNetState state) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& [s, thread] : states_) n += s == state;
    return n;
  }
  bool Saw(eNetState state) const { return SawCount(state) > 0; }
  std::size_t ReceivedCount() const {
    std::lock_guard lock(mutex_);
    return received_.size();
  }
  // The thread that queued each payload, in order.
  std::vector<std::thread::id> Readers() const {
    std::lock_guard lock(mutex_);
    return readers_;
  }
  // Payload bytes that reached OnReceiveData.
  std::size_t ReceivedBytes() const { return receivedBytes_.load(); }

  // Main thread only.
  std::vector<std::string> events;
  std::function<void(const ByteArray&)> onMsg;

 protected:
  void InitialProtocol() override {
    RegisterAllinOneMsgToLua([this](const ByteArray& data) {
      events.push_back("msg:" + std::string(data.begin(), data.end()));
      if (onMsg) onMsg(data);
    });
  }
  void OnStateChange(eNetState state) override {
    engine::Debug::Log("state " + std::to_string(static_cast<int>(state)));
    {
      std::lock_guard lock(mutex_);
      states_.emplace_back(state, std::this_thread::get_id());
    }
    Events::Notify();
  }
  // A payload counts as received once it is queued for Update: a test that waits for the
  // count and then runs Update finds it there, whichever thread ran the read.
  bool OnReceiveData(std::uint32_t id, ByteArray data) override {
    const std::size_t size = data.size();
    ByteArray copy = data;
    const bool more = NetWork::OnReceiveData(id, std::move(data));
    receivedBytes_ += size;
    {
      std::lock_guard lock(mutex_);
      received_.emplace_back(id, std::move(copy));
      readers_.push_back(std::this_thread::get_id());
    }
    Events::Notify();
    return more;
  }
  void StopConnectCallback() override { events.push_back("stop"); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<eNetState, std::thread::id>> states_;
  std::vector<std::pair<std::uint32_t, ByteArray>> received_;
  std::vector<std::thread::id> readers_;
  std::atomic<std::size_t> receivedBytes_{0};
};

// A dev server that records every frame it receives and then runs the given behaviour.
class RecordingServer {
 public:
  explicit RecordingServer(devserver::AcceptHandler onAccept = {},
                           devserver::FrameHandler onFrame = {}) {
    devserver::HandlerTable table;
    table.onAccept = std::move(onAccept);
    table.fallback = [this, onFrame = std::move(onFrame)](devserver::Session& session,
                                                         const devserver::Request& request) {
      {
        std::lock_guard lock(mutex_);
        frames_.push_back(request);
      }
      Events::Notify();
      if (onFrame) onFrame(session, request);
    };
    table.onEnd = [this](devserver::Session&) {
      {
        std::lock_guard lock(mutex_);
        ++ended_;
      }
      Events::Notify();
    };
    server_ = std::make_unique<devserver::DevServer>(std::move(table));
  }

  std::uint16_t Port() const { return server_->Port(); }
  std::vector<devserver::Request> Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::size_t FrameCount() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }
  int Ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<devserver::Request> frames_;
  int ended_ = 0;
  std::unique_ptr<devserver::DevServer> server_;
};

// A listener whose accept queue is full: a connect to it stays pending until Release (the
// kernel drops its handshake and the client retries it about a second later).
class StalledListener {
 public:
  explicit StalledListener(devserver::HandlerTable table = {}) {
    devserver::DevServer::Options options;
    options.backlog = 0;
    options.acceptAtStart = false;
    server_ = std::make_unique<devserver::DevServer>(std::move(table), options);
    filler_.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->Port()));
  }
  std::uint16_t Port() const { return server_->Port(); }
  void Release() { server_->StartAccepting(); }

 private:
  std::unique_ptr<devserver::DevServer> server_;
  asio::io_context context_;
  asio::ip::tcp::socket filler_{context_};
};

inline ByteArray Bytes(const std::string& s) { return ByteArray(s.begin(), s.end()); }
inline std::string Text(const ByteArray& b) { return std::string(b.begin(), b.end()); }

}  // namespace nettest
