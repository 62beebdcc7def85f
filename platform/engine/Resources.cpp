#include "platform/engine/Resources.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/engine/Debug.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/SafePath.h"

namespace engine {
namespace {

std::mutex g_rootMutex;
std::string g_root;

}  // namespace

void Resources::SetRoot(std::string root) {
  std::lock_guard lock(g_rootMutex);
  g_root = std::move(root);
}

std::string Resources::Root() {
  {
    std::lock_guard lock(g_rootMutex);
    if (!g_root.empty()) return g_root;
  }
  return DeviceProfile::DataPath();
}

std::shared_ptr<Asset> Resources::Load(std::string_view path, AssetKind kind) {
  if (path.empty()) return nullptr;  // names no asset; nothing to refuse
  if (!SafePath::IsInside(path, true)) {
    Debug::LogWarning("Resources: refused asset path \"" + std::string(path) +
                      "\": it would leave the resource folder");
    return nullptr;
  }
  const std::string file = Root() + "/" + std::string(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return nullptr;
  return CreateAsset(kind, std::string(path), std::move(bytes));
}

std::shared_ptr<ResourceRequest> Resources::LoadAsync(std::string_view path, AssetKind kind) {
  return std::make_shared<ResourceRequest>(Load(path, kind));
}

}  // namespace engine
