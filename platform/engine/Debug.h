#pragma once
// The engine's log: every entry goes to the console and to every hook subscriber, on the
// thread that logged it.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogType : int { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

// Marks carried by an entry beside its type. BundleCheck is set only by the bundle loader's own
// CRC check failure, so that no other text containing the same words can act as it.
enum LogFlags : std::uint32_t { LogFlag_None = 0, LogFlag_BundleCheck = 1u << 0 };

struct LogEntry {
  std::string_view condition;
  std::string_view stackTrace;
  LogType type = LogType::Log;
  std::uint32_t flags = LogFlag_None;
};

// Name of a type as the crash log files write it: "Error", "Assert", "Warning", "Log", "Exception".
const char* LogTypeName(LogType type);

class Debug {
 public:
  using Hook = std::function<void(const LogEntry&)>;

  static void Log(std::string_view message);
  static void LogWarning(std::string_view message);
  static void LogError(std::string_view message);
  static void LogAssertion(std::string_view message);
  static void LogException(std::string_view message, std::string_view stackTrace = {});
  static void Write(LogType type, std::string_view message, std::string_view stackTrace = {},
                    std::uint32_t flags = LogFlag_None);

  // Subscribers are called on the logging thread, outside any lock of the log itself. An error,
  // assertion or exception written without a stack trace carries the caller's stack.
  static int AddHook(Hook hook);
  static void RemoveHook(int id);

  // Console echo (stderr); on by default, tests may turn it off.
  static void SetConsoleEnabled(bool enabled);
  static bool ConsoleEnabled();
};

}  // namespace engine
