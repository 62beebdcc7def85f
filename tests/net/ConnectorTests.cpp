// The connector against scripted server behaviours: framing both ways, bad lengths, peer
// close, the send queue and frame ids, and what a stop leaves behind.
#include <gtest/gtest.h>

#include <asio/error.hpp>

#include <algorithm>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include <asio/post.hpp>

#include "NetTestSupport.h"
#include "net/NetIoContext.h"
#include "net/SocketError.h"
#include "tools/devserver/Session.h"

namespace nettest {
namespace {

using devserver::Frames;
using devserver::Handlers;
using std::chrono::milliseconds;

ByteArray Pattern(std::size_t n) {
  ByteArray bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return bytes;
}

std::vector<std::size_t> Range(std::size_t from, std::size_t to) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = from; i <= to; ++i) cuts.push_back(i);
  return cuts;
}

using Framed = std::vector<std::pair<std::uint32_t, ByteArray>>;

struct ServerCase {
  std::string name;
  devserver::AcceptHandler serverOnAccept;
  devserver::FrameHandler serverOnFrame;
  std::function<void(QelNet::Connector&)> clientSends;
  Framed expectAtClient;
  Framed expectAtServer;
  std::optional<eNetError> expectStop;  // empty: the connection stays working
  std::string expectWarning;            // the stop's reason warning; empty for none
};

std::string ReadOverflow(const std::string& length) {
  return "QelNet - 读取数据包长度不合法（不大于0或者超出缓冲区长度）, 自动断开连接 BuffSize=" + length;
}
std::string WriteOverflow(const std::string& length) {
  return "QelNet - 写入数据包长度不合法（不大于0或者超出缓冲区长度）, 自动断开连接 BuffSize=" + length;
}

std::vector<ServerCase> Cases() {
  const ByteArray largest = Pattern(524287);
  std::vector<ServerCase> cases;
  cases.push_back({"HeaderSplit3And5",
                   Handlers::SendOnAccept(Frames::Split(Frames::Frame(7, Bytes("hello")), {3, 8}),
                                          milliseconds(10)),
                   {}, {}, {{7, Bytes("hello")}}, {}, std::nullopt, ""});
  cases.push_back({"HeaderAndPayloadInSingleBytes",
                   Handlers::SendOnAccept(Frames::Split(Frames::Frame(9, Bytes("abcd")), Range(1, 11)),
                                          milliseconds(5)),
                   {}, {}, {{9, Bytes("abcd")}}, {}, std::nullopt, ""});
  cases.push_back({"TwoFramesInOneBurst",
                   Handlers::SendOnAccept({Frames::Burst(5, {Bytes("first"), Bytes("second")})}),
                   {}, {}, {{5, Bytes("first")}, {6, Bytes("second")}}, {}, std::nullopt, ""});
  {
    // More than one read's worth and more than one turn's worth of bytes at once, with frames
    // that end and begin inside a read: each is handed over whole, in order.
    const std::vector<ByteArray> payloads{Pattern(500), Pattern(100000), Pattern(70000), Pattern(1),
                                          Pattern(300000), Bytes("tail")};
    Framed expected;
    for (std::size_t i = 0; i < payloads.size(); ++i)
      expected.emplace_back(static_cast<std::uint32_t>(20 + i), payloads[i]);
    cases.push_back({"ManyFramesAcrossReads", Handlers::SendOnAccept({Frames::Burst(20, payloads)}), {},
                     {}, expected, {}, std::nullopt, ""});
  }
  cases.push_back({"LargestFrameBothWays", {}, Handlers::Echo(),
                   [largest](QelNet::Connector& c) { c.SendToServer(largest); },
                   {{1, largest}}, {{1, largest}}, std::nullopt, ""});
  for (const std::int32_t bad : {0, 524288, -1}) {
    // A good frame first: it is still handed over before the stop.
    ByteArray bytes = Frames::Frame(3, Bytes("ok"));
    const ByteArray header = Frames::Header(4, bad);
    bytes.insert(bytes.end(), header.begin(), header.end());
    cases.push_back({"ReadLength" + std::string(bad < 0 ? "Minus1" : std::to_string(bad)),
                     Handlers::SendOnAccept({bytes}), {}, {}, {{3, Bytes("ok")}}, {},
                     eNetError::NE_ReadBufferOverflow, ReadOverflow(std::to_string(bad))});
  }
  cases.push_back({"WriteLength0", {}, Handlers::Echo(),
                   [](QelNet::Connector& c) { c.SendToServer({}); }, {}, {},
                   eNetError::NE_WriteBufferOverflow, WriteOverflow("0")});
  cases.push_back({"WriteLength524288", {}, Handlers::Echo(),
                   [](QelNet::Connector& c) { c.SendToServer(Pattern(524288)); }, {}, {},
                   eNetError::NE_WriteBufferOverflow, WriteOverflow("524288")});
  cases.push_back({"PeerCloses", Handlers::CloseOnAccept(), {}, {}, {}, {},
                   eNetError::NE_OutOfWorking, "QelNet - 网络无法工作, 自动断开连接 "});
  cases.push_back({"ThreeQueuedSendsTakeConsecutiveIds", {}, {},
                   [largest](QelNet::Connector& c) {
                     c.SendToServer(largest);  // in flight while the next three queue
                     c.SendToServer(Bytes("a"));
                     c.SendToServer(Bytes("b"));
                     c.SendToServer(Bytes("c"));
                   },
                   {}, {{1, largest}, {2, Bytes("a")}, {3, Bytes("b")}, {4, Bytes("c")}},
                   std::nullopt, ""});
  cases.push_back({"FrameIdWrapsToOne", {}, {},
                   [](QelNet::Connector& c) {
                     c.SetSendBuffIdForTest(4294967294u);
                     c.SendToServer(Bytes("x"));
                     c.SendToServer(Bytes("y"));
                     c.SendToServer(Bytes("z"));
                   },
                   {}, {{4294967294u, Bytes("x")}, {1, Bytes("y")}, {2, Bytes("z")}},
                   std::nullopt, ""});
  cases.push_back({"QueuedEmptyPayloadStops", {}, {},
                   [largest](QelNet::Connector& c) {
                     c.SendToServer(largest);
                     c.SendToServer({});
                     c.SendToServer(Bytes("never"));
                   },
                   {}, {{1, largest}}, eNetError::NE_WriteBufferOverflow, WriteOverflow("0")});
  return cases;
}

