#include "platform/engine/WebRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include "support/HttpTestServer.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;
using engine::WebRequest;
using engine::WebRequestOptions;
using qmtest::HttpTestServer;

namespace {

// Long enough never to be reached by a request that behaves; the time-outs under test are short.
constexpr auto kFinish = 20s;

std::string Pattern(size_t size, int seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed * 7) & 0xFF);
  return s;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WebRequest::SetDefaultOptions(WebRequestOptions{});
    WebRequest::SetMaxHostConnections(6);
    dir_ = std::filesystem::temp_directory_path() /
           ("qm-web-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // Lets the server's connection threads end now rather than at their keep-alive time-out.
    WebRequest::CloseIdleConnections();
    std::filesystem::remove_all(dir_);
  }

  static std::unique_ptr<WebRequest> Start(const std::string& url,
                                           WebRequestOptions options = WebRequestOptions{}) {
    auto request = WebRequest::Get(url, std::move(options));
    request->SendWebRequest();
    return request;
  }

  HttpTestServer server_;
  std::filesystem::path dir_;
};

// Every way a single GET can end, in one table: the error text, status and body it leaves.
TEST_F(WebRequestTest, OutcomeOfOneRequest) {
  server_.Ok("/ok", "hello");
  server_.Ok("/empty", "");
  server_.Status("/created", 201, "made");
  server_.Status("/fail", 500, "oops");
  server_.Truncated("/cut", Pattern(5000, 1), 1200);
  server_.Redirect("/moved", "/ok");
  server_.Redirect("/tofile", "file:///etc/hostname");

  struct Case {
    std::string name;
    std::string url;
    std::string error;  // exact text, or a part of it when partial is set
    bool partial;
    long code;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"ok", server_.Url("/ok"), "", false, 200, "hello"},
      {"empty body", server_.Url("/empty"), "", false, 200, ""},
      {"other 2xx", server_.Url("/created"), "", false, 201, "made"},
      {"redirect followed", server_.Url("/moved"), "", false, 200, "hello"},
      {"unknown path", server_.Url("/nothing"), "HTTP/1.1 404 Not Found", false, 404, "not found"},
      {"server error keeps its body", server_.Url("/fail"), "HTTP/1.1 500 Internal Server Error",
       false, 500, "oops"},
      {"truncated body", server_.Url("/cut"), "transfer closed", true, 200, Pattern(1200, 1)},
      {"redirect to a file address", server_.Url("/tofile"), "Protocol", true, 302, ""},
      {"refused connection", "http://127.0.0.1:1/x", "Failed to connect", true, 0, ""},
      {"scheme not offered", "ftp://127.0.0.1/x", "Protocol", true, 0, ""},
      {"empty address", "", "URL", true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = Start(c.url);
    ASSERT_TRUE(request->Wait(kFinish));
    EXPECT_TRUE(request->isDone());
    if (c.partial)
      EXPECT_NE(request->error().find(c.error), std::string::npos) << request->error();
    else
      EXPECT_EQ(request->error(), c.error);
    EXPECT_EQ(request->IsError(), !c.error.empty());
    EXPECT_EQ(request->responseCode(), c.code);
    if (c.error.empty() || !c.partial) {
      EXPECT_EQ(request->data(), c.body);
    }
  }
}

TEST_F(WebRequestTest, ProgressFollowsTheBody) {
  const std::string body = Pattern(200000, 2);
  server_.Ok("/big", body);
  auto request = Start(server_.Url("/big"));
  ASSERT_TRUE(request->Wait(kFinish));
  EXPECT_EQ(request->error(), "");
  EXPECT_EQ(request->data(), body);
  EXPECT_EQ(request->downloadedBytes(), body.size());
  EXPECT_EQ(request->totalBytes(), static_cast<std::int64_t>(body.size()));
  EXPECT_FLOAT_EQ(request->downloadProgress(), 1.0f);
}

