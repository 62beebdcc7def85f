#include "resources/BundleDownloader.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/engine/AtomicFile.h"
#include "platform/engine/Debug.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/Time.h"
#include "resources/BundleLoader.h"
#include "resources/ResConfig.h"

namespace fs = std::filesystem;

namespace {

// Starts writing a staged file to disk now; the flush before the update is put in place then
// finds little left to do.
void StartWriteBack(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

// Flushes the file system that holds folder to disk (one call for every staged file), or only
// the folder's own entries.
void FlushFileSystem(const std::string& folder, bool entriesOnly = false) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (entriesOnly)
    ::fsync(fd);
  else
    ::syncfs(fd);
  ::close(fd);
}

// Moves every file of the staging folder into the download folder; empty on success.
std::string MoveStagedFiles(const std::string& staging, const std::string& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return "cannot create " + target + ": " + ec.message();
  for (const auto& entry : fs::directory_iterator(staging, ec)) {
    if (!entry.is_regular_file()) continue;
    fs::rename(entry.path(), fs::path(target) / entry.path().filename(), ec);
    if (ec) return "cannot move " + entry.path().string() + ": " + ec.message();
  }
  if (ec) return "cannot read " + staging + ": " + ec.message();
  FlushFileSystem(target, true);
  return {};
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// One update: its requests and what the routine knows of them.
struct BundleDownloader::sUpgrade {
  RequestList requests;
  std::vector<bool> finished;
  // Bytes received when last looked at, and the real time at which that count last changed.
  std::vector<std::uint64_t> received;
  std::vector<double> progressAt;
  bool cancelled = false;
  bool running = true;
  // The last progress line: when it was written and the bytes received then.
  double loggedAt = -1;
  std::uint64_t loggedBytes = 0;

  // Drops every request still running (aborting it) and the staged files.
  void Abandon() {
    running = false;
    for (auto& [name, request] : requests) request.reset();
    // An aborted transfer stops on the web worker's thread a moment later, and one that was just
    // starting may still create its file while the folder is being removed, which then fails as
    // not empty; a later creation finds no folder. So the removal is tried again a few times.
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::error_code ec;
      fs::remove_all(BundleDownloader::StagingFolder(), ec);
      if (!ec && !fs::exists(BundleDownloader::StagingFolder(), ec)) break;
    }
  }
};

namespace {

std::string MegabytesText(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
  return text;
}

}  // namespace

// About once a second while the bodies arrive, and once when the last has arrived: the bytes
// received of the total and the rate since the previous line.
void BundleDownloader::LogProgress(sUpgrade& upgrade, double now, int pending) {
  std::uint64_t bytes = 0;
  for (const std::uint64_t received : upgrade.received) bytes += received;
  const bool allArrived = bytes >= static_cast<std::uint64_t>(std::max<std::int64_t>(TotalSize, 0));
  if (upgrade.loggedAt < 0) {
    upgrade.loggedAt = now;
    if (!allArrived) return;
  }
  const double elapsed = now - upgrade.loggedAt;
  if (elapsed < 1.0 && !(allArrived && upgrade.loggedBytes < bytes)) return;
  const double rate = elapsed > 0 ? static_cast<double>(bytes - upgrade.loggedBytes) / elapsed : 0;
  engine::Debug::Log("BundleDownloader: received " + std::to_string(bytes) + " of " +
                     std::to_string(TotalSize) + " bytes (" + MegabytesText(static_cast<double>(bytes)) +
                     " of " + MegabytesText(static_cast<double>(TotalSize)) + ", " +
                     MegabytesText(rate) + "/s), " + std::to_string(pending) + " of " +
                     std::to_string(TotalCount) + " bundles still to come");
  upgrade.loggedAt = now;
  upgrade.loggedBytes = bytes;
}

BundleDownloader::~BundleDownloader() {
  if (instance == this) instance = nullptr;
}

void BundleDownloader::Awake() { instance = this; }

void BundleDownloader::OnDestroy() {
  if (IsDownloading()) {
    CancelUpgrade();
    BundleVersion::UpgradeVersionError();
  }
  if (instance == this) instance = nullptr;
}

std::string BundleDownloader::DownloadFolder() {
  return engine::DeviceProfile::PersistentDataPath() + "/AssetBundles";
}

std::string BundleDownloader::StagingFolder() {
  return engine::DeviceProfile::PersistentDataPath() + "/AssetBundles.download";
}

std::string BundleDownloader::PendingVersionInfoPath() {
  return engine::DeviceProfile::PersistentDataPath() + "/VersionInfo.pending.txt";
}

std::string BundleDownloader::BundleFolderURL(const std::string& base) {
  using engine::RuntimePlatform;
  const std::string version = std::to_string(BundleVersion::GameVersion());
  switch (engine::DeviceProfile::Platform()) {
    case RuntimePlatform::WindowsPlayer: return base + "/AssetBundles/" + version + "/Windows/";
    case RuntimePlatform::Android: return base + "/AssetBundles/" + version + "/Android/";
    case RuntimePlatform::IPhonePlayer: return base + "/AssetBundles/" + version + "/IOS/";
    case RuntimePlatform::WindowsEditor:
      if (BundleVersion::UseEditorHotUpdateTest())
        return base + "/AssetBundles/" + version + "/Android/";
      return "file:///" + engine::DeviceProfile::DataPath() + "/../AssetBundles/" + version +
             "/Windows/";
    default: return {};
  }
}

std::string BundleDownloader::GetDownloadURL(bool isFix) {
  std::string base = BundleVersion::HotUpdateURL_CDN();
  if (base.empty() || isFix) base = BundleVersion::HotUpdateURL();
  return BundleFolderURL(base);
}

std::unique_ptr<engine::WebRequest> BundleDownloader::Download(const std::string& abName,
                                                               const engine::Hash128& /*hash*/,
                                                               std::uint32_t /*crc*/, bool isFix) {
  engine::WebRequestOptions options = engine::WebRequest::DefaultOptions();
  options.maxBodyBytes = ResConfig::maxBundleBytes;
  return Download(abName, isFix, std::move(options));
}

std::unique_ptr<engine::WebRequest> BundleDownloader::Download(const std::string& abName,
                                                               bool isFix,
                                                               engine::WebRequestOptions options) {
  const std::string url = GetDownloadURL(isFix);
  engine::Debug::Log("Download URL:" + url + abName);
  auto request = engine::WebRequest::Get(url + abName, std::move(options));
  request->SendWebRequest();
  return request;
}

std::shared_ptr<engine::AssetBundle> BundleDownloader::LoadFromCach(const std::string& abName) {
  return BundleLoader::OpenBundleFile(DownloadFolder(), abName);
}

engine::Hash128 BundleDownloader::ContentHash(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
      length < 16) {
    throw std::runtime_error("content hash: SHA-256 failed");
  }
  engine::Hash128 hash;
  std::copy(digest, digest + 16, hash.bytes.begin());
  return hash;
}

