#pragma once
// A file of the fuzz input's bytes in a folder of its own, for targets whose parser reads files.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzzsupport {

// The folder, made once per process and removed at its end.
inline const std::string& Folder() {
  static const struct Made {
    std::string path;
    Made() {
      std::string pattern = (std::filesystem::temp_directory_path() / "qm-fuzz-XXXXXX").string();
      path = ::mkdtemp(pattern.data());
    }
    ~Made() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } made;
  return made.path;
}

// Writes the bytes to Folder() + "/" + name (a relative path; its folders are made) and returns
// that path.
inline std::string WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = std::filesystem::path(Folder()) / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path.string();
}

}  // namespace fuzzsupport
