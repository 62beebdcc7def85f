#pragma once
// Robot mode: many scripted game clients in one process. On its first frame the component
// creates robotCount robots, each with its own game-server connection and its own Lua machine
// running the module LuaMainRobot (made by LuaManager::CreateMachine, so every robot shares the
// module loader, the modules compiled once and the one compiled schema of "pb"); every frame it calls each robot's "Update"
// and counts the robots online; in the late phase it pumps each robot's connection. Every
// connection runs on the shared I/O pool.
//
// Robot machines share nothing, so with many robots they are updated side by side: the main
// thread hands them out to a few worker threads (RobotWorkers) and works on them itself, and
// waits until all are done, so each machine is touched by one thread at a time and the frame
// goes on only once every robot had its turn. A robot machine reaches host classes other than
// its connection and the log one call at a time (HostCallLock), as it would on the main thread.
// At start the robots start one by one in list order on the main thread, while threads of
// their own make the machines of the robots after the first ahead of their turn, up to their
// own scripts, which run only in the robot's turn.
//
// One robot's fault stays its own: a robot whose "Update" is missing or raises, or whose
// "MsgToLua" raises, is reported once with its index, marked failed and stopped; the others go
// on. A robot whose start fails has its connection stopped and its machine closed, and no later
// robot is created. Main thread only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/RobotWorkers.h"
#include "net/Connection_GS.h"
#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/ui/Text.h"
#include "platform/script/CompiledModules.h"
#include "platform/script/LuaFunction.h"
#include "platform/script/LuaMachine.h"
#include "platform/script/LuaTable.h"

class Robot : public engine::Component {
 public:
  static constexpr const char* kModuleName = "LuaMainRobot";
  // The collector of a robot's machine starts a cycle once its heap has grown by 40% of what
  // the last cycle left (Lua's default waits for it to double), at twice Lua's default speed: a
  // robot's heap is small and its garbage comes in bursts (the decoded login account), and with
  // thousands of robots the memory of every burst not yet collected adds up.
  static constexpr int kGcPause = 140;
  static constexpr int kGcStepMul = 200;
  // Stack slots a machine made ahead gets before its start runs the modules (see
  // MakeMachine).
  static constexpr int kStartStackSlots = 72;
  // A robot whose heap grew in one delivery pass by more than this, and by more than half of what
  // it held before, has its machine fully collected at once: what a burst decoded (the login
  // account, several times the rest of the heap) is most often dropped at once, and collected
  // right away its blocks serve the next robots on the same thread, where otherwise thousands of
  // such bursts would be held at the same moment. Its next cycle then starts at a point of the
  // pause of its own, so that robots on the same traffic do not all collect in step.
  static constexpr std::size_t kBurstBytes = 16 * 1024;
  // A robot's machine is made with room in its string table for a burst of this many new strings
  // (the login account's names): see ReserveStrings in Robot.cpp.
  static constexpr int kStringBurst = 256;

  struct sRobot {
    std::unique_ptr<Connection_GS> conn;
    std::unique_ptr<script::LuaMachine> luaEnv;
    script::LuaTable luaMainRobot;
    script::LuaFunction<void()> luaUpdate;
    Connection_GS::MsgFunction luaMsgToLua;
    // Where "Update" also sits on its machine's stack (0: there is none), so that every frame's
    // call finds it without a registry lookup: with thousands of robots, each robot's machine
    // is cold in the cache, and every table read costs a memory access.
    int updateSlot = 0;
    // Set once the robot's script failed; it is no longer driven.
    bool failed = false;
    // What went wrong in this frame's pass, reported on the main thread once the pass is over.
    std::string failure;
  };

  Robot() = default;
  // Robots are not cloned with their object: their machines and connections are their own.
  Robot(const Robot&) = delete;
  Robot& operator=(const Robot&) = delete;
  ~Robot() override;

