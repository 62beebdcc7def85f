// A hot update of 200 bundles of 100 KiB each from a loopback HTTP server (BundleDownloader:
// second fetch of the version table, every download at once on the web worker, each body
// checked and staged, then everything put in place and the table saved), beside the same 200
// files fetched by libcurl directly in this program: one multi handle, the same number of
// connections to the host, bodies kept in memory; and beside both, the floor of the durable
// file work alone (the same files written, flushed and renamed, with no checks). The target is
// the update at most 1.2 times fetch plus floor, measured by BM_UpdateAgainstFetchPlusFloor,
// which runs the three in turns. Frames run as soon as a transfer is done; the
// cleanup before each timed part is flushed to disk before its clock starts.
//
//   hotupdate_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>
#include <stdlib.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/Debug.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/Engine.h"
#include "platform/engine/FrameWake.h"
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

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

double CpuSeconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The wall and CPU time of one timed part (CPU of the whole process: the loopback server's
// threads too, alike on the update's side and the fetch's), and the CPU of the calling thread
// (the update's main thread: its frames).
struct Timing {
  double wall = 0;
  double cpu = 0;
  double mainCpu = 0;
};

template <class Work>
Timing Timed(Work&& work) {
  const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double mainCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const Clock::time_point start = Clock::now();
  work();
  return {Seconds(start), CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu,
          CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainCpu};
}

// One update from the local table to the server's, after the files of the last one are gone
// and that removal is on disk. Returns false when the update failed.
bool RunUpdate(Setup& s, Timing* timing) {
  BundleDownloader::DeleteDownloadFiles();
  BundleVersion::DeleteVersionInfo();
  SettleDisk(s.persistent);
  BundleVersion::bundleVersionDic = s.localTable;
  BundleVersion::IsUpgradeVersionError = false;
  BundleVersion::UpgradingVersion = true;
  *timing = Timed([&] {
    s.downloader->UpgradeVersion(s.serverTable, s.localTable, false);
    // Frames as fast as there is work for them: after each, the main thread sleeps until a
    // transfer is done, or for a frame's time at most.
    while (BundleVersion::UpgradingVersion) {
      const std::uint64_t mark = engine::FrameWake::Mark();
      engine::Engine::Tick(1.0 / 60);
      if (BundleVersion::UpgradingVersion) {
        engine::FrameWake::WaitUntil(mark, Clock::now() + std::chrono::microseconds(16667));
      }
    }
  });
  return !BundleVersion::IsUpgradeVersionError;
}

size_t Keep(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The same files (and the table's bundle) fetched by libcurl alone into memory, connections
// kept alive from one fetch to the next as the web worker keeps them.
class DirectFetch {
 public:
  explicit DirectFetch(Setup& s) : multi_(curl_multi_init()) {
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS,
                      static_cast<long>(engine::WebRequest::MaxHostConnections()));
    urls_.push_back(s.server.Url(std::string(kFolder) + "versioninfo.ab"));
    for (const auto& name : s.names) urls_.push_back(s.server.Url(std::string(kFolder) + name));
    bodies_.resize(urls_.size());
  }
  ~DirectFetch() { curl_multi_cleanup(multi_); }
  DirectFetch(const DirectFetch&) = delete;
  DirectFetch& operator=(const DirectFetch&) = delete;

  // Returns false when a body came back short.
  bool Run(Timing* timing) {
    for (auto& body : bodies_) body.clear();
    *timing = Timed([&] {
      std::vector<CURL*> easies;
      for (size_t i = 0; i < urls_.size(); ++i) {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, urls_[i].c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Keep);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bodies_[i]);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_multi_add_handle(multi_, easy);
        easies.push_back(easy);
      }
      int running = 1;
      while (running > 0) {
        curl_multi_perform(multi_, &running);
        if (running > 0) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
      }
      for (CURL* easy : easies) {
        curl_multi_remove_handle(multi_, easy);
        curl_easy_cleanup(easy);
      }
    });
    for (size_t i = 1; i < bodies_.size(); ++i) {
      if (bodies_[i].size() != kBundleSize) return false;
    }
    return true;
  }

 private:
  CURLM* multi_;
  std::vector<std::string> urls_;
  std::vector<std::string> bodies_;
};

