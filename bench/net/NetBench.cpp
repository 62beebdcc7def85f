// The network client against a raw epoll client doing the same work, in one program, both
// talking to the same server (a single-threaded epoll server in a child process of its own,
// so its CPU is counted apart):
//
// - RoundTrips: closed loops, one message in flight per connection. The client wraps a
//   32-byte body in the envelope, frames and sends it; the server echoes the frame; the reply
//   is handed over (through NetWork.Update on the main thread, which waits for the receive
//   queue instead of polling) and the next message goes out. Round trips per second, and CPU
//   per round trip for the client process (every thread) and for the server.
// - Heartbeats: every connection receives one 34-byte heartbeat frame a second. The client
//   runs frames at 60 per second, sleeping as the executable's frame driver does (what came
//   during the sleep is read as it ends), and pumps every connection once per frame, in turns
//   with a raw thread that sleeps in epoll_wait and reads each heartbeat as it comes, and with
//   a raw frame loop that drains every ready socket once per frame. CPU per received
//   heartbeat, and the main thread's time per frame in the pump.
// - FrameLatency60: one connection in a closed loop at 60 frames per second; how long after
//   its frame's scheduled start a reply that came in during the frame's wait is delivered.
// - IdleConnectionMemory: heap and resident memory per idle working connection, measured in
//   a process started afresh for every repetition.
//
//   net_bench [--benchmark_filter=...] [--benchmark_repetitions=3]
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ChildProcess.h"
#include "net/Connection_GS.h"
#include "platform/engine/Debug.h"
#include "platform/engine/FrameWake.h"
#include "schema/pb_game.pb.h"

namespace {

using benchsupport::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr const char* kMethod = "pb_game.C2G_Bench";
const std::vector<std::uint8_t> kBody(32, 0x5A);
constexpr int kHead = 8;
constexpr auto kFrame60 = std::chrono::microseconds(16667);
constexpr auto kSlice = std::chrono::milliseconds(100);
constexpr int kSlices = 15;

// Both clients of 10,000 connections are open at once: asks for 65,536 descriptors where
// that is allowed, else takes the hard limit.
void RaiseFileLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_max < 65536) {
    const rlimit wanted{65536, 65536};
    if (setrlimit(RLIMIT_NOFILE, &wanted) == 0) return;
  }
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::uint32_t GetU32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

void PutU32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Writes all of data to a non-blocking socket, waiting for room if it must (on loopback with
// one message in flight it never has to).
void SendAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      throw std::runtime_error(std::string("send: ") + std::strerror(errno));
    }
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
}

// Bytes received on one socket and not yet framed; hands every complete frame's payload to
// onPayload. Returns false when the peer closed.
template <typename OnPayload>
bool ReadFrames(int fd, std::vector<std::uint8_t>& in, OnPayload&& onPayload) {
  std::uint8_t buffer[65536];
  bool open = true;
  while (true) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got == 0) open = false;
    if (got <= 0) break;
    in.insert(in.end(), buffer, buffer + got);
  }
  std::size_t at = 0;
  while (in.size() - at >= kHead) {
    const auto length = static_cast<std::size_t>(GetU32(in.data() + at + 4));
    if (in.size() - at < kHead + length) break;
    onPayload(in.data() + at, kHead + length);
    at += kHead + length;
  }
  in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
  return open;
}

// ---- The server, in its own process ------------------------------------------------------

int Listen() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4096) != 0)
    throw std::runtime_error("listen failed");
  SetNonBlocking(fd);
  return fd;
}

int PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

std::vector<std::uint8_t> HeartbeatFrame() {
  const std::string method = "pb_game.Server_HeartBeat";
  std::vector<std::uint8_t> frame(kHead);
  frame.push_back(0x0A);
  frame.push_back(static_cast<std::uint8_t>(method.size()));
  frame.insert(frame.end(), method.begin(), method.end());
  PutU32(frame.data(), 1);
  PutU32(frame.data() + 4, static_cast<std::uint32_t>(frame.size() - kHead));
  return frame;
}

