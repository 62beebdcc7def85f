#include "host/Robot.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "host/GameMain.h"
#include "host/Logger.h"
#include "host/LuaManager.h"
#include "platform/engine/Time.h"
#include "platform/script/pb/PbModule.h"

namespace {

// Frees a robot's parts in order: the connection first (no more payloads reach the machine),
// then the script references, then the machine itself.
void Close(Robot::sRobot& robot) {
  if (robot.conn) robot.conn->StopNetWork(QelNet::eNetError::NE_None, "", false);
  robot.conn.reset();
  robot.luaMsgToLua = nullptr;
  robot.luaUpdate = {};
  robot.luaMainRobot = {};
  robot.luaEnv.reset();
}

// The names of the classes and namespaces a machine's scripts have reached through `Host` (the
// entries it keeps), read raw.
std::vector<std::string> HostNames(script::LuaMachine& machine) {
  lua_State* L = machine.State();
  std::vector<std::string> names;
  lua_pushglobaltable(L);
  lua_pushliteral(L, "Host");
  if (lua_rawget(L, -2) == LUA_TTABLE) {
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
      if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TTABLE) {
        std::size_t size = 0;
        const char* name = lua_tolstring(L, -2, &size);
        names.emplace_back(name, size);
      }
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 2);
  return names;
}

// Makes the machines of robots first .. count - 1 on threads of its own, in index order and at
// most kAhead ahead of the robot being started (so that a machine is still warm in the caches
// when its robot takes it, and a start that ends early has made few for nothing). Take hands
// them over in order; the destructor stops the threads and closes every machine not taken.
class MachinesAhead {
 public:
  using Make = std::function<std::unique_ptr<script::LuaMachine>()>;
  static constexpr int kAhead = 256;

