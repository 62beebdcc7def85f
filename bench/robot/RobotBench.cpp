// robot_bench: robot mode at load, against the dev game server on loopback (a child process
// with 4 threads, so that its CPU is not counted here).
//
//   robot_bench                  every figure, three runs each, each run in a fresh process
//   robot_bench start N          time to make N robots (machines made, "InitAndRun" called)
//   robot_bench memory N S       resident memory once N robots are logged in and S s of traffic ran
//   robot_bench frames N S       main-thread frame time and process CPU over S s, N robots online
//   robot_bench raw N S          the same frames over raw epoll sockets on one thread, no Lua
//   robot_bench account          what one machine holds for the decoded login account
//   robot_bench idle N S         frame time with N robots whose connections are refused: what
//                                driving the machines costs without any traffic
//
// Robots are the example's (LuaMainRobot: log in, then a heartbeat and one request a second,
// the robots' turns spread over the frames of the second, every answer decoded with "pb"), at
// 30 frames a second as robot mode runs by default.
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ChildProcess.h"
#include "host/GameMain.h"
#include "host/LuaManager.h"
#include "host/Robot.h"
#include "platform/engine/Debug.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Resources.h"
#include "platform/script/LuaAllocator.h"
#include "resources/ResConfig.h"
#include "resources/ResEncoder.h"
#include "schema/pb_game.pb.h"
#include "tools/devserver/DevServer.h"
#include "tools/devserver/GameServer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using benchsupport::ChildProcess;

namespace {

constexpr int kFrameRate = 30;
// Frames run once every robot has logged in and before the frames are measured: the last
// logins' answers (decoded and collected), the requests the server queued behind them and the
// robots' first turns settle into the steady traffic that the figures are about.
constexpr double kSettleSeconds = 3;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

long ResidentKB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void RaiseFileLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The dev game server in a child process of its own (4 threads), so that its CPU is not
// counted here; it prints its port and serves until it is told to end.
void ServerMain(const std::vector<std::string>&) {
  devserver::DevServer::Options options;
  options.threads = 4;
  devserver::DevServer server(devserver::GameServer::Handlers(), options);
  ChildProcess::Report("port", server.Port());
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int signal = 0;
  sigwait(&set, &signal);
}

class GameServerProcess {
 public:
  GameServerProcess() : child_("server", {}) {
    std::string line;
    if (!child_.ReadLine(line) || line.rfind("port ", 0) != 0)
      throw std::runtime_error("the game server said: " + line);
    port_ = static_cast<int>(std::stod(line.substr(5)));
  }
  int Port() const { return port_; }

 private:
  ChildProcess child_;
  int port_ = 0;
};

// Where the wall clock is in its second (the robots' schedule turns with time()).
double PlaceInSecond() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now - std::chrono::floor<std::chrono::seconds>(now)).count();
}

