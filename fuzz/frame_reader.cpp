// The frame reader of a real connection: a connector connects to a loopback listener, which
// sends the input's bytes (cut into writes as its first byte says) and then ends the stream. The
// frames handed over and the reason of the stop must be those the framing gives the bytes:
// whole frames in order, then a stop for a bad length or for the peer's close.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "net/Connector.h"
#include "platform/engine/Debug.h"

namespace {

using QelNet::ByteArray;
using QelNet::eNetError;
using QelNet::eNetState;
using QelNet::NetDefine;

using Frames = std::vector<std::pair<std::uint32_t, ByteArray>>;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "frame_reader: %s\n", what);
  std::abort();
}

std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// What the framing makes of the whole stream.
struct Expected {
  Frames frames;
  eNetError stop = eNetError::NE_OutOfWorking;
};

Expected Frame(const std::uint8_t* data, std::size_t size) {
  Expected out;
  std::size_t at = 0;
  while (size - at >= static_cast<std::size_t>(NetDefine::HEAD_LENGTH)) {
    const std::uint32_t id = U32(data + at);
    const auto length = static_cast<std::int32_t>(U32(data + at + 4));
    if (length < 1 || length >= NetDefine::BUFFER_LENGTH) {
      out.stop = eNetError::NE_ReadBufferOverflow;
      return out;
    }
    const std::size_t end = at + NetDefine::HEAD_LENGTH + static_cast<std::size_t>(length);
    if (end > size) break;
    out.frames.emplace_back(id, ByteArray(data + at + NetDefine::HEAD_LENGTH, data + end));
    at = end;
  }
  return out;
}

// A listening socket on a loopback port of the system's choice, for the whole run.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      Fail("cannot listen on loopback");
    port = ntohs(addr.sin_port);
  }
  int Accept() const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) Fail("the connector did not connect");
    return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

// What the connector reported, filled on its I/O thread.
struct Seen {
  std::mutex mutex;
  std::condition_variable cv;
  Frames frames;
  bool working = false;
  bool stopped = false;
};

void Send(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return;  // the connector stopped and closed: the rest goes nowhere
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Listener listener = [] {
    engine::Debug::SetConsoleEnabled(false);
    return Listener();
  }();
  if (size == 0) return 0;
  // Writes of 1 to 64 bytes, or all at once when the first byte's top bit is set.
  const std::size_t cut = (data[0] & 0x80) ? size : (data[0] & 0x3F) + 1u;
  ++data;
  --size;
  const Expected expected = Frame(data, size);

  Seen seen;
  auto connector = std::make_shared<QelNet::Connector>(
      "127.0.0.1", listener.port,
      [&seen](eNetState state) {
        std::lock_guard lock(seen.mutex);
        if (state == eNetState::Working) seen.working = true;
        if (state == eNetState::None) seen.stopped = true;
        seen.cv.notify_all();
      },
      [&seen](std::uint32_t id, ByteArray payload) {
        std::lock_guard lock(seen.mutex);
        seen.frames.emplace_back(id, std::move(payload));
        return true;
      },
      nullptr);
  connector->StartConnect();
  const int peer = listener.Accept();
  if (peer < 0) Fail("accept failed");
  const int one = 1;
  ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  {
    // Bytes are sent once the connector is reading.
    std::unique_lock lock(seen.mutex);
    if (!seen.cv.wait_for(lock, std::chrono::seconds(20), [&] { return seen.working || seen.stopped; }))
      Fail("the connection never started working");
  }
  for (std::size_t at = 0; at < size; at += cut) {
    Send(peer, data + at, std::min(cut, size - at));
    if (cut < size) std::this_thread::yield();
  }
  ::shutdown(peer, SHUT_WR);
  {
    std::unique_lock lock(seen.mutex);
    if (!seen.cv.wait_for(lock, std::chrono::seconds(20), [&] { return seen.stopped; }))
      Fail("the connector did not stop after the stream ended");
  }
  connector->Detach();
  const eNetError stop = connector->LastNetError();
  connector.reset();
  ::close(peer);

  std::lock_guard lock(seen.mutex);
  if (seen.frames != expected.frames) Fail("the frames handed over differ from the stream's");
  if (stop != expected.stop) Fail("the stop reason differs from the stream's");
  return 0;
}
