#include "platform/engine/FrameWake.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace engine {
namespace {

struct WakeState {
  std::atomic<std::uint64_t> count{0};
  std::atomic<int> waiters{0};
  std::mutex lock;
  std::condition_variable changed;
};

WakeState& State() {
  static WakeState state;
  return state;
}

}  // namespace

// The count is raised before the waiters are read, and a waiter registers before it reads the
// count (both sequentially consistent), so either the notifier sees the waiter or the waiter
// sees the new count.
void FrameWake::Notify() {
  WakeState& s = State();
  s.count.fetch_add(1);
  if (s.waiters.load() == 0) return;
  std::lock_guard hold(s.lock);
  s.changed.notify_all();
}

std::uint64_t FrameWake::Mark() { return State().count.load(); }

bool FrameWake::WaitUntil(std::uint64_t mark, Clock::time_point deadline) {
  WakeState& s = State();
  if (s.count.load() != mark) return true;
  s.waiters.fetch_add(1);
  bool woken;
  {
    std::unique_lock hold(s.lock);
    woken = s.changed.wait_until(hold, deadline, [&] { return s.count.load() != mark; });
  }
  s.waiters.fetch_sub(1);
  return woken;
}

}  // namespace engine
