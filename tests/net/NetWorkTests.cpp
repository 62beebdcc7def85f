// NetWork.Update: what it delivers, when the connect time-out fires and when the deferred
// stop callback runs, driven with chosen delta times.
#include <gtest/gtest.h>

#include <stdexcept>

#include "NetTestSupport.h"
#include "platform/engine/FrameWake.h"

namespace nettest {
namespace {

using devserver::Frames;
using devserver::Handlers;

struct UpdateCase {
  std::string name;
  // What the server does on accept.
  devserver::AcceptHandler serverOnAccept;
  // Received payloads the client waits for before the first Update.
  std::size_t waitReceived;
  // Whether the client waits for the connection to end before the first Update.
  bool waitStop;
  // Set up on the probe before the updates (handler behaviour and the like).
  std::function<void(Probe&, std::uint16_t stalledPort)> arrange;
  // Delta times of the updates; an entry of -1 marks an Update expected to throw.
  std::vector<float> deltas;
  std::vector<std::string> expectEvents;
  eNetError expectError;
  bool expectDisconnected;
};

std::vector<UpdateCase> Cases() {
  std::vector<UpdateCase> cases;
  cases.push_back({"StopOnIoThreadRunsCallbackAfterPayloads",
                   Handlers::SendOnAccept({Frames::Burst(1, {Bytes("a"), Bytes("b")})}, {}, true),
                   2, true, {}, {0.016f, 0.016f},
                   {"msg:a", "msg:b", "stop"}, eNetError::NE_OutOfWorking, true});
  cases.push_back({"HandlerThatThrowsEndsTheUpdate",
                   Handlers::SendOnAccept({Frames::Burst(1, {Bytes("a"), Bytes("b"), Bytes("c")})},
                                          {}, true),
                   3, true,
                   [](Probe& p, std::uint16_t) {
                     p.onMsg = [](const ByteArray& d) {
                       if (Text(d) == "a") throw std::runtime_error("handler failed");
                     };
                   },
                   // The throwing update consumes "a" and runs neither the time-out nor the
                   // callback step; the next one delivers the rest, then the callback.
                   {-1.0f, 0.016f},
                   {"msg:a", "msg:b", "msg:c", "stop"}, eNetError::NE_OutOfWorking, true});
  cases.push_back({"RestartInsideDrainThenTimeOut",
                   Handlers::SendOnAccept({Frames::Burst(1, {Bytes("a"), Bytes("b")})}),
                   2, false,
                   [](Probe& p, std::uint16_t stalled) {
                     p.onMsg = [&p, stalled](const ByteArray& d) {
                       if (Text(d) == "a") p.StartNetWork("127.0.0.1", stalled);
                     };
                   },
                   // The drain finishes the old queue, the new attempt's 5 s run out in the
                   // same update, and the callback runs once for both stops.
                   {5.0f, 0.016f},
                   {"msg:a", "msg:b", "stop"}, eNetError::NE_TimeOut, true});
  return cases;
}

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdateOrder : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateOrder, DeliversThenTimesOutThenCallsBack) {
  const UpdateCase& c = GetParam();
  LogCapture log;
  StalledListener stalled;
  RecordingServer server(c.serverOnAccept);
  Probe probe;
  if (c.arrange) c.arrange(probe, stalled.Port());
  probe.StartNetWork("127.0.0.1", server.Port());
  ASSERT_TRUE(Events::WaitUntil([&] {
    return probe.ReceivedCount() >= c.waitReceived &&
           (!c.waitStop || probe.DoStopConnectCallback.load());
  })) << log.Dump();
  // Nothing is delivered outside Update.
  EXPECT_TRUE(probe.events.empty());

  for (float dt : c.deltas) {
    if (dt < 0) {
      EXPECT_THROW(probe.Update(0.016f), std::runtime_error);
      EXPECT_TRUE(probe.DoStopConnectCallback.load() || !c.waitStop);
    } else {
      probe.Update(dt);
    }
  }
  EXPECT_EQ(probe.events, c.expectEvents) << log.Dump();
  EXPECT_EQ(probe.LastNetError(), c.expectError);
  EXPECT_EQ(probe.IsDisconnect(), c.expectDisconnected);
}

INSTANTIATE_TEST_SUITE_P(NetWork, UpdateOrder, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The connect time-out counts summed delta times while Connecting: 0 never fires, a budget
// that reaches exactly 0 fires, and the callback runs in that same update.
TEST(NetWork, TimeOutAtExactlyFiveSeconds) {
  LogCapture log;
  StalledListener stalled;
  Probe probe;
  probe.StartNetWork("127.0.0.1", stalled.Port());
  ASSERT_TRUE(probe.IsConnecting());
  for (int i = 0; i < 10; ++i) probe.Update(0.0f);
  probe.Update(2.5f);
  probe.Update(1.5f);
  EXPECT_TRUE(probe.IsConnecting());
  EXPECT_EQ(probe.LastNetError(), eNetError::NE_None);
  EXPECT_TRUE(probe.events.empty());

  probe.Update(1.0f);
  EXPECT_EQ(probe.events, std::vector<std::string>{"stop"});
  EXPECT_TRUE(probe.IsDisconnect());
  EXPECT_EQ(probe.Connector(), nullptr);
  EXPECT_EQ(probe.LastNetError(), eNetError::NE_TimeOut);
  EXPECT_EQ(log.Count("QelNet - 网络超时 "), 1);
  probe.Update(1.0f);
  EXPECT_EQ(probe.events, std::vector<std::string>{"stop"});
}

// While Connecting a send is dropped without a trace; an attempt that turns Working with
// 0.1 s of its budget left is not timed out afterwards, and its first frame still has id 1.
TEST(NetWork, ConnectingDropsSendsAndWorkingStopsTheCount) {
  LogCapture log;
  std::vector<devserver::Request> frames;
  std::mutex mutex;
  devserver::HandlerTable table;
  table.fallback = [&](devserver::Session&, const devserver::Request& r) {
    {
      std::lock_guard lock(mutex);
      frames.push_back(r);
    }
    Events::Notify();
  };
  StalledListener stalled(std::move(table));
  Probe probe;
  probe.StartNetWork("127.0.0.1", stalled.Port());
  ASSERT_TRUE(probe.IsConnecting());
  log.Clear();
  probe.SendRPC("pb_game.C2G_Dropped", Bytes("x"));
  EXPECT_TRUE(log.Lines().empty());
  probe.Update(4.9f);
  ASSERT_TRUE(probe.IsConnecting());

  stalled.Release();  // the client's retried handshake now gets through
  ASSERT_TRUE(Events::WaitUntil([&] { return probe.Saw(eNetState::Working); })) << log.Dump();
  probe.Update(1.0f);
  probe.Update(5.0f);
  EXPECT_TRUE(probe.IsWorking());
  EXPECT_EQ(probe.LastNetError(), eNetError::NE_None);

  probe.SendRPC("pb_game.C2G_Kept", Bytes("y"));
  ASSERT_TRUE(Events::WaitUntil([&] {
    std::lock_guard lock(mutex);
    return !frames.empty();
  }));
  std::lock_guard lock(mutex);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].frameId, 1u);
  ASSERT_TRUE(frames[0].envelope);
  EXPECT_EQ(frames[0].envelope->method, "pb_game.C2G_Kept");
}

