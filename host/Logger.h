#pragma once
// The host's small static front of the engine log; the scripts reach it too. Every call is
// forwarded as it is: nothing filters or formats.
#include <string_view>

class Logger {
 public:
  Logger() {}

  // Always true; nothing consults it.
  static constexpr bool Open_Log = true;

  static void Log(std::string_view message);
  static void LogWarning(std::string_view message);
  static void LogError(std::string_view message);
};
