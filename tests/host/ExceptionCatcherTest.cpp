// The crash logger: file names and layout, the ring of 100, threads, the CRC rule and failures
// that no code caught. The file time comes from an injected clock, read in UTC.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "host/ExceptionCatcher.h"
#include "host/Logger.h"
#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/UnhandledFailure.h"

using engine::LogType;

namespace {

struct FileEntry {
  std::string type, condition, stackTrace;
  bool operator==(const FileEntry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const FileEntry& e) {
  return os << "{" << e.type << ", " << e.condition << ", " << e.stackTrace << "}";
}

const std::string kBom = "\xEF\xBB\xBF";
const std::string kStamp = "2025-03-07-21-05-09";

class CrashLog : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    engine::DeviceProfile::SetPersistentDataPath(dir.path());
    using namespace std::chrono;
    now = sys_days{year{2025} / 3 / 7} + hours{21} + minutes{5} + seconds{9};
    ExceptionCatcher::SetClock([this] { return now; });
    ExceptionCatcher::SetBundleStateCleaners([this] { cleaned.push_back("DeleteVersionInfo"); },
                                             [this] { cleaned.push_back("DeleteDownloadFiles"); });
    engine::GameObject::Create("ExceptionCatcher")->AddComponent<ExceptionCatcher>();
  }
  void TearDown() override {
    ExceptionCatcher::RemoveAllHandlers();
    ExceptionCatcher::SetClock(nullptr);
    ExceptionCatcher::SetBundleStateCleaners(nullptr, nullptr);
    EngineTest::TearDown();
  }

  std::vector<std::string> Files(const std::string& prefix) const {
    std::vector<std::string> names;
    for (auto& f : std::filesystem::directory_iterator(dir.path())) {
      std::string name = f.path().filename().string();
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Entries of a crash log whose conditions hold no line ends (stack traces may).
  std::vector<FileEntry> Entries(const std::string& name) const {
    std::string text = testsupport::ReadAll(dir.File(name));
    EXPECT_EQ(text.substr(0, 3), kBom);
    std::vector<std::string> lines;
    size_t pos = 3;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      EXPECT_NE(end, std::string::npos) << "last line without a line end";
      if (end == std::string::npos) break;
      lines.push_back(text.substr(pos, end - pos));
      pos = end + 1;
    }
    std::vector<FileEntry> entries;
    size_t i = 0;
    while (i < lines.size()) {
      FileEntry e;
      e.type = lines[i++];
      if (i >= lines.size() || lines[i].rfind("condition: ", 0) != 0) {
        ADD_FAILURE() << "no condition line after " << e.type;
        break;
      }
      e.condition = lines[i++].substr(11);
      if (i >= lines.size() || lines[i].rfind("stackTrace: ", 0) != 0) {
        ADD_FAILURE() << "no stack trace line after " << e.condition;
        break;
      }
      e.stackTrace = lines[i++].substr(12);
      while (i < lines.size() && !lines[i].empty()) e.stackTrace += "\n" + lines[i++];
      if (i >= lines.size()) {
        ADD_FAILURE() << "entry without its closing empty line";
        break;
      }
      ++i;
      entries.push_back(e);
    }
    return entries;
  }

  testsupport::LogCapture log;  // installed before the catcher wakes
  testsupport::TempDir dir;
  std::chrono::system_clock::time_point now;
  std::vector<std::string> cleaned;
};

TEST_F(CrashLog, WakeLogsTheDomainLineBeforeItListens) {
  auto entries = log.Entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].type, LogType::Log);
  EXPECT_EQ(entries[0].condition, "Is Default AppDomain: True");
  engine::Debug::Write(LogType::Error, "first error", "trace");
  EXPECT_EQ(Entries("Logs-" + kStamp + ".txt"),
            (std::vector<FileEntry>{{"Error", "first error", "trace"}}));
}

TEST_F(CrashLog, FileHasTheExactNameAndLayout) {
  engine::Debug::Write(LogType::Log, "hello 你好", "s0");
  engine::Debug::Write(LogType::Error, "boom\r\nsecond line", "at a\nat b");
  EXPECT_EQ(Files("Log"), (std::vector<std::string>{"Logs-2025-03-07-21-05-09.txt"}));
  EXPECT_EQ(testsupport::ReadAll(dir.File("Logs-2025-03-07-21-05-09.txt")),
            kBom +
                "Log\ncondition: hello 你好\nstackTrace: s0\n\n"
                "Error\ncondition: boom\r\nsecond line\nstackTrace: at a\nat b\n\n");
}

