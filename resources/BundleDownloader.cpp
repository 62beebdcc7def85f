#include "resources/BundleDownloader.h"

#include "platform/engine/DeviceProfile.h"
#include "resources/BundleLoader.h"

std::string BundleDownloader::DownloadFolder() {
  return engine::DeviceProfile::PersistentDataPath() + "/AssetBundles";
}

std::shared_ptr<engine::AssetBundle> BundleDownloader::LoadFromCach(const std::string& abName) {
  return BundleLoader::OpenBundleFile(DownloadFolder(), abName);
}
