// The game version check against a loopback HTTP server, with the engine's real-time clock
// replaced so that a time-out passes without waiting for it.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "engine/EngineTestSupport.h"
#include "host/GameMain.h"
#include "host/GameVersion.h"
#include "host/IPConfig.h"
#include "host/IntParse.h"
#include "host/LuaManager.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/Time.h"
#include "support/HttpTestServer.h"

using engine::PlayerPrefs;
using qmtest::HttpTestServer;

namespace {

constexpr const char* kPath = "/AssetBundles/GameVersionInfo.txt";
constexpr const char* kMark = "\xEF\xBB\xBF";

class GameVersionTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::DeviceProfileData device;
    device.platform = engine::RuntimePlatform::Android;
    device.persistentDataPath = dir_.path();
    device.dataPath = dir_.path();
    engine::DeviceProfile::Set(device);
    PlayerPrefs::Init(dir_.path());

    // A robot-mode GameMain wakes without touching the preferences; entry 0 is the selected one.
    auto* root = engine::GameObject::Create("GameMain");
    GameMain* main = root->AddComponent<GameMain>();
    main->IsRobot = true;
    main->IpCfg->Add("Local", "127.0.0.1", 1, 1, server_.Url(""), "", true);
    gameVersion_ = root->AddComponent<GameVersion>();
    ASSERT_EQ(GameMain::Instance(), main);
    ASSERT_EQ(GameVersion::Instance(), gameVersion_);
  }

  bool MarkStored() {
    PlayerPrefs::Init(dir_.path());  // what is on disk
    return PlayerPrefs::HasKey("UpgradeGameFirstTime");
  }

  testsupport::TempDir dir_;
  HttpTestServer server_;
  GameVersion* gameVersion_ = nullptr;
};

struct BodyCase {
  const char* name;
  std::optional<std::string> body;  // none: the server answers 404
  int status = 200;
  int builtIn = 3;
  GameVersion::sCheckNeedUpgradeResult result;
  bool mark = false;
};