  // The scene's text widget that shows the counts (may be null: the counts still go to the log).
  engine::ObjectRef<engine::Text> Text_Info;
  int robotCount = 1000;
  std::vector<sRobot> luaEnvList;
  // Threads beside the main thread that update robots; below 0 (the default), one for every
  // kRobotsPerThread robots, at most kMaxThreads and fewer than the machine's cores. Read once,
  // when the robots have started. At start, as many threads (by default kMaxThreads, fewer than
  // the machine's cores) get the robots' machines ready ahead of their turn; 0 makes every
  // machine on the main thread.
  int workerThreads = -1;
  static constexpr int kRobotsPerThread = 1000;
  static constexpr int kMaxThreads = 7;

  // Looks up the selected server entry and changes nothing; an index outside the server list
  // raises the list's error.
  void ReConnnectServer(Connection_GS& conn);
  // Stops conn with reason NE_None, empty text, the stop callback requested.
  void StopConnectServer(Connection_GS& conn);

  int OnlineCount() const { return online_; }
  int OfflineCount() const { return offline_; }
  int FailedCount() const { return failed_; }
  // Threads beside the main thread that update the robots (known once they have started).
  int WorkerThreadCount() const { return workers_ ? workers_->Threads() : 0; }
  // Where the last frame's passes over the robots ("Update", then the connections' payloads)
  // spent their time; zeros without worker threads.
  const RobotWorkers::RunStats& EarlyPassStats() const { return passStats_[0]; }
  const RobotWorkers::RunStats& LatePassStats() const { return passStats_[1]; }
  // The counts text of the last frame.
  const std::string& CountsText() const { return countsText_; }

  // The counts text for the given numbers; the failed line only when some robot failed.
  static std::string FormatCounts(int total, int online, int offline, int failed);

 protected:
  void Start() override;
  void Update() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  // What the first robot's start had used of what every machine offers, so that the machines
  // of later robots are got ready with it ahead of their turn.
  struct FirstUse {
    bool pb = false;                     // it had required the built-in "pb"
    std::vector<std::string> hostNames;  // the classes and namespaces of Host it had reached
  };
  // A robot's machine up to its own script: made by the host's machine factory with the
  // robots' collector settings. A machine made ahead of its robot's turn (`ahead` given) also
  // gets ready what the first robot used and the modules the first robot compiled (loaded, not
  // run), and is collected: nothing of it reaches outside the machine.
  std::unique_ptr<script::LuaMachine> MakeMachine(const FirstUse* ahead);
  // Creates robot `index` on `machine` (made here when null); throws (with its connection
  // stopped and machine closed) on failure.
  sRobot CreateRobot(int index, std::unique_ptr<script::LuaMachine> machine);
  void MarkFailed(std::size_t index, const std::string& what);
  // Runs body over every robot, side by side when there are worker threads; `pass` (0 early,
  // 1 late) keeps the run's figures.
  void ForEachRobot(int pass, const RobotWorkers::Body& body);
  // A pass over the robots starts loading the memory of the robots a few places ahead of the
  // one it works on (within its chunk): every robot's memory is cold in the cache, and the loads
  // of a few robots overlap where one robot's would follow one another.
  static constexpr std::size_t kPrefetchAhead = 2;
  // Starts loading the machine and connection objects of robot `index` (below `end`).
  void PrefetchObjects(std::size_t index, std::size_t end) const;
  // Reports and stops the robots whose pass failed, in list order.
  void ReportFailures();
  void Count();
  void SetCountsText();
  // Writes the counts text to the log when a second has passed since the last time (or now).
  // The counts are taken afresh unless `recount` is false (the frame's pass has just set them).
  void LogCounts(bool now, bool recount = true);

  // Every robot runs the same modules: each is read, deciphered and compiled once, by the first
  // robot that requires it, and loaded compiled by the others.
  std::shared_ptr<script::CompiledModules> modules_ = std::make_shared<script::CompiledModules>();
  std::unique_ptr<RobotWorkers> workers_;
  RobotWorkers::RunStats passStats_[2];
  std::atomic<int> passOnline_{0};
  std::atomic<bool> passFailed_{false};
  std::string countsText_;
  int online_ = 0;
  int offline_ = 0;
  int failed_ = 0;
  double lastLog_ = -1;
};
