// Robot mode on fixture robot scripts in a temporary resource folder and against the dev server
// on loopback: the counts text, start failures, one robot's failing script kept to itself,
// the script-facing reconnect and stop, the stops at destruction, the counts in the log, and the
// example's robots logging in and playing against the dev game server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "host/GameMain.h"
#include "host/LuaManager.h"
#include "host/Robot.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Time.h"
#include "resources/ResConfig.h"
#include "resources/ResEncoder.h"
#include "tools/devserver/DevServer.h"
#include "tools/devserver/GameServer.h"
#include "tools/devserver/Handlers.h"

using engine::Engine;
using engine::GameObject;

namespace {

// Waits for real events (I/O threads), driving frames meanwhile; false after the limit.
bool RunFramesUntil(const std::function<bool()>& pred,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Engine::Tick(1.0 / 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class RobotTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::Resources::SetRoot(dir.path());
    engine::DeviceProfile::SetPersistentDataPath(dir.path());
    // A device build: scripts and tables come enciphered from the resources.
    engine::DeviceProfile::SetPlatform(engine::RuntimePlatform::Android);
    ResConfig::resLoadType = eResLoadType::Resource;
    ResEncoder::SetKey("robot-fixture-key");
  }
  void TearDown() override {
    EngineTest::TearDown();
    engine::Time::Reset();
  }

  void Write(const std::string& path, const std::string& text) {
    std::filesystem::path full = std::filesystem::path(dir.path()) / path;
    std::filesystem::create_directories(full.parent_path());
    testsupport::WriteAll(full.string(), ResEncoder::EncodeTxt(text));
  }
  void WriteRobot(const std::string& text) {
    Write(std::string(LuaManager::kScriptFolder) + "LuaMainRobot" + LuaManager::kScriptSuffix, text);
  }
  // GameMain in robot mode with a server list whose entry 1 is the given port.
  void AddGameMain(int port) {
    Write("Assets/RawResources/Config/ServerList.txt",
          "Id\tName\tIp\tPortMin\tPortMax\tHotUpgrade\tHotUpgradeCDN\tIsUseHotUpgrade\n"
          "0\tNone\t127.0.0.1\t1\t1\t\t\tFALSE\n"
          "1\tLoopback\t127.0.0.1\t" + std::to_string(port) + "\t" + std::to_string(port) +
          "\t\t\tFALSE\n");
    // Set up while inactive: it wakes with its robot flag set, as in the boot scene.
    GameObject* object = GameObject::Create("GameMain");
    object->SetActive(false);
    auto* main = object->AddComponent<GameMain>();
    main->IsRobot = true;
    main->IpIndex = 1;
    object->SetActive(true);
  }
  Robot* AddRobot(int count) {
    robot = GameObject::Create("Robot")->AddComponent<Robot>();
    robot->robotCount = count;
    robot->Text_Info = GameObject::Create("Text_Info", &robot->gameObject())->AddComponent<engine::Text>();
    return robot;
  }
  // A global number of robot i's machine.
  long long Global(std::size_t i, const char* name) {
    return robot->luaEnvList.at(i).luaEnv->Global().Get<long long>(name);
  }

  testsupport::TempDir dir;
  Robot* robot = nullptr;
};

// Counts InitAndRun, Update and payloads; starts its connection unless told not to.
const char* kCountingRobot = R"(
  LuaMainRobot = {}
  UPDATES, PAYLOADS, STOPS = 0, 0, 0
  function LuaMainRobot.InitAndRun(conn, robot, index)
    CONN, ROBOT, INDEX = conn, robot, index
    conn.LuaStopConnectCallback = function() STOPS = STOPS + 1 end
    if not NO_CONNECT[index] then
      local entry = Host.GameMain.Instance.IpCfg:GetIP(1)
      conn:StartNetWork(entry.ip, entry.portMin)
    end
  end
  function LuaMainRobot.Update() UPDATES = UPDATES + 1 end
  function LuaMainRobot.MsgToLua(bytes) PAYLOADS = PAYLOADS + 1 end
)";

std::string CountingRobot(const std::string& noConnect = "{}") {
  return "NO_CONNECT = " + noConnect + "\n" + kCountingRobot;
}

