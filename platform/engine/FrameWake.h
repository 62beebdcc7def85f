#pragma once
// Lets the frame driver sleep until work for the main thread arrives (a received payload, say)
// or until its deadline, whichever comes first, instead of polling. Any thread may notify; a
// notification costs one atomic add unless a thread is waiting at that moment.
//
// A wait may also run, while it waits, work that would otherwise wake another thread to run
// it and then wake the waiter in turn (the network's I/O completions): a helper installed with
// SetHelper. One wake-up of the waiter then serves both.
//
// A frame driver that keeps a frame rate sleeps between frames in SleepUntil instead: nothing
// ends that sleep early, the work that the frame left ready runs as it begins and the work that
// came during it as it ends, on the driver's thread, so work between frames wakes no thread.
#include <chrono>
#include <cstdint>
#include <functional>

namespace engine {

class FrameWake {
 public:
  using Clock = std::chrono::steady_clock;

  // Work that a waiting thread runs in its wait.
  class Helper {
   public:
    virtual ~Helper() = default;
    // Runs work until done() holds or the deadline passes; done() is asked again after each
    // piece of work. False, at once, when the work cannot be run on this thread now (another
    // thread runs it): the wait then sleeps as it would without a helper.
    virtual bool RunUntil(const std::function<bool()>& done, Clock::time_point deadline) = 0;
    // Ends a RunUntil of another thread soon (it asks done() again); any thread.
    virtual void Interrupt() = 0;
    // Runs the work that is ready now, without waiting, and leaves the work that comes later
    // to this thread's next call while it keeps calling (for a while: the helper's own rules).
    // Nothing when a RunUntil of another thread runs it.
    virtual void RunReady() = 0;
  };

  // Called from any thread after it has handed the main thread something to do.
  static void Notify();
  // The count of notifications so far; a wait returns at once once it has moved past a mark.
  static std::uint64_t Mark();
  // Waits until a notification after mark or until deadline. True when notified.
  static bool WaitUntil(std::uint64_t mark, Clock::time_point deadline);
  // A frame driver's sleep until its next frame: runs the helper's ready work on this thread,
  // sleeps until deadline (a notification does not end it), then runs the ready work again.
  static void SleepUntil(Clock::time_point deadline);
  // Installs the helper that waits run (one per process, kept to the end; nullptr removes it).
  static void SetHelper(Helper* helper);
};

}  // namespace engine