// Results are not visible before the request is done, and an unsent request never finishes.
TEST_F(WebRequestTest, NothingBeforeDone) {
  server_.Delay("/held", "late", HttpTestServer::Forever);
  auto unsent = WebRequest::Get(server_.Url("/held"));
  EXPECT_FALSE(unsent->Wait(0ms));
  EXPECT_FALSE(unsent->isDone());

  auto request = Start(server_.Url("/held"));
  ASSERT_TRUE(server_.WaitHeld(1));
  EXPECT_FALSE(request->Wait(0ms));
  EXPECT_FALSE(request->isDone());
  EXPECT_FALSE(request->IsError());
  EXPECT_EQ(request->responseCode(), 0);
  EXPECT_EQ(request->data(), "");
  EXPECT_FLOAT_EQ(request->downloadProgress(), 0.0f);

  server_.ReleaseHeld();
  ASSERT_TRUE(request->Wait(kFinish));
  EXPECT_EQ(request->data(), "late");
  EXPECT_EQ(server_.Hits("/held"), 1);
}

TEST_F(WebRequestTest, TotalTimeOutEndsASlowAnswer) {
  server_.Delay("/slow", "late", HttpTestServer::Forever);
  WebRequestOptions options;
  options.timeout = 300ms;
  auto request = Start(server_.Url("/slow"), options);
  ASSERT_TRUE(request->Wait(kFinish));
  EXPECT_NE(request->error().find("timed out"), std::string::npos) << request->error();
  EXPECT_EQ(request->data(), "");
}

// A download that stops sending fails by the low-speed limit, with no total time-out set.
TEST_F(WebRequestTest, StalledDownloadFailsByLowSpeedLimit) {
  const std::string body = Pattern(100000, 3);
  server_.Stalled("/stall", body, 100);
  WebRequestOptions options;
  options.lowSpeedLimit = 1000;
  options.lowSpeedTime = 1s;
  auto request = Start(server_.Url("/stall"), options);

  ASSERT_TRUE(server_.WaitHeld(1));
  // The part sent before the stall shows as progress against the announced size.
  const auto deadline = std::chrono::steady_clock::now() + kFinish;
  while (request->downloadedBytes() < 100 && !request->isDone() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  if (!request->isDone()) {
    EXPECT_EQ(request->downloadedBytes(), 100u);
    EXPECT_EQ(request->totalBytes(), static_cast<std::int64_t>(body.size()));
    EXPECT_NEAR(request->downloadProgress(), 0.001f, 1e-5);
  }

  ASSERT_TRUE(request->Wait(kFinish));
  EXPECT_NE(request->error().find("too slow"), std::string::npos) << request->error();
}

TEST_F(WebRequestTest, AbortEndsAtOnceAndTheWorkerGoesOn) {
  server_.Delay("/held", "late", HttpTestServer::Forever);
  server_.Ok("/ok", "fine");

  auto aborted = Start(server_.Url("/held"));
  auto dropped = Start(server_.Url("/held"));
  ASSERT_TRUE(server_.WaitHeld(2));

  aborted->Abort();
  EXPECT_TRUE(aborted->isDone());
  EXPECT_TRUE(aborted->Wait(0ms));
  EXPECT_EQ(aborted->error(), WebRequest::kAbortedError);
  EXPECT_EQ(aborted->data(), "");
  aborted->Abort();  // a second abort changes nothing
  EXPECT_EQ(aborted->error(), WebRequest::kAbortedError);

  dropped.reset();  // destroying an unfinished request aborts it

  auto next = Start(server_.Url("/ok"));
  ASSERT_TRUE(next->Wait(kFinish));
  EXPECT_EQ(next->error(), "");
  EXPECT_EQ(next->data(), "fine");

  // A late answer does not reach an aborted request.
  server_.ReleaseHeld();
  auto after = Start(server_.Url("/ok"));
  ASSERT_TRUE(after->Wait(kFinish));
  EXPECT_EQ(aborted->error(), WebRequest::kAbortedError);
  EXPECT_EQ(aborted->data(), "");
}

// A server that answers with a long body, a piece at a time with a long pause between pieces,
// and notes whether the client closed the connection during a pause and how many pieces went out
// after the test marked its abort.
class SlowSender {
 public:
  static constexpr auto kPause = 10s;
  static constexpr size_t kPiece = 100;

  SlowSender() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
      throw std::runtime_error("SlowSender: cannot listen on loopback");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~SlowSender() {
    stop_.store(true);
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow"; }
  void MarkAbort() { aborted_.store(true); }
  // Waits until the client has closed the connection; false after limit.
  bool WaitClosed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return closed_; });
  }
  int PiecesAfterAbort() const { return piecesAfterAbort_.load(); }

 private:
  void Serve() {
    pollfd listening{listener_, POLLIN, 0};
    if (::poll(&listening, 1, 20000) != 1 || stop_.load()) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n";
    const std::string piece(kPiece, 'x');
    bool sent = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    while (sent && !stop_.load()) {
      if (aborted_.load()) ++piecesAfterAbort_;
      sent = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) > 0;
      // The pause ends early when the client closes (readable, and the read gives nothing).
      pollfd peer{fd, POLLIN, 0};
      if (::poll(&peer, 1, static_cast<int>(std::chrono::milliseconds(kPause).count())) == 1 &&
          ::recv(fd, buffer, sizeof buffer, 0) <= 0) {
        std::lock_guard lock(mutex_);
        closed_ = true;
        cv_.notify_all();
        break;
      }
    }
    ::close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> aborted_{false};
  std::atomic<int> piecesAfterAbort_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool closed_ = false;
};