// Robot mode as the client sets it up, on the example's robot scripts (enciphered, as a device
// build reads them) and a server list pointing at the dev server.
class RobotRun {
 public:
  RobotRun(int port, int count) {
    engine::Debug::SetConsoleEnabled(false);
    dir_ = fs::temp_directory_path() / ("qm-robot-bench-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    engine::Resources::SetRoot(dir_.string());
    engine::DeviceProfile::SetPersistentDataPath(dir_.string());
    engine::DeviceProfile::SetPlatform(engine::RuntimePlatform::Android);
    ResConfig::resLoadType = eResLoadType::Resource;
    ResEncoder::SetKey("robot-bench-key");
    for (const char* name : {"LuaMainRobot", "ExampleSession"}) {
      const std::string file = std::string(name) + LuaManager::kScriptSuffix;
      Write(std::string(LuaManager::kScriptFolder) + file, Read(fs::path(QM_EXAMPLE_SCRIPTS) / file));
    }
    Write("Assets/RawResources/Config/ServerList.txt",
          "Id\tName\tIp\tPortMin\tPortMax\tHotUpgrade\tHotUpgradeCDN\tIsUseHotUpgrade\n"
          "0\tNone\t127.0.0.1\t1\t1\t\t\tFALSE\n1\tLoopback\t127.0.0.1\t" + std::to_string(port) +
          "\t" + std::to_string(port) + "\t\t\tFALSE\n");
    auto* object = engine::GameObject::Create("GameMain");
    object->SetActive(false);
    auto* main = object->AddComponent<GameMain>();
    main->IsRobot = true;
    main->IpIndex = 1;
    object->SetActive(true);
    robot_ = engine::GameObject::Create("Robot")->AddComponent<Robot>();
    robot_->robotCount = count;
  }
  ~RobotRun() {
    engine::Engine::Reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  Robot& Component() { return *robot_; }

  // Frames at the frame rate until every robot is logged in; false after the limit.
  bool UntilAllLoggedIn(double limitSeconds = 60) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(limitSeconds);
    for (long frame = 0; Clock::now() < deadline; ++frame) {
      Frame();
      if (frame % kFrameRate != 0) continue;
      if (robot_->OnlineCount() != static_cast<int>(robot_->luaEnvList.size())) continue;
      if (LoggedIn() == static_cast<long long>(robot_->luaEnvList.size())) return true;
    }
    return false;
  }

  // One frame at the frame rate; returns the time the frame's work took.
  double Frame() {
    next_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kFrameRate));
    if (next_ < Clock::now()) next_ = Clock::now();
    std::this_thread::sleep_until(next_);
    lastPlace_ = PlaceInSecond();
    const auto start = Clock::now();
    engine::Engine::Tick(1.0 / kFrameRate);
    return Seconds(Clock::now() - start);
  }
  // Where in the wall clock's second the last frame started.
  double LastFramePlace() const { return lastPlace_; }

  long long LoggedIn() {
    long long n = 0;
    for (auto& r : robot_->luaEnvList) n += r.luaMainRobot.GetTable("session").Get<bool>("loggedIn") ? 1 : 0;
    return n;
  }

  long long SessionCounter(const char* name) {
    long long sum = 0;
    for (auto& r : robot_->luaEnvList) sum += r.luaMainRobot.GetTable("session").Get<long long>(name);
    return sum;
  }

 private:
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const std::string& path, const std::string& text) {
    const fs::path full = dir_ / path;
    fs::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << ResEncoder::EncodeTxt(text);
  }

  fs::path dir_;
  Robot* robot_ = nullptr;
  Clock::time_point next_ = Clock::now();
  double lastPlace_ = 0;
};

struct FrameFigures {
  double median = 0, p99 = 0, cores = 0;
};

double Percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(values.size() * q))];
}

FrameFigures Summarise(const std::vector<double>& times, double cpu, double wall) {
  FrameFigures f;
  if (times.empty()) return f;
  f.median = Percentile(times, 0.5) * 1000;
  f.p99 = Percentile(times, 0.99) * 1000;
  f.cores = cpu / wall;
  return f;
}

// What one robot's machine holds for the account it logs in with: the decoded G2C_Login (the
// dev server's account for guid 100000) and what "pb" keeps of it once the decoded table is gone.
int Account() {
  auto machine = LuaManager::CreateMachine();
  pb_game::G2C_Login login;
  *login.mutable_accountdata() = devserver::GameServer::MakeAccount(100000);
  machine->Global().Set("BYTES", login.SerializeAsString());
  auto heap = [&] { return machine->HeapStats().bytes; };
  machine->DoString("pb = require('pb') collectgarbage() collectgarbage() collectgarbage('stop')");
  const std::size_t before = heap();
  machine->DoString("ACCOUNT = pb.decode('pb_game.G2C_Login', BYTES)");
  const std::size_t decoded = heap();
  machine->DoString("ACCOUNT = nil collectgarbage() collectgarbage() collectgarbage('stop')");
  const std::size_t kept = heap();
  machine->DoString("ACCOUNT = pb.decode('pb_game.G2C_Login', BYTES)");
  const std::size_t again = heap();
  std::printf("account: %zu bytes encoded; decoded table %zu bytes (first decode %zu), kept by pb after it %zu bytes\n",
              login.ByteSizeLong(), again - kept, decoded - before, kept - before);
  return 0;
}

