#pragma once
// The download side of the bundles: bundles fetched by a hot update lie in the persistent data
// folder under "AssetBundles/". This holds the open of a downloaded bundle that the bundle
// loader uses; the hot update itself builds on it.
#include <memory>
#include <string>

#include "platform/engine/AssetBundle.h"

class BundleDownloader {
 public:
  // persistent data folder + "/AssetBundles"
  static std::string DownloadFolder();
  // Opens persistent data folder + "/AssetBundles/" + abName with the table's CRC (0 without a
  // row) at the offset of the platform rule; null on platforms that open no bundles, for a
  // missing or damaged file, and for a name that would leave the folder (logged as an error).
  static std::shared_ptr<engine::AssetBundle> LoadFromCach(const std::string& abName);
};