// Abandoning a request in the middle of a body (aborting it or destroying it) drops its
// connection at once: not at the next piece of the body, nor at a time-out.
TEST_F(WebRequestTest, AbandonedRequestDropsItsConnectionAtOnce) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "aborted");
    SlowSender server;
    WebRequestOptions options;
    options.lowSpeedTime = 0s;
    auto request = Start(server.Url(), options);
    const auto deadline = std::chrono::steady_clock::now() + kFinish;
    while (request->downloadedBytes() < SlowSender::kPiece && !request->isDone() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_EQ(request->downloadedBytes(), SlowSender::kPiece) << request->error();
    ASSERT_FALSE(request->isDone());

    server.MarkAbort();
    if (destroy) {
      request.reset();
    } else {
      request->Abort();
      EXPECT_TRUE(request->isDone());
    }
    EXPECT_TRUE(server.WaitClosed(3 * SlowSender::kPause));
    EXPECT_EQ(server.PiecesAfterAbort(), 0);
  }
}

TEST_F(WebRequestTest, FileAddresses) {
  const std::string bytes = std::string("line\0one\r\n", 10) + Pattern(3000, 4);
  WriteFile(dir_ / "data.bin", bytes);

  auto found = Start("file://" + (dir_ / "data.bin").string());
  ASSERT_TRUE(found->Wait(kFinish));
  EXPECT_EQ(found->error(), "");
  EXPECT_EQ(found->responseCode(), 0);
  EXPECT_EQ(found->data(), bytes);

  auto missing = Start("file://" + (dir_ / "absent.bin").string());
  ASSERT_TRUE(missing->Wait(kFinish));
  EXPECT_TRUE(missing->IsError());
  EXPECT_EQ(missing->data(), "");
}