int Start(int count) {
  GameServerProcess server;
  RobotRun run(server.Port(), count);
  const double cpu0 = ThreadCpuSeconds();
  const double seconds = run.Frame();  // the first frame makes every robot
  std::printf("start %d robots: %.1f ms, main thread CPU %.1f ms (%zu made)\n", count, seconds * 1000,
              (ThreadCpuSeconds() - cpu0) * 1000, run.Component().luaEnvList.size());
  return 0;
}

int Memory(int count, double trafficSeconds) {
  GameServerProcess server;
  RobotRun run(server.Port(), count);
  if (!run.UntilAllLoggedIn()) {
    std::printf("memory %d robots: not all logged in (%d online)\n", count, run.Component().OnlineCount());
    return 1;
  }
  const auto until = Clock::now() + std::chrono::duration<double>(trafficSeconds);
  while (Clock::now() < until) run.Frame();
  const long resident = ResidentKB();
  const struct mallinfo2 heap = mallinfo2();
  std::size_t lua = 0, live = 0, large = 0;
  for (auto& r : run.Component().luaEnvList) {
    lua += r.luaEnv->HeapStats().bytes;
    large += r.luaEnv->HeapStats().largeBytes;
  }
  // What a full collection leaves: the robots' live data, the rest was garbage not yet collected.
  for (auto& r : run.Component().luaEnvList) {
    r.luaEnv->DoString("collectgarbage() collectgarbage()");
    live += r.luaEnv->HeapStats().bytes;
  }
  std::printf("memory %d robots: resident %ld KB; Lua heaps %zu KB (%zu KB in blocks from malloc), %zu KB live, "
              "%zu KB of chunks; malloc %zu KB in use, %zu KB free; %lld answers\n",
              count, resident, lua / 1024, large / 1024, live / 1024, script::LuaAllocator::ChunkBytes() / 1024,
              (heap.uordblks + heap.hblkhd) / 1024, heap.fordblks / 1024, run.SessionCounter("answers"));
  return 0;
}

// Where the frames' time went: the frame time's spread, each pass over the robots (waking the
// threads, the last thread to join, the main thread's own part, waiting for the others), and
// the median frame by its place in the second (the robots send on a once-a-second schedule).
class FrameBreakdown {
 public:
  void Add(double frame, const Robot& robot, double placeInSecond) {
    frames_.push_back(frame);
    const RobotWorkers::RunStats* passes[] = {&robot.EarlyPassStats(), &robot.LatePassStats()};
    double inPasses = 0;
    for (int p = 0; p < 2; ++p) {
      const RobotWorkers::RunStats& s = *passes[p];
      Pass& pass = passes_[p];
      pass.end.push_back(s.end);
      pass.woken.push_back(s.woken);
      pass.lastJoin.push_back(s.joined > 0 ? s.lastJoin : 0);
      pass.callerDone.push_back(s.callerDone);
      pass.tail.push_back(s.end - s.callerDone);
      pass.joined.push_back(s.joined);
      inPasses += s.end;
    }
    rest_.push_back(frame - inPasses);
    const auto place = std::min<std::size_t>(static_cast<std::size_t>(placeInSecond * kFrameRate), kFrameRate - 1);
    byPlace_[place].push_back(frame);
  }

