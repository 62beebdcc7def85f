#include "platform/engine/SafePath.h"

#include <stdexcept>

namespace engine {

bool SafePath::IsInside(std::string_view name, bool allowFolders) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\0') != std::string_view::npos) return false;
  if (name.find('\\') != std::string_view::npos) return false;
  if (!allowFolders && name.find('/') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string SafePath::Join(const std::string& folder, std::string_view name, bool allowFolders) {
  if (!IsInside(name, allowFolders)) {
    std::string shown(name);
    for (char& c : shown) {
      if (c == '\0') c = '?';
    }
    throw std::invalid_argument("refused name \"" + shown + "\": it would leave its folder");
  }
  std::string path = folder;
  path += '/';
  path.append(name);
  return path;
}

}  // namespace engine
