#include "net/NetIoContext.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>

namespace QelNet {
namespace {

int PoolSize() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(cores), 2, 4);
}

// The contexts outlive the pool (see ~Pool); held here too, so that a leak check at exit finds
// them held rather than lost.
asio::io_context* kept[8] = {};

// One io_context per thread, each told that one thread runs it: a completion then runs on
// the thread that took it from epoll, with no hand-over to another thread and no wake-up of
// a second one. Connections are spread over the threads as they are created.
class Pool {
 public:
  Pool() {
    const int n = PoolSize();
    for (int i = 0; i < n; ++i) {
      auto* context = new asio::io_context(1);
      contexts_.push_back(context);
      if (static_cast<std::size_t>(i) < std::size(kept)) kept[i] = context;
      work_.push_back(asio::make_work_guard(*context));
    }
    threads_.reserve(n);
    for (auto* context : contexts_) threads_.emplace_back([context] { context->run(); });
  }
  ~Pool() {
    for (auto* context : contexts_) context->stop();
    for (auto& t : threads_) t.join();
    // The contexts are intentionally not deleted: connections owned by objects that live to
    // the process end still hold sockets on them.
  }
  asio::io_context& Next() {
    const auto i = next_.fetch_add(1, std::memory_order_relaxed);
    return *contexts_[i % contexts_.size()];
  }
  int Size() const { return static_cast<int>(threads_.size()); }

 private:
  std::vector<asio::io_context*> contexts_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

asio::io_context& NetIoContext::Get() { return ThePool().Next(); }
int NetIoContext::ThreadCount() { return ThePool().Size(); }

}  // namespace QelNet
