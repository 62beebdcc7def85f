#include "net/NetIoContext.h"

#include <algorithm>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>

namespace QelNet {
namespace {

int PoolSize() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(cores), 2, 4);
}

class Pool {
 public:
  Pool() : context_(new asio::io_context(PoolSize())), work_(asio::make_work_guard(*context_)) {
    const int n = PoolSize();
    threads_.reserve(n);
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { context_->run(); });
  }
  ~Pool() {
    context_->stop();
    for (auto& t : threads_) t.join();
    // context_ is intentionally not deleted: connections owned by objects that live to the
    // process end still hold sockets on it.
  }
  asio::io_context& Context() { return *context_; }
  int Size() const { return static_cast<int>(threads_.size()); }

 private:
  asio::io_context* context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

asio::io_context& NetIoContext::Get() { return ThePool().Context(); }
int NetIoContext::ThreadCount() { return ThePool().Size(); }

}  // namespace QelNet
