#include "platform/engine/PlayerPrefs.h"

#include <atomic>
#include <fstream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "platform/engine/AtomicFile.h"
#include "platform/engine/Debug.h"
#include "platform/engine/DeviceProfile.h"

namespace engine {
namespace {

using Json = nlohmann::json;

struct Store {
  std::mutex mutex;
  bool loaded = false;
  std::string folder;
  Json values = Json::object();
};

Store& TheStore() {
  static Store store;
  return store;
}

std::string PathIn(const std::string& folder) {
  if (folder.empty()) return PlayerPrefs::kFileName;
  if (folder.back() == '/') return folder + PlayerPrefs::kFileName;
  return folder + "/" + PlayerPrefs::kFileName;
}

// Reads the file into a fresh object. Problems are returned as texts to log once the store's
// lock is released.
Json ReadFile(const std::string& path, std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Json::object();  // no file yet: an empty store
  std::stringstream buffer;
  buffer << in.rdbuf();
  Json parsed = Json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    problem = "PlayerPrefs: damaged preferences file " + path + ", starting empty";
    return Json::object();
  }
  Json values = Json::object();
  for (auto& [key, value] : parsed.items()) {
    // An int of the store is 32 bits: a wider number is no entry of the store (read as a
    // signed 64-bit value, 18446744073709551615 would pass as -1).
    const bool isInt =
        value.is_number_unsigned()
            ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
            : value.is_number_integer() &&
                  value.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                  value.get<std::int64_t>() <= std::numeric_limits<int>::max();
    if (isInt || value.is_string()) {
      values[key] = value;
    } else {
      if (!problem.empty()) problem += "\n";
      problem += "PlayerPrefs: ignoring entry \"" + key + "\" of unexpected kind in " + path;
    }
  }
  return values;
}

// Loads at first use; the caller holds the lock and logs the returned problem after release.
void EnsureLoaded(Store& store, std::string& problem) {
  if (store.loaded) return;
  store.folder = DeviceProfile::PersistentDataPath();
  store.values = ReadFile(PathIn(store.folder), problem);
  store.loaded = true;
}

void Report(const std::string& problem) {
  if (!problem.empty()) Debug::LogError(problem);
}

template <typename F>
auto WithStore(F f) {
  Store& store = TheStore();
  std::string problem;
  std::unique_lock lock(store.mutex);
  EnsureLoaded(store, problem);
  if constexpr (std::is_void_v<decltype(f(store))>) {
    f(store);
    lock.unlock();
    Report(problem);
  } else {
    auto result = f(store);
    lock.unlock();
    Report(problem);
    return result;
  }
}

}  // namespace

void PlayerPrefs::Init(const std::string& folder) {
  Store& store = TheStore();
  std::string problem;
  {
    std::lock_guard lock(store.mutex);
    store.folder = folder;
    store.values = ReadFile(PathIn(folder), problem);
    store.loaded = true;
  }
  Report(problem);
}

bool PlayerPrefs::HasKey(std::string_view key) {
  return WithStore([&](Store& s) { return s.values.contains(key); });
}

int PlayerPrefs::GetInt(std::string_view key, int defaultValue) {
  return WithStore([&](Store& s) {
    auto it = s.values.find(key);
    if (it == s.values.end() || !it->is_number_integer()) return defaultValue;
    return it->get<int>();
  });
}

std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
  return WithStore([&](Store& s) {
    auto it = s.values.find(key);
    if (it == s.values.end() || !it->is_string()) return std::string(defaultValue);
    return it->get<std::string>();
  });
}

void PlayerPrefs::SetInt(std::string_view key, int value) {
  WithStore([&](Store& s) { s.values[std::string(key)] = value; });
}

void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
  WithStore([&](Store& s) { s.values[std::string(key)] = std::string(value); });
}

void PlayerPrefs::DeleteKey(std::string_view key) {
  WithStore([&](Store& s) {
    auto it = s.values.find(key);
    if (it != s.values.end()) s.values.erase(it);
  });
}

void PlayerPrefs::DeleteAll() {
  WithStore([&](Store& s) { s.values = Json::object(); });
}

bool PlayerPrefs::Save() {
  std::string error;
  bool ok = WithStore([&](Store& s) {
    // Invalid UTF-8 in a value is replaced rather than failing the whole save.
    std::string text = s.values.dump(1, '\t', false, Json::error_handler_t::replace);
    return AtomicFile::Write(PathIn(s.folder), text, &error);
  });
  // A folder that cannot be written fails every save alike: the first failure is reported, the
  // next ones only once a save has worked again in between.
  static std::atomic<bool> failing{false};
  if (ok) {
    failing.store(false);
  } else if (!failing.exchange(true)) {
    Debug::LogError("PlayerPrefs: could not save preferences: " + error +
                    " (further failures are not reported until a save works again)");
  }
  return ok;
}

std::string PlayerPrefs::FilePath() {
  return WithStore([&](Store& s) { return PathIn(s.folder); });
}

}  // namespace engine
