#pragma once
// For targets that read a text table as the host does: the fuzz folder is the built-in resource
// root, and the input's first byte picks whether the table is read as a device player reads it
// (deciphered with a fixed key) or as a desktop player reads it (plain text).
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFile.h"
#include "platform/engine/Debug.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/Resources.h"
#include "resources/ResConfig.h"
#include "resources/ResEncoder.h"

namespace fuzzsupport {

// Stores the rest of the input as the text asset at path; false for an empty input.
inline bool PutTableAsset(const std::string& path, const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    engine::Debug::SetConsoleEnabled(false);
    engine::Resources::SetRoot(Folder());
    ResConfig::resLoadType = eResLoadType::Resource;
    ResEncoder::SetKey("fuzz-key-0123456789abcdef");
    return true;
  }();
  (void)ready;
  if (size == 0) return false;
  engine::DeviceProfile::SetPlatform((data[0] & 1) ? engine::RuntimePlatform::Android
                                                   : engine::RuntimePlatform::LinuxPlayer);
  WriteInput(path, data + 1, size - 1);
  return true;
}

}  // namespace fuzzsupport