// Two listeners: one echoes every frame back, the other sends each of its connections one
// heartbeat a second (a hundredth of them every 10 ms) and ignores what they send.
void ServerMain(const std::vector<std::string>&) {
  RaiseFileLimit();
  int echo = Listen();
  int beat = Listen();
  ChildProcess::Report("echo", PortOf(echo));
  ChildProcess::Report("beat", PortOf(beat));
  const int ep = epoll_create1(0);
  struct Peer {
    int fd;
    bool echoes;
    std::vector<std::uint8_t> in;
  };
  std::vector<std::unique_ptr<Peer>> peers;
  std::vector<int> beaters;
  const auto add = [&](int fd, void* tag) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = tag;
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &event);
  };
  add(echo, &echo);
  add(beat, &beat);
  const auto heartbeat = HeartbeatFrame();
  std::size_t nextBeater = 0;
  auto nextTick = Clock::now();
  std::vector<epoll_event> events(1024);
  std::vector<std::uint8_t> out;
  while (true) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now());
    const int ready = epoll_wait(ep, events.data(), static_cast<int>(events.size()),
                                 beaters.empty() ? -1 : std::max<int>(0, static_cast<int>(wait.count())));
    for (int e = 0; e < ready; ++e) {
      void* tag = events[e].data.ptr;
      if (tag == &echo || tag == &beat) {
        int fd;
        while ((fd = accept4(*static_cast<int*>(tag), nullptr, nullptr, SOCK_NONBLOCK)) >= 0) {
          int one = 1;
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          peers.push_back(std::make_unique<Peer>(Peer{fd, tag == &echo, {}}));
          add(fd, peers.back().get());
          if (tag == &beat) beaters.push_back(fd);
        }
        continue;
      }
      auto* peer = static_cast<Peer*>(tag);
      out.clear();
      const bool open = ReadFrames(peer->fd, peer->in, [&](const std::uint8_t* frame, std::size_t size) {
        if (peer->echoes) out.insert(out.end(), frame, frame + size);
      });
      if (!out.empty()) SendAll(peer->fd, out.data(), out.size());
      if (!open) {
        epoll_ctl(ep, EPOLL_CTL_DEL, peer->fd, nullptr);
        close(peer->fd);
        if (!peer->echoes) beaters.erase(std::find(beaters.begin(), beaters.end(), peer->fd));
        peer->fd = -1;
      }
    }
    if (!beaters.empty() && Clock::now() >= nextTick) {
      const std::size_t slice = (beaters.size() + 99) / 100;
      for (std::size_t k = 0; k < slice && k < beaters.size(); ++k) {
        nextBeater %= beaters.size();
        const ssize_t sent = send(beaters[nextBeater++], heartbeat.data(), heartbeat.size(), MSG_NOSIGNAL);
        (void)sent;
      }
      nextTick += std::chrono::milliseconds(10);
      if (nextTick < Clock::now()) nextTick = Clock::now();
    }
  }
}

// The server process and its CPU time (it has one thread, whose schedstat counts nanoseconds).
struct Server {
  ChildProcess child{"server", {}};
  int echoPort = 0;
  int beatPort = 0;

  Server() {
    std::string line;
    for (int i = 0; i < 2 && child.ReadLine(line); ++i) {
      const int port = std::stoi(line.substr(line.find(' ') + 1));
      (line.rfind("echo", 0) == 0 ? echoPort : beatPort) = port;
    }
    if (echoPort == 0 || beatPort == 0) throw std::runtime_error("the server did not start");
  }
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(child.Pid()) + "/schedstat");
    double ns = 0;
    in >> ns;
    return ns / 1e9;
  }
  // Context switches of the server's one thread so far.
  double Switches() const {
    std::ifstream in("/proc/" + std::to_string(child.Pid()) + "/status");
    std::string line;
    double total = 0;
    while (std::getline(in, line))
      if (line.find("ctxt_switches:") != std::string::npos)
        total += std::stod(line.substr(line.find(':') + 1));
    return total;
  }
};

Server& TheServer() {
  static Server server;
  return server;
}

// Context switches of every thread of this process so far, voluntary (a sleep) and not.
double ProcessSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// ---- The client under test ---------------------------------------------------------------

// N game connections, each counting what it is handed and, while `echoing`, sending the next
// message from inside the delivery.
struct Clients {
  std::vector<std::unique_ptr<Connection_GS>> connections;
  std::size_t received = 0;
  bool echoing = false;
  // Messages sent and not yet answered, counted when echoing stops.
  std::size_t inFlight = 0;

