#pragma once
// The game's built-in version and the check of it against the game version file
// "GameVersionInfo.txt" on the hot-update server. A different version on the server leaves the
// upgrade mark "UpgradeGameFirstTime", which the next start acts on. Main thread only.
#include <string>

#include "platform/engine/Component.h"

class GameVersion : public engine::Component {
 public:
  struct sCheckNeedUpgradeResult {
    bool IsError = false;
    bool NeedUpgrade = false;
    bool operator==(const sCheckNeedUpgradeResult&) const = default;
  };

  GameVersion() = default;
  ~GameVersion() override;

  static GameVersion* Instance() { return instance; }

  // Seconds of real time the check may wait for the server (boot-scene value, default 5).
  float TimeOut = 5;

  int Version() const { return version; }
  // Stores the version and writes it to "GameVersion" (saved with the next save of the store).
  void SetVersion(int value);

  // Blocks the calling thread while it fetches the game version file, at most TimeOut seconds of
  // real time. A time-out, a transport error or an HTTP error status gives IsError; a body that
  // is not a number raises std::invalid_argument to the caller.
  sCheckNeedUpgradeResult CheckNeedUpgrade();

  // The address of the game version file for the running platform; empty where there is none.
  static std::string GameVersionUrl();

  // The game version in a version file's body: a leading byte-order mark is dropped, the rest is
  // one strict 32-bit decimal number with white space around it allowed.
  static int ParseVersionFile(const std::string& body);

  // The built-in version (boot-scene value, default 1).
  int version = 1;

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  static inline GameVersion* instance = nullptr;
};
