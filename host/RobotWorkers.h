#pragma once
// The threads that update robot machines side by side. Run hands the range [0, count) out in
// chunks to its threads and to the calling thread, and returns once every chunk is done, so the
// caller (the main thread) is parked while the robots run and no machine is ever touched by two
// threads at once. Between runs the threads sleep; they cost nothing while robot mode is idle.
//
// Each thread (the caller included) owns one share of the range, the same share in every run of
// the same count, and works it first: a robot then runs on the same thread from frame to frame,
// where its memory may still be in that core's cache. A thread done with its own share helps
// with what is left of the others'. A run ends when its last item is done, not when every
// thread has woken up: a thread that wakes late (on a busy machine, milliseconds late) finds
// the run closed and goes back to sleep, and holds up no frame.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class RobotWorkers {
 public:
  // body(begin, end) handles the items begin .. end - 1; it must not throw.
  using Body = std::function<void(std::size_t begin, std::size_t end)>;

  // `threads` threads beside the caller (0: Run works on the calling thread alone).
  explicit RobotWorkers(int threads);
  ~RobotWorkers();
  RobotWorkers(const RobotWorkers&) = delete;
  RobotWorkers& operator=(const RobotWorkers&) = delete;

  int Threads() const { return static_cast<int>(threads_.size()); }

  void Run(std::size_t count, std::size_t chunk, const Body& body);

 private:
  // One thread's share: the next item not yet handed out, and the end of the share.
  struct alignas(64) Share {
    std::atomic<std::size_t> next{0};
    std::size_t end = 0;
  };

  void Loop(std::size_t self);
  // Works share `self`, then the rest of the others'.
  void Work(std::size_t self);

  std::vector<std::thread> threads_;
  // One per thread; share 0 is the caller's.
  std::unique_ptr<Share[]> shares_;
  std::size_t parts_ = 1;
  // Raised once per run (and at the end); the threads wait for it to move.
  std::atomic<std::uint64_t> generation_{0};
  // The generation of the run that threads may still join, 0 once it is closed.
  std::atomic<std::uint64_t> open_{0};
  // Threads that joined a run and have not left it.
  std::atomic<int> active_{0};
  std::atomic<bool> stopping_{false};
  std::size_t chunk_ = 1;
  const Body* body_ = nullptr;
};
