#pragma once
// The persistent key-value preferences store: int and string values kept as one JSON object in
// "PlayerPrefs.json" in the persistent data folder. Changes stay in memory until Save, which
// replaces the file atomically. A damaged file is reported on the engine log and read as empty.
#include <string>
#include <string_view>

namespace engine {

class PlayerPrefs {
 public:
  static constexpr const char* kFileName = "PlayerPrefs.json";

  // Loads the store from folder (dropping what is in memory). Without a call the store loads from
  // the device profile's persistent data folder at first use.
  static void Init(const std::string& folder);

  static bool HasKey(std::string_view key);
  static int GetInt(std::string_view key, int defaultValue = 0);
  static std::string GetString(std::string_view key, std::string_view defaultValue = {});
  static void SetInt(std::string_view key, int value);
  static void SetString(std::string_view key, std::string_view value);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  // Writes the store to its file; false (and an error on the log) when it could not.
  static bool Save();

  // Full path of the file the store reads and writes.
  static std::string FilePath();
};

}  // namespace engine