void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }

class ScriptedServer : public ::testing::TestWithParam<ServerCase> {};

Framed ServerFramed(const RecordingServer& server) {
  Framed out;
  for (const auto& r : server.Frames()) out.emplace_back(r.frameId, ByteArray(r.Payload().begin(), r.Payload().end()));
  return out;
}

TEST_P(ScriptedServer, BehavesAsScripted) {
  const ServerCase& c = GetParam();
  LogCapture log;
  RecordingServer server(c.serverOnAccept, c.serverOnFrame);
  Probe probe;
  probe.StartNetWork("127.0.0.1", server.Port());
  const std::string where = "127.0.0.1:" + std::to_string(server.Port());

  ASSERT_TRUE(Events::WaitUntil([&] { return probe.Saw(eNetState::Working); })) << log.Dump();
  if (c.clientSends) c.clientSends(*probe.Connector());

  ASSERT_TRUE(Events::WaitUntil([&] {
    return probe.ReceivedCount() >= c.expectAtClient.size() &&
           server.FrameCount() >= c.expectAtServer.size() &&
           (!c.expectStop || (probe.DoStopConnectCallback.load() && server.Ended() >= 1));
  })) << log.Dump();

  EXPECT_EQ(probe.Received(), c.expectAtClient);
  EXPECT_EQ(ServerFramed(server), c.expectAtServer);

  // Connecting is told on the calling thread, Working on an I/O thread.
  const auto states = probe.States();
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[0].first, eNetState::Connecting);
  EXPECT_EQ(states[0].second, std::this_thread::get_id());
  EXPECT_EQ(states[1].first, eNetState::Working);
  EXPECT_NE(states[1].second, std::this_thread::get_id());

  std::vector<std::string> warnings;
  for (const auto& line : log.Lines())
    if (line.type == engine::LogType::Warning) warnings.push_back(line.text);

  if (!c.expectStop) {
    EXPECT_TRUE(probe.IsWorking());
    EXPECT_EQ(states.size(), 2u);
    EXPECT_TRUE(warnings.empty()) << log.Dump();
    EXPECT_EQ(log.Count("QelNet - StopConnect " + where), 0);
    return;
  }

  EXPECT_EQ(probe.LastNetError(), *c.expectStop);
  EXPECT_EQ(log.Count("QelNet - StopConnect " + where), 1) << log.Dump();
  EXPECT_EQ(warnings, std::vector<std::string>{c.expectWarning}) << log.Dump();
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[2].first, eNetState::None);
  EXPECT_TRUE(probe.DoStopConnectCallback.load());

  // Payloads that came before the failure are delivered first, then the callback, once.
  probe.Update(0.016f);
  std::vector<std::string> delivered;
  for (const auto& [id, data] : c.expectAtClient) delivered.push_back("msg:" + Text(data));
  delivered.push_back("stop");
  EXPECT_EQ(probe.events, delivered);
  probe.Update(0.016f);
  EXPECT_EQ(probe.events, delivered);
  EXPECT_EQ(probe.LastNetError(), *c.expectStop);
}