TEST_F(CrashLog, HundredWarningsThenAnErrorKeepExactlyTheLastHundred) {
  for (int i = 0; i < 100; ++i) Logger::LogWarning("w" + std::to_string(i));
  EXPECT_TRUE(Files("Logs-").empty());
  engine::Debug::Write(LogType::Error, "the error", "st");
  auto entries = Entries("Logs-" + kStamp + ".txt");
  ASSERT_EQ(entries.size(), 100u);
  for (int i = 0; i < 99; ++i) {
    EXPECT_EQ(entries[i].type, "Warning");
    EXPECT_EQ(entries[i].condition, "w" + std::to_string(i + 1));
  }
  EXPECT_EQ(entries[99], (FileEntry{"Error", "the error", "st"}));
}

struct TypeCase {
  LogType type;
  const char* name;
  bool writes;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class CrashLogTypes : public CrashLog, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(CrashLogTypes, NameTheEntryAndWriteOnlyForFailures) {
  const auto& c = GetParam();
  switch (c.type) {  // the host's front for the three it offers
    case LogType::Log: Logger::Log("text"); break;
    case LogType::Warning: Logger::LogWarning("text"); break;
    case LogType::Error: Logger::LogError("text"); break;
    default: engine::Debug::Write(c.type, "text", "st"); break;
  }
  ASSERT_EQ(Files("Logs-").size(), c.writes ? 1u : 0u);
  if (!c.writes) return;
  auto entries = Entries(Files("Logs-")[0]);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, c.name);
  EXPECT_EQ(entries[0].condition, "text");
}