  MachinesAhead(int first, int count, int threads, Make make)
      : first_(first), count_(count), slots_(new Slot[static_cast<std::size_t>(count - first)]),
        make_(std::move(make)), next_(first), taken_(first) {
    threads_.reserve(static_cast<std::size_t>(threads));
    try {
      for (int t = 0; t < threads; ++t) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // As many as the system gives; with none, every machine is made in its robot's turn.
    }
  }
  ~MachinesAhead() {
    stopping_.store(true);
    // A maker waiting for room wakes only once the count it waits on has moved.
    taken_.fetch_add(kAhead);
    taken_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  MachinesAhead(const MachinesAhead&) = delete;
  MachinesAhead& operator=(const MachinesAhead&) = delete;

  // Robot index's machine, once made; null when making it failed. Indices come in order.
  std::unique_ptr<script::LuaMachine> Take(int index) {
    if (threads_.empty()) return nullptr;
    Slot& slot = slots_[static_cast<std::size_t>(index - first_)];
    slot.ready.wait(false, std::memory_order_acquire);
    taken_.store(index + 1, std::memory_order_release);
    // The makers waiting for room are woken now and then, not for every robot.
    if ((index + 1) % (kAhead / 8) == 0) taken_.notify_all();
    return std::move(slot.machine);
  }

 private:
  struct Slot {
    std::unique_ptr<script::LuaMachine> machine;
    std::atomic<bool> ready{false};
  };

  void Work() {
    for (;;) {
      const int index = next_.fetch_add(1);
      if (index >= count_) return;
      for (int taken; !stopping_.load() && index >= (taken = taken_.load()) + kAhead;)
        taken_.wait(taken);
      if (stopping_.load()) return;
      Slot& slot = slots_[static_cast<std::size_t>(index - first_)];
      try {
        slot.machine = make_();
      } catch (...) {
        slot.machine.reset();  // made again in its robot's turn, which then meets the error
      }
      slot.ready.store(true, std::memory_order_release);
      slot.ready.notify_one();
    }
  }

  const int first_;
  const int count_;
  std::unique_ptr<Slot[]> slots_;
  Make make_;
  std::atomic<int> next_;
  std::atomic<int> taken_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

// Collects a machine fully after a burst, and moves its next cycle forward by a part of the
// room the pause leaves that depends on the robot's index. Robots that run the same script on the
// same traffic otherwise collect in step, and then the garbage of every one of them is at its
// highest at the same moment; spread over the cycle, the robots' garbage adds up to about half.
void CollectBurst(script::LuaMachine& machine, std::size_t index) {
  lua_State* L = machine.State();
  // What "pb" cached for the burst's types and names goes with it.
  script::PbModule::TrimCache(L);
  lua_gc(L, LUA_GCCOLLECT);
  const std::size_t room = machine.MemoryBytes() * (Robot::kGcPause - 100) / 100;
  constexpr std::size_t kPhases = 64;
  // Debt added in KB; below the room, so that no step runs now.
  const auto kb = static_cast<int>(room * ((index * 37) % kPhases) / kPhases / 1024);
  if (kb > 0) lua_gc(L, LUA_GCSTEP, kb);
}

// Makes room in a machine's string table for a burst of Robot::kStringBurst new strings more
// than it holds. Lua doubles its string table when it is full and halves it only once it is less
// than a quarter full; a robot's login (the account's names) doubles it, in the middle of the
// login's larger blocks, and that block then stays among the holes the rest of them leave in the
// malloc heap. Grown here, before the robot runs, it is made with the machine.
void ReserveStrings(lua_State* L) {
  lua_createtable(L, Robot::kStringBurst, 0);
  for (int i = 1; i <= Robot::kStringBurst; ++i) {
    lua_pushfstring(L, "\x01robot string %d", i);
    lua_rawseti(L, -2, i);
  }
  lua_pop(L, 1);
}

}  // namespace

Robot::~Robot() {
  // Machines outlive no connection that could still call into them.
  for (auto& robot : luaEnvList) Close(robot);
}

std::string Robot::FormatCounts(int total, int online, int offline, int failed) {
  std::string text = "总机器人数：" + std::to_string(total) + " \n在线：" + std::to_string(online) +
                     " \n离线：" + std::to_string(offline);
  if (failed > 0) text += "\n失败：" + std::to_string(failed);
  return text;
}

void Robot::ReConnnectServer(Connection_GS& /*conn*/) {
  GameMain* main = GameMain::Instance();
  if (main == nullptr) throw std::logic_error("Robot.ReConnnectServer: there is no GameMain");
  (void)main->IpCfg->GetIP(main->IpIndex);
}

void Robot::StopConnectServer(Connection_GS& conn) {
  conn.StopNetWork(QelNet::eNetError::NE_None, "", true);
}

std::unique_ptr<script::LuaMachine> Robot::MakeMachine(const FirstUse* ahead) {
  auto machine = LuaManager::CreateMachine({}, modules_);
  lua_gc(machine->State(), LUA_GCINC, kGcPause, kGcStepMul, 0);
  machine->LockHostCalls();
  if (ahead) {
    if (ahead->pb) machine->Require("pb");
    const script::LuaTable host = machine->Global().GetTable("Host");
    for (const std::string& name : ahead->hostNames) (void)host.GetTable(name);
    machine->LoadCompiledModules();
  }
  ReserveStrings(machine->State());
  // Its robot's start then does not pay for collecting what making it left behind.
  lua_gc(machine->State(), LUA_GCCOLLECT);
  // Room for the modules' run in the robot's start, made here: a stack the start grew on the main
  // thread would be shrunk by the robot's first collection on a worker, leaving a hole among the
  // main thread's blocks that nothing there fills again (1.3 KB a robot). Made on a maker thread,
  // it is freed in a malloc arena that the threads running the robots take over once the makers
  // end, where blocks of that size come and go all the time.
  if (ahead) lua_checkstack(machine->State(), kStartStackSlots);
  return machine;
}

Robot::sRobot Robot::CreateRobot(int index, std::unique_ptr<script::LuaMachine> machine) {
  sRobot robot;
  robot.conn = std::make_unique<Connection_GS>();
  try {
    robot.luaEnv = machine ? std::move(machine) : MakeMachine(nullptr);
    robot.luaEnv->DoString("require('LuaMainRobot')", "chunk");
    robot.luaMainRobot = robot.luaEnv->GetGlobalTable(kModuleName);
    if (!robot.luaMainRobot) throw std::runtime_error("the global table LuaMainRobot is missing");
    robot.luaUpdate = robot.luaMainRobot.GetFunction<void()>("Update");
    if (robot.luaUpdate) {
      lua_State* L = robot.luaEnv->State();
      robot.luaUpdate.Push(L);
      robot.updateSlot = lua_gettop(L);
    }
    if (auto msg = robot.luaMainRobot.GetFunction<void(const QelNet::ByteArray&)>("MsgToLua")) {
      robot.luaMsgToLua = msg;
    }
    robot.conn->LuaMsgToLua = robot.luaMsgToLua;
    auto initAndRun =
        robot.luaMainRobot.GetFunction<void(Connection_GS&, Robot&, int)>("InitAndRun");
    if (!initAndRun) throw std::runtime_error("LuaMainRobot has no function InitAndRun");
    initAndRun(*robot.conn, *this, index);
  } catch (const std::exception& e) {
    Close(robot);
    throw std::runtime_error("Robot: robot " + std::to_string(index) + " did not start: " + e.what());
  }
  return robot;
}

void Robot::Start() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  luaEnvList.reserve(robotCount > 0 ? static_cast<std::size_t>(robotCount) : 0);
  // The robots start one after the other in list order on this thread, but their machines,
  // after the first robot's (which compiles the modules), are got ready ahead on other threads.
  std::unique_ptr<MachinesAhead> ahead;
  for (int i = 0; i < robotCount; ++i) {
    try {
      // Null when none was made ahead, or making it failed: CreateRobot makes it (and meets
      // the error) in the robot's own turn.
      std::unique_ptr<script::LuaMachine> machine = ahead ? ahead->Take(i) : nullptr;
      luaEnvList.push_back(CreateRobot(i, std::move(machine)));
    } catch (const std::exception& e) {
      // Without a single robot the run has nothing to do: the error ends the start.
      if (luaEnvList.empty()) throw;
      Logger::LogError(e.what());
      break;
    }
    if (i == 0 && robotCount > 1) {
      const int makers =
          workerThreads >= 0 ? workerThreads : std::min(kMaxThreads, std::max(cores - 1, 0));
      if (makers > 0) {
        script::LuaMachine& first = *luaEnvList.front().luaEnv;
        auto use = std::make_shared<const FirstUse>(FirstUse{first.IsLoaded("pb"), HostNames(first)});
        ahead = std::make_unique<MachinesAhead>(1, robotCount, std::min(makers, robotCount - 1),
                                                [this, use] { return MakeMachine(use.get()); });
      }
    }
    LogCounts(false);
  }
  // Machines made ahead for robots that never started (after one that failed) are closed.
  ahead.reset();
  int threads = workerThreads;
  if (threads < 0) {
    threads = std::min({static_cast<int>(luaEnvList.size()) / kRobotsPerThread, kMaxThreads,
                        std::max(cores - 1, 0)});
  }
  if (threads > 0) workers_ = std::make_unique<RobotWorkers>(threads);
}