  Clients(int n, int port) {
    engine::Debug::SetConsoleEnabled(false);
    RaiseFileLimit();
    for (int i = 0; i < n; ++i) {
      auto c = std::make_unique<Connection_GS>();
      Connection_GS* self = c.get();
      c->LuaMsgToLua = [this, self](const QelNet::ByteArray&) {
        ++received;
        if (echoing) self->SendRPC(kMethod, kBody);
        else if (inFlight > 0) --inFlight;
      };
      c->StartNetWork("127.0.0.1", port);
      connections.push_back(std::move(c));
    }
    for (auto& c : connections)
      while (!c->IsWorking()) {
        if (c->IsDisconnect()) throw std::runtime_error("connection failed");
        std::this_thread::yield();
      }
  }
  ~Clients() {
    for (auto& c : connections) c->StopNetWork(QelNet::eNetError::NE_None, "", false);
  }
  // One pass of the frame driver's pump over every connection.
  void Pump() {
    for (auto& c : connections) c->Update(0.0f);
  }
  // A pump, then a wait until something more arrives (at most the given time).
  void PumpOrWait(Clock::duration limit) {
    const auto mark = engine::FrameWake::Mark();
    const std::size_t before = received;
    Pump();
    if (received == before) engine::FrameWake::WaitUntil(mark, Clock::now() + limit);
  }
};

// ---- The raw epoll client ----------------------------------------------------------------

struct RawConnection {
  int fd = -1;
  std::vector<std::uint8_t> in;
  std::uint32_t nextId = 1;
};

struct RawClients {
  int ep = -1;
  std::vector<RawConnection> connections;

  RawClients(int n, int port) {
    RaiseFileLimit();
    ep = epoll_create1(0);
    connections.resize(static_cast<std::size_t>(n));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < n; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      int size = 0x80000;
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
      SetNonBlocking(fd);
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u32 = static_cast<std::uint32_t>(i);
      epoll_ctl(ep, EPOLL_CTL_ADD, fd, &event);
      connections[static_cast<std::size_t>(i)].fd = fd;
    }
  }
  ~RawClients() {
    for (auto& c : connections) close(c.fd);
    close(ep);
  }

  // The same envelope and framing as the client's SendRPC, written at once.
  void Send(RawConnection& c) {
    pb_game::Server_Request request;
    request.set_method(kMethod);
    request.set_serializedrequest(reinterpret_cast<const char*>(kBody.data()), kBody.size());
    const std::size_t length = request.ByteSizeLong();
    std::vector<std::uint8_t> frame(kHead + length);
    PutU32(frame.data(), c.nextId++);
    PutU32(frame.data() + 4, static_cast<std::uint32_t>(length));
    request.SerializeWithCachedSizesToArray(frame.data() + kHead);
    SendAll(c.fd, frame.data(), frame.size());
  }

  // Waits up to timeoutMs for ready sockets and hands each received payload, copied as the
  // client copies it, to onPayload(connection).
  template <typename OnPayload>
  int Poll(int timeoutMs, OnPayload&& onPayload) {
    epoll_event events[1024];
    const int ready = epoll_wait(ep, events, 1024, timeoutMs);
    for (int e = 0; e < ready; ++e) {
      RawConnection& c = connections[events[e].data.u32];
      ReadFrames(c.fd, c.in, [&](const std::uint8_t* frame, std::size_t size) {
        std::vector<std::uint8_t> payload(frame + kHead, frame + size);
        benchmark::DoNotOptimize(payload.data());
        onPayload(c);
      });
    }
    return ready;
  }
};

// ---- Round trips: both clients in turns ------------------------------------------------

// One client's closed loops: Start sends one message on every connection and echoes from then
// on, Step runs the loop for a while, Stop lets the messages in flight come back.
struct Side {
  std::function<void()> start;
  std::function<void()> step;
  std::function<void()> stop;
  std::function<std::size_t()> received;
  double seconds = 0, clientCpu = 0, serverCpu = 0, clientSwitches = 0, serverSwitches = 0;
  std::size_t roundTrips = 0;

