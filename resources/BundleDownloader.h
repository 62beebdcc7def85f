#pragma once
// The hot update: once the version check has found another manifest CRC on the server, the
// downloader fetches the server's table again from the download address, requires the same
// manifest CRC and downloads every bundle that is new or has another CRC, all at once on the web
// worker. Progress counters are polled by the scripts.
//
// An update never damages what is installed: each body is streamed to a staging folder beside
// "AssetBundles" as it arrives, stopped as soon as it passes the size the server's table gives it
// (or, without one, ResConfig::maxBundleBytes), and accepted only when its CRC and (where the
// table gives one) its size match the table. Only when every download has been accepted are the
// files moved into place, with the merged table written first as "VersionInfo.pending.txt",
// which the next start finishes from should the process end during the moves. A failed, stalled
// or interrupted update leaves the previous bundles and table loadable. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/AssetBundle.h"
#include "platform/engine/Component.h"
#include "platform/engine/Hash128.h"
#include "platform/engine/Routine.h"
#include "platform/engine/WebRequest.h"
#include "resources/BundleVersion.h"

class BundleDownloader : public engine::Component {
 public:
  // The requests of one update, by bundle name in the server table's order.
  using RequestList = std::vector<std::pair<std::string, std::unique_ptr<engine::WebRequest>>>;

  BundleDownloader() = default;
  ~BundleDownloader() override;

  static BundleDownloader* Instance() { return instance; }

  // Progress of the running (or last) update; written by the downloader only.
  std::int32_t WaitCompleteCount = 0;
  std::int32_t TotalCount = 0;
  std::int64_t TotalSize = 0;
  std::int64_t DownloadSize = 0;  // reset at each update, never advanced

  // Seconds of real time (the engine's clock) that the second fetch of the version table may
  // take, and that one download may go without receiving a byte before the update fails.
  double SecondFetchTimeOut = 3;
  double StallTimeOut = 30;
  // Seconds that one bundle download may take in all, however steadily its bytes arrive.
  double DownloadTimeOut = 600;

  // persistent data folder + "/AssetBundles"
  static std::string DownloadFolder();
  // Where the downloads of the running update are written: persistent data folder +
  // "/AssetBundles.download".
  static std::string StagingFolder();
  // The merged table of an update whose files are being moved into place.
  static std::string PendingVersionInfoPath();

  // The URL of the platform's bundle folder on the download server, ending with "/" (empty where
  // the platform has none): the content-delivery base, or the hot-update base when none is set
  // or isFix asks for a repair.
  static std::string GetDownloadURL(bool isFix);
  // The same folder under a given base (the version check uses the hot-update base).
  static std::string BundleFolderURL(const std::string& base);

  // A started request for the bundle (hash and crc are not used).
  static std::unique_ptr<engine::WebRequest> Download(const std::string& abName,
                                                      const engine::Hash128& hash,
                                                      std::uint32_t crc, bool isFix);
  // The same with the request's own options; the update streams every body to its staging file.
  static std::unique_ptr<engine::WebRequest> Download(const std::string& abName, bool isFix,
                                                      engine::WebRequestOptions options);

  // Opens persistent data folder + "/AssetBundles/" + abName with the table's CRC (0 without a
  // row) at the offset of the platform rule; null on platforms that open no bundles, for a
  // missing or damaged file, and for a name that would leave the folder (logged as an error).
  static std::shared_ptr<engine::AssetBundle> LoadFromCach(const std::string& abName);

  // Runs a hot update (see the top of this file); a running one is cancelled first. A second
  // table that does not parse or lacks the manifest row ends in UpgradeVersionError and throws.
  void UpgradeVersion(const BundleVersion::Table& serverBundleVersionDic,
                      const BundleVersion::Table& localBundleVersionDic, bool isFix);
  // True while an update's downloads run.
  bool IsDownloading() const;

  // Deletes the download folder with every file in it, and the staging folder.
  static void DeleteDownloadFiles();

  // At start-up, before the local table is read: an update stopped while its files were moved
  // into place is finished (the rest moved, its table saved); downloads of an update that never
  // got that far are dropped.
  static void FinishInterruptedUpgrade();

  // Checks a downloaded body against its row: its size (when the row gives one) and crc, the
  // CRC-32 of the archive bytes from the platform's bundle offset, taken as the body arrived. The
  // row's hash is not compared: a table made by the game's own build pipeline carries a hash of
  // another kind than ContentHash. Empty when it matches, else what differs.
  static std::string VerifyBundle(std::uint64_t size, std::uint32_t crc,
                                  const BundleVersion::sVersion& row);
  // The packer's 128-bit content hash of a file's bytes.
  static engine::Hash128 ContentHash(std::string_view bytes);

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  struct sUpgrade;

  // The per-frame routine of one update: checks each body that has arrived in the staging
  // folder against its row; once all are accepted it puts them in place and completes the
  // update. The first failure (a request's error, a body that fails its check, a stall) fails
  // it.
  engine::Routine WaitUpgradeComplete(BundleVersion::Table serverBundleVersionDic,
                                      std::shared_ptr<sUpgrade> upgrade);
  void CancelUpgrade();
  // Writes the progress line of an update when it is due.
  void LogProgress(sUpgrade& upgrade, double now, int pending);

  static inline BundleDownloader* instance = nullptr;
  std::shared_ptr<sUpgrade> current_;
  engine::Coroutine routine_;
};