// Machines share nothing: each learns from a file how many were made before it (MADE), while
// its module runs, before the host reads its functions.
std::string MadeCounter(const std::string& path) {
  return "local f = io.open('" + path + "') MADE = f and tonumber(f:read('a')) or 0\n"
         "if f then f:close() end\n"
         "f = io.open('" + path + "', 'w') f:write(tostring(MADE + 1)) f:close()\n";
}

TEST_F(RobotTest, NoRobotShowsZeroesAtEveryFrame) {
  for (int count : {0, -3}) {
    AddRobot(count);
    for (int frame = 0; frame < 3; ++frame) {
      Engine::Tick(0.02);
      EXPECT_EQ(robot->Text_Info->text, "总机器人数：0 \n在线：0 \n离线：0") << count;
      robot->Text_Info->text.clear();  // rewritten at every frame, also when nothing changed
    }
    EXPECT_TRUE(robot->luaEnvList.empty());
    engine::Object::Destroy(&robot->gameObject());
    Engine::Tick(0.02);
  }
}

// A robot whose start fails is not kept and ends the start; the robots before it run on. Its
// connection, which its InitAndRun may have started, is stopped (the server sees it go). Alike
// with every machine made on the main thread and with the machines got ready ahead on other
// threads, whose scripts still run only in their robot's turn.
TEST_F(RobotTest, AFailingStartKeepsTheRobotsBeforeIt) {
  struct Case {
    const char* what;
    const char* tail;  // appended to the counting robot; MADE is this machine's index
    const char* logged;
  } cases[] = {
      {"InitAndRun raises", R"(
         local init = LuaMainRobot.InitAndRun
         function LuaMainRobot.InitAndRun(c, r, i) init(c, r, i) if i == 2 then error('robot bug') end end)",
       "robot bug"},
      {"no InitAndRun", "if MADE == 2 then LuaMainRobot.InitAndRun = nil end",
       "LuaMainRobot has no function InitAndRun"},
      {"no table", "if MADE == 2 then LuaMainRobot = nil end", "the global table LuaMainRobot is missing"},
      {"module raises", "if MADE == 2 then error('module bug') end", "module bug"},
  };
  for (const int threads : {0, 3}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      devserver::DevServer server(devserver::GameServer::Handlers());
      AddGameMain(server.Port());
      const std::string counter = dir.File("made-" + std::to_string(threads) + c.what);
      WriteRobot(MadeCounter(counter) + CountingRobot() + c.tail);
      testsupport::LogCapture log;
      AddRobot(5)->workerThreads = threads;
      Engine::Tick(0.02);
      ASSERT_EQ(robot->luaEnvList.size(), 2u);
      EXPECT_EQ(testsupport::ReadAll(counter), "3");  // no robot made after the failing one
      const auto errors = log.OfType(engine::LogType::Error);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].condition.find("robot 2 did not start"), std::string::npos) << errors[0].condition;
      EXPECT_NE(errors[0].condition.find(c.logged), std::string::npos) << errors[0].condition;

      EXPECT_TRUE(RunFramesUntil([&] { return robot->OnlineCount() == 2 && server.SessionCount() == 2; }));
      const long long updates = Global(1, "UPDATES");
      Engine::Tick(0.02);
      EXPECT_EQ(Global(0, "UPDATES"), Global(1, "UPDATES"));
      EXPECT_EQ(Global(1, "UPDATES"), updates + 1);
      EXPECT_EQ(robot->Text_Info->text, "总机器人数：2 \n在线：2 \n离线：0");
      Engine::Reset();
    }
  }
}

// With not a single robot started, the run has nothing to do: the error ends the start.
TEST_F(RobotTest, AFirstRobotThatFailsEndsTheStart) {
  WriteRobot("error('no robots today')");
  testsupport::LogCapture log;
  AddRobot(3);
  Engine::Tick(0.02);
  EXPECT_TRUE(robot->luaEnvList.empty());
  const auto exceptions = log.OfType(engine::LogType::Exception);
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_NE(exceptions[0].condition.find("no robots today"), std::string::npos);
}

