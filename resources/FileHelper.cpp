#include "resources/FileHelper.h"

#include "platform/engine/AtomicFile.h"
#include "platform/engine/DeviceProfile.h"

namespace {

// A name stays inside the folder: not absolute, no "." or ".." element, no empty element.
bool IsInsideName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return name.find('\0') == std::string_view::npos;
}

}  // namespace

bool FileHelper::WriteFileByString(const std::string& fileName, std::string_view text) {
  if (!IsInsideName(fileName)) return false;
  std::string bytes = "\xEF\xBB\xBF";
  bytes.append(text);
  return engine::AtomicFile::Write(engine::DeviceProfile::PersistentDataPath() + "/" + fileName,
                                   bytes);
}
