#include "resources/ResConfig.h"

#include "resources/ResEncoder.h"

using engine::RuntimePlatform;

bool ResConfig::IsDevicePlayer(RuntimePlatform platform) {
  return platform == RuntimePlatform::Android || platform == RuntimePlatform::IPhonePlayer ||
         platform == RuntimePlatform::WindowsPlayer;
}

eResLoadType ResConfig::ResLoadType() {
  if (!engine::DeviceProfile::IsEditor()) resLoadType = eResLoadType::Auto;
  return resLoadType;
}

bool ResConfig::DecipherTexts() { return DecipherTexts(engine::DeviceProfile::Platform()); }

bool ResConfig::DecipherTexts(RuntimePlatform platform) {
  if (IsDevicePlayer(platform)) return true;
  if (platform == RuntimePlatform::WindowsEditor) return bUseEditorResDecodeTest;
  return false;
}

std::optional<std::uint64_t> ResConfig::BundleOffset() {
  return BundleOffset(engine::DeviceProfile::Platform());
}

std::optional<std::uint64_t> ResConfig::BundleOffset(RuntimePlatform platform) {
  if (IsDevicePlayer(platform)) return ResEncoder::maingame;
  if (platform == RuntimePlatform::WindowsEditor) {
    return bUseEditorResDecodeTest ? ResEncoder::maingame : 0;
  }
  return std::nullopt;
}
