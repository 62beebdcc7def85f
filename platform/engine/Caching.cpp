#include "platform/engine/Caching.h"

#include <set>
#include <utility>

namespace engine {

namespace {

std::set<std::pair<std::string, std::string>>& Index() {
  static std::set<std::pair<std::string, std::string>> index;
  return index;
}

std::pair<std::string, std::string> Key(std::string_view bundleName, const Hash128& hash) {
  return {std::string(bundleName), hash.ToString()};
}

}  // namespace

void Caching::AddCachedVersion(std::string_view bundleName, const Hash128& hash) {
  Index().insert(Key(bundleName, hash));
}

bool Caching::IsVersionCached(std::string_view bundleName, const Hash128& hash) {
  return Index().contains(Key(bundleName, hash));
}

bool Caching::ClearCachedVersion(std::string_view bundleName, const Hash128& hash) {
  return Index().erase(Key(bundleName, hash)) > 0;
}

bool Caching::ClearCache() {
  Index().clear();
  return true;
}

std::size_t Caching::CachedCount() { return Index().size(); }

}  // namespace engine