// Writing the body to a file: a success replaces the file, any failure leaves it as it was and
// no partial file behind. Written in place, a failure leaves no file.
TEST_F(WebRequestTest, DownloadToFile) {
  const std::string body = Pattern(70000, 5);
  server_.Ok("/bundle", body);
  server_.Ok("/empty", "");
  server_.Truncated("/cut", body, 20000);

  struct Case {
    std::string name;
    std::string path;
    bool inPlace;
    bool ok;
    std::optional<std::string> fileAfter;  // none: no file left
  };
  const std::vector<Case> cases = {
      {"success replaces", "/bundle", false, true, body},
      {"empty body gives an empty file", "/empty", false, true, ""},
      {"error status leaves the old file", "/missing", false, false, "old"},
      {"truncated body leaves the old file", "/cut", false, false, "old"},
      {"in place, success replaces", "/bundle", true, true, body},
      {"in place, empty body gives an empty file", "/empty", true, true, ""},
      {"in place, error status leaves no file", "/missing", true, false, std::nullopt},
      {"in place, truncated body leaves no file", "/cut", true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto target = dir_ / "out.ab";
    WriteFile(target, "old");
    WebRequestOptions options;
    options.downloadFile = target.string();
    options.downloadInPlace = c.inPlace;
    auto request = Start(server_.Url(c.path), options);
    ASSERT_TRUE(request->Wait(kFinish));
    EXPECT_EQ(request->IsError(), !c.ok) << request->error();
    EXPECT_EQ(request->data(), "");
    EXPECT_EQ(std::filesystem::exists(target), c.fileAfter.has_value());
    if (c.fileAfter) EXPECT_EQ(ReadFile(target), *c.fileAfter);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), c.fileAfter ? 1 : 0);
  }

  WebRequestOptions options;
  options.downloadFile = (dir_ / "no-such-folder" / "x.ab").string();
  auto unwritable = Start(server_.Url("/bundle"), options);
  ASSERT_TRUE(unwritable->Wait(kFinish));
  EXPECT_NE(unwritable->error().find("Cannot create file"), std::string::npos)
      << unwritable->error();
}

// A body is stopped as soon as it passes its limit, announced or not, in memory or to a file;
// a stopped download leaves the old file and nothing else.
TEST_F(WebRequestTest, BodyLimit) {
  const std::string body = Pattern(70000, 3);
  server_.Ok("/sized", body);
  server_.Endless("/endless", Pattern(16384, 4));
  struct Case {
    std::string name;
    std::string path;
    std::uint64_t limit;
    bool toFile;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"body at its limit", "/sized", 70000, false, true},
      {"announced body past its limit", "/sized", 69999, false, false},
      {"announced body past its limit, to a file", "/sized", 69999, true, false},
      {"endless body", "/endless", 1 << 20, false, false},
      {"endless body, to a file", "/endless", 1 << 20, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto target = dir_ / "out.ab";
    WriteFile(target, "old");
    WebRequestOptions options;
    options.maxBodyBytes = c.limit;
    if (c.toFile) options.downloadFile = target.string();
    auto request = Start(server_.Url(c.path), options);
    ASSERT_TRUE(request->Wait(kFinish));
    EXPECT_EQ(request->IsError(), !c.ok) << request->error();
    if (c.ok) {
      EXPECT_TRUE(request->data() == body);
      continue;
    }
    EXPECT_EQ(request->error(), "Body larger than " + std::to_string(c.limit) + " bytes");
    EXPECT_EQ(request->data().size(), 0u);
    // Stopped within one read of the limit.
    EXPECT_LE(request->downloadedBytes(), c.limit + (1 << 20));
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
  }
}

