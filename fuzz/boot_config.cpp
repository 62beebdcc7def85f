// The boot configuration over any JSON text: it applies or is refused with BootConfigError; no
// other failure may come out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/BootConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BootConfig config;
  try {
    config.ApplyJson(std::string(reinterpret_cast<const char*>(data), size), "/base");
  } catch (const BootConfigError&) {
  }
  return 0;
}
