// A hot update of 200 bundles of 100 KiB each from a loopback HTTP server (BundleDownloader:
// second fetch of the version table, every download at once on the web worker, each body
// checked and staged, then everything put in place and the table saved), beside the same 200
// files fetched by libcurl directly in this program: one multi handle, the same number of
// connections to the host, bodies kept in memory; and beside both, the floor of the durable
// file work alone (the same files written, flushed and renamed, with no checks). The target is
// the update at most 1.2 times fetch plus floor. Frames are driven back to back; the cleanup
// between iterations is flushed to disk before the timer runs again.
//
//   hotupdate_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>
#include <stdlib.h>
#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/Debug.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/WebRequest.h"
#include "resources/BundleDownloader.h"
#include "resources/BundleVersion.h"
#include "resources/ResEncoder.h"
#include "support/HttpTestServer.h"
#include "support/ZipArchive.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBundles = 200;
constexpr size_t kBundleSize = 100 * 1024;
constexpr const char* kFolder = "/AssetBundles/1/Android/";

std::string Zip(const std::string& entryName, const std::string& content) {
  return qmtest::OneEntryZip(entryName, content);
}

// The server side: 200 bundles (random bytes behind their 8-byte offset copy) and the manifest,
// their table in versioninfo.ab; the local table holds the same names with other CRCs.
struct Setup {
  qmtest::HttpTestServer server;
  std::string persistent;
  std::vector<std::string> names;
  std::vector<std::string> bodies;  // as served, by position in names
  BundleVersion::Table serverTable, localTable;
  engine::GameObject* root = nullptr;
  BundleDownloader* downloader = nullptr;

  Setup() {
    engine::Debug::SetConsoleEnabled(false);
    std::string pattern = (fs::temp_directory_path() / "qm-hotbench-XXXXXX").string();
    persistent = ::mkdtemp(pattern.data());
    engine::DeviceProfileData profile;
    profile.platform = engine::RuntimePlatform::Android;
    profile.persistentDataPath = persistent;
    profile.dataPath = persistent;
    profile.streamingAssetsPath = persistent;
    engine::DeviceProfile::Set(profile);
    ResEncoder::maingame = 8;
    BundleVersion::hostSettings.HotUpdateURL = [this] { return server.Url(""); };

    std::mt19937_64 random(7);
    for (int i = 0; i <= kBundles; ++i) {
      const std::string name = i == kBundles ? "AssetBundles" : "b" + std::to_string(i) + ".ab";
      std::string bytes(kBundleSize, '\0');
      for (size_t k = 0; k < bytes.size(); k += 8) {
        const std::uint64_t v = random();
        std::memcpy(bytes.data() + k, &v, 8);
      }
      std::memcpy(bytes.data(), bytes.data() + 8, 8);  // the offset copy of the first 8 bytes
      const auto crc = static_cast<std::uint32_t>(
          crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data() + 8),
                static_cast<uInt>(bytes.size() - 8)));
      serverTable.Add(name, {BundleDownloader::ContentHash(bytes), crc, false,
                             static_cast<std::int64_t>(bytes.size())});
      localTable.Add(name, {{}, crc + 1, true, static_cast<std::int64_t>(bytes.size())});
      bodies.push_back(bytes);
      server.Ok(std::string(kFolder) + name, std::move(bytes));
      names.push_back(name);
    }
    server.Ok(std::string(kFolder) + "versioninfo.ab",
              Zip("Assets/VersionInfo.txt", BundleVersion::FormatVersionInfo(serverTable)));
    root = engine::GameObject::Create("HotUpdate");
    root->AddComponent<BundleVersion>();
    downloader = root->AddComponent<BundleDownloader>();
  }
  ~Setup() {
    engine::Engine::Reset();
    engine::WebRequest::CloseIdleConnections();
    std::error_code ec;
    fs::remove_all(persistent, ec);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// Flushes the file system that holds folder, so that the work of the cleanup before an
// iteration (deletes wait for the disk's discard) is over before the timer runs again.
void SettleDisk(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

void WriteAll(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) throw std::runtime_error("write failed");
    data += n;
    left -= static_cast<size_t>(n);
  }
}

// One file written and closed, nothing flushed yet.
void WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  WriteAll(fd, bytes);
  ::close(fd);
}

void FlushFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(fd);
  ::close(fd);
}