INSTANTIATE_TEST_SUITE_P(Connector, ScriptedServer, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// An owner's stop writes the StopConnect line after the None notice, then the reason's
// warning with the stop text; only the first stop counts and nothing is sent after it.
struct OwnerStop {
  eNetError reason;
  std::string warning;  // empty: none
};

void PrintTo(const OwnerStop& c, std::ostream* os) { *os << static_cast<int>(c.reason); }

class OwnerStops : public ::testing::TestWithParam<OwnerStop> {};

TEST_P(OwnerStops, WriteTheReasonOnceAndEndTheConnection) {
  const OwnerStop& c = GetParam();
  LogCapture log;
  RecordingServer server({}, Handlers::Echo());
  Probe probe;
  probe.StartNetWork("127.0.0.1", server.Port());
  ASSERT_TRUE(Events::WaitUntil([&] { return probe.Saw(eNetState::Working); }));
  auto connector = probe.Connector();
  const std::string where = "127.0.0.1:" + std::to_string(server.Port());

  connector->StartConnect();
  EXPECT_EQ(log.Count("QelNet - 重复操作 StartConnect！！！"), 1);
  EXPECT_TRUE(probe.IsWorking());
  EXPECT_EQ(probe.States().size(), 2u);

  log.Clear();
  connector->StopConnect(c.reason, "txt", true);
  connector->StopConnect(eNetError::NE_TimeOut, "again", true);
  connector->SendToServer(Bytes("late"));

  std::vector<std::string> expected = {"state 1", "QelNet - StopConnect " + where};
  if (!c.warning.empty()) expected.push_back(c.warning + "txt");
  EXPECT_EQ(log.Texts(), expected);
  EXPECT_EQ(probe.LastNetError(), c.reason);
  EXPECT_FALSE(connector->HasClient());
  EXPECT_TRUE(probe.DoStopConnectCallback.load());
  ASSERT_TRUE(Events::WaitUntil([&] { return server.Ended() == 1; }));
  EXPECT_EQ(server.FrameCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Connector, OwnerStops,
    ::testing::Values(
        OwnerStop{eNetError::NE_None, ""},
        OwnerStop{eNetError::NE_ReadBufferOverflow,
                  "QelNet - 读取数据包长度不合法（不大于0或者超出缓冲区长度）, 自动断开连接 "},
        OwnerStop{eNetError::NE_WriteBufferOverflow,
                  "QelNet - 写入数据包长度不合法（不大于0或者超出缓冲区长度）, 自动断开连接 "},
        OwnerStop{eNetError::NE_WriteBufferError, ""},
        OwnerStop{eNetError::NE_OutOfWorking, "QelNet - 网络无法工作, 自动断开连接 "},
        OwnerStop{eNetError::NE_TimeOut, "QelNet - 网络超时 "},
        OwnerStop{eNetError::NE_VersionError, "QelNet - 版本号不匹配 "},
        OwnerStop{eNetError::NE_HeadDataError, "QelNet - 包头数据错误 "},
        OwnerStop{eNetError::NE_PackDataError, ""}),
    [](const auto& info) { return "Reason" + std::to_string(static_cast<int>(info.param.reason)); });

// Sends only queue their payloads for the I/O thread; a stop right after them still lets what
// was sent before it out, in order, and nothing sent after it.
TEST(Connector, WhatWasSentBeforeAStopStillLeaves) {
  RecordingServer server({}, {});
  Probe probe;
  probe.StartNetWork("127.0.0.1", server.Port());
  ASSERT_TRUE(Events::WaitUntil([&] { return probe.Saw(eNetState::Working); }));
  auto connector = probe.Connector();
  for (const char* text : {"one", "two", "three"}) connector->SendToServer(Bytes(text));
  connector->StopConnect(eNetError::NE_None, {}, false);
  connector->SendToServer(Bytes("late"));
  ASSERT_TRUE(Events::WaitUntil([&] { return server.Ended() == 1; }));
  EXPECT_EQ(ServerFramed(server), (Framed{{1, Bytes("one")}, {2, Bytes("two")}, {3, Bytes("three")}}));
}

// Sends made while a batch lives on the thread leave once the outermost batch ends, each
// connection's in order; after it, a send leaves on its own again.
TEST(Connector, SendsInABatchLeaveWhenItEnds) {
  RecordingServer serverA, serverB;
  Probe a, b;
  a.StartNetWork("127.0.0.1", serverA.Port());
  b.StartNetWork("127.0.0.1", serverB.Port());
  ASSERT_TRUE(Events::WaitUntil([&] { return a.Saw(eNetState::Working) && b.Saw(eNetState::Working); }));
  {
    QelNet::SendBatch outer;
    {
      QelNet::SendBatch inner;
      a.Connector()->SendToServer(Bytes("a1"));
    }
    b.Connector()->SendToServer(Bytes("b1"));
    a.Connector()->SendToServer(Bytes("a2"));
    EXPECT_EQ(serverA.FrameCount() + serverB.FrameCount(), 0u);
  }
  ASSERT_TRUE(Events::WaitUntil([&] { return serverA.FrameCount() == 2 && serverB.FrameCount() == 1; }));
  a.Connector()->SendToServer(Bytes("a3"));
  ASSERT_TRUE(Events::WaitUntil([&] { return serverA.FrameCount() == 3; }));
  EXPECT_EQ(ServerFramed(serverA), (Framed{{1, Bytes("a1")}, {2, Bytes("a2")}, {3, Bytes("a3")}}));
  EXPECT_EQ(ServerFramed(serverB), (Framed{{1, Bytes("b1")}}));
}

// Sends made outside a batch while the server is not reading: once the socket takes no more,
// the rest waits behind the write in flight and every frame arrives once, whole and in order.
TEST(Connector, SendsBehindAFullSocketLeaveOnceInOrder) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  RecordingServer server({}, [released](devserver::Session&, const devserver::Request& request) {
    if (request.frameId == 1) released.wait();
  });
  Probe probe;
  probe.StartNetWork("127.0.0.1", server.Port());
  ASSERT_TRUE(Events::WaitUntil([&] { return probe.Saw(eNetState::Working); }));
  constexpr std::uint32_t kFrames = 160;
  const auto payload = [](std::uint32_t i) { return ByteArray(100 * 1024, static_cast<std::uint8_t>(i)); };
  for (std::uint32_t i = 1; i <= kFrames; ++i) probe.Connector()->SendToServer(payload(i));
  release.set_value();
  ASSERT_TRUE(Events::WaitUntil([&] { return server.FrameCount() == kFrames; }));
  const auto frames = server.Frames();
  for (std::uint32_t i = 1; i <= kFrames; ++i) {
    const ByteArray expected = payload(i);
    EXPECT_EQ(frames[i - 1].frameId, i);
    EXPECT_TRUE(std::ranges::equal(frames[i - 1].Payload(), expected)) << "frame " << i;
  }
  EXPECT_EQ(probe.Connector()->CurNetState(), eNetState::Working);
}

TEST(Connector, ConnectRefusedStopsWithOutOfWorking) {
  LogCapture log;
  std::uint16_t port;
  {
    RecordingServer gone;
    port = gone.Port();
  }
  Probe probe;
  probe.StartNetWork("127.0.0.1", port);
  ASSERT_TRUE(Events::WaitUntil([&] { return probe.DoStopConnectCallback.load(); }));
  const std::string where = "127.0.0.1:" + std::to_string(port);
  const auto texts = log.Texts("QelNet - ");
  ASSERT_EQ(texts.size(), 5u) << log.Dump();
  EXPECT_EQ(texts[0], "QelNet - Connect to " + where);
  EXPECT_EQ(texts[1], "QelNet - Net Type: InterNetwork");
  EXPECT_EQ(texts[2].rfind("QelNet - " + where + " ConnectCallback Exception Failed: ", 0), 0u);
  EXPECT_EQ(texts[3], "QelNet - StopConnect " + where);
  EXPECT_EQ(texts[4], "QelNet - 网络无法工作, 自动断开连接 ");
  EXPECT_EQ(probe.LastNetError(), eNetError::NE_OutOfWorking);
  EXPECT_TRUE(probe.IsDisconnect());
}

// The connect itself runs on the I/O thread, after StartConnect has returned: a stop that comes
// first closes the socket, and the connect never starts.
TEST(Connector, StopBeforeTheConnectBeganClosesTheSocket) {
  LogCapture log;
  RecordingServer server;
  const auto openSockets = [] {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      n += std::filesystem::read_symlink(entry.path(), ec).string().rfind("socket:", 0) == 0;
    }
    return n;
  };
  // Holds the I/O thread until released, then tells when the work queued behind it has run.
  std::promise<void> release;
  std::promise<void> drained;
  asio::post(QelNet::NetIoContext::Get(), [gate = release.get_future().share()] { gate.wait(); });
  {
    // The first connector sets up what the process keeps for every later one (the resolver's).
    Probe first;
    first.StartNetWork("127.0.0.1", server.Port());
  }
  const std::size_t before = openSockets();

  Probe probe;
  probe.StartNetWork("127.0.0.1", server.Port());
  EXPECT_TRUE(probe.IsConnecting());
  probe.StopNetWork(eNetError::NE_None, "", false);
  asio::post(QelNet::NetIoContext::Get(), [&drained] { drained.set_value(); });
  release.set_value();
  drained.get_future().wait();

  EXPECT_EQ(openSockets(), before);
  EXPECT_EQ(log.Count("QelNet - 127.0.0.1:" + std::to_string(server.Port()) + " Connecting Success"), 0);
  const auto states = probe.States();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].first, eNetState::None);
  EXPECT_TRUE(probe.IsDisconnect());
}

