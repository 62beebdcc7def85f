#pragma once
// The crash logger. Once its component wakes it keeps the last 100 entries of the engine log,
// from every thread, and on each error, failed assertion or exception writes them all to
// "Logs-" + local time + ".txt" in the persistent data folder. A failure that ends the process
// leaves "Log-TerminateEx-" + local time + ".txt" beside it. The bundle check's own
// "CRC Mismatch" error makes it delete the local bundle state and quit, on the main thread.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Debug.h"
#include "platform/engine/UnhandledFailure.h"

class ExceptionCatcher : public engine::Component {
 public:
  // One captured log entry; the ring reuses its records.
  struct sLog {
    engine::LogType type = engine::LogType::Log;
    std::string condition;
    std::string stackTrace;
  };

  static constexpr int kCapacity = 100;

  using Clock = std::function<std::chrono::system_clock::time_point()>;

  ExceptionCatcher();
  ExceptionCatcher(const ExceptionCatcher& other);

  // Source of the time in file names (the system clock unless set; tests inject one).
  static void SetClock(Clock clock);
  // What the "CRC Mismatch" rule runs before quitting: delete the local bundle version table,
  // then the downloaded bundles. Either may be empty.
  static void SetBundleStateCleaners(std::function<void()> deleteVersionInfo,
                                     std::function<void()> deleteDownloadFiles);
  // "yyyy-MM-dd-HH-mm-ss" in local time.
  static std::string TimestampText(std::chrono::system_clock::time_point when);

  // The handlers stay installed for the life of the process; the host never calls this.
  // Tests do, to begin each case with no crash logger listening.
  static void RemoveAllHandlers();

 protected:
  void Awake() override;

 private:
  // The ring and its lock; shared with the installed handlers, which outlive the component.
  struct LogQueue {
    std::mutex lock;
    std::array<sLog, kCapacity> records;
    int oldest = 0;
    int count = 0;
    std::string text;  // the file text, rebuilt under the lock
  };

  static void LogCallback(LogQueue& queue, const engine::LogEntry& entry);
  static void UnhandledExceptionEventHandler(const engine::UnhandledFailureInfo& e);

  std::shared_ptr<LogQueue> logQueue;
};
