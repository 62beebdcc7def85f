#include "platform/engine/UnhandledFailure.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/engine/StackTrace.h"

namespace engine {
namespace {

struct Slot {
  int id;
  UnhandledFailure::Handler handler;
};
using SlotList = std::vector<Slot>;

std::mutex g_mutex;
std::shared_ptr<const SlotList> g_slots = std::make_shared<SlotList>();
int g_nextId = 1;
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

int UnhandledFailure::Subscribe(Handler handler) {
  std::lock_guard lock(g_mutex);
  auto next = std::make_shared<SlotList>(*g_slots);
  int id = g_nextId++;
  next->push_back({id, std::move(handler)});
  g_slots = std::move(next);
  return id;
}

void UnhandledFailure::Unsubscribe(int id) {
  std::lock_guard lock(g_mutex);
  auto next = std::make_shared<SlotList>();
  for (const auto& slot : *g_slots)
    if (slot.id != id) next->push_back(slot);
  g_slots = std::move(next);
}

void UnhandledFailure::Raise(const UnhandledFailureInfo& info) {
  std::shared_ptr<const SlotList> slots;
  {
    std::lock_guard lock(g_mutex);
    slots = g_slots;
  }
  for (const auto& slot : *slots) slot.handler(info);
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
