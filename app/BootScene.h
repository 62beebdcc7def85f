#pragma once
// The boot scene of the headless build: the crash logger and the persistent main object with
// the game version, the main component and the script bridge, set from the boot configuration.
#include "app/BootConfig.h"

class BootScene {
 public:
  static constexpr const char* kSceneName = "Boot";

  // Registers the scene "Boot" and the scene "InitData" it leads to.
  static void Register(const BootConfig& config);
};
