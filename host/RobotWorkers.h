#pragma once
// The threads that update robot machines side by side. Run hands the range [0, count) out in
// chunks to its threads and to the calling thread, and returns once every chunk is done, so the
// caller (the main thread) is parked while the robots run and no machine is ever touched by two
// threads at once. Between runs the threads sleep; they cost nothing while robot mode is idle.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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
  void Loop();
  void Work();

  std::vector<std::thread> threads_;
  // Raised once per run (and at the end); the threads wait for it to move.
  std::atomic<std::uint64_t> generation_{0};
  // Threads that have not finished the current run yet.
  std::atomic<int> running_{0};
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopping_{false};
  std::size_t count_ = 0;
  std::size_t chunk_ = 1;
  const Body* body_ = nullptr;
};
