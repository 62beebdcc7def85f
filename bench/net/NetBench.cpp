// Round trips per second through Connection_GS (SendRPC, echo by the dev server, delivery by
// Update in a tight loop) with 1, 100 and 1000 connections, beside a baseline that does the
// same envelope and framing on raw non-blocking sockets with epoll; and the process memory
// that an idle working connection costs.
//
//   net_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/Connection_GS.h"
#include "platform/engine/Debug.h"
#include "schema/pb_game.pb.h"

extern char** environ;

namespace {

constexpr const char* kMethod = "pb_game.C2G_Bench";
const std::vector<std::uint8_t> kBody(32, 0x5A);

// The echo server, as a child process on loopback.
class EchoServer {
 public:
  EchoServer() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {QM_DEVSERVER_PATH, "--threads", "4", "--handler", "echo", nullptr};
    if (posix_spawn(&pid_, QM_DEVSERVER_PATH, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      throw std::runtime_error("cannot start " + std::string(QM_DEVSERVER_PATH));
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const auto colon = line.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("dev server said: " + line);
    port_ = std::stoi(line.substr(colon + 1));
  }
  ~EchoServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  int Port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

EchoServer& Server() {
  static EchoServer server;
  return server;
}

void RaiseFileLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// Heap bytes in use, over every malloc arena (the I/O threads allocate in their own).
long HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>(info.uordblks + info.hblkhd);
}

// N game connections to the echo server, each counting the payloads it is handed.
struct Clients {
  std::vector<std::unique_ptr<Connection_GS>> connections;
  std::size_t received = 0;

  explicit Clients(int n) {
    for (int i = 0; i < n; ++i) {
      auto c = std::make_unique<Connection_GS>();
      c->LuaMsgToLua = [this](const QelNet::ByteArray&) { ++received; };
      c->StartNetWork("127.0.0.1", Server().Port());
      connections.push_back(std::move(c));
    }
    for (auto& c : connections)
      while (!c->IsWorking()) {
        if (c->IsDisconnect()) throw std::runtime_error("connection failed");
        std::this_thread::yield();
      }
  }
};

void BM_ConnectionGS_RoundTrips(benchmark::State& state) {
  engine::Debug::SetConsoleEnabled(false);
  RaiseFileLimit();
  const int n = static_cast<int>(state.range(0));
  Clients clients(n);
  for (auto _ : state) {
    clients.received = 0;
    for (auto& c : clients.connections) c->SendRPC(kMethod, kBody);
    while (clients.received < static_cast<std::size_t>(n))
      for (auto& c : clients.connections) c->Update(0.0f);
  }
  state.SetItemsProcessed(state.iterations() * n);
  for (auto& c : clients.connections) c->StopNetWork(QelNet::eNetError::NE_None, "", false);
}

// The same road on raw sockets: encode the envelope, frame it, write it; read frames back
// with epoll on the calling thread.
struct RawClient {
  int fd = -1;
  std::vector<std::uint8_t> in;
  std::uint32_t nextId = 1;
};

std::vector<std::uint8_t> EncodeFrame(std::uint32_t id) {
  pb_game::Server_Request request;
  request.set_method(kMethod);
  request.set_serializedrequest(reinterpret_cast<const char*>(kBody.data()), kBody.size());
  const std::size_t length = request.ByteSizeLong();
  std::vector<std::uint8_t> frame(8 + length);
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(id >> (8 * i));
  for (int i = 0; i < 4; ++i) frame[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  request.SerializeWithCachedSizesToArray(frame.data() + 8);
  return frame;
}

void BM_EpollBaseline_RoundTrips(benchmark::State& state) {
  RaiseFileLimit();
  const int n = static_cast<int>(state.range(0));
  const int ep = epoll_create1(0);
  std::vector<RawClient> clients(n);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(Server().Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < n; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    int size = 0x80000;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("connect failed");
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = static_cast<std::uint32_t>(i);
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &event);
    clients[i].fd = fd;
  }
  std::vector<epoll_event> events(1024);
  std::uint8_t buffer[65536];
  for (auto _ : state) {
    std::size_t received = 0;
    for (auto& c : clients) {
      const auto frame = EncodeFrame(c.nextId++);
      if (send(c.fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
        throw std::runtime_error("short send");
    }
    while (received < static_cast<std::size_t>(n)) {
      const int ready = epoll_wait(ep, events.data(), static_cast<int>(events.size()), -1);
      for (int e = 0; e < ready; ++e) {
        RawClient& c = clients[events[e].data.u32];
        while (true) {
          const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
          if (got <= 0) break;
          c.in.insert(c.in.end(), buffer, buffer + got);
        }
        std::size_t at = 0;
        while (c.in.size() - at >= 8) {
          std::int32_t length;
          std::memcpy(&length, c.in.data() + at + 4, 4);
          if (c.in.size() - at < 8 + static_cast<std::size_t>(length)) break;
          std::vector<std::uint8_t> payload(c.in.begin() + at + 8, c.in.begin() + at + 8 + length);
          benchmark::DoNotOptimize(payload.data());
          at += 8 + length;
          ++received;
        }
        c.in.erase(c.in.begin(), c.in.begin() + at);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  for (auto& c : clients) close(c.fd);
  close(ep);
}

// Process memory of idle working connections: heap in use and resident set growth per
// connection (run it alone for a meaningful resident figure); the kernel's socket buffers
// are not part of either.
void BM_IdleConnectionMemory(benchmark::State& state) {
  engine::Debug::SetConsoleEnabled(false);
  RaiseFileLimit();
  const int n = static_cast<int>(state.range(0));
  {
    Clients warm(8);  // pool threads, arenas and the schema are set up before measuring
  }
  for (auto _ : state) {
    const long residentBefore = ResidentBytes();
    const long heapBefore = HeapBytes();
    Clients clients(n);
    const long heapAfter = HeapBytes();
    const long residentAfter = ResidentBytes();
    state.counters["heap_bytes_per_connection"] =
        static_cast<double>(heapAfter - heapBefore) / static_cast<double>(n);
    state.counters["resident_bytes_per_connection"] =
        static_cast<double>(residentAfter - residentBefore) / static_cast<double>(n);
    state.PauseTiming();
    for (auto& c : clients.connections) c->StopNetWork(QelNet::eNetError::NE_None, "", false);
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_ConnectionGS_RoundTrips)->Arg(1)->Arg(100)->Arg(1000)->UseRealTime();
BENCHMARK(BM_EpollBaseline_RoundTrips)->Arg(1)->Arg(100)->Arg(1000)->UseRealTime();
BENCHMARK(BM_IdleConnectionMemory)->Arg(1000)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