void Robot::ForEachRobot(int pass, const RobotWorkers::Body& body) {
  // Chunks small enough to even out robots that have much to do in a frame (a login answer).
  constexpr std::size_t kChunk = 16;
  // The sends of a batch of robots are handed to the network thread together, each robot's in
  // one write.
  const RobotWorkers::Body batched = [&body](std::size_t begin, std::size_t end) {
    QelNet::SendBatch sends;
    body(begin, end);
  };
  if (workers_) {
    workers_->Run(luaEnvList.size(), kChunk, batched);
    passStats_[pass] = workers_->LastRun();
  } else {
    batched(0, luaEnvList.size());
  }
}

void Robot::PrefetchObjects(std::size_t index, std::size_t end) const {
  if (index >= end) return;
  __builtin_prefetch(luaEnvList[index].luaEnv.get());
  __builtin_prefetch(luaEnvList[index].conn.get());
}

void Robot::ReportFailures() {
  if (!passFailed_.exchange(false)) return;
  for (std::size_t i = 0; i < luaEnvList.size(); ++i) {
    sRobot& robot = luaEnvList[i];
    if (robot.failure.empty()) continue;
    const std::string what = std::move(robot.failure);
    robot.failure.clear();
    MarkFailed(i, what);
  }
}

void Robot::MarkFailed(std::size_t index, const std::string& what) {
  sRobot& robot = luaEnvList[index];
  robot.failed = true;
  ++failed_;
  Logger::LogError("Robot: robot " + std::to_string(index) + " failed and stops: " + what);
  if (robot.conn) robot.conn->StopNetWork(QelNet::eNetError::NE_None, "", false);
}

