// The quillmarsh executable on the example game: it starts from the packed bundles, runs its
// frames, and on SIGTERM or SIGINT destroys its objects (the scripts' "OnDestroy" runs, the
// game-server connection stops) and exits 0; start-up failures exit non-zero with the reason.
// The dev server on loopback plays login and game server where its port is free.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Guard against a child that hangs: a test fails after this long instead of blocking ctest.
constexpr auto kGuard = std::chrono::seconds(60);

class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::dup2(fds[1], STDERR_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }

  // Reads until text appears in the output (true), or the output ends or the guard passes.
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    size_t from = 0;
    while (true) {
      const size_t at = output_.find(text, from);
      if (at != std::string::npos) return true;
      from = output_.size() > text.size() ? output_.size() - text.size() : 0;
      if (!ReadSome(deadline)) return false;
    }
  }
  // Reads to the end of the output and reaps the child; its wait status.
  int Finish() {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (ReadSome(deadline)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  const std::string& output() const { return output_; }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  std::string output_;
};


// The dev server on the example's port, when that port is free.
class DevServer {
 public:
  DevServer() : child_({QM_DEVSERVER_EXE, "--port", std::to_string(QM_EXAMPLE_LOGIN_PORT)}) {
    running_ = child_.WaitFor("listening on");
  }
  bool running() const { return running_; }

 private:
  Child child_;
  bool running_ = false;
};

std::vector<std::string> ClientArgs(const std::string& persistent, std::vector<std::string> more = {}) {
  std::vector<std::string> args{QM_APP_EXE, "--config", QM_EXAMPLE_CONFIG, "--persistent-dir", persistent};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

struct SignalCase {
  const char* name;
  int signal;
  const char* note;
};

class QuillmarshSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(QuillmarshSignalTest, RunsTheExampleAndEndsCleanly) {
  const SignalCase& c = GetParam();
  DevServer server;
  testsupport::TempDir persistent;
  Child client(ClientArgs(persistent.path(), {"--frame-rate", "120"}));

  // Started from the bundles: the scripts ran InitAndRun, read their table through the host and
  // gave the host its display texts.
  ASSERT_TRUE(client.WaitFor("[example] Welcome to the Quillmarsh example.")) << client.output();
  // Its frames run: the once-a-second report (with the dev server, once both connections work).
  const std::string ready = server.running() ? "game server working" : "[example] second 2:";
  ASSERT_TRUE(client.WaitFor(ready)) << client.output();

  client.Signal(c.signal);
  const int status = client.Finish();
  const std::string& out = client.output();
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("[example] OnDestroy after"), std::string::npos) << out;
  EXPECT_NE(out.find(c.note), std::string::npos) << out;
  EXPECT_EQ(out.find("[Exception]"), std::string::npos) << out;
  if (server.running()) {
    // GameMain's destruction stopped the game-server connection before the scripts' OnDestroy.
    const size_t stop = out.find("断开Game服务器");
    ASSERT_NE(stop, std::string::npos) << out;
    EXPECT_LT(stop, out.find("[example] OnDestroy after")) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, QuillmarshSignalTest,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM, "(terminated)"},
                                           SignalCase{"SIGINT", SIGINT, "(interrupted)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The example's platform services, scripted by its boot configuration: the store completes one
// purchase a second after it is asked, and a rewarded video is ready two seconds after start.
TEST(Quillmarsh, ExampleBuysOneProductAndWatchesOneRewardedVideo) {
  testsupport::TempDir persistent;
  Child client(ClientArgs(persistent.path(), {"--frame-rate", "120"}));
  ASSERT_TRUE(client.WaitFor("[example] purchase complete: example.gems_100 (store kind 1")) << client.output();
  ASSERT_TRUE(client.WaitFor("[example] rewarded video over: reward earned")) << client.output();
  client.Signal(SIGTERM);
  const int status = client.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << client.output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << client.output();
  const std::string& out = client.output();
  EXPECT_NE(out.find("[example] buying example.gems_100 for US$4.99 (4.99)"), std::string::npos) << out;
  EXPECT_NE(out.find("ads-script: I got RewardedVideoAdRewardedEvent"), std::string::npos) << out;
}

// A run of a given number of frames ends by itself with 0.
TEST(Quillmarsh, RunsTheGivenNumberOfFrames) {
  testsupport::TempDir persistent;
  Child client(ClientArgs(persistent.path(), {"--frames", "90", "--frame-rate", "600"}));
  const int status = client.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << client.output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << client.output();
  EXPECT_NE(client.output().find("quillmarsh: ran 90 frames"), std::string::npos) << client.output();
  EXPECT_NE(client.output().find("[example] InitAndRun"), std::string::npos) << client.output();
}

// What cannot start exits non-zero and says why, and says it plainly: the key named by where it
// came from, the configuration key named, never the deciphered bytes or a 309-digit number.
TEST(Quillmarsh, StartUpFailuresExitNonZeroWithTheReason) {
  testsupport::TempDir work;
  const std::string wrongKey = work.path() + "/wrong.key";
  std::ofstream(wrongKey) << "NotTheKeyTheBundlesWerePackedWith\n";
  ::setenv("QM_TEST_WRONG_KEY", "NotTheKeyTheBundlesWerePackedWith", 1);
  auto config = [&](const char* name, const char* text) {
    const std::string path = work.path() + "/" + name;
    std::ofstream(path) << text;
    return path;
  };

  const struct {
    const char* name;
    std::vector<std::string> args;
    int exitCode;  // 0: any non-zero status (the command-line parser's own codes)
    const char* reason;
    const char* never;  // a text the output must not hold
  } cases[] = {
      {"no such key file", {"--cipher-key-file", work.path() + "/missing.key"}, 2, "cannot read the cipher key file", ""},
      {"a key the bundles were not packed with", {"--cipher-key-file", wrongKey}, 1,
       "does not decipher with the configured cipher key, from the key file ", "Input string"},
      {"the key variable on the command line wins over the file's key file", {"--cipher-key-env", "QM_TEST_WRONG_KEY"}, 1,
       "from the environment variable QM_TEST_WRONG_KEY (--cipher-key-env)", "Input string"},
      {"unknown option", {"--warp-speed"}, 0, "warp-speed", ""},
      {"unknown platform", {"--platform", "Dreamcast"}, 0, "Dreamcast", ""},
      {"negative run length", {"--seconds", "-1"}, 0, "--seconds: must not be negative", "179769"},
      {"a kind that reads the bundles at another offset", {"--platform", "WindowsEditor"}, 2,
       "--platform WindowsEditor opens bundles at offset 0", "CRC Mismatch"},
      {"a value of the wrong type", {"--config", config("type.json", R"({"timeOut": "5"})")}, 2,
       "\"timeOut\" must be a number, not string", ""},
      {"an unknown platform in the file", {"--config", config("platform.json", R"({"platform": "Dreamcast"})")}, 2,
       "unknown platform \"Dreamcast\"", ""},
      {"an SDK key of the wrong form, refused by name without its value",
       {"--config", config("bad-key.json", R"({"services": {"adAppKey": "Sh0rtSecretKey"}})")}, 2,
       "services.adAppKey must be 32 letters and digits", "Sh0rtSecretKey"},
      {"a scripted touch of no known form",
       {"--config", config("input.json", R"({"input": [{"frame": 3, "touch": 0, "at": [1, 2]}, {"frame": 4, "touch": 0}]})")}, 2,
       "input event 2: a touch takes one of", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir persistent;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--frames", "30"});
    Child client(ClientArgs(persistent.path(), args));
    const int status = client.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << client.output();
    EXPECT_NE(WEXITSTATUS(status), 0) << client.output();
    if (c.exitCode != 0) EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << client.output();
    EXPECT_NE(client.output().find(c.reason), std::string::npos) << client.output();
    if (*c.never != 0) EXPECT_EQ(client.output().find(c.never), std::string::npos) << client.output();
  }
}

// Configuration files with numbers outside their option's range, which are refused with the
// key named rather than wrapped.
TEST(Quillmarsh, OutOfRangeConfigurationNumbersAreRefusedByName) {
  testsupport::TempDir work;
  const std::string badJson = work.path() + "/bad.json";
  const struct {
    const char* json;
    const char* reason;
  } files[] = {
      {R"({"platform": "Dreamcast"})", "unknown platform \"Dreamcast\""},
      {R"({"ipIndex": 18446744075901735615})", "ipIndex: 1.8446744075901735e+19 is outside"},
      {R"({"ipIndex": 4294967297})", "ipIndex: 4294967297 is outside 0 to 2147483647"},
      {R"({"ipIndex": -1})", "ipIndex: -1 is outside 0 to 2147483647"},
      {R"({"ipIndex": 1.5})", "ipIndex: 1.5 is not a whole number"},
      {R"({"gameVersion": 2147483648})", "gameVersion: 2147483648 is outside -2147483648 to 2147483647"},
      {R"({"robotCount": 9999999999})", "robotCount: 9999999999 is outside"},
      {R"({"timeOut": 1e300})", "timeOut: 1e+300 is outside"},
      {R"({"frames": 18446744073709551615})", "frames: 18446744073709551615 is outside"},
      {R"({"maxBundleBytes": 0})", "maxBundleBytes: 0 is outside 1 to 9223372036854775807"},
      {R"({"maxReceiveQueueBytes": -4})", "maxReceiveQueueBytes: -4 is outside 1 to 9223372036854775807"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.json);
    std::ofstream(badJson, std::ios::trunc) << f.json;
    Child client({QM_APP_EXE, "--config", badJson, "--frames", "1"});
    const int status = client.Finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << client.output();
    EXPECT_NE(client.output().find(f.reason), std::string::npos) << client.output();
  }
}

// Without arguments nothing is created, and the message points at --config.
TEST(Quillmarsh, NoArgumentsCreateNothingAndPointAtTheConfiguration) {
  testsupport::TempDir work;
  ::unsetenv("QUILLMARSH_CIPHER_KEY");
  Child client({"/bin/sh", "-c", "cd '" + work.path() + "' && exec '" QM_APP_EXE "'"});
  const int status = client.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0) << client.output();
  EXPECT_NE(client.output().find("the usual start is --config"), std::string::npos) << client.output();
  EXPECT_TRUE(fs::is_empty(work.path())) << "the client created files in its working folder";
}

// One client per persistent folder: a second one on the same folder says who holds it.
TEST(Quillmarsh, ASecondClientOnOnePersistentFolderIsRefused) {
  testsupport::TempDir persistent;
  Child first(ClientArgs(persistent.path(), {"--seconds", "0", "--frame-rate", "60"}));
  ASSERT_TRUE(first.WaitFor("[example] InitAndRun")) << first.output();
  Child second(ClientArgs(persistent.path(), {"--frames", "30"}));
  const int status = second.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0) << second.output();
  EXPECT_NE(second.output().find("is in use by another client (process "), std::string::npos) << second.output();
  first.Signal(SIGTERM);
  const int firstStatus = first.Finish();
  ASSERT_TRUE(WIFEXITED(firstStatus));
  EXPECT_EQ(WEXITSTATUS(firstStatus), 0) << first.output();
}

}  // namespace
