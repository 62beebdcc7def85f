#include "host/GameMain.h"

#include <random>
#include <stdexcept>

#include "host/ConfigManager.h"
#include "host/GameVersion.h"
#include "host/InitData.h"
#include "host/Logger.h"
#include "net/Connection_GS.h"
#include "net/Connection_LS.h"
#include "platform/engine/Caching.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Time.h"
#include "presentation/SoundPlayer.h"
#include "resources/BundleLoader.h"
#include "resources/BundleVersion.h"

using engine::PlayerPrefs;

namespace {

int BoolInt(bool value) { return value ? 1 : 0; }

// The settings' setters store their value and save the store at once.
void StoreAndSave(const char* key, int value) {
  PlayerPrefs::SetInt(key, value);
  PlayerPrefs::Save();
}

// The local bundle state no longer belongs to this build: the next Init reads the shipped table.
void ForgetLocalBundleState() {
  BundleVersion::DeleteVersionInfo();
  engine::Caching::ClearCache();
}

}  // namespace

GameMain::GameMain() : IpCfg(std::make_shared<IPConfig>()) {}

GameMain::~GameMain() {
  if (instance == this) instance = nullptr;
}

pb_game::ELanguage GameMain::LanguageFromSystem(engine::SystemLanguage systemLanguage) {
  using engine::SystemLanguage;
  switch (systemLanguage) {
    case SystemLanguage::Arabic: return pb_game::Arabic;
    case SystemLanguage::English: return pb_game::English;
    case SystemLanguage::French: return pb_game::French;
    case SystemLanguage::German: return pb_game::German;
    case SystemLanguage::Japanese: return pb_game::Japanese;
    case SystemLanguage::Korean: return pb_game::Korean;
    case SystemLanguage::Portuguese: return pb_game::Portugal;
    case SystemLanguage::Spanish: return pb_game::Spain;
    case SystemLanguage::ChineseTraditional: return pb_game::ChineseTraditional;
    default: return pb_game::ChineseSimplified;
  }
}

void GameMain::Awake() {
  instance = this;
  ResConfig::resLoadType = resLoadType;
  if (IsRobot) {
    // The server list and the robots' scripts come from the bundles, which in robot mode no
    // first frame opens.
    BundleVersion::Init();
    BundleLoader::Init();
    ConfigManager::LoadServerListCfg(*this);
    return;
  }
  engine::Object::DontDestroyOnLoad(&gameObject());
  engine::Time::SetTargetFrameRate(60);
  if (!PlayerPrefs::HasKey("RunGameFirstTime")) FirstRunSetUp();
  openBGM = PlayerPrefs::GetInt("OpenBGM") == 1;
  openSE = PlayerPrefs::GetInt("OpenSE") == 1;
  SoundPlayer::openBGM = openBGM;
  SoundPlayer::openSE = openSE;
  language = static_cast<pb_game::ELanguage>(PlayerPrefs::GetInt("Language"));
}

void GameMain::FirstRunSetUp() {
  SetOpenBGM(true);
  SetOpenSE(true);
  loginId.clear();
  const pb_game::ELanguage first = LanguageFromSystem(engine::DeviceProfile::Language());
  SetLanguage(first);
  Logger::Log("初始设置语言为:" + pb_game::ELanguage_Name(first));
  PlayerPrefs::SetString("RunGameFirstTime", "OK");
  PlayerPrefs::Save();
}

void GameMain::Start() {
  if (IsRobot) return;
  FirstFrame();
}

void GameMain::FirstFrame() {
  const std::string appVersion = engine::DeviceProfile::Version();
  Logger::Log(appVersion);
  if (!PlayerPrefs::HasKey("ApplicationVersion") ||
      PlayerPrefs::GetString("ApplicationVersion") != appVersion) {
    ForgetLocalBundleState();
    PlayerPrefs::SetString("ApplicationVersion", appVersion);
    PlayerPrefs::Save();
  }

  if (PlayerPrefs::HasKey("UpgradeGameFirstTime")) {
    GameVersion* gameVersion = GameVersion::Instance();
    if (gameVersion == nullptr) throw std::logic_error("GameMain: the boot scene has no GameVersion");
    gameVersion->SetVersion(gameVersion->Version());
    ForgetLocalBundleState();
    PlayerPrefs::DeleteKey("UpgradeGameFirstTime");
    PlayerPrefs::Save();
  }

  BundleVersion::Init();
  BundleLoader::Init();
  ConfigManager::LoadServerListCfg(*this);
  (void)EditorMode();
  engine::SceneManager::LoadScene(InitData::kSceneName);
}

void GameMain::LateUpdate() {
  const auto deltaTime = static_cast<float>(engine::Time::deltaTime());
  Connection_LS::Instance().Update(deltaTime);
  Connection_GS::Instance().Update(deltaTime);
}

void GameMain::OnDestroy() {
  if (IpIndex != 0) Connection_GS::Instance().StopNetWork(QelNet::eNetError::NE_None, "", true);
  if (instance == this) instance = nullptr;
}

GameMain::eResLoadType GameMain::ResLoadType() {
  if (!engine::DeviceProfile::IsEditor()) resLoadType = eResLoadType::Auto;
  ResConfig::resLoadType = resLoadType;
  return resLoadType;
}

void GameMain::SetResLoadType(eResLoadType type) {
  resLoadType = type;
  ResConfig::resLoadType = type;
}

GameMain::eEditorMode GameMain::EditorMode() {
  if (!engine::DeviceProfile::IsEditor()) editorMode = eEditorMode::Close;
  return editorMode;
}

void GameMain::SetLanguage(pb_game::ELanguage value) {
  language = value;
  StoreAndSave("Language", static_cast<int>(value));
}

std::string GameMain::HotUpdateURL() const { return IpCfg->GetIP(IpIndex).hotupgrade; }

std::string GameMain::HotUpdateURL_CDN() const { return IpCfg->GetIP(IpIndex).hotupgradeCDN; }

bool GameMain::HotUpdateURL_IsUseHotUpgrade() const {
  return IpCfg->GetIP(IpIndex).isUseHotUpgrade;
}

void GameMain::SetUseEditorResDecodeTest(bool value) {
  ResConfig::bUseEditorResDecodeTest = value;
  StoreAndSave("UseEditorResDecodeTest", BoolInt(value));
}

void GameMain::SetOpenBGM(bool value) {
  openBGM = value;
  SoundPlayer::openBGM = value;
  StoreAndSave("OpenBGM", BoolInt(value));
  if (SoundPlayer* player = SoundPlayer::Instance()) player->ApplyMusicSwitch(value);
}

void GameMain::SetOpenSE(bool value) {
  openSE = value;
  SoundPlayer::openSE = value;
  StoreAndSave("OpenSE", BoolInt(value));
}

void GameMain::SetDebugShow(bool value) {
  bDebugShow = value;
  StoreAndSave("DebugShow", BoolInt(value));
}

void GameMain::ReConnnectServer() {
  if (IpIndex == 0) return;
  const IPConfig::IPDetail& entry = IpCfg->GetIP(IpIndex);
  const std::string rangeError = entry.PortRangeError();
  if (!rangeError.empty()) throw std::out_of_range(rangeError);
  static std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<int> draw(entry.portMin, entry.portMax);
  Connection_LS::Instance().StartNetWork(entry.ip, draw(engine));
}

void GameMain::StopConnectServer() {
  if (IpIndex == 0) return;
  Connection_LS::Instance().StopNetWork(QelNet::eNetError::NE_None, "", true);
  Connection_GS::Instance().StopNetWork(QelNet::eNetError::NE_None, "", true);
}
