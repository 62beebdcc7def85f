#include "platform/engine/FrameWake.h"

#include <atomic>
#include <thread>

#include "platform/engine/Futex.h"

namespace engine {
namespace {

// The count of notifications is the futex word that a waiter sleeps on. A notifier raises it
// and, only when a waiter is registered, wakes it; the waiter sleeps only while the word still
// holds the mark, so no notification between its check and its sleep is lost. (A mark is a
// 32-bit count: 2^32 notifications between a mark and its wait are not a case that arises.)
// Waiters that run the helper count in the upper half of `waiters`, sleepers in the lower.
constexpr std::uint32_t kRunner = 1u << 16;
constexpr std::uint32_t kSleepers = kRunner - 1;

struct WakeState {
  std::atomic<std::uint32_t> count{0};
  std::atomic<std::uint32_t> waiters{0};
  std::atomic<FrameWake::Helper*> helper{nullptr};
};

WakeState& State() {
  static WakeState state;
  return state;
}

// Set while this thread runs the helper's work: a notification it makes itself needs no
// interruption, its wait looks at the count after every piece of work.
thread_local bool t_running = false;

}  // namespace

// The count is raised before the waiters are read, and a waiter registers before it reads the
// count (both sequentially consistent), so either the notifier sees the waiter or the waiter
// sees the new count.
void FrameWake::Notify() {
  WakeState& s = State();
  s.count.fetch_add(1);
  const std::uint32_t waiters = s.waiters.load();
  if (waiters == 0) return;
  if (waiters & kSleepers) futex::WakeAll(s.count);
  if (waiters >= kRunner && !t_running)
    if (Helper* helper = s.helper.load()) helper->Interrupt();
}

std::uint64_t FrameWake::Mark() { return State().count.load(); }

void FrameWake::SetHelper(Helper* helper) { State().helper.store(helper); }

void FrameWake::SleepUntil(Clock::time_point deadline) {
  Helper* helper = State().helper.load();
  // What the frame left ready (the writes of what it sent) goes first, then the sleep, then
  // what came during it.
  if (helper) helper->RunReady();
  std::this_thread::sleep_until(deadline);
  if (helper) helper->RunReady();
}

bool FrameWake::WaitUntil(std::uint64_t mark, Clock::time_point deadline) {
  WakeState& s = State();
  const auto expected = static_cast<std::uint32_t>(mark);
  if (s.count.load() != expected) return true;
  if (Helper* helper = s.helper.load()) {
    s.waiters.fetch_add(kRunner);
    t_running = true;
    // Undone also when the helper's work throws.
    struct Running {
      WakeState& s;
      ~Running() {
        t_running = false;
        s.waiters.fetch_sub(kRunner);
      }
    } running{s};
    if (helper->RunUntil([&s, expected] { return s.count.load() != expected; }, deadline))
      return s.count.load() != expected;
  }
  s.waiters.fetch_add(1);
  // Sleeps while the count still reads the mark; a spurious wake-up or a signal goes round again.
  while (s.count.load() == expected)
    if (!futex::WaitUntil(s.count, expected, deadline)) break;
  s.waiters.fetch_sub(1);
  return s.count.load() != expected;
}

}  // namespace engine