// The floor of the file work: the same files written through the same durable steps as the
// update (each body written to a staging folder, one flush of the file system, a rename of
// each into the download folder, one flush of that folder, and the version table replaced
// twice, as the pending and the final table), with no checks and no network, in the same file
// system. An update can cost no less than this fetch plus this floor.
void RunFloor(Setup& s, Timing* timing) {
  const std::string root = s.persistent + "/floor";
  const std::string staging = root + "/staging";
  const std::string target = root + "/bundles";
  const std::string table = BundleVersion::FormatVersionInfo(s.serverTable);
  fs::remove_all(root);
  fs::create_directories(staging);
  fs::create_directories(target);
  SettleDisk(s.persistent);
  *timing = Timed([&] {
    for (size_t i = 0; i < s.names.size(); ++i) WriteFile(staging + "/" + s.names[i], s.bodies[i]);
    SettleDisk(staging);
    ReplaceFile(root, "VersionInfo.pending", table);
    for (const auto& name : s.names) {
      ::rename((staging + "/" + name).c_str(), (target + "/" + name).c_str());
    }
    FlushFolder(target);
    ReplaceFile(root, "VersionInfo.txt", table);
    ::unlink((root + "/VersionInfo.pending").c_str());
  });
}

std::int64_t BundleBytes(const Setup& s) {
  std::int64_t bytes = 0;
  for (const auto& body : s.bodies) bytes += static_cast<std::int64_t>(body.size());
  return bytes;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The measurement: rounds of update, fetch and floor, one after the other in an order that
// turns each round, so that all three meet the same state of the shared machine and disk.
// Each starts after the cleanup of the one before is on disk. Reported: the median of each
// (milliseconds, wall and CPU) and update / (fetch + floor), the median of the rounds' ratios.
void BM_UpdateAgainstFetchPlusFloor(benchmark::State& state) {
  Setup& s = TheSetup();
  DirectFetch fetch(s);
  const int rounds = static_cast<int>(state.range(0));
  std::vector<double> update, fetched, floor, ratio, updateCpu, updateMainCpu, fetchCpu, floorCpu;
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      Timing u, f, w;
      for (int step = 0; step < 3; ++step) {
        switch ((r + step) % 3) {
          case 0:
            if (!RunUpdate(s, &u)) return state.SkipWithError("the update failed");
            break;
          case 1:
            if (!fetch.Run(&f)) return state.SkipWithError("a fetch came back short");
            break;
          default:
            RunFloor(s, &w);
        }
      }
      update.push_back(u.wall);
      fetched.push_back(f.wall);
      floor.push_back(w.wall);
      ratio.push_back(u.wall / (f.wall + w.wall));
      updateCpu.push_back(u.cpu);
      updateMainCpu.push_back(u.mainCpu);
      fetchCpu.push_back(f.cpu);
      floorCpu.push_back(w.cpu);
    }
  }
  fs::remove_all(s.persistent + "/floor");
  state.counters["update_ms"] = Median(update) * 1e3;
  state.counters["fetch_ms"] = Median(fetched) * 1e3;
  state.counters["floor_ms"] = Median(floor) * 1e3;
  state.counters["update_cpu_ms"] = Median(updateCpu) * 1e3;
  state.counters["update_main_cpu_ms"] = Median(updateMainCpu) * 1e3;
  state.counters["fetch_cpu_ms"] = Median(fetchCpu) * 1e3;
  state.counters["floor_cpu_ms"] = Median(floorCpu) * 1e3;
  state.counters["ratio"] = Median(ratio);
  state.counters["connections"] = engine::WebRequest::MaxHostConnections();
}
BENCHMARK(BM_UpdateAgainstFetchPlusFloor)
    ->Arg(21)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each of the three alone, for a profile of one of them.
void BM_HotUpdate(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    Timing t;
    if (!RunUpdate(s, &t)) return state.SkipWithError("the update failed");
    state.SetIterationTime(t.wall);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * BundleBytes(s));
}
BENCHMARK(BM_HotUpdate)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_DirectCurlFetch(benchmark::State& state) {
  Setup& s = TheSetup();
  DirectFetch fetch(s);
  for (auto _ : state) {
    Timing t;
    if (!fetch.Run(&t)) return state.SkipWithError("a fetch came back short");
    state.SetIterationTime(t.wall);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * BundleBytes(s));
}
BENCHMARK(BM_DirectCurlFetch)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_DurableWriteFloor(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    Timing t;
    RunFloor(s, &t);
    state.SetIterationTime(t.wall);
  }
  fs::remove_all(s.persistent + "/floor");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * BundleBytes(s));
}
BENCHMARK(BM_DurableWriteFloor)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
