// The asset maps ("Assets/ABNameInfo.txt", "Assets/SpriteAtlasInfo.txt"): any text gives a map
// or raises std::runtime_error.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "resources/BundleLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    BundleLoader::ParseNameMap(text, "fuzz");
  } catch (const std::runtime_error&) {
  }
  return 0;
}
