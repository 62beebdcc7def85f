#pragma once
// A 32-bit atomic word that threads of this process sleep on until another thread changes it
// and wakes them (Linux futex, private to the process). The waits come back early on a signal
// or spuriously: callers check their condition again.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>

namespace engine::futex {

inline long Call(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* time) {
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value,
                 time, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// Sleeps while *word holds value, at most until deadline (steady_clock is CLOCK_MONOTONIC, the
// clock of an absolute FUTEX_WAIT_BITSET deadline). False once the deadline has passed.
inline bool WaitUntil(std::atomic<std::uint32_t>& word, std::uint32_t value,
                      std::chrono::steady_clock::time_point deadline) {
  const auto since = deadline.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const timespec until{static_cast<time_t>(seconds.count()),
                       static_cast<long>(std::chrono::nanoseconds(since - seconds).count())};
  return !(Call(&word, FUTEX_WAIT_BITSET, value, &until) != 0 && errno == ETIMEDOUT);
}

// Sleeps while *word holds value, without a deadline.
inline void Wait(std::atomic<std::uint32_t>& word, std::uint32_t value) {
  Call(&word, FUTEX_WAIT_BITSET, value, nullptr);
}

inline void WakeAll(std::atomic<std::uint32_t>& word) { Call(&word, FUTEX_WAKE_BITSET, INT_MAX, nullptr); }

}  // namespace engine::futex
