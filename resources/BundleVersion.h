#pragma once
// The bundle version table: one row per resource bundle with its content hash, its CRC, whether
// it is read from the shipped data folder or the download folder, and its size. Rows keep the
// order in which they were added. This file holds the table, its text format and the lookups
// the bundle loader asks; loading, saving and the version check build on it.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/engine/Hash128.h"

class BundleVersion {
 public:
  struct sVersion {
    engine::Hash128 Hash;
    std::uint32_t CRC = 0;
    bool bLoadFromShippedData = false;
    std::int64_t Size = 0;
    bool operator==(const sVersion&) const = default;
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

  // The local table.
  static inline Table bundleVersionDic;

  // Parses the text of a version table (header line, then name, hash, CRC, shipped flag and size
  // separated by TAB, lines split at LF). Lines with fewer than five fields are skipped; a field
  // that does not parse or a repeated name throws std::runtime_error.
  static Table GetVersionInfo(std::string_view data);
  // The text form, header first, every line ending with lineEnd (BOM not included).
  static std::string FormatVersionInfo(const Table& table, std::string_view lineEnd = "\n");

  // The local copies: the persistent "VersionInfo.txt" when it exists, else "Assets/VersionInfo.txt"
  // in the shipped "versioninfo.ab" (an empty table when that cannot be read).
  static Table GetVersionInfo();
  // Reloads the local table from the local copies and saves it as the persistent copy.
  static void Init();
  // Writes the persistent copy (byte-order mark, the platform's line end); an empty table writes
  // nothing and leaves an existing file as it is.
  static void SaveVersionInfo();
  // Deletes the persistent copy when it exists; the table in memory is untouched.
  static void DeleteVersionInfo();
  static std::string PersistentVersionInfoPath();

  static bool HasBundleVersion();
  // The row's CRC, 0 without a row (0 means no check).
  static std::uint32_t GetBundleCRC(std::string_view abName);
  static engine::Hash128 GetBundleHash(std::string_view abName);
  // The row's shipped flag, false without a row.
  static bool IsStreamingAsstesData(std::string_view abName);
};