// A file replaced durably: temporary file, flush, rename, folder flush.
void ReplaceFile(const std::string& folder, const std::string& name, const std::string& bytes) {
  const std::string temp = folder + "/" + name + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  WriteAll(fd, bytes);
  ::fsync(fd);
  ::close(fd);
  ::rename(temp.c_str(), (folder + "/" + name).c_str());
  FlushFolder(folder);
}

void BM_HotUpdate(benchmark::State& state) {
  Setup& s = TheSetup();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BundleDownloader::DeleteDownloadFiles();
    BundleVersion::DeleteVersionInfo();
    SettleDisk(s.persistent);
    BundleVersion::bundleVersionDic = s.localTable;
    BundleVersion::IsUpgradeVersionError = false;
    BundleVersion::UpgradingVersion = true;
    state.ResumeTiming();

    s.downloader->UpgradeVersion(s.serverTable, s.localTable, false);
    while (BundleVersion::UpgradingVersion) engine::Engine::Tick(1.0 / 60);

    if (BundleVersion::IsUpgradeVersionError) {
      state.SkipWithError("the update failed");
      break;
    }
    bytes += s.downloader->TotalSize;
  }
  state.SetBytesProcessed(bytes);
  state.counters["connections"] = engine::WebRequest::MaxHostConnections();
}
BENCHMARK(BM_HotUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t Keep(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The same files (and the table's bundle) fetched by libcurl alone, connections kept alive
// across iterations as the web worker keeps them.
void BM_DirectCurlFetch(benchmark::State& state) {
  Setup& s = TheSetup();
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                    static_cast<long>(engine::WebRequest::MaxHostConnections()));
  std::vector<std::string> urls;
  urls.push_back(s.server.Url(std::string(kFolder) + "versioninfo.ab"));
  for (const auto& name : s.names) urls.push_back(s.server.Url(std::string(kFolder) + name));
  std::vector<std::string> bodies(urls.size());
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::vector<CURL*> easies;
    for (size_t i = 0; i < urls.size(); ++i) {
      bodies[i].clear();
      CURL* easy = curl_easy_init();
      curl_easy_setopt(easy, CURLOPT_URL, urls[i].c_str());
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Keep);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bodies[i]);
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_multi_add_handle(multi, easy);
      easies.push_back(easy);
    }
    int running = 1;
    while (running > 0) {
      curl_multi_perform(multi, &running);
      if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (CURL* easy : easies) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    for (size_t i = 1; i < bodies.size(); ++i) {
      if (bodies[i].size() != kBundleSize) {
        state.SkipWithError("a fetch came back short");
        break;
      }
      bytes += static_cast<std::int64_t>(bodies[i].size());
    }
  }
  curl_multi_cleanup(multi);
  state.SetBytesProcessed(bytes);
  state.counters["connections"] = engine::WebRequest::MaxHostConnections();
}
BENCHMARK(BM_DirectCurlFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the file work: the same files written through the same durable steps as the
// update (each body written to a staging folder, one flush of the file system, a rename of
// each into the download folder, one flush of that folder, and the version table replaced
// twice, as the pending and the final table), with no checks and no network. An update can
// cost no less than this fetch plus this floor.
void BM_DurableWriteFloor(benchmark::State& state) {
  Setup& s = TheSetup();
  const std::string root = s.persistent + "/floor";
  const std::string staging = root + "/staging";
  const std::string target = root + "/bundles";
  const std::vector<std::string>& bodies = s.bodies;
  const std::string table = BundleVersion::FormatVersionInfo(s.serverTable);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root);
    fs::create_directories(staging);
    fs::create_directories(target);
    SettleDisk(s.persistent);
    state.ResumeTiming();

    for (size_t i = 0; i < s.names.size(); ++i) WriteFile(staging + "/" + s.names[i], bodies[i]);
    SettleDisk(staging);
    ReplaceFile(root, "VersionInfo.pending", table);
    for (const auto& name : s.names) ::rename((staging + "/" + name).c_str(), (target + "/" + name).c_str());
    FlushFolder(target);
    ReplaceFile(root, "VersionInfo.txt", table);
    ::unlink((root + "/VersionInfo.pending").c_str());
    for (const auto& body : bodies) bytes += static_cast<std::int64_t>(body.size());
  }
  state.SetBytesProcessed(bytes);
  fs::remove_all(root);
}
BENCHMARK(BM_DurableWriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
