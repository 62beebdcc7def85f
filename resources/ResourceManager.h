#pragma once
// The one entry through which the host and the scripts load an asset by its path. Every call
// reads the load route (ResConfig::ResLoadType) and takes the asset from the bundles, from the
// built-in resources, or from the bundles first and the built-in resources second. No state,
// no cache. Main thread only.
#include <memory>
#include <string_view>

#include "platform/engine/Assets.h"
#include "platform/engine/ObjectTemplate.h"
#include "resources/MyAsyncOperation.h"

class ResourceManager {
 public:
  static std::shared_ptr<engine::Asset> Load(std::string_view path, engine::AssetKind kind);
  template <class T>
  static std::shared_ptr<T> Load(std::string_view path) {
    return std::dynamic_pointer_cast<T>(Load(path, engine::KindOf<T>()));
  }
  static std::shared_ptr<engine::Asset> LoadFromBundle(std::string_view path,
                                                       engine::AssetKind kind);
  static std::shared_ptr<engine::Asset> LoadFromResource(std::string_view path,
                                                         engine::AssetKind kind);

  // The typed loaders the scripts reach.
  static std::shared_ptr<engine::ObjectTemplate> LoadObject(std::string_view path);
  static std::shared_ptr<engine::Sprite> LoadSprite(std::string_view path);
  static std::shared_ptr<engine::Texture> LoadTexture(std::string_view path);
  static std::shared_ptr<engine::SpriteAtlas> LoadSpriteAtlas(std::string_view path);
  static std::shared_ptr<engine::Material> LoadMaterial(std::string_view path);
  static std::shared_ptr<engine::AudioClip> LoadAudioClip(std::string_view path);
  // Where texts are deciphered, a new text asset holding the deciphered text (the loaded asset is
  // left as it is); elsewhere the asset as stored. Null for a missing path.
  static std::shared_ptr<engine::TextAsset> LoadTextAsset(std::string_view path);

  static std::shared_ptr<MyAsyncOperation> LoadAsync(std::string_view path, engine::AssetKind kind);
  static std::shared_ptr<MyAsyncOperation> LoadFromBundleAsync(std::string_view path,
                                                               engine::AssetKind kind);
  static std::shared_ptr<MyAsyncOperation> LoadFromResourceAsync(std::string_view path,
                                                                 engine::AssetKind kind);
};