// A peer that resets the connection: the read's warning carries the scripts' code for a reset.
TEST(Connector, PeerResetLogsTheResetCode) {
  LogCapture log;
  // Reset once the connection works, so that it is the read that meets it.
  RecordingServer server({}, [](devserver::Session& session, const devserver::Request&) {
    session.Abort();
  });
  Probe probe;
  probe.StartNetWork("127.0.0.1", server.Port());
  ASSERT_TRUE(Events::WaitUntil([&] { return probe.Saw(eNetState::Working); }));
  probe.Connector()->SendToServer(Bytes("reset me"));
  ASSERT_TRUE(Events::WaitUntil([&] { return probe.DoStopConnectCallback.load(); }));
  std::vector<std::string> warnings;
  for (const auto& line : log.Lines())
    if (line.type == engine::LogType::Warning) warnings.push_back(line.text);
  ASSERT_EQ(warnings.size(), 2u) << log.Dump();
  EXPECT_EQ(warnings[0].rfind("QelNet - ReceiveHeadCallBack Exception:SocketException (10054, ", 0),
            0u)
      << warnings[0];
  EXPECT_EQ(warnings[1], "QelNet - 包头数据错误 ");
  EXPECT_EQ(probe.LastNetError(), eNetError::NE_HeadDataError);
}

