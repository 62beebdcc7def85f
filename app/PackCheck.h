#pragma once
// Start-up check that the shipped bundles can be read the way the chosen platform kind reads
// them. Bundles are packed for the kinds that open them at an offset (the device players), and
// a kind that opens them at another offset would only report a "CRC Mismatch" per bundle; this
// says what is wrong before anything starts.
#include <string>

#include "platform/engine/DeviceProfile.h"

class PackCheck {
 public:
  // The platform kinds that read bundles the way they are packed: opened at the packed offset,
  // texts deciphered.
  static std::string PackedKinds();

  // Empty when the shipped folder has no version bundle or its first bundle reads for platform;
  // else the reason to stop with.
  static std::string Mismatch(engine::RuntimePlatform platform, const std::string& shippedFolder);
};
