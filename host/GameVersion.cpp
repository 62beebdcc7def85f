#include "host/GameVersion.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string_view>

#include "host/GameMain.h"
#include "host/IntParse.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/Time.h"
#include "platform/engine/WebRequest.h"
#include "resources/ResConfig.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Longest single wait on the request before the clock is read again.
constexpr double kWaitSliceSeconds = 0.05;

}  // namespace

GameVersion::~GameVersion() {
  if (instance == this) instance = nullptr;
}

void GameVersion::Awake() { instance = this; }

void GameVersion::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void GameVersion::SetVersion(int value) {
  version = value;
  engine::PlayerPrefs::SetInt("GameVersion", value);
}

std::string GameVersion::GameVersionUrl() {
  using engine::RuntimePlatform;
  const RuntimePlatform platform = engine::DeviceProfile::Platform();
  GameMain* main = GameMain::Instance();
  const bool editorHotUpdateTest = main != nullptr && main->bUseEditorHotUpdateTest;
  if (platform == RuntimePlatform::WindowsEditor && !editorHotUpdateTest)
    return "file:///" + engine::DeviceProfile::DataPath() + "/../AssetBundles/GameVersionInfo.txt";
  if (platform == RuntimePlatform::WindowsEditor || platform == RuntimePlatform::IPhonePlayer ||
      platform == RuntimePlatform::Android) {
    if (main == nullptr) throw std::logic_error("GameVersion: no GameMain for the hot-update address");
    return main->HotUpdateURL() + "/AssetBundles/GameVersionInfo.txt";
  }
  return {};
}

int GameVersion::ParseVersionFile(const std::string& body) {
  std::string_view text = body;
  // Only the byte-order mark is dropped; a body without it keeps every digit.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return IntParse::ParseInt32(text);
}

GameVersion::sCheckNeedUpgradeResult GameVersion::CheckNeedUpgrade() {
  const std::string url = GameVersionUrl();
  engine::WebRequestOptions options = engine::WebRequest::DefaultOptions();
  options.maxBodyBytes = ResConfig::maxVersionFileBytes;
  auto request = engine::WebRequest::Get(url, std::move(options));
  request->SendWebRequest();
  const double started = engine::Time::realtimeSinceStartup();
  // Waits on the request itself; the clock is read between waits so that the limit is real
  // (unscaled) time as the engine's clock tells it.
  while (!request->isDone()) {
    const double elapsed = engine::Time::realtimeSinceStartup() - started;
    if (elapsed >= TimeOut) {
      request->Abort();
      return {true, false};
    }
    const double wait = std::clamp(static_cast<double>(TimeOut) - elapsed, 0.001, kWaitSliceSeconds);
    request->Wait(std::chrono::milliseconds(static_cast<long long>(wait * 1000.0 + 0.5)));
  }
  if (request->IsError()) return {true, false};

  const int serverVersion = ParseVersionFile(request->data());
  if (serverVersion == version) return {false, false};
  engine::PlayerPrefs::SetString("UpgradeGameFirstTime", "OK");
  engine::PlayerPrefs::Save();
  return {false, true};
}
