#include "platform/engine/FrameWake.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

namespace engine {
namespace {

// The count of notifications is the futex word that a waiter sleeps on. A notifier raises it
// and, only when a waiter is registered, wakes it with one system call; the waiter sleeps only
// while the word still holds the mark, so no notification between its check and its sleep is
// lost. (A mark is a 32-bit count: 2^32 notifications between a mark and its wait are not
// a case that arises.)
struct WakeState {
  std::atomic<std::uint32_t> count{0};
  std::atomic<int> waiters{0};
};

WakeState& State() {
  static WakeState state;
  return state;
}

long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* deadline) {
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value,
                 deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

}  // namespace

// The count is raised before the waiters are read, and a waiter registers before it reads the
// count (both sequentially consistent), so either the notifier sees the waiter or the waiter
// sees the new count.
void FrameWake::Notify() {
  WakeState& s = State();
  s.count.fetch_add(1);
  if (s.waiters.load() == 0) return;
  Futex(&s.count, FUTEX_WAKE_BITSET, INT_MAX, nullptr);
}

std::uint64_t FrameWake::Mark() { return State().count.load(); }

bool FrameWake::WaitUntil(std::uint64_t mark, Clock::time_point deadline) {
  WakeState& s = State();
  const auto expected = static_cast<std::uint32_t>(mark);
  if (s.count.load() != expected) return true;
  // steady_clock is CLOCK_MONOTONIC, the clock of an absolute FUTEX_WAIT_BITSET deadline.
  const auto since = deadline.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const timespec until{static_cast<time_t>(seconds.count()),
                       static_cast<long>(std::chrono::nanoseconds(since - seconds).count())};
  s.waiters.fetch_add(1);
  // Sleeps while the count still reads the mark; a spurious wake-up or a signal goes round again.
  while (s.count.load() == expected)
    if (Futex(&s.count, FUTEX_WAIT_BITSET, expected, &until) != 0 && errno == ETIMEDOUT) break;
  s.waiters.fetch_sub(1);
  return s.count.load() != expected;
}

}  // namespace engine
