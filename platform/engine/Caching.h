#pragma once
// The engine's bundle cache index: which bundle versions (name and content hash) the engine keeps
// cached. The host asks it to forget one version of a bundle after a hot update, or everything
// when the local bundle state no longer belongs to the installed application. Main thread only.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/engine/Hash128.h"

namespace engine {

class Caching {
 public:
  // Records a bundle version as cached.
  static void AddCachedVersion(std::string_view bundleName, const Hash128& hash);
  static bool IsVersionCached(std::string_view bundleName, const Hash128& hash);
  // Forgets one version of a bundle; false when it was not cached.
  static bool ClearCachedVersion(std::string_view bundleName, const Hash128& hash);
  // Forgets every cached version; true when the cache could be cleared (it always can here).
  static bool ClearCache();
  static std::size_t CachedCount();
};

}  // namespace engine