// A robot whose Update is missing or raises, or whose MsgToLua raises, is reported once and
// stopped; the robots after it go on every frame, and the counts add the failed ones. Alike
// with the robots updated on the main thread alone and side by side on worker threads (where
// every robot also reads a main-thread object in each Update).
class RobotFailureTest : public RobotTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(RobotFailureTest, AFailingRobotScriptIsReportedOnceAndTheOthersGoOn) {
  const auto [threads, count] = GetParam();
  devserver::DevServer server(devserver::GameServer::Handlers());
  AddGameMain(server.Port());
  WriteRobot(MadeCounter(dir.File("made")) + CountingRobot() + R"(
    local update = LuaMainRobot.Update
    function LuaMainRobot.Update()
      update()
      SERVER = Host.GameMain.Instance.IpIndex
    end
    if MADE == 1 then LuaMainRobot.Update = nil end
    if MADE == 2 then function LuaMainRobot.Update() error('update bug') end end
    if MADE == 3 then
      -- Robot 3 hears an answer once it is online, and fails on it.
      function LuaMainRobot.MsgToLua() error('message bug') end
      local update = LuaMainRobot.Update
      function LuaMainRobot.Update()
        update()
        if CONN.IsWorking and not SENT then SENT = true CONN:ReciveHeartBeat() end
      end
    end)");
  testsupport::LogCapture log;
  AddRobot(count)->workerThreads = threads;
  ASSERT_TRUE(RunFramesUntil([&] { return robot->FailedCount() == 3; }));
  EXPECT_EQ(robot->WorkerThreadCount(), threads);
  const std::size_t last = static_cast<std::size_t>(count) - 1;
  const long long before = Global(last, "UPDATES");
  for (int frame = 0; frame < 5; ++frame) Engine::Tick(0.02);
  EXPECT_EQ(Global(last, "UPDATES"), before + 5);
  EXPECT_EQ(Global(0, "UPDATES"), Global(last, "UPDATES"));
  EXPECT_EQ(Global(last, "SERVER"), 1);

  std::vector<std::string> errors;
  for (const auto& e : log.OfType(engine::LogType::Error)) errors.push_back(e.condition);
  ASSERT_EQ(errors.size(), 3u);
  const char* expected[][2] = {{"robot 1 ", "no function Update"},
                               {"robot 2 ", "update bug"},
                               {"robot 3 ", "message bug"}};
  for (const auto& [who, why] : expected) {
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(), [&](const std::string& e) {
                return e.find(who) != std::string::npos && e.find(why) != std::string::npos;
              }), 1) << who << why;
  }
  EXPECT_TRUE(log.OfType(engine::LogType::Exception).empty());
  // The failed robots' connections are stopped: the others stay online.
  ASSERT_TRUE(RunFramesUntil([&] { return robot->OnlineCount() == count - 3; }));
  EXPECT_EQ(robot->Text_Info->text, "总机器人数：" + std::to_string(count) + " \n在线：" +
                                        std::to_string(count - 3) + " \n离线：3\n失败：3");
}

INSTANTIATE_TEST_SUITE_P(MainThreadAndSideBySide, RobotFailureTest,
                         ::testing::Values(std::pair{0, 5}, std::pair{3, 60}));

