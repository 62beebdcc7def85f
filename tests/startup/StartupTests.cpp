// Start-up of GameMain over the states the preferences can be in: first runs on each device
// language, a changed application version, a pending upgrade mark. Each case drives the real
// boot steps (wake, first frame) on real files and checks the keys on disk, the local version
// table, the bundle cache and the log lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "host/GameMain.h"
#include "host/GameVersion.h"
#include "host/InitData.h"
#include "net/Connection_GS.h"
#include "net/Connection_LS.h"
#include "platform/engine/Caching.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/Resources.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Time.h"
#include "resources/BundleVersion.h"

namespace fs = std::filesystem;
using engine::PlayerPrefs;
using engine::SystemLanguage;
using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

using PrefValue = std::variant<int, std::string>;
using Prefs = std::map<std::string, PrefValue>;

constexpr const char* kVersionTable =
    "\xEF\xBB\xBF包名\tHash\tCRC\t是否ShippedData读取\tSize\n"
    "AssetBundles\t0123456789abcdef0123456789abcdef\t77\tTrue\t10\n";
constexpr const char* kServerList =
    "Id\tName\tIp\tPortMin\tPortMax\tHotUpgrade\tHotUpgradeCDN\tIsUseHotUpgrade\n"
    "0\tNone\t127.0.0.1\t1\t1\thttp://127.0.0.1:9\t\tFALSE\n"
    "1\tLocal\t127.0.0.1\t4000\t4000\thttp://127.0.0.1:9\t\tTRUE\n";

const engine::Hash128 kCachedHash = engine::Hash128::Parse("00112233445566778899aabbccddeeff");

struct Expect {
  Prefs keys;                      // stored on disk afterwards
  std::vector<std::string> gone;   // absent on disk afterwards
  bool tableDeleted = false;       // the persistent version table did not survive
  std::vector<std::string> logs;   // plain log lines that must appear
  bool firstRun = false;           // the first-run language line is logged
  int language = 0;                // GameMain.Language afterwards
  bool openBGM = true;
  bool openSE = true;
};

struct StartCase {
  const char* name;
  Prefs seeded;
  SystemLanguage systemLanguage = SystemLanguage::Unknown;
  int gameVersion = 1;
  Expect expect;
};

// Keys a first run writes, for a device language that maps to language.
Prefs FirstRunKeys(int language) {
  return {{"RunGameFirstTime", "OK"}, {"OpenBGM", 1}, {"OpenSE", 1}, {"Language", language},
          {"ApplicationVersion", "1.0"}};
}

StartCase FirstRun(const char* name, SystemLanguage device, int language, const char* schemaName) {
  StartCase c{name, {}, device};
  c.expect.keys = FirstRunKeys(language);
  c.expect.gone = {"UpgradeGameFirstTime", "GameVersion", "DebugShow", "UseEditorResDecodeTest"};
  c.expect.tableDeleted = true;  // no "ApplicationVersion" yet: counts as changed
  c.expect.logs = {std::string("初始设置语言为:") + schemaName, "1.0"};
  c.expect.firstRun = true;
  c.expect.language = language;
  return c;
}

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