TEST_F(GameVersionTest, ServerAnswers) {
  const BodyCase cases[] = {
      {"equal", std::string(kMark) + "3", 200, 3, {false, false}, false},
      {"higher", std::string(kMark) + "4", 200, 3, {false, true}, true},
      {"lower", std::string(kMark) + "2", 200, 3, {false, true}, true},
      {"mark, 12 and a line feed", std::string(kMark) + "12\n", 200, 12, {false, false}, false},
      {"signed with white space", std::string(kMark) + " \t-5\r\n", 200, -5, {false, false}, false},
      {"no mark keeps every digit", "12", 200, 12, {false, false}, false},
      {"no mark, different", "13", 200, 12, {false, true}, true},
      {"not found", std::nullopt, 404, 3, {true, false}, false},
      {"server error", std::string(kMark) + "3", 500, 3, {true, false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerPrefs::DeleteAll();
    ASSERT_TRUE(PlayerPrefs::Save());
    if (!c.body) server_.Set(kPath, {HttpTestServer::Kind::Status, "missing", 404});
    else if (c.status != 200) server_.Status(kPath, c.status, *c.body);
    else server_.Ok(kPath, *c.body);
    gameVersion_->version = c.builtIn;

    EXPECT_EQ(gameVersion_->CheckNeedUpgrade(), c.result);
    EXPECT_EQ(MarkStored(), c.mark);
    if (c.mark) EXPECT_EQ(PlayerPrefs::GetString("UpgradeGameFirstTime"), "OK");
    EXPECT_EQ(gameVersion_->Version(), c.builtIn);  // the check never changes the built-in version
  }
}

// A body that holds no number raises to the caller and stores nothing.
TEST_F(GameVersionTest, BodyWithoutANumberRaises) {
  for (const std::string body : {std::string(kMark), std::string(), std::string(kMark) + "1 2",
                                 std::string(kMark) + "99999999999", std::string("\xEF\xBB") + "7"}) {
    SCOPED_TRACE(body);
    server_.Ok(kPath, body);
    EXPECT_THROW(gameVersion_->CheckNeedUpgrade(), IntParse::FormatError);
    EXPECT_FALSE(MarkStored());
  }
}

// A server that does not answer: after TimeOut seconds of the engine's real time the request is
// given up, whatever the game's time scale says.
TEST_F(GameVersionTest, TimesOutOnRealTime) {
  server_.Delay(kPath, std::string(kMark) + "9", HttpTestServer::Forever);
  engine::Time::SetTimeScale(0.0);
  gameVersion_->TimeOut = 2.5f;
  // Each read of the clock lets half a second pass.
  std::atomic<double> now{100.0};
  engine::Time::SetClock([&] { return now.fetch_add(0.5) + 0.5; });
  const double before = engine::Time::realtimeSinceStartup();
  const auto result = gameVersion_->CheckNeedUpgrade();
  const double after = engine::Time::realtimeSinceStartup();
  EXPECT_EQ(result, (GameVersion::sCheckNeedUpgradeResult{true, false}));
  // Started at the read after `before`, gave up at the first read at least 2.5 s later.
  EXPECT_GE(after - before, 2.5 + 0.5);
  EXPECT_LE(after - before, 2.5 + 1.5);
  EXPECT_FALSE(MarkStored());
  server_.ReleaseHeld();
}

// Only Android, iPhone and the Windows editor have a game version address.
TEST_F(GameVersionTest, AddressByPlatform) {
  using engine::RuntimePlatform;
  const std::string hot = server_.Url("") + kPath;
  GameMain::Instance()->bUseEditorHotUpdateTest = false;
  const struct {
    RuntimePlatform platform;
    bool editorHotUpdateTest;
    std::string url;
  } cases[] = {
      {RuntimePlatform::Android, false, hot},
      {RuntimePlatform::IPhonePlayer, false, hot},
      {RuntimePlatform::WindowsEditor, true, hot},
      {RuntimePlatform::WindowsEditor, false, "file:///" + dir_.path() + "/../AssetBundles/GameVersionInfo.txt"},
      {RuntimePlatform::WindowsPlayer, false, ""},
      {RuntimePlatform::OSXEditor, true, ""},
      {RuntimePlatform::LinuxPlayer, false, ""},
  };
  for (const auto& c : cases) {
    engine::DeviceProfile::SetPlatform(c.platform);
    GameMain::Instance()->bUseEditorHotUpdateTest = c.editorHotUpdateTest;
    EXPECT_EQ(GameVersion::GameVersionUrl(), c.url) << engine::RuntimePlatformName(c.platform);
  }
  // Where there is no address the check reports an error.
  engine::DeviceProfile::SetPlatform(RuntimePlatform::LinuxPlayer);
  EXPECT_EQ(gameVersion_->CheckNeedUpgrade(), (GameVersion::sCheckNeedUpgradeResult{true, false}));
}

// The Version setter writes "GameVersion" without saving it.
TEST_F(GameVersionTest, VersionSetterWritesWithoutSaving) {
  gameVersion_->SetVersion(42);
  EXPECT_EQ(gameVersion_->Version(), 42);
  EXPECT_EQ(PlayerPrefs::GetInt("GameVersion"), 42);
  PlayerPrefs::Init(dir_.path());
  EXPECT_FALSE(PlayerPrefs::HasKey("GameVersion"));
}

// What the scripts see of GameMain and GameVersion, by the names they use; a failed assert in
// the chunk comes back as a LuaError with its message.
TEST_F(GameVersionTest, ScriptsReachTheSettingsAndTheCheck) {
  server_.Ok(kPath, std::string(kMark) + "8\n");
  auto machine = LuaManager::CreateMachine();
  machine->DoString(R"lua(
    local main = Host.GameMain.Instance
    assert(main.IpCfg:Count() == 1)
    local entry = main.IpCfg:GetIP(0)
    assert(entry.name == 'Local' and entry.portMin == 1 and entry.isUseHotUpgrade)
    assert(main.IpCfg:GetIP('Local').ip == '127.0.0.1')
    assert(main.IpCfg:GetIP('Nobody') == nil)
    assert(main.IpCfg:GetDescription_AllIp()[1] == 'Local (127.0.0.1:1)')
    assert(not pcall(function() return main.IpCfg:GetIP(5) end))
    assert(main.IpIndex == 0 and not main:IsServerGame())
    assert(main.HotUpdateURL:find('^http://127.0.0.1:') ~= nil)
    assert(main.ResLoadType == Host.GameMain.eResLoadType.Auto)
    Host.GameMain.Language = 5
    assert(Host.GameMain.CompareLanguage(5) and main:GetLanguageByInt() == 5)
    main.OpenSE = false
    Host.GameMain.DebugShow = true

    local version = Host.GameVersion.Instance
    version.Version = 8
    local result = version:CheckNeedUpgrade()
    assert(result.IsError == false and result.NeedUpgrade == false)
    version.Version = 7
    result = version:CheckNeedUpgrade()
    assert(result.IsError == false and result.NeedUpgrade == true)
    version.TimeOut = 1.5
    upgraded = result.NeedUpgrade
  )lua", "chunk");
  EXPECT_TRUE(machine->Global().Get<bool>("upgraded"));
  EXPECT_EQ(gameVersion_->TimeOut, 1.5f);
  EXPECT_EQ(gameVersion_->Version(), 7);
  EXPECT_TRUE(MarkStored());
  EXPECT_EQ(PlayerPrefs::GetInt("Language"), 5);
  EXPECT_EQ(PlayerPrefs::GetInt("OpenSE"), 0);
  EXPECT_EQ(PlayerPrefs::GetInt("DebugShow"), 1);
  GameMain::SetDebugShow(false);

  // A list the scripts assign replaces GameMain's, and their later changes to it are seen.
  machine->DoString(R"lua(
    local main = Host.GameMain.Instance
    local list = Host.IPConfig()
    main.IpCfg = list
    list:Add('Later', '10.0.0.2', 7000, 7001, 'http://later', '', false)
    list:AddList({ { Name = 'Row', Ip = '10.0.0.3', PortMin = 8000, PortMax = 8001,
                     HotUpgrade = 'http://row', IsUseHotUpgrade = true }, {} })
    assert(main.IpCfg == list and list:Count() == 3)
    local entries = list.detailList
    assert(#entries == 3 and entries[2].ip == '10.0.0.3' and entries[3].portMin == 0)
    entries[1].portMax = 7005
    assert(list:GetIP(0).portMax == 7005)
    list.detailList = { entries[2], Host.IPConfig.IPDetail('Made', '10.0.0.4', 1, 2, '', '', false) }
    assert(not pcall(function() main.IpCfg = nil end))
    assert(not pcall(function() list:AddList({ 'not a row' }) end))
  )lua", "chunk");
  const IPConfig& seen = *GameMain::Instance()->IpCfg;
  ASSERT_EQ(seen.Count(), 2);
  EXPECT_EQ(seen.detailList[0]->name, "Row");
  EXPECT_EQ(seen.detailList[1]->name, "Made");
  EXPECT_EQ(GameMain::Instance()->HotUpdateURL(), "http://row");
  EXPECT_TRUE(GameMain::Instance()->HotUpdateURL_IsUseHotUpgrade());
}

}  // namespace
