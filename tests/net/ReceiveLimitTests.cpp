// The receive queue's bound: a server that floods a connection whose Update is not called is
// held back by TCP once the queue is full, and loses nothing once Update delivers again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/post.hpp>

#include <atomic>
#include <cstring>
#include <thread>

#include "NetTestSupport.h"
#include "net/NetConfig.h"
#include "net/NetIoContext.h"
#include "net/ProtocolToLua.h"

namespace nettest {
namespace {

// The payload of frame i: its index (uint32 LE), then bytes that depend on both.
ByteArray Payload(std::uint32_t i, std::size_t size) {
  ByteArray p(size);
  for (std::size_t k = 0; k < size; ++k) p[k] = static_cast<std::uint8_t>(i * 31 + k);
  std::memcpy(p.data(), &i, std::min<std::size_t>(4, size));
  return p;
}

// Accepts one connection and writes the given frames to it as fast as the socket takes them,
// with a small send buffer, so that it waits (in poll) as soon as the client stops reading.
class FloodServer {
 public:
  explicit FloodServer(std::vector<ByteArray> payloads) : payloads_(std::move(payloads)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listen_, 1) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe(abort_) != 0)
      throw std::runtime_error("FloodServer: cannot listen");
    port_ = ntohs(addr.sin_port);
    for (const auto& p : payloads_) total_ += devserver::kHeadLength + p.size();
    thread_ = std::thread([this] { Run(); });
  }
  ~FloodServer() {
    const char byte = 1;
    (void)!::write(abort_[1], &byte, 1);
    thread_.join();
    ::close(listen_);
    ::close(abort_[0]);
    ::close(abort_[1]);
  }

  std::uint16_t Port() const { return port_; }
  std::size_t Total() const { return total_; }
  std::size_t Sent() const { return sent_.load(); }
  // Waiting for the socket to take more, after a send that it refused.
  bool Blocked() const { return blocked_.load(); }
  // The connection ended before everything was sent (the client closed it).
  bool Cut() const { return cut_.load(); }

 private:
  void Run() {
    pollfd accept[2] = {{listen_, POLLIN, 0}, {abort_[0], POLLIN, 0}};
    if (::poll(accept, 2, -1) <= 0 || !(accept[0].revents & POLLIN)) return;
    const int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    const int sndbuf = 64 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ByteArray stream;
    stream.reserve(total_);
    std::uint32_t id = 1;
    for (const auto& p : payloads_) {
      const auto frame = devserver::Frames::Frame(id++, p);
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
    std::size_t at = 0;
    while (at < stream.size()) {
      const ssize_t n = ::send(fd, stream.data() + at, stream.size() - at, MSG_NOSIGNAL);
      if (n > 0) {
        at += static_cast<std::size_t>(n);
        sent_.store(at);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
      blocked_.store(true);
      Events::Notify();
      pollfd wait[2] = {{fd, POLLOUT, 0}, {abort_[0], POLLIN, 0}};
      const int ready = ::poll(wait, 2, -1);
      blocked_.store(false);
      if (ready <= 0 || wait[1].revents) break;
    }
    cut_.store(at < stream.size());
    ::close(fd);
    Events::Notify();
  }

  std::vector<ByteArray> payloads_;
  std::size_t total_ = 0;
  int listen_ = -1;
  int abort_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> sent_{0};
  std::atomic<bool> blocked_{false};
  std::atomic<bool> cut_{false};
  std::thread thread_;
};

// Sets the queue limit for the connections that a test starts.
class QueueLimit {
 public:
  explicit QueueLimit(std::uint64_t bytes) : saved_(QelNet::NetConfig::maxReceiveQueueBytes) {
    QelNet::NetConfig::maxReceiveQueueBytes = bytes;
  }
  ~QueueLimit() { QelNet::NetConfig::maxReceiveQueueBytes = saved_; }

 private:
  std::uint64_t saved_;
};

constexpr std::uint64_t kLimit = 256 * 1024;
constexpr std::size_t kLargest = devserver::kBufferLength - 1;

// Waits until the client has stopped reading with its queue full and the server is stuck.
::testing::AssertionResult HeldBack(Probe& probe, const FloodServer& server) {
  const bool held = Events::WaitUntil([&] {
    const auto c = probe.Connector();
    return c && c->IsReceiveParked() && server.Blocked();
  });
  if (!held) return ::testing::AssertionFailure() << "the client never stopped reading";
  return ::testing::AssertionSuccess();
}

// 6000 frames (over 6 MB, far more than the queue and both sockets' buffers hold), one of them
// the largest a frame may be (twice the queue's limit).
std::vector<ByteArray> Flood() {
  std::vector<ByteArray> payloads;
  for (std::uint32_t i = 0; i < 6000; ++i) payloads.push_back(Payload(i, i == 3000 ? kLargest : 1000));
  return payloads;
}

TEST(ReceiveLimit, AFloodIsHeldBackThenDeliveredWholeAndInOrder) {
  QueueLimit limit(kLimit);
  const auto payloads = Flood();
  FloodServer server(payloads);
  Probe probe;
  probe.StartNetWork("127.0.0.1", server.Port());

  ASSERT_TRUE(HeldBack(probe, server));
  // Nothing was delivered, and the queue holds less than its limit and one frame.
  EXPECT_TRUE(probe.events.empty());
  EXPECT_LT(probe.ReceivedBytes(), kLimit + 1000);
  EXPECT_LT(server.Sent(), server.Total());

  // Delivering lets the connection read on; it stops again each time the queue fills.
  // Received but not delivered, at its most: a payload is recorded before it is queued.
  std::size_t delivered = 0, fullest = 0;
  probe.onMsg = [&](const ByteArray& data) { delivered += data.size(); };
  ASSERT_TRUE(Events::WaitUntil(
      [&] {
        probe.Update(0.0f);
        fullest = std::max(fullest, probe.ReceivedBytes() - delivered);
        return probe.events.size() >= payloads.size();
      },
      std::chrono::seconds(60)))
      << probe.events.size() << " of " << payloads.size() << " delivered";
  EXPECT_LT(fullest, kLimit + kLargest);
  EXPECT_EQ(server.Sent(), server.Total());
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    ASSERT_EQ(probe.events[i], "msg:" + Text(payloads[i])) << "frame " << i;
  }
  // Then the server's close.
  EXPECT_TRUE(Events::WaitUntil([&] {
    probe.Update(0.0f);
    return probe.events.size() == payloads.size() + 1;
  }));
  EXPECT_EQ(probe.events.back(), "stop");
}

// Stopping or restarting a connection that has stopped reading ends it: its connector is
// freed (no read or other completion of it is left behind) and a late resume does nothing.
TEST(ReceiveLimit, StopOrRestartWhileHeldBackLeavesNoReadBehind) {
  QueueLimit limit(kLimit);
  RecordingServer next;
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "StartNetWork" : "StopNetWork");
    FloodServer server(Flood());
    Probe probe;
    probe.StartNetWork("127.0.0.1", server.Port());
    ASSERT_TRUE(HeldBack(probe, server));

