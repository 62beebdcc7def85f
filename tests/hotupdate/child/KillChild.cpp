// The child of HotUpdateTest.KilledInTheMiddleStartsWithThePreviousBundles: the installation in
// the folder it is given, the server it is given; runs the update, tells the parent through the
// descriptor once all but the held bundle are staged, and goes on until it is killed.
// Arguments: installation folder, server address, descriptor to write one byte to.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/engine/Debug.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "resources/BundleDownloader.h"
#include "resources/BundleLoader.h"
#include "resources/BundleVersion.h"
#include "resources/ResEncoder.h"
#include "resources/ResTestSupport.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FOLDER URL FD\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1], url = argv[2];
  const int fd = std::stoi(argv[3]);
  engine::Debug::SetConsoleEnabled(false);
  engine::DeviceProfileData profile;
  profile.platform = engine::RuntimePlatform::Android;
  profile.persistentDataPath = dir + "/persistent";
  profile.dataPath = dir + "/data";
  profile.streamingAssetsPath = dir + "/shipped";
  engine::DeviceProfile::Set(profile);
  ResEncoder::SetKey(restest::kTestKey);
  ResEncoder::maingame = 8;
  BundleVersion::hostSettings.HotUpdateURL = [url] { return url; };
  auto* root = engine::GameObject::Create("HotUpdate");
  BundleVersion* version = root->AddComponent<BundleVersion>();
  BundleDownloader* downloader = root->AddComponent<BundleDownloader>();
  BundleVersion::Init();
  BundleLoader::Init();
  if (!(version->CheckVersion(false) == BundleVersion::sCheckVersionResult{false, true})) {
    std::fprintf(stderr, "kill child: the version check found no update\n");
    return 1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (downloader->WaitCompleteCount != 1 ||
         !std::filesystem::exists(BundleDownloader::StagingFolder() + "/b.ab")) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "kill child: the bundles were not staged in time\n");
      return 1;
    }
    engine::Engine::Tick(1.0 / 60);
  }
  const char byte = 1;
  if (::write(fd, &byte, 1) != 1) return 1;
  while (std::chrono::steady_clock::now() < deadline) engine::Engine::Tick(1.0 / 60);
  return 0;
}