std::string BundleDownloader::VerifyBundle(std::uint64_t size, std::uint32_t crc,
                                           const BundleVersion::sVersion& row) {
  if (row.Size > 0 && size != static_cast<std::uint64_t>(row.Size)) {
    return "size " + std::to_string(size) + " where the table gives " + std::to_string(row.Size);
  }
  if (size < ResConfig::BundleOffset().value_or(0)) return "shorter than the bundle offset";
  if (crc != row.CRC) {
    return "CRC-32 " + std::to_string(crc) + " where the table gives " + std::to_string(row.CRC);
  }
  return {};
}

bool BundleDownloader::IsDownloading() const { return current_ && current_->running; }

void BundleDownloader::CancelUpgrade() {
  if (!current_) return;
  current_->cancelled = true;
  if (current_->running) current_->Abandon();
  current_.reset();
  if (routine_.valid()) StopCoroutine(routine_);
  routine_ = {};
}

void BundleDownloader::UpgradeVersion(const BundleVersion::Table& serverBundleVersionDic,
                                      const BundleVersion::Table& localBundleVersionDic,
                                      bool isFix) {
  CancelUpgrade();
  try {
    BundleVersion::CheckBundleNames(serverBundleVersionDic);
    const std::string folder = GetDownloadURL(isFix);
    auto request = engine::WebRequest::Get(folder.empty() ? folder : folder + "versioninfo.ab",
                                           BundleVersion::VersionBundleRequestOptions());
    request->SendWebRequest();
    if (!BundleVersion::WaitForRequest(*request, [this] { return SecondFetchTimeOut; }) ||
        request->IsError()) {
      BundleVersion::UpgradeVersionError();
      return;
    }
    BundleVersion::Table second;
    const bool read = BundleVersion::ReadServerVersionBundle(request->data(), second);
    request.reset();
    if (!read || BundleVersion::GetMainCRC(second) != BundleVersion::GetMainCRC(serverBundleVersionDic)) {
      BundleVersion::UpgradeVersionError();
      return;
    }
  } catch (...) {
    BundleVersion::UpgradeVersionError();
    throw;
  }

  TotalSize = 0;
  DownloadSize = 0;
  // A later update starts clean: nothing of an earlier one stays staged.
  std::error_code ec;
  fs::remove_all(StagingFolder(), ec);
  fs::create_directories(StagingFolder(), ec);
  if (ec) {
    engine::Debug::LogWarning("BundleDownloader: cannot create " + StagingFolder() + ": " +
                              ec.message());
    BundleVersion::UpgradeVersionError();
    return;
  }

  auto upgrade = std::make_shared<sUpgrade>();
  for (const auto& [name, row] : serverBundleVersionDic.rows()) {
    const BundleVersion::sVersion* local = localBundleVersionDic.Find(name);
    if (local != nullptr && local->CRC == row.CRC) continue;
    // Each body goes straight to its staging file and stops as soon as it passes its size.
    engine::WebRequestOptions options = engine::WebRequest::DefaultOptions();
    options.downloadFile = StagingFolder() + "/" + name;
    // Nothing in the staging folder is used before it is checked and the whole update is on
    // disk, so the body needs no temporary file of its own (and no rename) on the way there.
    options.downloadInPlace = true;
    options.maxBodyBytes = row.Size > 0 ? static_cast<std::uint64_t>(row.Size) : ResConfig::maxBundleBytes;
    // The CRC-32 is taken as the body streams, so the check reads nothing back.
    options.crc32From = ResConfig::BundleOffset().value_or(0);
    options.timeout = std::chrono::milliseconds(static_cast<long long>(DownloadTimeOut * 1000.0));
    upgrade->requests.emplace_back(name, Download(name, isFix, std::move(options)));
    TotalSize += row.Size;
  }
  const size_t count = upgrade->requests.size();
  upgrade->finished.assign(count, false);
  upgrade->received.assign(count, 0);
  upgrade->progressAt.assign(count, engine::Time::realtimeSinceStartup());
  engine::Debug::Log("Upgrade TotalSize:" + std::to_string(TotalSize));
  WaitCompleteCount = static_cast<std::int32_t>(count);
  TotalCount = static_cast<std::int32_t>(count);

  current_ = upgrade;
  routine_ = StartCoroutine(WaitUpgradeComplete(serverBundleVersionDic, upgrade));
  if (!routine_.valid() && upgrade->running) {
    upgrade->Abandon();
    BundleVersion::UpgradeVersionError();
  }
}