std::vector<StartCase> Cases() {
  std::vector<StartCase> cases = {
      FirstRun("FirstRunArabic", SystemLanguage::Arabic, 7, "Arabic"),
      FirstRun("FirstRunEnglish", SystemLanguage::English, 2, "English"),
      FirstRun("FirstRunFrench", SystemLanguage::French, 6, "French"),
      FirstRun("FirstRunGerman", SystemLanguage::German, 5, "German"),
      FirstRun("FirstRunJapanese", SystemLanguage::Japanese, 3, "Japanese"),
      FirstRun("FirstRunKorean", SystemLanguage::Korean, 4, "Korean"),
      FirstRun("FirstRunPortuguese", SystemLanguage::Portuguese, 9, "Portugal"),
      FirstRun("FirstRunSpanish", SystemLanguage::Spanish, 8, "Spain"),
      FirstRun("FirstRunTraditionalChinese", SystemLanguage::ChineseTraditional, 1, "ChineseTraditional"),
      FirstRun("FirstRunSimplifiedChinese", SystemLanguage::ChineseSimplified, 0, "ChineseSimplified"),
      FirstRun("FirstRunUnspecifiedChinese", SystemLanguage::Chinese, 0, "ChineseSimplified"),
      FirstRun("FirstRunRussian", SystemLanguage::Russian, 0, "ChineseSimplified"),
      FirstRun("FirstRunUnknownLanguage", SystemLanguage::Unknown, 0, "ChineseSimplified"),
  };

  StartCase changed{"ApplicationVersionChanged",
                    {{"RunGameFirstTime", "OK"}, {"OpenBGM", 0}, {"OpenSE", 1}, {"Language", 3},
                     {"ApplicationVersion", "0.9"}},
                    SystemLanguage::English};
  changed.expect.keys = {{"ApplicationVersion", "1.0"}, {"OpenBGM", 0}, {"Language", 3}};
  changed.expect.gone = {"UpgradeGameFirstTime"};
  changed.expect.tableDeleted = true;
  changed.expect.logs = {"1.0"};
  changed.expect.language = 3;
  changed.expect.openBGM = false;
  cases.push_back(changed);

  StartCase same{"ApplicationVersionSame",
                 {{"RunGameFirstTime", "OK"}, {"OpenBGM", 2}, {"OpenSE", 1}, {"Language", 12},
                  {"ApplicationVersion", "1.0"}},
                 SystemLanguage::English};
  same.expect.keys = {{"ApplicationVersion", "1.0"}, {"OpenBGM", 2}, {"Language", 12}};
  same.expect.logs = {"1.0"};
  same.expect.language = 12;  // taken unchanged, outside the schema's range as it is
  same.expect.openBGM = false;  // on exactly when 1
  cases.push_back(same);

  StartCase mark{"UpgradeMarkPresent",
                 {{"RunGameFirstTime", "OK"}, {"OpenBGM", 1}, {"OpenSE", 0}, {"Language", 2},
                  {"ApplicationVersion", "1.0"}, {"UpgradeGameFirstTime", "OK"}},
                 SystemLanguage::Japanese, 7};
  mark.expect.keys = {{"GameVersion", 7}, {"ApplicationVersion", "1.0"}};
  mark.expect.gone = {"UpgradeGameFirstTime"};
  mark.expect.tableDeleted = true;
  mark.expect.logs = {"1.0"};
  mark.expect.language = 2;
  mark.expect.openSE = false;
  cases.push_back(mark);

  StartCase both{"ApplicationVersionChangedWithUpgradeMark",
                 {{"RunGameFirstTime", "OK"}, {"OpenBGM", 1}, {"OpenSE", 1}, {"Language", 0},
                  {"UpgradeGameFirstTime", "OK"}},
                 SystemLanguage::English, 3};
  both.expect.keys = {{"GameVersion", 3}, {"ApplicationVersion", "1.0"}};
  both.expect.gone = {"UpgradeGameFirstTime"};
  both.expect.tableDeleted = true;
  both.expect.logs = {"1.0"};
  cases.push_back(both);
  return cases;
}

class StartupTest : public testsupport::EngineTest, public ::testing::WithParamInterface<StartCase> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    persistent_ = dir_.File("persistent");
    fs::create_directories(persistent_);
    fs::create_directories(dir_.File("resources/Assets/RawResources/Config"));
    testsupport::WriteAll(dir_.File("resources/Assets/RawResources/Config/ServerList.txt"), kServerList);

    engine::DeviceProfileData device;
    device.platform = engine::RuntimePlatform::LinuxPlayer;
    device.version = "1.0";
    device.persistentDataPath = persistent_;
    device.dataPath = dir_.path();
    device.streamingAssetsPath = dir_.File("shipped");  // nothing shipped: the table starts empty
    engine::DeviceProfile::Set(device);
    engine::Resources::SetRoot(dir_.File("resources"));
    PlayerPrefs::Init(persistent_);
    engine::Caching::ClearCache();
    BundleVersion::bundleVersionDic.clear();
    GameMain::language = pb_game::ChineseSimplified;
  }

  void TearDown() override {
    EngineTest::TearDown();
    engine::Caching::ClearCache();
    BundleVersion::bundleVersionDic.clear();
  }

  // The boot scene: GameVersion and GameMain on one object, the scene "InitData" a marker.
  void Boot(int gameVersion, bool isRobot = false) {
    engine::SceneManager::RegisterScene("Boot", [gameVersion, isRobot](engine::Scene) {
      auto* root = engine::GameObject::Create("GameMain");
      root->AddComponent<GameVersion>()->version = gameVersion;
      root->AddComponent<GameMain>()->IsRobot = isRobot;
    });
    engine::SceneManager::RegisterScene(InitData::kSceneName, [](engine::Scene) {
      engine::GameObject::Create("InitDataMarker");
    });
    ASSERT_TRUE(engine::SceneManager::LoadScene("Boot"));
    engine::Engine::Tick(1.0 / 60);
    engine::Engine::Tick(1.0 / 60);
  }

  void Seed(const Prefs& prefs) {
    for (const auto& [key, value] : prefs) {
      if (std::holds_alternative<int>(value)) PlayerPrefs::SetInt(key, std::get<int>(value));
      else PlayerPrefs::SetString(key, std::get<std::string>(value));
    }
    ASSERT_TRUE(PlayerPrefs::Save());
  }

  std::string TablePath() const { return persistent_ + "/VersionInfo.txt"; }

  TempDir dir_;
  std::string persistent_;
};

