#include "host/HotUpdateSetup.h"

#include <stdexcept>

#include "host/ExceptionCatcher.h"
#include "host/GameMain.h"
#include "host/GameVersion.h"
#include "platform/engine/GameObject.h"
#include "resources/BundleDownloader.h"
#include "resources/BundleVersion.h"

namespace {

GameMain& Main() {
  GameMain* main = GameMain::Instance();
  if (main == nullptr) throw std::logic_error("hot update: no GameMain for the hot-update address");
  return *main;
}

}  // namespace

void HotUpdateSetup::Install() {
  BundleVersion::hostSettings.HotUpdateURL = [] { return Main().HotUpdateURL(); };
  BundleVersion::hostSettings.HotUpdateURL_CDN = [] { return Main().HotUpdateURL_CDN(); };
  BundleVersion::hostSettings.GameVersion = [] {
    GameVersion* version = GameVersion::Instance();
    return version != nullptr ? version->Version() : 1;
  };
  BundleVersion::hostSettings.UseEditorHotUpdateTest = [] {
    GameMain* main = GameMain::Instance();
    return main != nullptr && main->bUseEditorHotUpdateTest;
  };
  ExceptionCatcher::SetBundleStateCleaners(&BundleVersion::DeleteVersionInfo,
                                           &BundleDownloader::DeleteDownloadFiles);
}

void HotUpdateSetup::AddTo(engine::GameObject* root) {
  Install();
  root->AddComponent<BundleVersion>();
  root->AddComponent<BundleDownloader>();
}