engine::Routine BundleDownloader::WaitUpgradeComplete(BundleVersion::Table serverBundleVersionDic,
                                                      std::shared_ptr<sUpgrade> upgrade) {
  try {
    for (;;) {
      if (upgrade->cancelled) co_return;
      const double now = engine::Time::realtimeSinceStartup();
      int pending = 0;
      std::string failedName, failure;
      for (size_t i = 0; i < upgrade->requests.size(); ++i) {
        if (upgrade->finished[i]) continue;
        auto& [name, request] = upgrade->requests[i];
        if (request->IsError()) {
          failedName = name;
          failure = request->error();
          break;
        }
        if (request->isDone()) {
          // Staged: accepted only when its size and CRC-32 match the row.
          failure = VerifyBundle(request->bodyBytes(), request->bodyCrc32(),
                                 *serverBundleVersionDic.Find(name));
          if (!failure.empty()) {
            failedName = name;
            break;
          }
          upgrade->received[i] = request->downloadedBytes();
          upgrade->finished[i] = true;
          request.reset();
          StartWriteBack(StagingFolder() + "/" + name);
          continue;
        }
        const std::uint64_t received = request->downloadedBytes();
        if (received != upgrade->received[i]) {
          upgrade->received[i] = received;
          upgrade->progressAt[i] = now;
        } else if (now - upgrade->progressAt[i] >= StallTimeOut) {
          failedName = name;
          failure = "nothing received for " + std::to_string(StallTimeOut) + " s";
          break;
        }
        ++pending;
      }
      if (!failedName.empty()) {
        engine::Debug::LogWarning("BundleDownloader: " + failedName + ": " + failure);
        upgrade->Abandon();
        BundleVersion::UpgradeVersionError();
        co_return;
      }
      WaitCompleteCount = pending;
      LogProgress(*upgrade, now, pending);
      if (pending == 0) break;
      co_await engine::NextFrame();
    }

    // Every download is accepted and staged: into place, the merged table first.
    const std::string staging = StagingFolder();
    FlushFileSystem(staging);
    const BundleVersion::Table merged =
        BundleVersion::MergeVersionInfo(BundleVersion::bundleVersionDic, serverBundleVersionDic);
    std::string error;
    if (!engine::AtomicFile::Write(PendingVersionInfoPath(), BundleVersion::VersionInfoFileText(merged),
                                   &error)) {
      engine::Debug::LogWarning("BundleDownloader: " + error);
      upgrade->Abandon();
      BundleVersion::UpgradeVersionError();
      co_return;
    }
    error = MoveStagedFiles(staging, DownloadFolder());
    upgrade->running = false;
    if (!error.empty()) {
      // The next start finishes the moves from the pending table.
      engine::Debug::LogWarning("BundleDownloader: " + error);
      BundleVersion::UpgradeVersionError();
      co_return;
    }
    std::error_code ec;
    fs::remove_all(staging, ec);
    // Saves the merged table, which then no longer needs its pending copy.
    BundleVersion::UpgradeVersionComplete(serverBundleVersionDic);
  } catch (...) {
    upgrade->running = false;
    if (BundleVersion::UpgradingVersion) BundleVersion::UpgradeVersionError();
    throw;
  }
}

void BundleDownloader::DeleteDownloadFiles() {
  std::error_code ec;
  fs::remove_all(DownloadFolder(), ec);
  fs::remove_all(StagingFolder(), ec);
}

void BundleDownloader::FinishInterruptedUpgrade() {
  BundleDownloader* running = Instance();
  if (running != nullptr && running->IsDownloading()) return;
  std::error_code ec;
  const std::string pending = PendingVersionInfoPath();
  if (fs::exists(pending, ec)) {
    engine::Debug::Log("BundleDownloader: finishing the update stopped while its bundles were put in place");
    std::string error;
    if (fs::exists(StagingFolder(), ec)) error = MoveStagedFiles(StagingFolder(), DownloadFolder());
    if (error.empty())
      engine::AtomicFile::Write(BundleVersion::PersistentVersionInfoPath(), ReadWholeFile(pending),
                                &error);
    if (!error.empty()) {
      engine::Debug::LogWarning("BundleDownloader: " + error);
      return;
    }
    fs::remove(pending, ec);
  }
  fs::remove_all(StagingFolder(), ec);
}