  void RunSlice(Clock::duration length) {
    start();
    const std::size_t before = received();
    const double client0 = ProcessCpuSeconds(), server0 = TheServer().CpuSeconds();
    const double clientSwitches0 = ProcessSwitches(), serverSwitches0 = TheServer().Switches();
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < length) step();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    clientCpu += ProcessCpuSeconds() - client0;
    serverCpu += TheServer().CpuSeconds() - server0;
    clientSwitches += ProcessSwitches() - clientSwitches0;
    serverSwitches += TheServer().Switches() - serverSwitches0;
    roundTrips += received() - before;
    stop();
  }
  void Report(benchmark::State& state, const std::string& name) const {
    const double rt = static_cast<double>(std::max<std::size_t>(roundTrips, 1));
    state.counters[name + "_rt_per_s"] = static_cast<double>(roundTrips) / seconds;
    state.counters[name + "_client_cpu_us_per_rt"] = clientCpu / rt * 1e6;
    state.counters[name + "_server_cpu_us_per_rt"] = serverCpu / rt * 1e6;
    state.counters[name + "_client_switches_per_rt"] = clientSwitches / rt;
    state.counters[name + "_server_switches_per_rt"] = serverSwitches / rt;
  }
};

// The client under test and the raw client run in alternating slices, so that both meet the
// same load on a shared machine; the ratios are of figures taken side by side. Up to 1,000
// connections both clients stay open and take turns of 100 ms; above that the two would pass
// the descriptor limit together, so each opens its connections for its turn of a second and
// closes them after.
void BM_RoundTrips(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool keepOpen = n <= 1000;
  const auto slice = keepOpen ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000);
  const int slices = keepOpen ? 15 : 3;
  std::unique_ptr<Clients> clients;
  std::unique_ptr<RawClients> raw;
  const auto openProject = [&] {
    if (!clients) clients = std::make_unique<Clients>(n, TheServer().echoPort);
  };
  const auto openRaw = [&] {
    if (!raw) raw = std::make_unique<RawClients>(n, TheServer().echoPort);
  };
  std::size_t rawReceived = 0, rawInFlight = 0;
  bool rawEchoing = false;
  const auto onReply = [&](RawConnection& c) {
    ++rawReceived;
    if (rawEchoing) raw->Send(c);
    else if (rawInFlight > 0) --rawInFlight;
  };
  const auto drainUntil = [](auto&& done, auto&& poll) {
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (!done() && Clock::now() < limit) poll();
  };
  // In a closed loop every connection has exactly one message in flight.
  Side project{
      [&] {
        openProject();
        clients->echoing = true;
        for (auto& c : clients->connections) c->SendRPC(kMethod, kBody);
      },
      [&] { clients->PumpOrWait(std::chrono::milliseconds(100)); },
      [&] {
        clients->echoing = false;
        clients->inFlight = static_cast<std::size_t>(n);
        drainUntil([&] { return clients->inFlight == 0; },
                   [&] { clients->PumpOrWait(std::chrono::milliseconds(10)); });
        if (!keepOpen) clients.reset();
      },
      [&] { return clients->received; }};
  Side baseline{
      [&] {
        openRaw();
        rawEchoing = true;
        for (auto& c : raw->connections) raw->Send(c);
      },
      [&] { raw->Poll(100, onReply); },
      [&] {
        rawEchoing = false;
        rawInFlight = static_cast<std::size_t>(n);
        drainUntil([&] { return rawInFlight == 0; }, [&] { raw->Poll(10, onReply); });
        if (!keepOpen) raw.reset();
      },
      [&] { return rawReceived; }};
  for (auto _ : state) {
    for (int i = 0; i < slices; ++i) {
      project.RunSlice(slice);
      baseline.RunSlice(slice);
    }
  }
  project.Report(state, "project");
  baseline.Report(state, "raw");
  state.counters["rt_ratio"] =
      (static_cast<double>(project.roundTrips) / project.seconds) /
      (static_cast<double>(baseline.roundTrips) / baseline.seconds);
  state.counters["cpu_ratio_both_ends"] =
      ((project.clientCpu + project.serverCpu) / static_cast<double>(project.roundTrips)) /
      ((baseline.clientCpu + baseline.serverCpu) / static_cast<double>(baseline.roundTrips));
}

// ---- Heartbeats --------------------------------------------------------------------------

// BM_Heartbeats: the three clients take turns of this length, this many times each.
constexpr auto kHeartbeatSlice = std::chrono::seconds(2);
constexpr int kHeartbeatRounds = 5;
// Before its turn, each side receives untimed for a while: what came while its connections
// opened is read, and the closing of the other sides' connections is over.
constexpr auto kHeartbeatSettle = std::chrono::milliseconds(500);

