#include "host/RobotWorkers.h"

#include <algorithm>

RobotWorkers::RobotWorkers(int threads)
    : shares_(std::make_unique<Share[]>(static_cast<std::size_t>(std::max(threads, 0)) + 1)),
      parts_(static_cast<std::size_t>(std::max(threads, 0)) + 1) {
  threads_.reserve(parts_ - 1);
  for (std::size_t i = 1; i < parts_; ++i) threads_.emplace_back([this, i] { Loop(i); });
}

RobotWorkers::~RobotWorkers() {
  stopping_.store(true);
  generation_.fetch_add(1);
  generation_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void RobotWorkers::Run(std::size_t count, std::size_t chunk, const Body& body) {
  if (count == 0) return;
  start_ = Clock::now();
  stats_ = RunStats{};
  chunk_ = std::max<std::size_t>(chunk, 1);
  body_ = &body;
  for (std::size_t p = 0; p < parts_; ++p) {
    shares_[p].next.store(count * p / parts_, std::memory_order_relaxed);
    shares_[p].end = count * (p + 1) / parts_;
    shares_[p].joinedAt = -1;
  }
  if (!threads_.empty()) {
    std::uint32_t run = generation_.load(std::memory_order_relaxed) + 1;
    if (run == 0) run = 1;  // 0 is the closed run
    open_.store(run);
    generation_.store(run, std::memory_order_release);
    // One thread is woken here, and each thread that joins wakes two more: waking the threads
    // one after another took the caller about 0.1 ms of every run on a virtual machine, and
    // each wake could hand the caller's core to the thread it woke.
    generation_.notify_one();
    stats_.woken = Since(Clock::now());
  }
  // Once the caller's Work returns, every item has been handed out: what is not done yet is in
  // the hands of threads that joined the run. The close and the joins are sequentially
  // consistent, so a thread either joined before the close (and is waited for here) or sees the
  // run closed and leaves without touching it.
  stats_.callerItems = Work(0);
  stats_.callerDone = Since(Clock::now());
  if (!threads_.empty()) {
    open_.store(0);
    for (int in; (in = active_.load()) != 0;) active_.wait(in);
  }
  stats_.end = Since(Clock::now());
  for (std::size_t p = 1; p < parts_; ++p) {
    const double at = shares_[p].joinedAt;
    if (at < 0) continue;
    stats_.lastJoin = std::max(stats_.lastJoin, at);
    ++stats_.joined;
  }
  body_ = nullptr;
}

void RobotWorkers::Loop(std::size_t self) {
  std::uint32_t seen = 0;
  for (;;) {
    generation_.wait(seen, std::memory_order_acquire);
    seen = generation_.load(std::memory_order_acquire);
    if (stopping_.load()) return;
    active_.fetch_add(1);
    if (open_.load() == seen) {
      shares_[self].joinedAt = Since(Clock::now());
      generation_.notify_one();
      generation_.notify_one();
      Work(self);
    }
    if (active_.fetch_sub(1) == 1) active_.notify_one();
  }
}

std::size_t RobotWorkers::Work(std::size_t self) {
  std::size_t items = 0;
  for (std::size_t k = 0; k < parts_; ++k) {
    Share& share = shares_[(self + k) % parts_];
    for (;;) {
      const std::size_t begin = share.next.fetch_add(chunk_, std::memory_order_relaxed);
      if (begin >= share.end) break;
      const std::size_t end = std::min(begin + chunk_, share.end);
      (*body_)(begin, end);
      items += end - begin;
    }
  }
  return items;
}