  void Print() const {
    auto ms = [](const std::vector<double>& v, double q) { return Percentile(v, q) * 1000; };
    std::printf("  frame ms: p10 %.2f, p25 %.2f, p50 %.2f, p75 %.2f, p90 %.2f, p99 %.2f, max %.2f\n",
                ms(frames_, 0.1), ms(frames_, 0.25), ms(frames_, 0.5), ms(frames_, 0.75), ms(frames_, 0.9),
                ms(frames_, 0.99), ms(frames_, 1.0));
    const char* names[] = {"early", "late"};
    for (int p = 0; p < 2; ++p) {
      const Pass& pass = passes_[p];
      std::printf("  %s pass ms (p50/p99): all %.2f/%.2f, waking %.3f/%.3f, last join %.2f/%.2f, "
                  "main thread done %.2f/%.2f, then waiting %.2f/%.2f; threads joined p50 %.0f, p1 %.0f\n",
                  names[p], ms(pass.end, 0.5), ms(pass.end, 0.99), ms(pass.woken, 0.5), ms(pass.woken, 0.99),
                  ms(pass.lastJoin, 0.5), ms(pass.lastJoin, 0.99), ms(pass.callerDone, 0.5),
                  ms(pass.callerDone, 0.99), ms(pass.tail, 0.5), ms(pass.tail, 0.99), Percentile(pass.joined, 0.5),
                  Percentile(pass.joined, 0.01));
    }
    std::printf("  rest of the frame ms (p50/p99): %.2f/%.2f\n", ms(rest_, 0.5), ms(rest_, 0.99));
    std::printf("  median frame ms by place in the second:");
    for (const auto& frames : byPlace_) std::printf(" %.1f", ms(frames, 0.5));
    std::printf("\n");
  }

 private:
  struct Pass {
    std::vector<double> end, woken, lastJoin, callerDone, tail, joined;
  };
  std::vector<double> frames_, rest_;
  Pass passes_[2];
  std::vector<double> byPlace_[kFrameRate];
};

int Frames(int count, double seconds) {
  GameServerProcess server;
  RobotRun run(server.Port(), count);
  if (!run.UntilAllLoggedIn()) {
    std::printf("frames %d robots: not all logged in (%d online, %lld logged in, %lld received)\n", count,
                run.Component().OnlineCount(), run.LoggedIn(), run.SessionCounter("received"));
    return 1;
  }
  for (const auto until = Clock::now() + std::chrono::duration<double>(kSettleSeconds); Clock::now() < until;)
    run.Frame();
  const long long answersBefore = run.SessionCounter("answers");
  std::vector<double> times;
  FrameBreakdown breakdown;
  const double cpu0 = CpuSeconds();
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    times.push_back(run.Frame());
    breakdown.Add(times.back(), run.Component(), run.LastFramePlace());
  }
  const double wall = Seconds(Clock::now() - start);
  const auto f = Summarise(times, CpuSeconds() - cpu0, wall);
  std::printf("frames %d robots: median %.2f ms, p99 %.2f ms, CPU %.2f cores, %.0f answers/s, %d online\n",
              count, f.median, f.p99, f.cores,
              (run.SessionCounter("answers") - answersBefore) / wall, run.Component().OnlineCount());
  breakdown.Print();
  return 0;
}

int Idle(int count, double seconds) {
  RobotRun run(1, count);  // nothing listens on port 1: every connect is refused
  std::vector<double> times;
  for (int i = 0; i < 10; ++i) run.Frame();
  const double cpu0 = CpuSeconds();
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) times.push_back(run.Frame());
  const double wall = Seconds(Clock::now() - start);
  const auto f = Summarise(times, CpuSeconds() - cpu0, wall);
  std::printf("idle %d robots: median %.2f ms, p99 %.2f ms, CPU %.2f cores, %d online\n", count, f.median, f.p99,
              f.cores, run.Component().OnlineCount());
  return 0;
}

