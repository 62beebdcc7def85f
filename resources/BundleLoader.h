#pragma once
// The one owner of the resource bundles the host opens. Given an asset path it finds the bundle
// through the asset map, opens it once (with the dependencies the manifest lists) and takes the
// asset out of it; sprites packed into an atlas come from their atlas. Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/engine/AssetBundle.h"
#include "platform/engine/AssetBundleManifest.h"
#include "platform/engine/Assets.h"
#include "platform/engine/Resources.h"

class BundleLoader {
 public:
  using NameMap = std::unordered_map<std::string, std::string>;

  static inline std::shared_ptr<engine::AssetBundleManifest> manifest;
  static inline NameMap abNameDic;
  static inline NameMap spriteAtlasDic;
  // Bundle name to the open bundle, or to null when the open failed.
  static inline std::unordered_map<std::string, std::shared_ptr<engine::AssetBundle>>
      loadedBundleDic;

  // Unloads every open bundle with its assets and reads the maps and the manifest anew (when the
  // version table has rows). A map with a repeated key throws std::runtime_error.
  static void Init();
  static NameMap GetABNameInfo();
  static NameMap GetSpriteAtlasInfo();
  // Parses a map text: header line skipped, lines split at LF, CR LF or CR, key and value the
  // first two TAB-separated fields; shorter lines skipped; a repeated key throws.
  static NameMap ParseNameMap(std::string_view text, std::string_view what);

  // Opens a bundle once; a failed open is remembered until the next Init.
  static std::shared_ptr<engine::AssetBundle> LoadBundle(const std::string& abName);

  // An asset by path; abname names the bundle, or is empty to look it up in the asset map.
  static std::shared_ptr<engine::Asset> Load(std::string_view path, std::string_view abname,
                                             engine::AssetKind kind);
  template <class T>
  static std::shared_ptr<T> Load(std::string_view path, std::string_view abname) {
    return std::dynamic_pointer_cast<T>(Load(path, abname, engine::KindOf<T>()));
  }
  // There is no asynchronous route from bundles: always null, opens nothing.
  static std::shared_ptr<engine::ResourceRequest> LoadAsync(std::string_view path,
                                                            std::string_view abname,
                                                            engine::AssetKind kind);

  static const NameMap& SpriteAtlasDic() { return spriteAtlasDic; }

  // folder + "/" + abName opened with the table's CRC at the offset of the platform rule; null
  // where bundles are not opened and for a name that would leave the folder (an error is logged).
  static std::shared_ptr<engine::AssetBundle> OpenBundleFile(const std::string& folder,
                                                             const std::string& abName);

 private:
  static std::shared_ptr<engine::Asset> LoadFromBundle(std::string_view path,
                                                       std::string_view abname,
                                                       engine::AssetKind kind);
  static NameMap ReadMap(const char* assetPath, const char* bundleName);
};