// Errors of every category the socket layer reports, in the scripts' numbering.
TEST(SocketError, MapsTheSocketLayersCategories) {
  const struct {
    std::error_code error;
    int code;
  } cases[] = {
      {{}, 0},
      {asio::error::connection_reset, 10054},
      {asio::error::would_block, 10035},
      {asio::error::connection_refused, 10061},
      {asio::error::timed_out, 10060},
      {std::error_code(ECONNRESET, std::system_category()), 10054},
      {std::make_error_code(std::errc::connection_aborted), 10053},
      {asio::error::host_not_found, 11001},
      {asio::error::eof, QelNet::SocketError::Unknown},
      {std::error_code(EDOM, std::system_category()), QelNet::SocketError::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.category().name() + std::string(":") + std::to_string(c.error.value()));
    EXPECT_EQ(QelNet::SocketError::FromError(c.error), c.code);
    if (c.error)
      EXPECT_EQ(QelNet::SocketError::FullText(c.error).rfind(
                    "SocketException (" + std::to_string(c.code) + ", ", 0),
                0u);
  }
}

TEST(Connector, ResolvesNamesAndIpv6Literals) {
  RecordingServer server;
  // localhost resolves to one of the loopback addresses; the first answer is used.
  auto byName = std::make_shared<QelNet::Connector>("localhost", server.Port(), nullptr, nullptr, nullptr);
  EXPECT_TRUE(byName->AddressText() == "127.0.0.1:" + std::to_string(server.Port()) ||
              byName->AddressText() == "::1:" + std::to_string(server.Port()));
  auto v6 = std::make_shared<QelNet::Connector>("::1", 80, nullptr, nullptr, nullptr);
  EXPECT_EQ(v6->AddressText(), "::1:80");
  EXPECT_ANY_THROW(QelNet::Connector("no-such-host.invalid", 80, nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace nettest
