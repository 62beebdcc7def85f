#pragma once
// The built-in resources: a folder tree of assets under the same full paths as in the bundles
// ("Assets/RawResources/Config/ServerList.txt" is the file root + "/" + that path). The root is
// the shipped data of the build: the device's data folder unless set otherwise.
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/Assets.h"

namespace engine {

// The asynchronous request for a built-in asset; the store answers it at once.
class ResourceRequest {
 public:
  explicit ResourceRequest(std::shared_ptr<Asset> asset) : asset_(std::move(asset)) {}
  bool isDone() const { return true; }
  float progress() const { return 1.0f; }
  const std::shared_ptr<Asset>& asset() const { return asset_; }

 private:
  std::shared_ptr<Asset> asset_;
};

class Resources {
 public:
  // An empty root means the device's data folder.
  static void SetRoot(std::string root);
  static std::string Root();

  // The asset of that kind at the path, or null: for a missing file, a file of another kind, or
  // a path that would leave the root (refused with a warning).
  static std::shared_ptr<Asset> Load(std::string_view path, AssetKind kind = AssetKind::Any);
  template <class T>
  static std::shared_ptr<T> Load(std::string_view path) {
    return std::dynamic_pointer_cast<T>(Load(path, KindOf<T>()));
  }
  static std::shared_ptr<ResourceRequest> LoadAsync(std::string_view path,
                                                    AssetKind kind = AssetKind::Any);
};

}  // namespace engine
