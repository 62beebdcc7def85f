#include "host/ExceptionCatcher.h"

#include <atomic>
#include <time.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "host/Logger.h"
#include "platform/engine/Application.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/MainThreadDispatcher.h"
#include "resources/FileHelper.h"

namespace {

constexpr std::string_view kCrcMismatch = "CRC Mismatch";

struct Settings {
  std::mutex mutex;
  ExceptionCatcher::Clock clock;
  std::function<void()> deleteVersionInfo;
  std::function<void()> deleteDownloadFiles;
  std::vector<int> logHooks;
  std::vector<int> failureHandlers;
};

Settings& TheSettings() {
  static Settings settings;
  return settings;
}

std::chrono::system_clock::time_point Now() {
  auto& s = TheSettings();
  std::lock_guard lock(s.mutex);
  return s.clock ? s.clock() : std::chrono::system_clock::now();
}

bool WritesFile(engine::LogType type) {
  return type == engine::LogType::Error || type == engine::LogType::Assert ||
         type == engine::LogType::Exception;
}

// Only the bundle check's own failure entry counts; a script's or a server's text with the
// same words does not.
bool IsBundleCrcFailure(const engine::LogEntry& entry) {
  return WritesFile(entry.type) && (entry.flags & engine::LogFlag_BundleCheck) != 0 &&
         entry.condition.find(kCrcMismatch) != std::string_view::npos;
}

void ClearBundleStateAndQuit() {
  std::function<void()> deleteVersionInfo, deleteDownloadFiles;
  {
    auto& s = TheSettings();
    std::lock_guard lock(s.mutex);
    deleteVersionInfo = s.deleteVersionInfo;
    deleteDownloadFiles = s.deleteDownloadFiles;
  }
  if (deleteVersionInfo) deleteVersionInfo();
  if (deleteDownloadFiles) deleteDownloadFiles();
  if (engine::DeviceProfile::Platform() != engine::RuntimePlatform::WindowsEditor)
    engine::Application::Quit();
}

void WriteSilently(const std::string& name, const std::string& text) {
  // Inside the log path: a failure may not log, so it goes to stderr at most, and once until a
  // write works again (a folder that cannot be written fails every write alike).
  static std::atomic<bool> failing{false};
  if (FileHelper::WriteFileByString(name, text)) {
    failing.store(false);
  } else if (!failing.exchange(true)) {
    std::fprintf(stderr,
                 "ExceptionCatcher: could not write %s (further failures are not reported until a "
                 "write works again)\n",
                 name.c_str());
  }
}

}  // namespace

ExceptionCatcher::ExceptionCatcher() : logQueue(std::make_shared<LogQueue>()) {}

ExceptionCatcher::ExceptionCatcher(const ExceptionCatcher& other)
    : Component(other), logQueue(std::make_shared<LogQueue>()) {}

void ExceptionCatcher::SetClock(Clock clock) {
  auto& s = TheSettings();
  std::lock_guard lock(s.mutex);
  s.clock = std::move(clock);
}

void ExceptionCatcher::SetBundleStateCleaners(std::function<void()> deleteVersionInfo,
                                              std::function<void()> deleteDownloadFiles) {
  auto& s = TheSettings();
  std::lock_guard lock(s.mutex);
  s.deleteVersionInfo = std::move(deleteVersionInfo);
  s.deleteDownloadFiles = std::move(deleteDownloadFiles);
}

std::string ExceptionCatcher::TimestampText(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char text[80];  // room for any int in every field
  std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d-%02d-%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

void ExceptionCatcher::RemoveAllHandlers() {
  std::vector<int> hooks, handlers;
  {
    auto& s = TheSettings();
    std::lock_guard lock(s.mutex);
    hooks.swap(s.logHooks);
    handlers.swap(s.failureHandlers);
  }
  for (int id : hooks) engine::Debug::RemoveHook(id);
  for (int id : handlers) engine::UnhandledFailure::Unsubscribe(id);
}

void ExceptionCatcher::Awake() {
  int handler = engine::UnhandledFailure::Subscribe(UnhandledExceptionEventHandler);
  engine::UnhandledFailure::InstallTerminateHandler();
  Logger::Log("Is Default AppDomain: True");
  std::shared_ptr<LogQueue> queue = logQueue;
  int hook = engine::Debug::AddHook([queue](const engine::LogEntry& entry) {
    LogCallback(*queue, entry);
  });
  auto& s = TheSettings();
  std::lock_guard lock(s.mutex);
  s.failureHandlers.push_back(handler);
  s.logHooks.push_back(hook);
}

void ExceptionCatcher::LogCallback(LogQueue& queue, const engine::LogEntry& entry) {
  {
    std::lock_guard lock(queue.lock);
    sLog* record;
    if (queue.count < kCapacity) {
      record = &queue.records[(queue.oldest + queue.count) % kCapacity];
      ++queue.count;
    } else {
      record = &queue.records[queue.oldest];
      queue.oldest = (queue.oldest + 1) % kCapacity;
    }
    record->type = entry.type;
    record->condition.assign(entry.condition);
    record->stackTrace.assign(entry.stackTrace);
    if (!WritesFile(entry.type)) return;

    std::string& text = queue.text;
    text.clear();
    for (int i = 0; i < queue.count; ++i) {
      const sLog& r = queue.records[(queue.oldest + i) % kCapacity];
      text += engine::LogTypeName(r.type);
      text += "\ncondition: ";
      text += r.condition;
      text += "\nstackTrace: ";
      text += r.stackTrace;
      text += "\n\n";
    }
    WriteSilently("Logs-" + TimestampText(Now()) + ".txt", text);
  }
  if (IsBundleCrcFailure(entry)) engine::MainThreadDispatcher::Post(ClearBundleStateAndQuit);
}

void ExceptionCatcher::UnhandledExceptionEventHandler(const engine::UnhandledFailureInfo& e) {
  try {
    if (e.isTerminating) {
      std::string text = "sender: " + e.sender + "\nex: " + e.text + "\n";
      WriteSilently("Log-TerminateEx-" + TimestampText(Now()) + ".txt", text);
    }
    Logger::LogError(e.message);
  } catch (...) {
  }
}