TEST_F(RobotTest, OnlineMeansWorkingAndANeverStartedConnectionIsOffline) {
  // Robot 1's connect is refused; robot 2 never starts its connection.
  devserver::DevServer server(devserver::GameServer::Handlers());
  AddGameMain(server.Port());
  // A bound socket that never listens: a connect to it is refused at once, so robot 1 ends
  // offline (not connected), like robot 2 that never connected.
  asio::io_context io;
  asio::ip::tcp::acceptor closed(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const int refusedPort = closed.local_endpoint().port();
  closed.close();
  WriteRobot(CountingRobot("{[2] = true}") + R"(
    local init = LuaMainRobot.InitAndRun
    function LuaMainRobot.InitAndRun(c, r, i)
      if i == 1 then c:StartNetWork('127.0.0.1', REFUSED_PORT) return end
      init(c, r, i)
    end
    REFUSED_PORT = )" + std::to_string(refusedPort));
  AddRobot(3);
  ASSERT_TRUE(RunFramesUntil([&] { return robot->OnlineCount() == 1 && !robot->luaEnvList[1].conn->IsConnecting(); }));
  for (int frame = 0; frame < 3; ++frame) Engine::Tick(0.02);
  EXPECT_EQ(robot->Text_Info->text, "总机器人数：3 \n在线：1 \n离线：2");
  EXPECT_FALSE(robot->luaEnvList[2].conn->IsWorking());
  EXPECT_TRUE(robot->luaEnvList[2].conn->IsDisconnect());
}

// The script-facing members: ReConnnectServer only looks the selected entry up (an index
// outside the list is its error) and leaves every connection as it is; StopConnectServer stops
// the given connection and asks for its stop callback.
TEST_F(RobotTest, ReconnectChangesNothingAndStopStopsWithTheCallback) {
  devserver::DevServer server(devserver::GameServer::Handlers());
  AddGameMain(server.Port());
  WriteRobot(CountingRobot("{[1] = true}") + R"(
    function Reconnect() ROBOT:ReConnnectServer(CONN) end
    function Stop() ROBOT:StopConnectServer(CONN) end)");
  AddRobot(2);
  ASSERT_TRUE(RunFramesUntil([&] { return robot->OnlineCount() == 1 && server.SessionCount() == 1; }));
  auto call = [&](std::size_t i, const char* name) {
    robot->luaEnvList[i].luaEnv->DoString(std::string(name) + "()");
  };
  for (std::size_t i : {0u, 1u}) call(i, "Reconnect");
  for (int frame = 0; frame < 3; ++frame) Engine::Tick(0.02);
  EXPECT_TRUE(robot->luaEnvList[0].conn->IsWorking());
  EXPECT_TRUE(robot->luaEnvList[1].conn->IsDisconnect());
  EXPECT_EQ(robot->luaEnvList[0].conn->Port(), server.Port());
  EXPECT_EQ(server.SessionCount(), 1u);

  GameMain::Instance()->IpIndex = 7;
  EXPECT_THROW(call(0, "Reconnect"), script::LuaError);
  EXPECT_TRUE(robot->luaEnvList[0].conn->IsWorking());

  call(0, "Stop");
  EXPECT_FALSE(robot->luaEnvList[0].conn->IsWorking());
  EXPECT_TRUE(robot->luaEnvList[0].conn->DoStopConnectCallback.load());
  Engine::Tick(0.02);  // the late phase runs the robot's own stop callback
  EXPECT_EQ(Global(0, "STOPS"), 1);
  EXPECT_EQ(Global(1, "STOPS"), 0);
}

TEST_F(RobotTest, DestroyingTheComponentStopsEveryConnection) {
  devserver::DevServer server(devserver::GameServer::Handlers());
  AddGameMain(server.Port());
  WriteRobot(CountingRobot());
  AddRobot(4);
  ASSERT_TRUE(RunFramesUntil([&] { return robot->OnlineCount() == 4 && server.SessionCount() == 4; }));
  engine::Object::Destroy(&robot->gameObject());
  Engine::Tick(0.02);
  EXPECT_TRUE(RunFramesUntil([&] { return server.SessionCount() == 0; }));
}

// A robot that decodes something several times its heap in one delivery and drops it (the
// login account) has it collected before the next robot runs, so that thousands of robots do not
// hold their bursts at the same moment; what it keeps stays.
TEST_F(RobotTest, ABurstDroppedInOneDeliveryIsCollectedAtOnce) {
  devserver::DevServer server(devserver::GameServer::Handlers());
  AddGameMain(server.Port());
  WriteRobot(CountingRobot() + R"(
    function LuaMainRobot.Update()
      if CONN.IsWorking and not SENT then SENT = true CONN:ReciveHeartBeat() end
    end
    function LuaMainRobot.MsgToLua(bytes)
      local burst = {}
      for i = 1, 4000 do burst[i] = {i, i + 1} end
      if INDEX == 1 then KEPT = burst end
      PAYLOADS = PAYLOADS + 1
    end)");
  AddRobot(2);
  ASSERT_TRUE(RunFramesUntil([&] {
    return robot->luaEnvList.size() == 2 && Global(0, "PAYLOADS") == 1 && Global(1, "PAYLOADS") == 1;
  }));
  auto heap = [&](std::size_t i) { return robot->luaEnvList[i].luaEnv->HeapStats().bytes; };
  auto collected = [&](std::size_t i) {
    robot->luaEnvList[i].luaEnv->DoString("collectgarbage() collectgarbage()");
    return heap(i);
  };
  const std::size_t dropped = heap(0), kept = heap(1);
  EXPECT_LT(dropped, collected(0) + 8 * 1024);
  EXPECT_LT(dropped + 200 * 1024, kept);
  robot->luaEnvList[1].luaEnv->DoString("KEPT_N = #KEPT");
  EXPECT_EQ(Global(1, "KEPT_N"), 4000);
}

// The counts go to the log about once a second, during the start and the run, and once at the end.
TEST_F(RobotTest, TheCountsAreLoggedOnceASecondAndAtTheEnd) {
  double now = 0;
  engine::Time::SetClock([&] { return now; });
  WriteRobot(CountingRobot("{[0] = true, [1] = true}"));
  testsupport::LogCapture log;
  AddRobot(2);
  auto countLines = [&] {
    int n = 0;
    for (const auto& e : log.OfType(engine::LogType::Log))
      if (e.condition.rfind("总机器人数：", 0) == 0) ++n;
    return n;
  };
  for (double t : {0.0, 0.4, 0.9}) {
    now = t;
    Engine::Tick(0.02);
  }
  EXPECT_EQ(countLines(), 0);
  now = 1.05;
  Engine::Tick(0.02);
  EXPECT_EQ(countLines(), 1);
  now = 1.5;
  Engine::Tick(0.02);
  EXPECT_EQ(countLines(), 1);
  now = 2.2;
  Engine::Tick(0.02);
  EXPECT_EQ(countLines(), 2);
  engine::Object::Destroy(&robot->gameObject());
  Engine::Tick(0.02);
  ASSERT_EQ(countLines(), 3);
  EXPECT_EQ(log.OfType(engine::LogType::Log).back().condition, "总机器人数：2 \n在线：0 \n离线：2");
}

// The example's robots against the dev game server: every one online, logged in with its own
// account and answered, within a few seconds.
TEST_F(RobotTest, TheExampleRobotsLogInAndPlayAgainstTheDevServer) {
  const char* source = std::getenv("QM_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const auto scripts = std::filesystem::path(source) / "examples/game/Assets/LuaScript";
  for (const char* name : {"LuaMainRobot", "ExampleSession"}) {
    const std::string file = std::string(name) + LuaManager::kScriptSuffix;
    Write(std::string(LuaManager::kScriptFolder) + file, testsupport::ReadAll((scripts / file).string()));
  }
  devserver::DevServer::Options options;
  options.threads = 2;
  devserver::DevServer server(devserver::GameServer::Handlers(), options);
  AddGameMain(server.Port());
  constexpr int kRobots = 50;
  AddRobot(kRobots);
  auto session = [&](int i, const char* field) {
    return robot->luaEnvList.at(i).luaMainRobot.GetTable("session").Get<long long>(field);
  };
  const bool played = RunFramesUntil([&] {
    if (robot->OnlineCount() != kRobots) return false;
    for (int i = 0; i < kRobots; ++i) {
      if (!robot->luaEnvList[i].luaMainRobot.GetTable("session").Get<bool>("loggedIn") ||
          session(i, "answers") < 1 || session(i, "heartbeats") < 1)
        return false;
    }
    return true;
  });
  ASSERT_TRUE(played) << robot->CountsText();
  EXPECT_EQ(robot->Text_Info->text, "总机器人数：50 \n在线：50 \n离线：0");
  for (int i = 0; i < kRobots; ++i) {
    EXPECT_EQ(session(i, "undecoded"), 0);
    // A whole account arrived: about 3 to 4 KB.
    EXPECT_GT(session(i, "accountBytes"), 3000);
    EXPECT_LT(session(i, "accountBytes"), 4500);
  }
  EXPECT_EQ(server.SessionCount(), static_cast<std::size_t>(kRobots));
}

}  // namespace
