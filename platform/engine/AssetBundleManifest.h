#pragma once
// The manifest asset of the manifest bundle "AssetBundles": every bundle with its direct
// dependencies. Stored as JSON: {"bundles": {"ui.ab": ["common.ab"], "common.ab": []}}.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/engine/Assets.h"

namespace engine {

class AssetBundleManifest : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Manifest;
  static constexpr std::string_view kAssetName = "AssetBundleManifest";

  explicit AssetBundleManifest(std::string path);
  // Throws on a description that is not of this shape.
  static std::shared_ptr<AssetBundleManifest> FromJson(const std::string& path,
                                                       const nlohmann::json& j);
  AssetKind Kind() const override { return kKind; }

  std::vector<std::string> GetAllAssetBundles() const;
  std::vector<std::string> GetDirectDependencies(std::string_view bundle) const;
  // Direct and indirect dependencies, each once, never the bundle itself; a dependency comes
  // before the dependencies it brings in. Cycles end where a name repeats.
  std::vector<std::string> GetAllDependencies(std::string_view bundle) const;

 private:
  std::vector<std::string> order_;
  std::map<std::string, std::vector<std::string>, std::less<>> deps_;
};

}  // namespace engine
