// The game version file from the hot-update server: any body gives a version or raises
// std::exception (a format error, a number past an int).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "host/GameVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    GameVersion::ParseVersionFile(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
  }
  return 0;
}
