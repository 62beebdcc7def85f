#pragma once
// Watches the engine log while the client starts: the first exception entry logged before the
// scripts are running (a server list that does not parse, a missing "LuaMain", an error raised by
// "InitAndRun", ...) is the reason start-up failed. Once the scripts run, later failures are the
// game's own and are left to the crash logger.
#include <atomic>
#include <mutex>
#include <string>

class StartupWatch {
 public:
  StartupWatch();
  ~StartupWatch();
  StartupWatch(const StartupWatch&) = delete;
  StartupWatch& operator=(const StartupWatch&) = delete;

  // True once start-up failed; checked by the frame driver after each frame (main thread).
  bool Failed();
  std::string Reason() const;

 private:
  // Start-up has ended once the script bridge has called "InitAndRun" and it returned (in robot
  // mode: once the first frame has started the robots).
  static bool ScriptsRunning();

  int hook_ = 0;
  std::atomic<bool> done_{false};
  mutable std::mutex mutex_;
  bool failed_ = false;
  std::string reason_;
};