// A restart of a live connection asks for the callback through the old connector; a restart
// of a stopped one does not. A stop without a connector writes nothing.
TEST(NetWork, RestartAsksForCallbackOnlyWhenOpen) {
  LogCapture log;
  RecordingServer server;
  Probe probe;
  probe.StopNetWork(eNetError::NE_None, "", true);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(probe.DoStopConnectCallback.load());

  probe.StartNetWork("127.0.0.1", server.Port());
  ASSERT_TRUE(Events::WaitUntil([&] { return probe.Saw(eNetState::Working); }));
  probe.StartNetWork("127.0.0.1", server.Port());
  EXPECT_TRUE(probe.DoStopConnectCallback.load());
  probe.Update(0.016f);
  EXPECT_EQ(probe.events, std::vector<std::string>{"stop"});

  ASSERT_TRUE(Events::WaitUntil([&] { return probe.SawCount(eNetState::Working) == 2; }));
  probe.StopNetWork(eNetError::NE_VersionError, "v", false);
  EXPECT_EQ(probe.LastNetError(), eNetError::NE_VersionError);
  EXPECT_EQ(log.Count("QelNet - 版本号不匹配 v"), 1);
  probe.StartNetWork("127.0.0.1", server.Port());
  EXPECT_FALSE(probe.DoStopConnectCallback.load());
  EXPECT_EQ(probe.LastNetError(), eNetError::NE_None);
}

// A name that does not resolve fails StartNetWork after the old attempt has been dropped.
TEST(NetWork, UnresolvableHostFailsTheStart) {
  LogCapture log;
  RecordingServer server;
  Probe probe;
  probe.StartNetWork("127.0.0.1", server.Port());
  ASSERT_TRUE(Events::WaitUntil([&] { return probe.Saw(eNetState::Working); }));
  EXPECT_ANY_THROW(probe.StartNetWork("no-such-host.invalid", 7000));
  EXPECT_EQ(probe.IP(), "no-such-host.invalid");
  EXPECT_EQ(probe.Port(), 7000);
  EXPECT_TRUE(probe.IsDisconnect());
  EXPECT_EQ(probe.Connector(), nullptr);
  probe.Update(0.016f);
  EXPECT_EQ(probe.events, std::vector<std::string>{"stop"});
}

// The probe of a working connection succeeds silently; without one it writes nothing.
TEST(NetWork, CheckConnectedWritesNothingWhenAllIsWell) {
  LogCapture log;
  RecordingServer server;
  Probe probe;
  probe.CheckConnected();
  probe.StartNetWork("127.0.0.1", server.Port());
  ASSERT_TRUE(Events::WaitUntil([&] { return probe.Saw(eNetState::Working); }));
  log.Clear();
  probe.CheckConnected();
  EXPECT_TRUE(log.Lines().empty()) << log.Dump();
  EXPECT_TRUE(probe.IsWorking());
}


// A frame driver that waits for work instead of polling wakes up when a payload arrives, and
// the next Update hands it over; a wait with nothing arriving ends at its deadline.
TEST(NetWork, ReceivedPayloadWakesTheWaitingFrameDriver) {
  LogCapture log;
  RecordingServer server(Handlers::SendOnAccept({Frames::Burst(1, {Bytes("a")})}));
  Probe probe;
  const auto mark = engine::FrameWake::Mark();
  EXPECT_FALSE(engine::FrameWake::WaitUntil(mark, std::chrono::steady_clock::now()));
  probe.StartNetWork("127.0.0.1", server.Port());
  ASSERT_TRUE(engine::FrameWake::WaitUntil(mark, std::chrono::steady_clock::now() + std::chrono::seconds(20)));
  EXPECT_EQ(probe.ReceivedCount(), 1u);
  EXPECT_TRUE(probe.events.empty());
  probe.Update(0.0f);
  EXPECT_EQ(probe.events, std::vector<std::string>{"msg:a"});
}

}  // namespace
}  // namespace nettest