void Robot::Update() {
  passOnline_.store(0);
  ForEachRobot(0, [this](std::size_t begin, std::size_t end) {
    int online = 0;
    for (std::size_t i = begin; i < end; ++i) {
      // Two steps: the objects of a robot further ahead, and what the machine of a nearer one
      // (its object loaded by now) points to.
      PrefetchObjects(i + 2 * kPrefetchAhead, end);
      if (i + kPrefetchAhead < end) luaEnvList[i + kPrefetchAhead].luaEnv->Prefetch();
      sRobot& robot = luaEnvList[i];
      if (!robot.failed) {
        robot.luaEnv->Tick();
        if (robot.updateSlot == 0) {
          robot.failure = "LuaMainRobot has no function Update";
        } else {
          try {
            lua_State* L = robot.luaEnv->State();
            lua_pushvalue(L, robot.updateSlot);
            script::detail::ProtectedCall(L, 0, 0);
          } catch (const std::exception& e) {
            robot.failure = e.what();
          }
        }
        if (!robot.failure.empty()) {
          // Stopped as soon as the pass is over: offline.
          passFailed_.store(true);
          continue;
        }
      }
      if (robot.conn->IsWorking()) ++online;
    }
    passOnline_.fetch_add(online);
  });
  ReportFailures();
  online_ = passOnline_.load();
  offline_ = static_cast<int>(luaEnvList.size()) - online_;
  SetCountsText();
  // The pass has just counted: no second walk over every robot on this thread.
  LogCounts(false, false);
}

void Robot::Count() {
  online_ = 0;
  offline_ = 0;
  for (const auto& robot : luaEnvList) {
    if (robot.conn->IsWorking()) {
      ++online_;
    } else {
      ++offline_;
    }
  }
  SetCountsText();
}

void Robot::SetCountsText() {
  countsText_ = FormatCounts(static_cast<int>(luaEnvList.size()), online_, offline_, failed_);
  if (Text_Info) Text_Info->text = countsText_;
}

void Robot::LogCounts(bool now, bool recount) {
  const double t = engine::Time::realtimeSinceStartup();
  if (!now) {
    // The first call only starts the clock: a second passes before the first line.
    if (lastLog_ < 0) lastLog_ = t;
    if (t - lastLog_ < 1.0) return;
  }
  lastLog_ = t;
  if (recount) Count();
  Logger::Log(countsText_);
}

void Robot::LateUpdate() {
  const auto deltaTime = static_cast<float>(engine::Time::deltaTime());
  ForEachRobot(1, [this, deltaTime](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      PrefetchObjects(i + kPrefetchAhead, end);
      sRobot& robot = luaEnvList[i];
      if (robot.failed) continue;
      try {
        const std::size_t before = robot.luaEnv->HeapStats().bytes;
        robot.conn->Update(deltaTime);
        const std::size_t after = robot.luaEnv->HeapStats().bytes;
        if (after > before + kBurstBytes && after - before > before / 2) {
          CollectBurst(*robot.luaEnv, i);
        }
      } catch (const std::exception& e) {
        robot.failure = e.what();
        passFailed_.store(true);
      }
    }
  });
  ReportFailures();
}

void Robot::OnDestroy() {
  // The last counts, as the run ended, before the connections go.
  LogCounts(true);
  for (auto& robot : luaEnvList) {
    robot.conn->StopNetWork(QelNet::eNetError::NE_None, "", true);
  }
}