// The CRC-32 taken as the body arrives, from an offset that may fall inside any piece of it
// (bodies in memory come in small pieces, bodies for files in large ones), or past its end.
TEST_F(WebRequestTest, Crc32OfTheBodyAsItArrives) {
  const std::string small = Pattern(70000, 6);
  const std::string large = Pattern(600000, 7);
  server_.Ok("/small", small);
  server_.Ok("/large", large);
  server_.Ok("/empty", "");
  struct Case {
    std::string path;
    const std::string* body;  // null: empty
    std::optional<std::uint64_t> from;
    bool toFile;
  };
  const std::vector<Case> cases = {
      {"/small", &small, 0, false},      {"/small", &small, 8, false},
      {"/small", &small, 40000, false},  {"/small", &small, 69999, false},
      {"/small", &small, 70000, false},  {"/small", &small, 90000, false},
      {"/large", &large, 8, true},       {"/large", &large, 300000, true},
      {"/large", &large, 0, false},      {"/empty", nullptr, 0, true},
      {"/small", &small, std::nullopt, true},
  };
  for (const Case& c : cases) {
    const std::string body = c.body ? *c.body : std::string();
    SCOPED_TRACE(c.path + " from " + (c.from ? std::to_string(*c.from) : "none") +
                 (c.toFile ? " to a file" : ""));
    WebRequestOptions options;
    options.crc32From = c.from;
    const auto target = dir_ / "out.ab";
    if (c.toFile) options.downloadFile = target.string();
    auto request = Start(server_.Url(c.path), options);
    ASSERT_TRUE(request->Wait(kFinish));
    ASSERT_EQ(request->error(), "");
    EXPECT_EQ(request->bodyBytes(), body.size());
    uLong expected = 0;
    if (c.from && *c.from < body.size()) {
      const auto* bytes = reinterpret_cast<const Bytef*>(body.data());
      expected = crc32_z(crc32(0L, Z_NULL, 0), bytes + *c.from, body.size() - *c.from);
    }
    EXPECT_EQ(request->bodyCrc32(), static_cast<std::uint32_t>(expected));
    if (c.toFile) EXPECT_TRUE(ReadFile(target) == body);
  }
}

// Many bodies written to files at once (more bytes than the writes may have waiting) each arrive
// whole in their own file, in place or through a part file.
TEST_F(WebRequestTest, ManyDownloadsToFilesAtOnce) {
  constexpr int kCount = 48;
  std::vector<std::string> bodies;
  std::vector<std::unique_ptr<WebRequest>> requests;
  for (int i = 0; i < kCount; ++i) {
    bodies.push_back(Pattern(250000 + i * 1013, i));
    server_.Ok("/f" + std::to_string(i), bodies.back());
  }
  for (int i = 0; i < kCount; ++i) {
    WebRequestOptions options;
    options.downloadFile = (dir_ / ("f" + std::to_string(i))).string();
    options.downloadInPlace = i % 2 == 0;
    requests.push_back(Start(server_.Url("/f" + std::to_string(i)), options));
  }
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(requests[i]->Wait(kFinish));
    EXPECT_EQ(requests[i]->error(), "") << i;
    EXPECT_TRUE(ReadFile(dir_ / ("f" + std::to_string(i))) == bodies[i]) << i;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), kCount);
}

// A download to a file aborted while its body arrives leaves no file of its own: in place, no
// file at all; through a part file, the old file untouched.
TEST_F(WebRequestTest, AbortedDownloadToAFileLeavesNone) {
  constexpr size_t kCut = 300000;
  server_.Stalled("/stall", Pattern(600000, 8), kCut);
  server_.Ok("/ok", "fine");
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "in place" : "part file");
    const auto target = dir_ / "out.ab";
    if (!inPlace) WriteFile(target, "old");
    WebRequestOptions options;
    options.downloadFile = target.string();
    options.downloadInPlace = inPlace;
    auto request = Start(server_.Url("/stall"), options);
    const auto deadline = std::chrono::steady_clock::now() + kFinish;
    while (request->downloadedBytes() < kCut && std::chrono::steady_clock::now() < deadline)
      request->Wait(1ms);
    ASSERT_GE(request->downloadedBytes(), kCut);
    request->Abort();
    // A later download to a file finishes after the aborted one's file work.
    WebRequestOptions later;
    later.downloadFile = (dir_ / "later").string();
    auto next = Start(server_.Url("/ok"), later);
    ASSERT_TRUE(next->Wait(kFinish));
    EXPECT_EQ(next->error(), "");
    std::filesystem::remove(dir_ / "later");
    if (inPlace) {
      EXPECT_FALSE(std::filesystem::exists(target));
    } else {
      EXPECT_EQ(ReadFile(target), "old");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), inPlace ? 0 : 1);
    std::filesystem::remove(target);
  }
  server_.ReleaseHeld();
}

