#include "platform/engine/UnhandledFailure.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/engine/StackTrace.h"
#include "platform/engine/SubscriberList.h"

namespace engine {
namespace {

SubscriberList<void(const UnhandledFailureInfo&)>& Handlers() {
  static SubscriberList<void(const UnhandledFailureInfo&)> handlers;
  return handlers;
}
std::once_flag g_installOnce;
std::atomic<bool> g_terminating{false};

[[noreturn]] void OnTerminate() {
  // A second failure while reporting the first ends the process at once.
  if (g_terminating.exchange(true)) std::abort();
  std::exception_ptr failure = std::current_exception();
  std::string sender = std::string(program_invocation_short_name) + " (thread " +
                       std::to_string(::gettid()) + ")";
  try {
    if (failure) {
      UnhandledFailure::Report(failure, sender, true);
    } else {
      UnhandledFailureInfo info;
      info.sender = sender;
      info.message = "terminate called without an active exception";
      info.text = info.message + "\n" + StackTrace::Capture(2);
      info.isTerminating = true;
      UnhandledFailure::Raise(info);
    }
  } catch (...) {
  }
  std::abort();
}

}  // namespace

int UnhandledFailure::Subscribe(Handler handler) { return Handlers().Add(std::move(handler)); }
void UnhandledFailure::Unsubscribe(int id) { Handlers().Remove(id); }

void UnhandledFailure::Raise(const UnhandledFailureInfo& info) {
  auto handlers = Handlers().Snapshot();
  for (const auto& slot : *handlers) slot.callback(info);
}

void UnhandledFailure::Report(const std::exception_ptr& failure, std::string sender,
                              bool isTerminating) {
  UnhandledFailureInfo info;
  info.sender = std::move(sender);
  info.message = StackTrace::ExceptionMessage(failure);
  info.text = StackTrace::ExceptionTypeName(failure) + ": " + info.message + "\n" +
              StackTrace::Capture(2);
  info.isTerminating = isTerminating;
  Raise(info);
}

void UnhandledFailure::InstallTerminateHandler() {
  std::call_once(g_installOnce, [] { std::set_terminate(OnTerminate); });
}

}  // namespace engine
