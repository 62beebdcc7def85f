#pragma once
// Names from outside (bundle names from the asset maps, file names and asset paths from the
// scripts) that become paths: a name is accepted only when it stays inside its folder.
#include <string>
#include <string_view>

namespace engine {

class SafePath {
 public:
  // Not empty, not absolute, no NUL, no backslash, and, split at "/", no empty, "." or ".."
  // element. Without allowFolders the name must be a single element (no "/" at all).
  static bool IsInside(std::string_view name, bool allowFolders);
  // folder + "/" + name; throws std::invalid_argument naming what was refused.
  static std::string Join(const std::string& folder, std::string_view name, bool allowFolders);
};

}  // namespace engine
