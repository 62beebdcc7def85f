// The preferences store: its operations, persistence across processes, atomic saves under
// SIGKILL, and damaged files.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine/EngineTestSupport.h"
#include "platform/engine/PlayerPrefs.h"

using engine::PlayerPrefs;

namespace {

class EnginePrefs : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    PlayerPrefs::Init(dir.path());
  }
  std::string FilePath() const { return dir.File(PlayerPrefs::kFileName); }
  testsupport::TempDir dir;
};

// Runs body in a child process that exits 0 when body returns.
pid_t Child(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(EnginePrefs, KeysHoldIntsAndStrings) {
  EXPECT_FALSE(PlayerPrefs::HasKey("Language"));
  EXPECT_EQ(PlayerPrefs::GetInt("Language"), 0);
  EXPECT_EQ(PlayerPrefs::GetString("loginId"), "");

  PlayerPrefs::SetInt("Language", 9);
  PlayerPrefs::SetString("RunGameFirstTime", "OK");
  EXPECT_TRUE(PlayerPrefs::HasKey("Language"));
  EXPECT_EQ(PlayerPrefs::GetInt("Language"), 9);
  EXPECT_EQ(PlayerPrefs::GetString("RunGameFirstTime"), "OK");
  // A key read as the other kind gives that kind's default.
  EXPECT_EQ(PlayerPrefs::GetString("Language"), "");
  EXPECT_EQ(PlayerPrefs::GetInt("RunGameFirstTime"), 0);
  // Setting the other kind replaces the value.
  PlayerPrefs::SetString("Language", "x");
  EXPECT_EQ(PlayerPrefs::GetInt("Language"), 0);
  EXPECT_EQ(PlayerPrefs::GetString("Language"), "x");

  PlayerPrefs::DeleteKey("Language");
  EXPECT_FALSE(PlayerPrefs::HasKey("Language"));
  PlayerPrefs::DeleteKey("never there");
}

TEST_F(EnginePrefs, UnsavedChangesAreNotOnDisk) {
  PlayerPrefs::SetInt("OpenBGM", 1);
  PlayerPrefs::Init(dir.path());
  EXPECT_FALSE(PlayerPrefs::HasKey("OpenBGM"));
}

TEST_F(EnginePrefs, ASavedValueSurvivesANewProcess) {
  pid_t writer = Child([&] {
    PlayerPrefs::Init(dir.path());
    PlayerPrefs::SetInt("OpenSE", 1);
    PlayerPrefs::SetInt("Language", -2147483647 - 1);
    PlayerPrefs::SetString("ApplicationVersion", "1.2.3 版本");
    if (!PlayerPrefs::Save()) ::_exit(3);
  });
  ASSERT_EQ(WaitExit(writer), 0);

  pid_t reader = Child([&] {
    PlayerPrefs::Init(dir.path());
    bool ok = PlayerPrefs::GetInt("OpenSE") == 1 &&
              PlayerPrefs::GetInt("Language") == -2147483647 - 1 &&
              PlayerPrefs::GetString("ApplicationVersion") == "1.2.3 版本";
    ::_exit(ok ? 0 : 4);
  });
  EXPECT_EQ(WaitExit(reader), 0);
}

TEST_F(EnginePrefs, AChildKilledInTheMiddleOfSavesLeavesOldOrNewContent) {
  // Every save writes the same round number under two keys and a large filler, so that a torn
  // file would show as a parse failure or as keys that disagree.
  const std::string filler(256 * 1024, 'f');
  PlayerPrefs::SetInt("a", 0);
  PlayerPrefs::SetInt("b", 0);
  PlayerPrefs::SetString("filler", filler);
  ASSERT_TRUE(PlayerPrefs::Save());

  for (int saves : {1, 5, 17}) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t saver = Child([&] {
      ::close(ready[0]);
      PlayerPrefs::Init(dir.path());
      for (int round = 1;; ++round) {
        PlayerPrefs::SetInt("a", round);
        PlayerPrefs::SetInt("b", round);
        PlayerPrefs::Save();
        if (round == saves) (void)!::write(ready[1], "x", 1);  // now in the middle of more saves
      }
    });
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(saver, SIGKILL);
    int status = 0;
    ::waitpid(saver, &status, 0);
    ::close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    testsupport::LogCapture log;
    PlayerPrefs::Init(dir.path());
    EXPECT_TRUE(log.OfType(engine::LogType::Error).empty()) << "file damaged after " << saves;
    EXPECT_GE(PlayerPrefs::GetInt("a"), saves);
    EXPECT_EQ(PlayerPrefs::GetInt("a"), PlayerPrefs::GetInt("b"));
    EXPECT_EQ(PlayerPrefs::GetString("filler"), filler);
  }
}

struct DamagedCase {
  const char* name;
  std::string content;
  engine::LogType reported;
  bool keepsGoodEntry;
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class EnginePrefsDamaged : public EnginePrefs, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(EnginePrefsDamaged, IsReportedAndReadAsEmpty) {
  testsupport::WriteAll(FilePath(), GetParam().content);
  testsupport::LogCapture log;
  PlayerPrefs::Init(dir.path());
  auto reported = log.OfType(GetParam().reported);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].condition.find("PlayerPrefs"), std::string::npos);
  EXPECT_EQ(PlayerPrefs::HasKey("good"), GetParam().keepsGoodEntry);
  EXPECT_FALSE(PlayerPrefs::HasKey("bad"));
  // The store keeps working and the next save replaces the file.
  PlayerPrefs::SetInt("after", 5);
  ASSERT_TRUE(PlayerPrefs::Save());
  PlayerPrefs::Init(dir.path());
  EXPECT_EQ(PlayerPrefs::GetInt("after"), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Files, EnginePrefsDamaged,
    ::testing::Values(
        DamagedCase{"Truncated", "{\"good\": 1, \"bad\": \"x", engine::LogType::Error, false},
        DamagedCase{"NotAnObject", "[1, 2, 3]", engine::LogType::Error, false},
        DamagedCase{"Binary", std::string("\0\xff\x13garbage", 10), engine::LogType::Error,
                    false},
        DamagedCase{"EntryOfAnotherKind", "{\"good\": 1, \"bad\": [1]}", engine::LogType::Error,
                    true},
        DamagedCase{"IntOutOfRange", "{\"good\": \"g\", \"bad\": 4294967296}",
                    engine::LogType::Error, true},
        DamagedCase{"IntPastSigned64", "{\"good\": 2147483647, \"bad\": 18446744073709551615}",
                    engine::LogType::Error, true},
        DamagedCase{"IntJustPastInt", "{\"good\": -2147483648, \"bad\": 2147483648}",
                    engine::LogType::Error, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