INSTANTIATE_TEST_SUITE_P(Types, CrashLogTypes,
                         ::testing::Values(TypeCase{LogType::Error, "Error", true},
                                           TypeCase{LogType::Assert, "Assert", true},
                                           TypeCase{LogType::Exception, "Exception", true},
                                           TypeCase{LogType::Warning, "Warning", false},
                                           TypeCase{LogType::Log, "Log", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrashLog, ErrorsInOneSecondShareAFileAndTheNextSecondStartsAnother) {
  engine::Debug::Write(LogType::Error, "e1", "s");
  engine::Debug::Write(LogType::Error, "e2", "s");
  now += std::chrono::seconds(1);
  engine::Debug::Write(LogType::Error, "e3", "s");
  EXPECT_EQ(Files("Logs-"), (std::vector<std::string>{"Logs-2025-03-07-21-05-09.txt",
                                                      "Logs-2025-03-07-21-05-10.txt"}));
  EXPECT_EQ(Entries("Logs-2025-03-07-21-05-09.txt").size(), 2u);
  EXPECT_EQ(Entries("Logs-2025-03-07-21-05-10.txt").size(), 3u);
}

TEST_F(CrashLog, TwoThreadsLoggingErrorsAtOnceLeaveAWholeFile) {
  constexpr int kPerThread = 150;
  auto worker = [](char name) {
    for (int i = 0; i < kPerThread; ++i)
      engine::Debug::Write(LogType::Error, std::string(1, name) + std::to_string(i), "st");
  };
  std::thread a(worker, 'a'), b(worker, 'b');
  a.join();
  b.join();
  auto entries = Entries("Logs-" + kStamp + ".txt");
  ASSERT_EQ(entries.size(), 100u);
  int last[2] = {-1, -1};
  for (auto& e : entries) {
    ASSERT_EQ(e.type, "Error");
    ASSERT_TRUE(e.condition[0] == 'a' || e.condition[0] == 'b') << e.condition;
    int index = std::stoi(e.condition.substr(1));
    int& previous = last[e.condition[0] - 'a'];
    EXPECT_GT(index, previous) << "entries of one thread out of order";
    previous = index;
  }
  // The newest entry is one thread's last.
  EXPECT_TRUE(last[0] == kPerThread - 1 || last[1] == kPerThread - 1);
}

struct CrcCase {
  const char* name;
  LogType type;
  std::uint32_t flags;
  const char* condition;
  const char* stackTrace;
  engine::RuntimePlatform platform;
  bool deletes;
  bool quits;
};

void PrintTo(const CrcCase& c, std::ostream* os) { *os << c.name; }

class CrashLogCrcRule : public CrashLog, public ::testing::WithParamInterface<CrcCase> {};

TEST_P(CrashLogCrcRule, ActsOnlyOnTheBundleChecksOwnEntryOnTheMainThread) {
  const auto& c = GetParam();
  engine::DeviceProfile::SetPlatform(c.platform);
  // Logged on another thread, as a bundle check on a worker would.
  std::thread([&] { engine::Debug::Write(c.type, c.condition, c.stackTrace, c.flags); }).join();
  EXPECT_TRUE(cleaned.empty()) << "deletes must wait for the main thread";
  engine::Engine::Tick(0.01);
  auto expected = c.deletes ? std::vector<std::string>{"DeleteVersionInfo", "DeleteDownloadFiles"}
                            : std::vector<std::string>{};
  EXPECT_EQ(cleaned, expected);
  EXPECT_EQ(engine::Application::IsQuitRequested(), c.quits);
}

constexpr auto kBundle = engine::LogFlag_BundleCheck;
constexpr auto kNone = engine::LogFlag_None;
constexpr auto kAndroid = engine::RuntimePlatform::Android;

INSTANTIATE_TEST_SUITE_P(
    Entries, CrashLogCrcRule,
    ::testing::Values(
        CrcCase{"BundleCheckError", LogType::Error, kBundle,
                "CRC Mismatch: ui.ab expected 1 got 2", "", kAndroid, true, true},
        CrcCase{"BundleCheckException", LogType::Exception, kBundle, "x CRC Mismatch", "",
                kAndroid, true, true},
        CrcCase{"BundleCheckAssert", LogType::Assert, kBundle, "CRC Mismatch", "", kAndroid,
                true, true},
        CrcCase{"InTheWindowsEditorDeletesWithoutQuitting", LogType::Error, kBundle,
                "CRC Mismatch", "", engine::RuntimePlatform::WindowsEditor, true, false},
        CrcCase{"ScriptErrorWithTheWords", LogType::Error, kNone,
                "server said: CRC Mismatch", "", kAndroid, false, false},
        CrcCase{"BundleCheckWarning", LogType::Warning, kBundle, "CRC Mismatch", "", kAndroid,
                false, false},
        CrcCase{"WordsOnlyInTheStackTrace", LogType::Error, kBundle, "bundle failed",
                "at CRC Mismatch()", kAndroid, false, false},
        CrcCase{"OtherCase", LogType::Error, kBundle, "crc mismatch", "", kAndroid, false,
                false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrashLog, FailureThatDoesNotEndTheProcessIsLoggedAsAnError) {
  engine::UnhandledFailure::Raise({"worker", "lost the thread", "std::runtime_error: ...", false});
  EXPECT_TRUE(Files("Log-TerminateEx-").empty());
  auto entries = Entries("Logs-" + kStamp + ".txt");
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().type, "Error");
  EXPECT_EQ(entries.back().condition, "lost the thread");
}

TEST_F(CrashLog, FailureThatEndsTheProcessLeavesBothFiles) {
  pid_t child = ::fork();
  if (child == 0) {
    std::thread([] { throw std::runtime_error("fatal boom"); }).join();
    ::_exit(0);  // not reached
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);

  std::string text = testsupport::ReadAll(dir.File("Log-TerminateEx-" + kStamp + ".txt"));
  ASSERT_EQ(text.substr(0, 3), kBom);
  size_t firstEnd = text.find('\n');
  ASSERT_NE(firstEnd, std::string::npos);
  EXPECT_EQ(text.substr(3, 8), "sender: ");
  EXPECT_EQ(text.substr(firstEnd + 1, 35), "ex: std::runtime_error: fatal boom\n");
  EXPECT_EQ(text.back(), '\n');
  auto entries = Entries("Logs-" + kStamp + ".txt");
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().type, "Error");
  EXPECT_EQ(entries.back().condition, "fatal boom");
}

TEST_F(CrashLog, FailedWriteStaysOutOfTheLog) {
  engine::DeviceProfile::SetPersistentDataPath(dir.File("missing/folder"));
  size_t before = log.Entries().size();
  engine::Debug::Write(LogType::Error, "cannot be saved", "st");
  EXPECT_EQ(log.Entries().size(), before + 1);  // only the error itself
}

}  // namespace
