#pragma once
// The threads that update robot machines side by side. Run hands the range [0, count) out in
// chunks to its threads and to the calling thread, and returns once every chunk is done, so the
// caller (the main thread) is parked while the robots run and no machine is ever touched by two
// threads at once. Between runs the threads sleep; they cost nothing while robot mode is idle.
//
// Each thread (the caller included) owns one share of the range, the same share in every run of
// the same count, and works it first: a robot then runs on the same thread from frame to frame,
// where its memory may still be in that core's cache. A thread done with its own share helps
// with what is left of the others'. The caller wakes one thread, and each thread that joins
// wakes two more. A run ends when its last item is done, not when every thread has woken up:
// a thread that wakes late (on a busy machine, milliseconds late) finds the run closed and goes
// back to sleep, and holds up no frame.
#include <atomic>
#include <chrono>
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

  // Where the last run's time went, in seconds from its start (for measurements: a few clock
  // reads a run). The threads beside the caller that found the run closed are not counted.
  struct RunStats {
    double woken = 0;       // the caller had woken the first thread
    double lastJoin = 0;    // the last thread beside the caller joined (0: none did)
    double callerDone = 0;  // the caller found nothing left to hand out
    double end = 0;         // every thread that joined had left
    int joined = 0;         // threads beside the caller that joined
    std::size_t callerItems = 0;  // items the caller ran
  };
  const RunStats& LastRun() const { return stats_; }

 private:
  using Clock = std::chrono::steady_clock;
  // One thread's share: the next item not yet handed out, and the end of the share; and when
  // the thread joined the last run (written by that thread only, read by the caller once the
  // thread has left the run).
  struct alignas(64) Share {
    std::atomic<std::size_t> next{0};
    std::size_t end = 0;
    double joinedAt = -1;  // -1: did not join the last run
  };

  void Loop(std::size_t self);
  // Works share `self`, then the rest of the others'; returns the items it ran.
  std::size_t Work(std::size_t self);
  double Since(Clock::time_point t) const { return std::chrono::duration<double>(t - start_).count(); }

  std::vector<std::thread> threads_;
  // One per thread; share 0 is the caller's.
  std::unique_ptr<Share[]> shares_;
  std::size_t parts_ = 1;
  // Raised once per run (and at the end); the threads wait for it to move. 32 bits, so that
  // the threads wait on it directly (a wider atomic waits through a shared table, where every
  // wake wakes every waiter).
  std::atomic<std::uint32_t> generation_{0};
  // The generation of the run that threads may still join, 0 once it is closed.
  std::atomic<std::uint32_t> open_{0};
  // Threads that joined a run and have not left it.
  std::atomic<int> active_{0};
  std::atomic<bool> stopping_{false};
  std::size_t chunk_ = 1;
  const Body* body_ = nullptr;
  Clock::time_point start_;
  RunStats stats_;
};
