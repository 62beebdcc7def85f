#pragma once
// The hot-update tests' fixture: two versions of a small game packed by the real packer, the
// first installed as the shipped data, the second served by a loopback HTTP server under the
// hot-update layout, and a scene object with the version table and the downloader.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "platform/engine/WebRequest.h"
#include "resources/BundleDownloader.h"
#include "resources/BundleVersion.h"
#include "resources/ResTestSupport.h"
#include "support/HttpTestServer.h"
#include "support/ZipArchive.h"

namespace hottest {

namespace fs = std::filesystem;
using qmtest::HttpTestServer;
using restest::ReadAll;
using restest::WriteAll;

// Bundle name -> the text of its one asset "Assets/Data/<bundle>/x.txt".
using Version = std::map<std::string, std::string>;

// The installed version of most cases.
inline const Version kV1 = {{"a.ab", "a1"}, {"b.ab", "b1"}, {"c.ab", "c1"}, {"d.ab", "d1"}, {"e.ab", "e1"}};

inline std::string AssetOf(const std::string& bundle) { return "Assets/Data/" + bundle + "/x.txt"; }

// A version bundle as the server keeps it: a zip with "Assets/VersionInfo.txt".
inline std::string VersionBundle(const std::string& tableText) {
  return qmtest::OneEntryZip("Assets/VersionInfo.txt", tableText);
}

class HotUpdateFixture : public restest::ResFixture {
 protected:
  static constexpr const char* kFolder = "/AssetBundles/1/Android/";

  void SetUp() override {
    engine::Engine::Reset();
    ResFixture::SetUp();
    BundleVersion::UpgradingVersion = false;
    BundleVersion::IsUpgradeVersionError = false;
    BundleVersion::hostSettings.HotUpdateURL = [this] { return server_.Url(""); };
    BundleVersion::hostSettings.HotUpdateURL_CDN = [this] { return cdn_; };
    BundleVersion::hostSettings.GameVersion = [] { return 1; };
    BundleVersion::hostSettings.UseEditorHotUpdateTest = [] { return false; };
    auto* root = engine::GameObject::Create("HotUpdate");
    version_ = root->AddComponent<BundleVersion>();
    downloader_ = root->AddComponent<BundleDownloader>();
    ASSERT_EQ(BundleVersion::Instance(), version_);
    ASSERT_EQ(BundleDownloader::Instance(), downloader_);
  }

  void TearDown() override {
    server_.ReleaseHeld();
    engine::Engine::Reset();
    engine::WebRequest::CloseIdleConnections();
    BundleVersion::hostSettings = {};
    BundleVersion::UpgradingVersion = false;
    BundleVersion::IsUpgradeVersionError = false;
    ResFixture::TearDown();
  }

  // Packs a version (every bundle shipped) into dir_ / "v-" + tag and returns that folder.
  fs::path PackVersion(const std::string& tag, const Version& version) {
    const fs::path src = dir_ / ("src-" + tag);
    std::string config = R"({"bundles": [)";
    bool first = true;
    for (const auto& [bundle, text] : version) {
      WriteAll(src / AssetOf(bundle), text);
      config += (first ? "" : ", ") + std::string(R"({"name": ")") + bundle +
                R"(", "assets": [")" + AssetOf(bundle) + R"("]})";
      first = false;
    }
    config += R"(], "encipher": [], "shipped": true})";
    WriteAll(dir_ / ("pack-" + tag + ".json"), config);
    WriteAll(dir_ / "key.txt", restest::kTestKey);
    const fs::path out = dir_ / ("v-" + tag);
    EXPECT_TRUE(restest::RunPacker(src, dir_ / ("pack-" + tag + ".json"), out, dir_ / "key.txt"));
    return out;
  }

  // Installs a packed version as the shipped data and loads it as the local table.
  void Install(const fs::path& packed) {
    for (const auto& entry : fs::directory_iterator(packed))
      fs::copy_file(entry.path(), Shipped() / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    BundleVersion::Init();
    BundleLoader::Init();
  }

  // kV1 packed and installed as the shipped data (v1_).
  fs::path InstallShipped() {
    v1_ = PackVersion("1", kV1);
    Install(v1_);
    return v1_;
  }
  // kV1 installed, and kV1 with the given bundles changed or added packed (v2_) and served.
  void InstallAndServe(const Version& changes) {
    Version next = kV1;
    for (const auto& [bundle, text] : changes) next[bundle] = text;
    v2_ = PackVersion("2", next);
    InstallShipped();
    Serve(v2_);
  }
  // The table that v2_ serves.
  BundleVersion::Table ServerTable() const {
    auto bundle = engine::AssetBundle::LoadFromFile((v2_ / "versioninfo.ab").string());
    auto text = bundle->LoadAsset<engine::TextAsset>("Assets/VersionInfo.txt");
    BundleVersion::Table table = BundleVersion::GetVersionInfo(text->text());
    bundle->Unload(true);
    return table;
  }

  // Serves a packed version under base + the bundle folder of game version 1 on Android.
  void Serve(const fs::path& packed, const std::string& base = "") {
    for (const auto& entry : fs::directory_iterator(packed))
      server_.Ok(base + kFolder + entry.path().filename().string(), ReadAll(entry.path()));
  }
  std::string PathOf(const std::string& bundle, const std::string& base = "") const {
    return base + kFolder + bundle;
  }
  std::string Served(const fs::path& packed, const std::string& bundle) const {
    return ReadAll(packed / bundle);
  }

  // Frames until the update has ended (bounded by real time: the downloads run on loopback).
  bool FinishUpdate() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (BundleVersion::UpgradingVersion && std::chrono::steady_clock::now() < deadline) {
      engine::Engine::Tick(1.0 / 60);
      std::this_thread::yield();
    }
    return !BundleVersion::UpgradingVersion;
  }

  // The text of a bundle's asset as the bundle loader finds it now ("" when it cannot).
  static std::string Load(const std::string& bundle) {
    auto text = BundleLoader::Load<engine::TextAsset>(AssetOf(bundle), "");
    return text ? std::string(text->text()) : std::string();
  }

  fs::path Downloads() const { return Persistent() / "AssetBundles"; }
  std::vector<std::string> DownloadedBundles() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Downloads(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name != "versioninfo.ab") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string SavedTable() const { return ReadAll(Persistent() / "VersionInfo.txt"); }

  HttpTestServer server_;
  fs::path v1_, v2_;
  std::string cdn_;
  BundleVersion* version_ = nullptr;
  BundleDownloader* downloader_ = nullptr;
};

}  // namespace hottest
