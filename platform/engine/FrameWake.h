#pragma once
// Lets the frame driver sleep until work for the main thread arrives (a received payload, say)
// or until its deadline, whichever comes first, instead of polling. Any thread may notify; a
// notification costs one atomic add unless the main thread is waiting at that moment.
#include <chrono>
#include <cstdint>

namespace engine {

class FrameWake {
 public:
  using Clock = std::chrono::steady_clock;

  // Called from any thread after it has handed the main thread something to do.
  static void Notify();
  // The count of notifications so far; a wait returns at once once it has moved past a mark.
  static std::uint64_t Mark();
  // Waits until a notification after mark or until deadline. True when notified.
  static bool WaitUntil(std::uint64_t mark, Clock::time_point deadline);
};

}  // namespace engine
