// Bundle files opened at their offset: the first byte of the input chooses the offset and
// whether a CRC is asked for; whatever opens gives its entries under the entry size limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFile.h"
#include "platform/engine/AssetBundle.h"
#include "platform/engine/Debug.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    engine::Debug::SetConsoleEnabled(false);
    engine::AssetBundle::maxEntryBytes = 1 << 20;
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  const std::uint64_t offset = data[0] & 0x0F;
  const std::uint32_t crc = (data[0] & 0x10) ? 0x12345678u : 0;
  const std::string path = fuzzsupport::WriteInput("x.ab", data + 1, size - 1);
  auto bundle = engine::AssetBundle::LoadFromFile(path, crc, offset);
  if (!bundle) return 0;
  for (const std::string& name : bundle->GetAllAssetNames()) {
    std::string bytes;
    bundle->ReadEntry(name, bytes);
  }
  bundle->Unload(true);
  return 0;
}
