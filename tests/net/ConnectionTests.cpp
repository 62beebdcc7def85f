// The login-server and game-server connections: heartbeat frame, state texts, script
// functions and the stop callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "NetTestSupport.h"
#include "net/Connection_GS.h"
#include "net/Connection_LS.h"

namespace nettest {
namespace {

// The heartbeat is one 34-byte frame: id, length 26 (1A 00 00 00), then the envelope that
// carries only Method = "pb_game.Server_HeartBeat"; each takes the next frame id.
TEST(Connection_GS, HeartBeatFrameIs34Bytes) {
  LogCapture log;
  RecordingServer server;
  Connection_GS gs;
  gs.StartNetWork("127.0.0.1", server.Port());
  ASSERT_TRUE(Events::WaitUntil([&] { return gs.IsWorking(); }));
  gs.ReciveHeartBeat();
  gs.ReciveHeartBeat();
  ASSERT_TRUE(Events::WaitUntil([&] { return server.FrameCount() == 2; }));

  const std::string name = "pb_game.Server_HeartBeat";
  ByteArray payload = {0x0A, 0x18};
  payload.insert(payload.end(), name.begin(), name.end());
  const auto frames = server.Frames();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& frame = frames[i].frame;
    ASSERT_EQ(frame.size(), 34u);
    EXPECT_EQ(frames[i].frameId, i + 1);
    EXPECT_EQ(ByteArray(frame.begin() + 4, frame.begin() + 8), (ByteArray{0x1A, 0x00, 0x00, 0x00}));
    EXPECT_EQ(ByteArray(frame.begin() + 8, frame.end()), payload);
  }
}

// Each connection writes its own state texts, without the network prefix; the Working text
// comes before any payload reaches the script function.
struct StateTexts {
  std::string name;
  std::function<std::unique_ptr<NetWork>(std::vector<std::string>& calls)> make;
  std::string connecting, working, none;
  std::vector<std::string> afterStop;  // script calls made by the pump after the stop
};

void PrintTo(const StateTexts& c, std::ostream* os) { *os << c.name; }

class ConnectionTexts : public ::testing::TestWithParam<StateTexts> {};

TEST_P(ConnectionTexts, WriteStateTextsAndCallTheScripts) {
  const StateTexts& c = GetParam();
  LogCapture log;
  RecordingServer server(devserver::Handlers::SendOnAccept(
      {devserver::Frames::Frame(1, devserver::Frames::EncodeEnvelope("pb_game.G2C_Hello", Bytes("h")))}));
  std::vector<std::string> calls;
  auto connection = c.make(calls);
  connection->StartNetWork("127.0.0.1", server.Port());
  ASSERT_TRUE(Events::WaitUntil([&] { return log.Has(c.working); }));
  // Connecting is written on this thread, Working later on an I/O thread.
  const auto lines = log.Lines();
  const auto at = [&](const std::string& text) {
    return std::find_if(lines.begin(), lines.end(), [&](const LogLine& l) { return l.text == text; });
  };
  ASSERT_NE(at(c.connecting), lines.end());
  EXPECT_EQ(at(c.connecting)->thread, std::this_thread::get_id());
  EXPECT_LT(at(c.connecting), at(c.working));
  EXPECT_NE(at(c.working)->thread, std::this_thread::get_id());
  ASSERT_TRUE(Events::WaitUntil([&] {
    connection->Update(0.016f);
    return !calls.empty();
  }));
  EXPECT_EQ(calls, std::vector<std::string>{"msg:" + Text(devserver::Frames::EncodeEnvelope("pb_game.G2C_Hello", Bytes("h")))});

  calls.clear();
  connection->StopNetWork(eNetError::NE_None, "", true);
  EXPECT_EQ(log.Texts().back(), "QelNet - StopConnect 127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(log.Count(c.none), 1);
  EXPECT_TRUE(connection->DoStopConnectCallback.load());
  connection->Update(0.016f);
  connection->Update(0.016f);
  EXPECT_EQ(calls, c.afterStop);
  EXPECT_FALSE(connection->DoStopConnectCallback.load());
}

INSTANTIATE_TEST_SUITE_P(
    Connections, ConnectionTexts,
    ::testing::Values(
        StateTexts{"Login",
                   [](std::vector<std::string>& calls) {
                     auto ls = std::make_unique<Connection_LS>();
                     ls->LuaMsgToLua = [&calls](const ByteArray& d) { calls.push_back("msg:" + Text(d)); };
                     return std::unique_ptr<NetWork>(std::move(ls));
                   },
                   "Login服务器连接中...", "连接Login服务器成功", "断开Login服务器", {}},
        StateTexts{"Game",
                   [](std::vector<std::string>& calls) {
                     auto gs = std::make_unique<Connection_GS>();
                     gs->LuaMsgToLua = [&calls](const ByteArray& d) { calls.push_back("msg:" + Text(d)); };
                     gs->LuaStopConnectCallback = [&calls] { calls.push_back("stop"); };
                     return std::unique_ptr<NetWork>(std::move(gs));
                   },
                   "Game服务器连接中...", "连接Game服务器成功", "断开Game服务器", {"stop"}}),
    [](const auto& info) { return info.param.name; });

// With no script function a payload is an error raised to the pump's caller; a robot's game
// connection without a stop function fails quietly.
TEST(Connection_GS, MissingScriptFunctions) {
  LogCapture log;
  RecordingServer server(devserver::Handlers::SendOnAccept(
      {devserver::Frames::Frame(1, Bytes("p"))}, {}, true));
  Connection_GS robot;
  robot.StartNetWork("127.0.0.1", server.Port());
  ASSERT_TRUE(Events::WaitUntil([&] { return robot.DoStopConnectCallback.load(); }));
  EXPECT_THROW(robot.Update(0.016f), std::runtime_error);
  EXPECT_TRUE(robot.DoStopConnectCallback.load());
  robot.Update(0.016f);  // the stop callback has no script function: nothing happens
  EXPECT_FALSE(robot.DoStopConnectCallback.load());
  robot.CloseConnect("any", nullptr);
  EXPECT_EQ(robot.LastNetError(), eNetError::NE_OutOfWorking);
}

TEST(Connections, InstancesAreSingletons) {
  EXPECT_EQ(&Connection_LS::Instance(), &Connection_LS::Instance());
  EXPECT_EQ(&Connection_GS::Instance(), &Connection_GS::Instance());
  EXPECT_TRUE(Connection_GS::Instance().IsDisconnect());
  EXPECT_EQ(Connection_LS::Instance().LastNetError(), eNetError::NE_None);
}

}  // namespace
}  // namespace nettest