// The client's frames sleep as the executable's frame driver does: the completions that are
// ready run on the frame's thread as the sleep begins and as it ends. The raw client's frames
// only sleep.
void ClientFrameSleep(Clock::time_point until) { engine::FrameWake::SleepUntil(until); }
void RawFrameSleep(Clock::time_point until) { std::this_thread::sleep_until(until); }

// Wall time per frame spent in the pump, and frames run.
struct FrameTimes {
  double pumpSeconds = 0;
  long frames = 0;
  template <typename Sleep, typename Pump>
  void RunFrames(Clock::duration run, Sleep&& sleep, Pump&& pump) {
    const auto end = Clock::now() + run;
    auto next = Clock::now();
    while (next < end) {
      next += kFrame60;
      sleep(next);
      const auto start = Clock::now();
      pump();
      pumpSeconds += std::chrono::duration<double>(Clock::now() - start).count();
      ++frames;
    }
  }
  void Report(benchmark::State& state, const std::string& name) const {
    if (frames > 0) state.counters[name] = pumpSeconds / static_cast<double>(frames) * 1e6;
  }
};

// The client process's CPU and switches over one side's turns.
struct HeartbeatSide {
  double cpu = 0, mainCpu = 0, switches = 0, seconds = 0;
  std::size_t received = 0;

  // run() receives for one turn and returns how many heartbeats it was handed.
  template <typename Run>
  void Turn(Run&& run) {
    const double cpu0 = ProcessCpuSeconds(), main0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double switches0 = ProcessSwitches();
    const auto t0 = Clock::now();
    received += run();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    cpu += ProcessCpuSeconds() - cpu0;
    mainCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0;
    switches += ProcessSwitches() - switches0;
  }
  double CpuPerHeartbeat() const { return cpu / static_cast<double>(std::max<std::size_t>(received, 1)) * 1e6; }
  void Report(benchmark::State& state, const std::string& name) const {
    const double n = static_cast<double>(std::max<std::size_t>(received, 1));
    state.counters[name + "_cpu_us_per_heartbeat"] = CpuPerHeartbeat();
    state.counters[name + "_main_thread_cpu_us_per_heartbeat"] = mainCpu / n * 1e6;
    state.counters[name + "_switches_per_heartbeat"] = switches / n;
    state.counters[name + "_heartbeats_per_s"] = static_cast<double>(received) / seconds;
  }
};

// The client under test (frames at 60 per second, each pumping every connection) against two
// raw clients: one woken by each heartbeat as it comes (the baseline of `cpu_ratio`), and one
// that runs the same frames as the client and drains every ready socket once a frame (that of
// `cpu_ratio_framed`). They take turns of 2 s, in an order that changes every round, so that
// all meet the same load on a shared machine; the ratios are of figures taken side by side.
// Each side opens its connections for its turn and closes them after: a client left open
// would find a second's heartbeats waiting at its next turn and read them in one go.
void BM_Heartbeats(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  HeartbeatSide project, raw, framed;
  FrameTimes times, framedTimes;
  const auto projectTurn = [&] {
    Clients clients(n, TheServer().beatPort);
    FrameTimes settle;
    settle.RunFrames(kHeartbeatSettle, ClientFrameSleep, [&] { clients.Pump(); });
    clients.received = 0;
    project.Turn([&] {
      times.RunFrames(kHeartbeatSlice, ClientFrameSleep, [&] { clients.Pump(); });
      return clients.received;
    });
  };
  const auto rawTurn = [&] {
    RawClients clients(n, TheServer().beatPort);
    const auto settled = Clock::now() + kHeartbeatSettle;
    while (Clock::now() < settled) clients.Poll(10, [](RawConnection&) {});
    raw.Turn([&] {
      std::size_t received = 0;
      const auto end = Clock::now() + kHeartbeatSlice;
      while (Clock::now() < end) clients.Poll(10, [&](RawConnection&) { ++received; });
      return received;
    });
  };
  const auto framedTurn = [&] {
    RawClients clients(n, TheServer().beatPort);
    FrameTimes settle;
    settle.RunFrames(kHeartbeatSettle, RawFrameSleep, [&] { clients.Poll(0, [](RawConnection&) {}); });
    framed.Turn([&] {
      std::size_t received = 0;
      framedTimes.RunFrames(kHeartbeatSlice, RawFrameSleep,
                            [&] { clients.Poll(0, [&](RawConnection&) { ++received; }); });
      return received;
    });
  };
  const std::function<void()> turns[] = {projectTurn, rawTurn, framedTurn};
  for (auto _ : state) {
    for (int round = 0; round < kHeartbeatRounds; ++round)
      for (int k = 0; k < 3; ++k) turns[(round + k) % 3]();
  }
  project.Report(state, "project");
  raw.Report(state, "raw");
  framed.Report(state, "raw_framed");
  times.Report(state, "pump_us_per_frame");
  framedTimes.Report(state, "raw_framed_pump_us_per_frame");
  state.counters["cpu_ratio"] = project.CpuPerHeartbeat() / raw.CpuPerHeartbeat();
  state.counters["cpu_ratio_framed"] = project.CpuPerHeartbeat() / framed.CpuPerHeartbeat();
}