TEST_F(WebRequestTest, SequentialRequestsReuseOneConnection) {
  server_.Ok("/a", "alpha");
  for (int i = 0; i < 20; ++i) {
    auto request = Start(server_.Url("/a"));
    ASSERT_TRUE(request->Wait(kFinish));
    ASSERT_EQ(request->data(), "alpha");
  }
  EXPECT_EQ(server_.Hits("/a"), 20);
  EXPECT_EQ(server_.Connections(), 1);

  WebRequest::CloseIdleConnections();
  auto request = Start(server_.Url("/a"));
  ASSERT_TRUE(request->Wait(kFinish));
  EXPECT_EQ(request->data(), "alpha");
  EXPECT_EQ(server_.Connections(), 2);
}

// Many downloads at once: every body arrives intact, and no more connections are opened to the
// host than the limit allows, even while requests are held on the server.
TEST_F(WebRequestTest, ManyParallelDownloadsWithinTheHostLimit) {
  constexpr int kLimit = 3;
  constexpr int kCount = 120;
  WebRequest::SetMaxHostConnections(kLimit);
  EXPECT_EQ(WebRequest::MaxHostConnections(), kLimit);

  std::vector<std::string> bodies;
  for (int i = 0; i < kCount; ++i) {
    bodies.push_back(Pattern(16384 + i * 97, i));
    server_.Ok("/b" + std::to_string(i), bodies.back());
  }
  server_.Delay("/held", "gate", HttpTestServer::Forever);

  std::vector<std::unique_ptr<WebRequest>> held;
  for (int i = 0; i < kLimit + 2; ++i) held.push_back(Start(server_.Url("/held")));
  ASSERT_TRUE(server_.WaitHeld(kLimit));
  std::vector<std::unique_ptr<WebRequest>> requests;
  for (int i = 0; i < kCount; ++i) requests.push_back(Start(server_.Url("/b" + std::to_string(i))));
  server_.ReleaseHeld();

  for (auto& request : held) {
    ASSERT_TRUE(request->Wait(kFinish));
    EXPECT_EQ(request->data(), "gate");
  }
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(requests[i]->Wait(kFinish));
    EXPECT_EQ(requests[i]->error(), "") << i;
    EXPECT_EQ(requests[i]->data(), bodies[i]) << i;
  }
  EXPECT_LE(server_.MaxInFlight(), kLimit);
  EXPECT_LE(server_.Connections(), kLimit);
}

// Requests started and polled from several threads at once share the one worker safely.
TEST_F(WebRequestTest, RequestsFromSeveralThreads) {
  server_.Ok("/t", Pattern(5000, 9));
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto request = Start(server_.Url("/t"));
        while (!request->isDone()) request->Wait(5ms);
        if (request->error().empty() && request->data() == Pattern(5000, 9)) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 40);
}

// A child made by fork (as a test that kills an update half-way does) gets a worker of its own;
// the parent's worker thread does not exist there. The fork comes as soon as the parent's request
// is done, while its worker may still be tidying up after it. No test server here: its threads,
// starting or serving at the fork, could leave a lock held in the child (the allocator's, under
// asan) as much as the worker's could; the requests read a file instead.
TEST(WebRequestForkTest, ForkedChildMakesItsOwnRequests) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer does not follow threads started after fork";
#endif
  testsupport::TempDir dir;
  WriteFile(dir.File("a.txt"), "alpha");
  const std::string url = "file://" + dir.File("a.txt");
  auto before = WebRequest::Get(url);
  before->SendWebRequest();
  ASSERT_TRUE(before->Wait(kFinish));
  ASSERT_EQ(before->data(), "alpha");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto request = WebRequest::Get(url);
    request->SendWebRequest();
    const bool ok = request->Wait(kFinish) && request->data() == "alpha";
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto after = WebRequest::Get(url);
  after->SendWebRequest();
  ASSERT_TRUE(after->Wait(kFinish));
  EXPECT_EQ(after->data(), "alpha");
}

}  // namespace