TEST_P(StartupTest, KeysTableCacheAndLog) {
  const StartCase& c = GetParam();
  Seed(c.seeded);
  testsupport::WriteAll(TablePath(), kVersionTable);
  engine::Caching::AddCachedVersion("ui.ab", kCachedHash);
  engine::DeviceProfile::SetLanguage(c.systemLanguage);

  LogCapture log;
  Boot(c.gameVersion);

  // The first frame went through to the scene "InitData", GameMain surviving the load.
  EXPECT_EQ(engine::SceneManager::GetActiveScene().name(), "InitData");
  ASSERT_NE(GameMain::Instance(), nullptr);
  EXPECT_EQ(GameMain::Instance()->IpCfg->Count(), 2);
  EXPECT_EQ(GameMain::Instance()->IpCfg->GetIP(1).name, "Local");
  EXPECT_EQ(engine::Time::targetFrameRate(), 60);

  EXPECT_EQ(static_cast<int>(GameMain::Language()), c.expect.language);
  EXPECT_EQ(GameMain::Instance()->OpenBGM(), c.expect.openBGM);
  EXPECT_EQ(GameMain::Instance()->OpenSE(), c.expect.openSE);

  // What reached the disk: a fresh load of the store.
  PlayerPrefs::Init(persistent_);
  for (const auto& [key, value] : c.expect.keys) {
    ASSERT_TRUE(PlayerPrefs::HasKey(key)) << key;
    if (std::holds_alternative<int>(value)) EXPECT_EQ(PlayerPrefs::GetInt(key), std::get<int>(value)) << key;
    else EXPECT_EQ(PlayerPrefs::GetString(key), std::get<std::string>(value)) << key;
  }
  for (const auto& key : c.expect.gone) EXPECT_FALSE(PlayerPrefs::HasKey(key)) << key;

  // A deleted table is read again from the shipped copy (none here): nothing is written back.
  EXPECT_EQ(fs::exists(TablePath()), !c.expect.tableDeleted);
  EXPECT_EQ(BundleVersion::bundleVersionDic.size(), c.expect.tableDeleted ? 0u : 1u);
  EXPECT_EQ(engine::Caching::IsVersionCached("ui.ab", kCachedHash), !c.expect.tableDeleted);

  std::vector<std::string> lines;
  for (const auto& e : log.OfType(engine::LogType::Log)) lines.push_back(e.condition);
  for (const auto& want : c.expect.logs)
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  const auto firstRunLines = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("初始设置语言为:");
  });
  EXPECT_EQ(firstRunLines, c.expect.firstRun ? 1 : 0);
  EXPECT_TRUE(log.OfType(engine::LogType::Exception).empty());
}

