#include "resources/BundleLoader.h"

#include <stdexcept>

#include "platform/engine/Debug.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/SafePath.h"
#include "resources/BundleDownloader.h"
#include "resources/BundleVersion.h"
#include "resources/ResConfig.h"

namespace {

constexpr const char* kManifestBundle = "AssetBundles";

}  // namespace

void BundleLoader::Init() {
  engine::AssetBundle::UnloadAllAssetBundles(true);
  manifest.reset();
  loadedBundleDic.clear();
  abNameDic.clear();
  const bool hasTable = BundleVersion::HasBundleVersion();
  if (hasTable) abNameDic = GetABNameInfo();
  spriteAtlasDic.clear();
  if (hasTable) spriteAtlasDic = GetSpriteAtlasInfo();
  if (hasTable) {
    manifest = Load<engine::AssetBundleManifest>(engine::AssetBundleManifest::kAssetName,
                                                 kManifestBundle);
  }
}

BundleLoader::NameMap BundleLoader::GetABNameInfo() {
  return ReadMap("Assets/ABNameInfo.txt", "abnameinfo.ab");
}

BundleLoader::NameMap BundleLoader::GetSpriteAtlasInfo() {
  return ReadMap("Assets/SpriteAtlasInfo.txt", "spriteatlasinfo.ab");
}

BundleLoader::NameMap BundleLoader::ReadMap(const char* assetPath, const char* bundleName) {
  auto text = Load<engine::TextAsset>(assetPath, bundleName);
  if (!text) return {};
  return ParseNameMap(text->text(), assetPath);
}

BundleLoader::NameMap BundleLoader::ParseNameMap(std::string_view text, std::string_view what) {
  NameMap map;
  size_t pos = 0;
  bool header = true;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    const std::string_view line =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (end == std::string_view::npos) {
      pos = text.size();
    } else {
      pos = end + 1;
      if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    }
    if (header) {
      header = false;
      continue;
    }
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const size_t tab2 = line.find('\t', tab + 1);
    std::string key(line.substr(0, tab));
    std::string value(line.substr(
        tab + 1, tab2 == std::string_view::npos ? std::string_view::npos : tab2 - tab - 1));
    if (!map.emplace(key, std::move(value)).second) {
      throw std::runtime_error(std::string(what) + ": the key \"" + key + "\" stands twice");
    }
  }
  return map;
}

std::shared_ptr<engine::AssetBundle> BundleLoader::OpenBundleFile(const std::string& folder,
                                                                  const std::string& abName) {
  if (!engine::SafePath::IsInside(abName, false)) {
    engine::Debug::LogError("BundleLoader: refused bundle name \"" + abName +
                            "\": a bundle name is a plain file name");
    return nullptr;
  }
  const auto offset = ResConfig::BundleOffset();
  if (!offset) return nullptr;
  return engine::AssetBundle::LoadFromFile(folder + "/" + abName,
                                           BundleVersion::GetBundleCRC(abName), *offset);
}

std::shared_ptr<engine::AssetBundle> BundleLoader::LoadBundle(const std::string& abName) {
  if (auto it = loadedBundleDic.find(abName); it != loadedBundleDic.end()) return it->second;
  std::shared_ptr<engine::AssetBundle> bundle;
  if (BundleVersion::IsStreamingAsstesData(abName)) {
    bundle = OpenBundleFile(engine::DeviceProfile::StreamingAssetsPath(), abName);
  } else {
    bundle = BundleDownloader::LoadFromCach(abName);
  }
  loadedBundleDic[abName] = bundle;
  return bundle;
}

std::shared_ptr<engine::Asset> BundleLoader::Load(std::string_view path, std::string_view abname,
                                                  engine::AssetKind kind) {
  if (auto it = spriteAtlasDic.find(std::string(path)); it != spriteAtlasDic.end()) {
    // The atlas itself is taken by the plain route, so an atlas path that also stands in the
    // atlas map cannot send the load round in circles.
    auto atlas = std::dynamic_pointer_cast<engine::SpriteAtlas>(
        LoadFromBundle(it->second, {}, engine::AssetKind::SpriteAtlas));
    if (!atlas) return nullptr;
    if (kind != engine::AssetKind::Sprite && kind != engine::AssetKind::Any) return nullptr;
    return atlas->GetSprite(engine::AssetNameOfPath(path));
  }
  return LoadFromBundle(path, abname, kind);
}

std::shared_ptr<engine::Asset> BundleLoader::LoadFromBundle(std::string_view path,
                                                            std::string_view abname,
                                                            engine::AssetKind kind) {
  std::string bundleName(abname);
  if (bundleName.empty()) {
    auto it = abNameDic.find(std::string(path));
    if (it != abNameDic.end()) bundleName = it->second;
  }
  if (bundleName.empty()) return nullptr;
  auto bundle = LoadBundle(bundleName);
  if (!bundle) return nullptr;
  if (manifest) {
    for (const auto& dep : manifest->GetAllDependencies(bundleName)) {
      if (loadedBundleDic.find(dep) == loadedBundleDic.end()) LoadBundle(dep);
    }
  }
  return bundle->LoadAsset(path, kind);
}

std::shared_ptr<engine::ResourceRequest> BundleLoader::LoadAsync(std::string_view,
                                                                 std::string_view,
                                                                 engine::AssetKind) {
  return nullptr;
}
