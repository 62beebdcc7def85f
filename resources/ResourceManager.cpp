#include "resources/ResourceManager.h"

#include "platform/engine/Resources.h"
#include "resources/BundleLoader.h"
#include "resources/ResConfig.h"
#include "resources/ResEncoder.h"

using engine::AssetKind;

std::shared_ptr<engine::Asset> ResourceManager::Load(std::string_view path, AssetKind kind) {
  switch (ResConfig::ResLoadType()) {
    case eResLoadType::Auto: {
      auto asset = LoadFromBundle(path, kind);
      if (engine::IsAlive(asset)) return asset;
      return LoadFromResource(path, kind);
    }
    case eResLoadType::Bundle:
      return LoadFromBundle(path, kind);
    case eResLoadType::Resource:
      return LoadFromResource(path, kind);
  }
  return nullptr;
}

std::shared_ptr<engine::Asset> ResourceManager::LoadFromBundle(std::string_view path,
                                                               AssetKind kind) {
  return BundleLoader::Load(path, {}, kind);
}

std::shared_ptr<engine::Asset> ResourceManager::LoadFromResource(std::string_view path,
                                                                 AssetKind kind) {
  return engine::Resources::Load(path, kind);
}

std::shared_ptr<engine::ObjectTemplate> ResourceManager::LoadObject(std::string_view path) {
  return Load<engine::ObjectTemplate>(path);
}
std::shared_ptr<engine::Sprite> ResourceManager::LoadSprite(std::string_view path) {
  return Load<engine::Sprite>(path);
}
std::shared_ptr<engine::Texture> ResourceManager::LoadTexture(std::string_view path) {
  return Load<engine::Texture>(path);
}
std::shared_ptr<engine::SpriteAtlas> ResourceManager::LoadSpriteAtlas(std::string_view path) {
  return Load<engine::SpriteAtlas>(path);
}
std::shared_ptr<engine::Material> ResourceManager::LoadMaterial(std::string_view path) {
  return Load<engine::Material>(path);
}
std::shared_ptr<engine::AudioClip> ResourceManager::LoadAudioClip(std::string_view path) {
  return Load<engine::AudioClip>(path);
}

std::shared_ptr<engine::TextAsset> ResourceManager::LoadTextAsset(std::string_view path) {
  auto asset = Load<engine::TextAsset>(path);
  if (!asset || !ResConfig::DecipherTexts()) return asset;
  return engine::TextAsset::FromText(asset->name(), ResEncoder::DecodeTxt(asset->text()));
}

std::shared_ptr<MyAsyncOperation> ResourceManager::LoadAsync(std::string_view path,
                                                             AssetKind kind) {
  switch (ResConfig::ResLoadType()) {
    case eResLoadType::Auto:
    case eResLoadType::Bundle:
      return LoadFromBundleAsync(path, kind);
    case eResLoadType::Resource:
      return LoadFromResourceAsync(path, kind);
  }
  return nullptr;
}

std::shared_ptr<MyAsyncOperation> ResourceManager::LoadFromBundleAsync(std::string_view path,
                                                                       AssetKind kind) {
  auto op = std::make_shared<MyAsyncOperation>();
  op->operation = BundleLoader::LoadAsync(path, {}, kind);
  return op;
}

std::shared_ptr<MyAsyncOperation> ResourceManager::LoadFromResourceAsync(std::string_view path,
                                                                         AssetKind kind) {
  auto op = std::make_shared<MyAsyncOperation>();
  op->operation = engine::Resources::LoadAsync(path, kind);
  return op;
}
