#pragma once
// Start-up wiring of the hot update: the bundle version table reads the selected server entry's
// addresses and the built-in game version from GameMain and GameVersion, and the crash logger's
// "CRC Mismatch" rule deletes the local version table and the downloaded bundles.
namespace engine {
class GameObject;
}

class HotUpdateSetup {
 public:
  // Sets both; calling it again changes nothing.
  static void Install();
  // Install, then the version table and downloader components on root (the persistent object).
  static void AddTo(engine::GameObject* root);
};