// The raw baseline: one thread, epoll, the same frames on the same schedule, protobuf decoding
// of every answer (envelope and message) in C++.
class RawClient {
 public:
  RawClient(int port, int count) : conns_(count) {
    epoll_ = epoll_create1(0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
      Conn& c = conns_[i];
      c.fd = socket(AF_INET, SOCK_STREAM, 0);
      if (c.fd < 0 || connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("raw connect failed at " + std::to_string(i));
      int one = 1;
      setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) | O_NONBLOCK);
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.u32 = static_cast<std::uint32_t>(i);
      epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &e);
      c.guid = 100000 + i;
    }
  }
  ~RawClient() {
    for (auto& c : conns_) close(c.fd);
    close(epoll_);
  }

  // The frame's work: read what arrived, then send what is due.
  void Frame() {
    epoll_event events[512];
    for (int n; (n = epoll_wait(epoll_, events, 512, 0)) > 0;) {
      for (int k = 0; k < n; ++k) Read(conns_[events[k].data.u32]);
    }
    const std::time_t now = std::time(nullptr);
    const bool turned = now != lastSecond_;
    // The robots' schedule: once a second, spread over as many frames as the last whole second
    // had; a turn not yet taken is taken when the next second comes.
    if (turned) {
      if (seenWhole_) perSecond_ = frames_;
      seenWhole_ = lastSecond_ != 0;
      frames_ = 0;
    }
    lastSecond_ = now;
    ++frames_;
    for (std::size_t i = 0; i < conns_.size(); ++i) {
      Conn& c = conns_[i];
      if (turned) {
        if (c.wait >= 0) EverySecond(c);
        c.wait = static_cast<int>(i % perSecond_);
      }
      if (c.wait == 0) EverySecond(c);
      if (c.wait >= 0) --c.wait;
    }
  }

  bool AllLoggedIn() const {
    return std::all_of(conns_.begin(), conns_.end(), [](const Conn& c) { return c.loggedIn; });
  }
  long long Answers() const {
    long long n = 0;
    for (const auto& c : conns_) n += c.answers;
    return n;
  }

 private:
  struct Conn {
    int fd = -1;
    std::uint64_t guid = 0;
    std::uint32_t frameId = 1;
    std::vector<std::uint8_t> in;
    bool loginSent = false, loggedIn = false;
    int wait = -1;  // frames until this second's turn; -1 once taken
    long long answers = 0, heartbeats = 0;
  };

  void Send(Conn& c, const std::string& method, const google::protobuf::Message& body) {
    pb_game::Server_Request envelope;
    envelope.set_method(method);
    envelope.set_serializedrequest(body.SerializeAsString());
    const std::string payload = envelope.SerializeAsString();
    std::string frame(8, '\0');
    const std::uint32_t id = c.frameId++;
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::memcpy(frame.data(), &id, 4);
    std::memcpy(frame.data() + 4, &length, 4);
    frame += payload;
    (void)!write(c.fd, frame.data(), frame.size());
  }

  void EverySecond(Conn& c) {
    if (!c.loginSent) {
      c.loginSent = true;
      pb_game::C2G_Login login;
      login.set_guid(c.guid);
      login.set_platform("Android");
      login.set_region("EU");
      Send(c, "pb_game.C2G_Login", login);
      return;
    }
    Send(c, "pb_game.Server_HeartBeat", pb_game::Server_HeartBeat());
    if (c.loggedIn) {
      pb_game::C2G_GetLeaderboard ask;
      ask.set_type(static_cast<pb_game::ELeaderboardType>(1));
      ask.set_timestamp(c.answers + 1);
      Send(c, "pb_game.C2G_GetLeaderboard", ask);
    }
  }

  void Read(Conn& c) {
    std::uint8_t buffer[65536];
    for (ssize_t n; (n = read(c.fd, buffer, sizeof buffer)) > 0;) c.in.insert(c.in.end(), buffer, buffer + n);
    std::size_t at = 0;
    while (c.in.size() - at >= 8) {
      std::uint32_t length = 0;
      std::memcpy(&length, c.in.data() + at + 4, 4);
      if (c.in.size() - at - 8 < length) break;
      Deliver(c, c.in.data() + at + 8, length);
      at += 8 + length;
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
  }

  void Deliver(Conn& c, const std::uint8_t* data, std::uint32_t length) {
    pb_game::Server_Request envelope;
    envelope.ParseFromArray(data, static_cast<int>(length));
    const std::string& body = envelope.serializedrequest();
    if (envelope.method() == "pb_game.G2C_Login") {
      pb_game::G2C_Login login;
      login.ParseFromString(body);
      c.loggedIn = login.has_accountdata();
    } else if (envelope.method() == "pb_game.Server_HeartBeat") {
      ++c.heartbeats;
    } else {
      pb_game::G2C_GetLeaderboard board;
      board.ParseFromString(body);
      ++c.answers;
    }
  }

  std::vector<Conn> conns_;
  int epoll_ = -1;
  std::time_t lastSecond_ = 0;
  std::size_t frames_ = 0;      // frames so far in this second
  std::size_t perSecond_ = 16;  // frames in the last whole second
  bool seenWhole_ = false;
};