INSTANTIATE_TEST_SUITE_P(PreferenceStates, StartupTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// In robot mode only the server list loads: no preference is read or written, no scene loads.
TEST_F(StartupTest, RobotModeLoadsOnlyTheServerList) {
  testsupport::WriteAll(TablePath(), kVersionTable);
  Boot(1, /*isRobot=*/true);
  ASSERT_NE(GameMain::Instance(), nullptr);
  EXPECT_EQ(GameMain::Instance()->IpCfg->Count(), 2);
  EXPECT_EQ(engine::SceneManager::GetActiveScene().name(), "Boot");
  EXPECT_FALSE(PlayerPrefs::HasKey("RunGameFirstTime"));
  EXPECT_FALSE(PlayerPrefs::HasKey("ApplicationVersion"));
  EXPECT_TRUE(fs::exists(TablePath()));
}

// The setters write and save at once; DebugShow and the editor decode switch are never read back.
TEST_F(StartupTest, SettersSaveAtOnceAndSwitchesStartOff) {
  Seed({{"RunGameFirstTime", "OK"}, {"ApplicationVersion", "1.0"}, {"DebugShow", 1},
        {"UseEditorResDecodeTest", 1}});
  Boot(1);
  GameMain* main = GameMain::Instance();
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(GameMain::DebugShow());
  EXPECT_FALSE(GameMain::UseEditorResDecodeTest());

  main->SetOpenBGM(false);
  main->SetOpenSE(true);
  GameMain::SetLanguage(pb_game::Korean);
  GameMain::SetDebugShow(true);
  GameMain::SetUseEditorResDecodeTest(true);
  EXPECT_TRUE(ResConfig::bUseEditorResDecodeTest);
  PlayerPrefs::Init(persistent_);
  EXPECT_EQ(PlayerPrefs::GetInt("OpenBGM"), 0);
  EXPECT_EQ(PlayerPrefs::GetInt("OpenSE"), 1);
  EXPECT_EQ(PlayerPrefs::GetInt("Language"), 4);
  EXPECT_EQ(PlayerPrefs::GetInt("DebugShow"), 1);
  EXPECT_EQ(PlayerPrefs::GetInt("UseEditorResDecodeTest"), 1);
  EXPECT_TRUE(GameMain::CompareLanguage(4));
  EXPECT_EQ(main->GetLanguageByInt(), 4);
  GameMain::SetUseEditorResDecodeTest(false);
}

// Outside the editors the load route and the editor mode settle to Auto and Close when read, and
// the route is written through to the resource settings.
TEST_F(StartupTest, LoadRouteIsAutoOutsideTheEditors) {
  struct RouteCase {
    engine::RuntimePlatform platform;
    GameMain::eResLoadType sceneValue;
    GameMain::eResLoadType read;
  };
  const RouteCase cases[] = {
      {engine::RuntimePlatform::Android, GameMain::eResLoadType::Resource, GameMain::eResLoadType::Auto},
      {engine::RuntimePlatform::WindowsPlayer, GameMain::eResLoadType::Bundle, GameMain::eResLoadType::Auto},
      {engine::RuntimePlatform::WindowsEditor, GameMain::eResLoadType::Bundle, GameMain::eResLoadType::Bundle},
      {engine::RuntimePlatform::OSXEditor, GameMain::eResLoadType::Resource, GameMain::eResLoadType::Resource},
  };
  for (const auto& c : cases) {
    engine::DeviceProfile::SetPlatform(c.platform);
    auto* object = engine::GameObject::Create("GameMain");
    GameMain* main = object->AddComponent<GameMain>();
    main->resLoadType = c.sceneValue;
    EXPECT_EQ(main->ResLoadType(), c.read) << engine::RuntimePlatformName(c.platform);
    EXPECT_EQ(main->resLoadType, c.read);
    EXPECT_EQ(ResConfig::resLoadType, c.read);
    EXPECT_EQ(main->EditorMode(), GameMain::eEditorMode::Close);
    engine::Object::Destroy(object);
    engine::Engine::FlushDestroys();
  }
}

// The connection operations act on entry IpIndex; entry 0 means no server game.
TEST_F(StartupTest, ConnectsToTheSelectedEntryOnly) {
  auto* object = engine::GameObject::Create("GameMain");
  GameMain* main = object->AddComponent<GameMain>();
  main->IpCfg->Add("None", "127.0.0.1", 1, 1, "http://127.0.0.1:9/zero", "", false);
  main->IpCfg->Add("Fixed", "127.0.0.1", 4321, 4321, "http://127.0.0.1:9/one", "cdn", true);
  main->IpCfg->Add("Reversed", "127.0.0.1", 5000, 4000, "", "", false);
  main->IpCfg->Add("TooHigh", "127.0.0.1", 60000, 70000, "", "", false);
  main->IpCfg->Add("Zero", "127.0.0.1", 0, 10, "", "", false);

  main->IpIndex = 0;
  EXPECT_FALSE(main->IsServerGame());
  EXPECT_EQ(main->HotUpdateURL(), "http://127.0.0.1:9/zero");
  main->ReConnnectServer();  // nothing
  main->StopConnectServer();  // nothing
  EXPECT_FALSE(Connection_LS::Instance().IsConnecting() || Connection_LS::Instance().IsWorking());

  main->IpIndex = 1;
  EXPECT_TRUE(main->IsServerGame());
  EXPECT_EQ(main->HotUpdateURL(), "http://127.0.0.1:9/one");
  EXPECT_EQ(main->HotUpdateURL_CDN(), "cdn");
  EXPECT_TRUE(main->HotUpdateURL_IsUseHotUpgrade());
  for (int i = 0; i < 5; ++i) {
    main->ReConnnectServer();
    EXPECT_EQ(Connection_LS::Instance().Port(), 4321);
    EXPECT_EQ(Connection_LS::Instance().IP(), "127.0.0.1");
  }
  main->StopConnectServer();
  EXPECT_FALSE(Connection_LS::Instance().IsConnecting() || Connection_LS::Instance().IsWorking());

  // Ranges that are no port range are refused with a message that names the entry's range.
  for (int index : {2, 3, 4}) {
    main->IpIndex = index;
    try {
      main->ReConnnectServer();
      ADD_FAILURE() << "entry " << index << " connected";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(std::to_string(main->IpCfg->GetIP(index).portMin)),
                std::string::npos)
          << e.what();
    }
  }

  main->IpIndex = 9;
  EXPECT_THROW(main->HotUpdateURL(), std::out_of_range);
  EXPECT_THROW(main->ReConnnectServer(), std::out_of_range);
  engine::Object::Destroy(object);
  engine::Engine::FlushDestroys();
}

}  // namespace
