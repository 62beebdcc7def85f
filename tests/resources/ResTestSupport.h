#pragma once
// Shared pieces of the resource tests: a temporary folder, a capture of the engine log, the
// test's own cipher key, a device profile pointed at the temporary folder, and the packer run
// as a real process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/AssetBundle.h"
#include "platform/engine/Debug.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/Resources.h"
#include "resources/BundleLoader.h"
#include "resources/BundleVersion.h"
#include "resources/ResConfig.h"
#include "resources/ResEncoder.h"

namespace restest {

namespace fs = std::filesystem;

// 29 characters, like the shipped key; the tests' own.
inline constexpr const char* kTestKey = "QmTest-key/For.Tests_only#29!";

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qm-res-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

class LogCapture {
 public:
  struct Entry {
    engine::LogType type;
    std::string text;
    std::uint32_t flags;
  };
  LogCapture() {
    id_ = engine::Debug::AddHook([this](const engine::LogEntry& e) {
      std::lock_guard lock(mutex_);
      entries_.push_back({e.type, std::string(e.condition), e.flags});
    });
  }
  ~LogCapture() { engine::Debug::RemoveHook(id_); }
  std::vector<Entry> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  int Count(engine::LogType type) const {
    int n = 0;
    for (const auto& e : entries()) n += e.type == type;
    return n;
  }
  int CountContaining(std::string_view text) const {
    int n = 0;
    for (const auto& e : entries()) n += e.text.find(text) != std::string::npos;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  int id_ = 0;
};

// Runs quillmarsh-pack; true when it exits with 0.
inline bool RunPacker(const fs::path& assets, const fs::path& config, const fs::path& out,
                      const fs::path& keyFile) {
  const std::string exe = QM_PACK_EXE;
  std::vector<std::string> args = {exe, "--quiet", "--assets", assets.string(), "--config",
                                   config.string(), "--out", out.string(), "--key-file",
                                   keyFile.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each test starts on Android with its folders in a fresh temporary folder, the test key, an
// empty version table and a fresh bundle loader.
class ResFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Debug::SetConsoleEnabled(false);
    engine::DeviceProfileData profile;
    profile.platform = engine::RuntimePlatform::Android;
    profile.persistentDataPath = (dir_ / "persistent").string();
    profile.dataPath = (dir_ / "data").string();
    profile.streamingAssetsPath = (dir_ / "shipped").string();
    fs::create_directories(profile.persistentDataPath);
    fs::create_directories(profile.dataPath);
    fs::create_directories(profile.streamingAssetsPath);
    engine::DeviceProfile::Set(profile);
    engine::Resources::SetRoot({});
    ResEncoder::SetKey(kTestKey);
    ResEncoder::maingame = 8;
    ResConfig::bUseEditorResDecodeTest = false;
    ResConfig::resLoadType = eResLoadType::Resource;
    BundleVersion::bundleVersionDic.clear();
    BundleLoader::Init();
  }
  void TearDown() override {
    BundleVersion::bundleVersionDic.clear();
    BundleLoader::Init();
    engine::DeviceProfile::Reset();
    ResEncoder::maingame = 8;
  }

  fs::path Shipped() const { return dir_ / "shipped"; }
  fs::path Persistent() const { return dir_ / "persistent"; }
  fs::path Data() const { return dir_ / "data"; }

  // Writes assets (path -> content) and a description into the temporary folder and packs them
  // into out (the shipped folder by default).
  void Pack(const std::vector<std::pair<std::string, std::string>>& assets,
            const std::string& config, fs::path out = {}) {
    if (out.empty()) out = Shipped();
    const fs::path src = dir_ / "src";
    for (const auto& [path, content] : assets) WriteAll(src / path, content);
    WriteAll(dir_ / "pack.json", config);
    WriteAll(dir_ / "key.txt", kTestKey);
    ASSERT_TRUE(RunPacker(src, dir_ / "pack.json", out, dir_ / "key.txt"));
  }

  // Loads the version table that the packer wrote into the shipped folder.
  void LoadPackedTable(const fs::path& folder) {
    auto bundle = engine::AssetBundle::LoadFromFile((folder / "versioninfo.ab").string());
    ASSERT_TRUE(bundle);
    auto text = bundle->LoadAsset<engine::TextAsset>("Assets/VersionInfo.txt");
    ASSERT_TRUE(text);
    BundleVersion::bundleVersionDic = BundleVersion::GetVersionInfo(text->text());
    bundle->Unload(true);
  }

  TempDir dir_;
};

}  // namespace restest
