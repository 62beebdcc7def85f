#include "platform/engine/AssetBundleManifest.h"

#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace engine {

AssetBundleManifest::AssetBundleManifest(std::string path) : Asset(std::move(path)) {}

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::FromJson(const std::string& path,
                                                                   const nlohmann::json& j) {
  auto manifest = std::make_shared<AssetBundleManifest>(path);
  const auto& bundles = j.at("bundles");
  if (!bundles.is_object()) throw std::invalid_argument("\"bundles\" is not an object");
  for (const auto& [name, deps] : bundles.items()) {
    manifest->order_.push_back(name);
    manifest->deps_[name] = deps.get<std::vector<std::string>>();
  }
  return manifest;
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const { return order_; }

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(std::string_view bundle) const {
  auto it = deps_.find(bundle);
  return it == deps_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(std::string_view bundle) const {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen{std::string(bundle)};
  std::vector<std::string> stack;
  auto pushDirect = [&](std::string_view name) {
    auto direct = GetDirectDependencies(name);
    for (auto it = direct.rbegin(); it != direct.rend(); ++it) stack.push_back(*it);
  };
  pushDirect(bundle);
  while (!stack.empty()) {
    std::string name = std::move(stack.back());
    stack.pop_back();
    if (!seen.insert(name).second) continue;
    out.push_back(name);
    pushDirect(name);
  }
  return out;
}

}  // namespace engine
