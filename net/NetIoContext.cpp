#include "net/NetIoContext.h"

#include <thread>

#include <asio/executor_work_guard.hpp>

namespace QelNet {
namespace {

// The context outlives the thread (see ~IoThread); held here too, so that a leak check at exit
// finds it held rather than lost.
asio::io_context* kept = nullptr;

// Told that one thread runs it: a completion runs on the thread that took it from epoll, and
// posting from that thread wakes nothing.
class IoThread {
 public:
  IoThread() : context_(new asio::io_context(1)), work_(asio::make_work_guard(*context_)) {
    kept = context_;
    thread_ = std::thread([context = context_] { context->run(); });
  }
  ~IoThread() {
    context_->stop();
    thread_.join();
    // The context is intentionally not deleted: connections owned by objects that live to the
    // process end still hold sockets on it.
  }
  asio::io_context& Context() { return *context_; }

 private:
  asio::io_context* context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace

asio::io_context& NetIoContext::Get() {
  static IoThread thread;
  return thread.Context();
}

}  // namespace QelNet
