#include "host/RobotWorkers.h"

#include <algorithm>

RobotWorkers::RobotWorkers(int threads) {
  threads_.reserve(static_cast<std::size_t>(std::max(threads, 0)));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
}

RobotWorkers::~RobotWorkers() {
  stopping_.store(true);
  generation_.fetch_add(1);
  generation_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void RobotWorkers::Run(std::size_t count, std::size_t chunk, const Body& body) {
  if (count == 0) return;
  count_ = count;
  chunk_ = std::max<std::size_t>(chunk, 1);
  body_ = &body;
  next_.store(0, std::memory_order_relaxed);
  if (!threads_.empty()) {
    running_.store(static_cast<int>(threads_.size()), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
  }
  Work();
  for (int left; (left = running_.load(std::memory_order_acquire)) != 0;) running_.wait(left);
  body_ = nullptr;
}

void RobotWorkers::Loop() {
  std::uint64_t seen = 0;
  for (;;) {
    generation_.wait(seen, std::memory_order_acquire);
    seen = generation_.load(std::memory_order_acquire);
    if (stopping_.load()) return;
    Work();
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) running_.notify_one();
  }
}

void RobotWorkers::Work() {
  for (;;) {
    const std::size_t begin = next_.fetch_add(chunk_, std::memory_order_relaxed);
    if (begin >= count_) return;
    (*body_)(begin, std::min(begin + chunk_, count_));
  }
}
