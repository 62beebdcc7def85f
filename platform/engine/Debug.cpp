#include "platform/engine/Debug.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/engine/StackTrace.h"
#include "platform/engine/SubscriberList.h"

namespace engine {
namespace {

SubscriberList<void(const LogEntry&)>& Hooks() {
  static SubscriberList<void(const LogEntry&)> hooks;
  return hooks;
}
std::atomic<bool> g_console{true};
std::mutex g_consoleMutex;

}  // namespace

const char* LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error: return "Error";
    case LogType::Assert: return "Assert";
    case LogType::Warning: return "Warning";
    case LogType::Log: return "Log";
    case LogType::Exception: return "Exception";
  }
  return "Log";
}

void Debug::Log(std::string_view message) { Write(LogType::Log, message); }
void Debug::LogWarning(std::string_view message) { Write(LogType::Warning, message); }
void Debug::LogError(std::string_view message) { Write(LogType::Error, message); }
void Debug::LogAssertion(std::string_view message) { Write(LogType::Assert, message); }
void Debug::LogException(std::string_view message, std::string_view stackTrace) {
  Write(LogType::Exception, message, stackTrace);
}

void Debug::Write(LogType type, std::string_view message, std::string_view stackTrace,
                  std::uint32_t flags) {
  if (g_console.load(std::memory_order_relaxed)) {
    std::lock_guard lock(g_consoleMutex);
    std::fprintf(stderr, "[%s] %.*s\n", LogTypeName(type), static_cast<int>(message.size()),
                 message.data());
  }
  auto hooks = Hooks().Snapshot();
  // Errors, failed assertions and exceptions logged without a stack trace get the caller's.
  std::string captured;
  if (stackTrace.empty() && type != LogType::Log && type != LogType::Warning && !hooks->empty()) {
    captured = StackTrace::Capture(2);
    stackTrace = captured;
  }
  LogEntry entry{message, stackTrace, type, flags};
  for (const auto& slot : *hooks) slot.callback(entry);
}

int Debug::AddHook(Hook hook) { return Hooks().Add(std::move(hook)); }
void Debug::RemoveHook(int id) { Hooks().Remove(id); }

void Debug::SetConsoleEnabled(bool enabled) { g_console.store(enabled); }
bool Debug::ConsoleEnabled() { return g_console.load(); }

}  // namespace engine
