#pragma once
// The bundle version table: one row per resource bundle with its content hash, its CRC, whether
// it is read from the shipped data folder or the download folder, and its size. Rows keep the
// order in which they were added. The table is loaded at start-up from the persistent copy
// "VersionInfo.txt" (or the copy shipped in "versioninfo.ab") and saved back at once; the
// version check compares the manifest bundle's CRC with the server's table and starts the hot
// update (BundleDownloader), whose end merges the changed rows back here. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Hash128.h"

namespace engine {
class WebRequest;
struct WebRequestOptions;
}

class BundleVersion : public engine::Component {
 public:
  struct sVersion {
    engine::Hash128 Hash;
    std::uint32_t CRC = 0;
    bool bLoadFromShippedData = false;
    std::int64_t Size = 0;
    bool operator==(const sVersion&) const = default;
  };

  struct sCheckVersionResult {
    bool IsError = false;
    bool NeedUpgrade = false;
    bool operator==(const sCheckVersionResult&) const = default;
  };

  // Insertion-ordered map from bundle name (compared exactly) to its row.
  class Table {
   public:
    bool Contains(std::string_view name) const;
    const sVersion* Find(std::string_view name) const;
    // Adds at the end, or replaces the row in place when the name is there.
    void Set(const std::string& name, const sVersion& row);
    // Adds at the end; false when the name is already there.
    bool Add(const std::string& name, const sVersion& row);
    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    void clear();
    const std::vector<std::pair<std::string, sVersion>>& rows() const { return rows_; }

   private:
    std::vector<std::pair<std::string, sVersion>> rows_;
    std::unordered_map<std::string, size_t> index_;
  };

  // What the application host owns and the hot update reads: the hot-update and content-delivery
  // bases of the selected server entry, the built-in game version and the editor's hot-update
  // switch. The host sets them at start-up; unset ones read as empty, 1 and false.
  struct sHostSettings {
    std::function<std::string()> HotUpdateURL;
    std::function<std::string()> HotUpdateURL_CDN;
    std::function<int()> GameVersion;
    std::function<bool()> UseEditorHotUpdateTest;
  };
  static inline sHostSettings hostSettings;
  static std::string HotUpdateURL();
  static std::string HotUpdateURL_CDN();
  static int GameVersion();
  static bool UseEditorHotUpdateTest();

  BundleVersion() = default;
  ~BundleVersion() override;

  static BundleVersion* Instance() { return instance; }

  // Longest wait of CheckVersion for the server's table, in seconds of real time; read at every
  // poll.
  float TimeOut = 5;

  // A hot update is running / the last one failed.
  static inline bool UpgradingVersion = false;
  static inline bool IsUpgradeVersionError = false;

  // The local table.
  static inline Table bundleVersionDic;

  // Parses the text of a version table (header line, then name, hash, CRC, shipped flag and size
  // separated by TAB, lines split at LF). Lines with fewer than five fields are skipped; a field
  // that does not parse, a size outside 0 to ResConfig::maxBundleBytes or a repeated name throws
  // std::runtime_error.
  static Table GetVersionInfo(std::string_view data);
  // The text asset "Assets/VersionInfo.txt" of a version bundle opened without CRC and offset;
  // false when the bundle cannot be opened or lacks it.
  static bool ReadVersionBundle(const std::string& path, std::string& text);
  // The text form, header first, every line ending with lineEnd (BOM not included).
  static std::string FormatVersionInfo(const Table& table, std::string_view lineEnd = "\n");
  // The text of the persistent copy as this platform writes it: BOM, the platform's line end.
  static std::string VersionInfoFileText(const Table& table);

  // The local copies: the persistent "VersionInfo.txt" when it exists, else "Assets/VersionInfo.txt"
  // in the shipped "versioninfo.ab" (an empty table when that cannot be read).
  static Table GetVersionInfo();
  // Finishes an update that was stopped while its files were moved into place, then reloads the
  // local table from the local copies and saves it as the persistent copy. A persistent copy that
  // does not parse or holds no row is reported as an error and deleted with the downloaded
  // bundles; the shipped table is read in its place. A shipped table that does not parse throws.
  static void Init();
  // Writes the persistent copy through a temporary file and a rename; an empty table writes
  // nothing and leaves an existing file as it is. False when the write failed (logged).
  static bool SaveVersionInfo();
  // Deletes the persistent copy (and the table of an update not yet in place) when it exists;
  // the table in memory is untouched.
  static void DeleteVersionInfo();
  static std::string PersistentVersionInfoPath();

  static bool HasBundleVersion();
  // The CRC of the row "AssetBundles"; std::out_of_range without that row.
  static std::uint32_t GetMainCRC();
  static std::uint32_t GetMainCRC(const Table& table);
  // The row's CRC, 0 without a row (0 means no check).
  static std::uint32_t GetBundleCRC(std::string_view abName);
  static engine::Hash128 GetBundleHash(std::string_view abName);
  // The row's shipped flag, false without a row.
  static bool IsStreamingAsstesData(std::string_view abName);

  // A server's table names files and addresses: every name must be one plain file name (no
  // separator, no "." or "..", no NUL or other control character). Throws std::runtime_error
  // naming the first name refused.
  static void CheckBundleNames(const Table& table);

  // The version check against the server's table (blocking up to TimeOut seconds); starts the
  // hot update when the manifest CRCs differ. isFix makes the downloads use the main hot-update
  // address. A server table that does not parse, names a refused bundle or, like the local one,
  // lacks the manifest row ends the update path in UpgradeVersionError and throws.
  sCheckVersionResult CheckVersion(bool isFix);

  // The local table with a downloaded table merged in: rows new on the server or with another
  // CRC take the server's hash and CRC and are read from the download folder; a replaced row
  // keeps its place and size, a new row goes to the end with size 0. changed receives the
  // names taken, in the server table's order.
  static Table MergeVersionInfo(const Table& local, const Table& server,
                                std::vector<std::string>* changed = nullptr);
  // Merges a downloaded table into the local one, saves it and re-initialises the bundle loader.
  static void UpgradeVersionComplete(const Table& serverBundleVersionDic);
  // Marks the hot update failed; the local table and the bundle files are left unchanged.
  static void UpgradeVersionError();

  // Polls the request until it is done or limit() seconds of real time (as the engine's clock
  // tells it, read anew at every poll) have passed since the call; true when done. The request
  // is aborted on a time-out.
  static bool WaitForRequest(engine::WebRequest& request, const std::function<double()>& limit);
  // Options of a request for "versioninfo.ab": its body is bounded by the version table's limit.
  static engine::WebRequestOptions VersionBundleRequestOptions();
  // Writes bytes to persistent data folder + "/AssetBundles/versioninfo.ab" and reads the table
  // in it; false (nothing thrown) when the bundle cannot be written, opened or lacks its text.
  // A text that does not parse throws.
  static bool ReadServerVersionBundle(const std::string& bytes, Table& table);

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  static inline BundleVersion* instance = nullptr;
};