int Raw(int count, double seconds) {
  GameServerProcess server;
  RawClient client(server.Port(), count);
  auto next = Clock::now();
  auto frame = [&] {
    next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kFrameRate));
    if (next < Clock::now()) next = Clock::now();
    std::this_thread::sleep_until(next);
    const auto start = Clock::now();
    client.Frame();
    return Seconds(Clock::now() - start);
  };
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  for (long n = 0; (n % kFrameRate != 0 || !client.AllLoggedIn()) && Clock::now() < deadline; ++n) frame();
  for (const auto until = Clock::now() + std::chrono::duration<double>(kSettleSeconds); Clock::now() < until;)
    frame();
  const long long answersBefore = client.Answers();
  std::vector<double> times;
  const double cpu0 = CpuSeconds();
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) times.push_back(frame());
  const double wall = Seconds(Clock::now() - start);
  const auto f = Summarise(times, CpuSeconds() - cpu0, wall);
  std::printf("raw %d connections: median %.2f ms, p99 %.2f ms, CPU %.2f cores, %.0f answers/s\n",
              count, f.median, f.p99, f.cores, (client.Answers() - answersBefore) / wall);
  return 0;
}

// Every figure, three runs each, each run a fresh process of this program.
int All(int count) {
  const std::string n = std::to_string(count);
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"start", {"1000"}}, {"start", {n}},          {"memory", {"100", "10"}},
      {"memory", {n, "10"}}, {"frames", {n, "10"}}, {"raw", {n, "10"}}};
  for (const auto& [mode, args] : runs) {
    for (int i = 0; i < 3; ++i) {
      ChildProcess child(mode, args);
      std::string line;
      while (child.ReadLine(line)) std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}

int Run(const std::string& mode, const std::vector<std::string>& args) {
  const int count = !args.empty() ? std::stoi(args[0]) : 10000;
  const double seconds = args.size() > 1 ? std::stod(args[1]) : 10;
  if (mode == "account") return Account();
  if (mode == "start") return Start(count);
  if (mode == "memory") return Memory(count, seconds);
  if (mode == "frames") return Frames(count, seconds);
  if (mode == "raw") return Raw(count, seconds);
  if (mode == "idle") return Idle(count, seconds);
  std::fprintf(stderr, "usage: robot_bench [all|start|memory|frames|raw|idle|account] [count] [seconds]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  RaiseFileLimit();
  auto child = [](const char* mode) {
    return [mode](const std::vector<std::string>& args) {
      if (Run(mode, args) != 0) throw std::runtime_error("the run failed");
    };
  };
  ChildProcess::Dispatch(argc, argv, {{"server", ServerMain}, {"start", child("start")},
                                      {"memory", child("memory")}, {"frames", child("frames")},
                                      {"raw", child("raw")}});
  try {
    const std::string mode = argc > 1 ? argv[1] : "all";
    if (mode == "all") return All(argc > 2 ? std::stoi(argv[2]) : 10000);
    return Run(mode, std::vector<std::string>(argv + 2, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "robot_bench: %s\n", e.what());
    return 1;
  }
}