// ---- Latency at 60 frames per second -----------------------------------------------------

// Two figures per delivery: from the frame's scheduled start, and from the moment the frame's
// sleep ended, which leaves out how late the system woke the thread (on a loaded machine, often
// more than a millisecond) and so shows the pump's own delay.
void BM_FrameLatency60(benchmark::State& state) {
  Clients clients(1, TheServer().echoPort);
  Connection_GS& c = *clients.connections.front();
  Clock::time_point frameStart, frameWoke;
  std::vector<double> added, afterWake;
  c.LuaMsgToLua = [&](const QelNet::ByteArray&) {
    const auto now = Clock::now();
    added.push_back(std::chrono::duration<double, std::micro>(now - frameStart).count());
    afterWake.push_back(std::chrono::duration<double, std::micro>(now - frameWoke).count());
    c.SendRPC(kMethod, kBody);
  };
  c.SendRPC(kMethod, kBody);
  const auto report = [&](std::vector<double>& values, const std::string& name) {
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double a : values) sum += a;
    state.counters[name + "_mean"] = sum / static_cast<double>(values.size());
    state.counters[name + "_p99"] = values[values.size() * 99 / 100];
    state.counters[name + "_max"] = values.back();
  };
  for (auto _ : state) {
    added.clear();
    afterWake.clear();
    auto next = Clock::now();
    for (int frame = 0; frame < 120; ++frame) {
      next += kFrame60;
      // The frame driver's sleep, with the moment it wakes read in between: with deadlines
      // already passed, the first call only runs what the frame left (the write of the message
      // sent), the second what came during the sleep.
      ClientFrameSleep(Clock::now());
      std::this_thread::sleep_until(next);
      frameStart = next;
      frameWoke = Clock::now();
      ClientFrameSleep(next);
      c.Update(0.0f);
    }
    if (added.empty()) {
      state.SkipWithError("no reply was delivered");
      break;
    }
    report(added, "added_latency_us");
    report(afterWake, "after_wake_us");
    state.counters["delivered"] = static_cast<double>(added.size());
  }
}

// ---- Memory of idle connections ----------------------------------------------------------

long ResidentBytes() {
  long pages = 0, resident = 0;
  std::ifstream in("/proc/self/statm");
  in >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Heap bytes in use, over every malloc arena (the I/O threads allocate in their own).
long HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>(info.uordblks + info.hblkhd);
}

// In a fresh process: N idle working connections; heap and resident set growth per
// connection. The kernel's socket buffers are part of neither.
void MemoryMain(const std::vector<std::string>& args) {
  const int n = std::stoi(args.at(0));
  const int port = std::stoi(args.at(1));
  { Clients warm(8, port); }  // pool threads, arenas and the schema are set up before measuring
  const long residentBefore = ResidentBytes();
  const long heapBefore = HeapBytes();
  Clients clients(n, port);
  ChildProcess::Report("heap_bytes_per_connection", static_cast<double>(HeapBytes() - heapBefore) / n);
  ChildProcess::Report("resident_bytes_per_connection",
                       static_cast<double>(ResidentBytes() - residentBefore) / n);
}

void BM_IdleConnectionMemory(benchmark::State& state) {
  for (auto _ : state) {
    ChildProcess child("memory", {std::to_string(state.range(0)), std::to_string(TheServer().echoPort)});
    for (const auto& [name, value] : child.Figures()) state.counters[name] = value;
  }
}

}  // namespace

BENCHMARK(BM_RoundTrips)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Heartbeats)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLatency60)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleConnectionMemory)->Arg(1000)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
  ChildProcess::Dispatch(argc, argv, {{"server", ServerMain}, {"memory", MemoryMain}});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