    auto held = probe.Connector();
    const std::weak_ptr<QelNet::Connector> weak = held;
    if (restart)
      probe.StartNetWork("127.0.0.1", next.Port());
    else
      probe.StopNetWork(eNetError::NE_None, {}, false);
    EXPECT_FALSE(held->IsReceiveParked());
    held->ResumeReceive();
    // The I/O thread runs what was posted to it in order: once this has run, so has the resume.
    std::atomic<bool> ran{false};
    asio::post(QelNet::NetIoContext::Get(), [&ran] {
      ran.store(true);
      Events::Notify();
    });
    ASSERT_TRUE(Events::WaitUntil([&] { return ran.load(); }));
    EXPECT_FALSE(held->IsReceiveParked());
    EXPECT_EQ(held->CurNetState(), eNetState::None);
    held.reset();
    EXPECT_TRUE(Events::WaitUntil([&] { return weak.expired(); }));
    EXPECT_TRUE(Events::WaitUntil([&] { return server.Cut(); }));

    probe.Update(0.0f);
    // The restart asked for the old connection's stop callback; nothing of its queue came.
    EXPECT_EQ(probe.events, restart ? std::vector<std::string>{"stop"} : std::vector<std::string>{});
    if (restart) EXPECT_TRUE(Events::WaitUntil([&] { return probe.IsWorking(); }));
  }
}

// The queue reports itself full from the payload that brings it to its limit, and resumes once,
// when it has been delivered down to half of it.
TEST(ReceiveLimit, QueueFillsAtItsLimitAndResumesAtHalf) {
  int resumed = 0;
  QelNet::ProtocolToLua queue(100);
  queue.SetResume([&] { ++resumed; });
  EXPECT_TRUE(queue.EnqueueProtocolMsg(ByteArray(40)));
  EXPECT_TRUE(queue.EnqueueProtocolMsg(ByteArray(30)));
  EXPECT_FALSE(queue.EnqueueProtocolMsg(ByteArray(30)));
  EXPECT_EQ(queue.QueuedBytes(), 100u);
  ASSERT_TRUE(queue.DequeueProtocolMsg());  // 60 left: still full
  EXPECT_TRUE(queue.IsFull());
  EXPECT_EQ(resumed, 0);
  ASSERT_TRUE(queue.DequeueProtocolMsg());  // 30 left
  EXPECT_FALSE(queue.IsFull());
  EXPECT_EQ(resumed, 1);
  ASSERT_TRUE(queue.DequeueProtocolMsg());
  EXPECT_EQ(resumed, 1);
  // One payload larger than the limit is taken whole.
  EXPECT_FALSE(queue.EnqueueProtocolMsg(ByteArray(500)));
  EXPECT_EQ(queue.DequeueProtocolMsg()->data.size(), 500u);
  EXPECT_EQ(resumed, 2);

  QelNet::ProtocolToLua unbounded;
  EXPECT_TRUE(unbounded.EnqueueProtocolMsg(ByteArray(1 << 20)));
}

// Payloads that keep coming while earlier ones are delivered (the queue never empties) come out
// in order, each once, with their bytes counted.
TEST(ReceiveLimit, AQueueThatNeverEmptiesKeepsItsOrder) {
  QelNet::ProtocolToLua queue;
  std::uint8_t next = 0, expected = 0;
  const auto enqueue = [&](int n) {
    for (int i = 0; i < n; ++i) queue.EnqueueProtocolMsg(ByteArray(1, next++));
  };
  const auto dequeue = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const auto entry = queue.DequeueProtocolMsg();
      ASSERT_TRUE(entry);
      EXPECT_EQ(entry->data, ByteArray(1, expected++));
    }
  };
  enqueue(200);
  for (int round = 0; round < 20; ++round) {
    dequeue(150);
    enqueue(150);
  }
  EXPECT_EQ(queue.QueuedBytes(), 200u);
  dequeue(200);
  EXPECT_FALSE(queue.DequeueProtocolMsg());
  EXPECT_FALSE(queue.HasMessages());
  enqueue(1);
  dequeue(1);
}

}  // namespace
}  // namespace nettest
