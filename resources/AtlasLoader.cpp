#include "resources/AtlasLoader.h"

#include "platform/engine/DeviceProfile.h"
#include "resources/BundleLoader.h"
#include "resources/ResConfig.h"
#include "resources/ResourceManager.h"

AtlasLoader::~AtlasLoader() { Unsubscribe(); }

void AtlasLoader::OnEnable() {
  if (subscription_ != 0) return;
  subscription_ = engine::SpriteAtlasManager::AddAtlasRequested(
      [this](const std::string& tag, engine::SpriteAtlasManager::Callback callback) {
        RequestAtlas(tag, callback);
      });
}

void AtlasLoader::OnDisable() { Unsubscribe(); }

void AtlasLoader::Unsubscribe() {
  if (subscription_ == 0) return;
  engine::SpriteAtlasManager::RemoveAtlasRequested(subscription_);
  subscription_ = 0;
}

void AtlasLoader::RequestAtlas(const std::string& tag,
                               const engine::SpriteAtlasManager::Callback& callback) {
  std::string path;
  if (ResConfig::IsDevicePlayer(engine::DeviceProfile::Platform())) {
    const auto& map = BundleLoader::SpriteAtlasDic();
    if (auto it = map.find(tag + ".spriteatlas"); it != map.end()) path = it->second;
  }
  // An empty path is asked for too (it finds nothing). Loading an atlas raises no late-bound
  // request of its own, so this cannot come back here.
  callback(ResourceManager::LoadSpriteAtlas(path));
}
