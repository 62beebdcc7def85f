#include "net/NetIoContext.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "platform/engine/FrameWake.h"
#include "platform/engine/Futex.h"

namespace QelNet {
namespace {

using Clock = engine::FrameWake::Clock;

// How long a waiter may stay out of its wait before the I/O thread takes the context back.
constexpr auto kHandBack = std::chrono::milliseconds(2);
// The same for a frame driver that runs the ready completions once a frame (RunReady): longer
// than a frame at 30 frames a second and its lateness, so that the I/O thread, which looks
// this often, stays out while frames come; a frame that takes longer has its connections read
// by the I/O thread from then on, until the driver's next call.
constexpr auto kFrameHandBack = std::chrono::milliseconds(50);
// The last stretch of a wait is timed by an asio timer: epoll's own time-out counts whole
// milliseconds and would end the wait up to one late.
constexpr auto kTimedTail = std::chrono::milliseconds(2);

// Completions that a wait runs, at most, once its own has come (the rest wait for the next
// wait or the I/O thread): a flood of reads does not hold the frame back.
constexpr int kReadyBatch = 1024;

// The context outlives the thread (see ~IoThread); held here too, so that a leak check at exit
// finds it held rather than lost.
asio::io_context* kept = nullptr;

// Told that one thread runs it: at any time only one thread is inside it (see `owner_`), a
// completion runs on the thread that took it from epoll, and posting from that thread wakes
// nothing.
class IoThread final : public engine::FrameWake::Helper {
 public:
  IoThread() : context_(new asio::io_context(1)), work_(asio::make_work_guard(*context_)) {
    kept = context_;
    thread_ = std::thread([this] { Serve(); });
    engine::FrameWake::SetHelper(this);
  }
  ~IoThread() override {
    engine::FrameWake::SetHelper(nullptr);
    stopping_.store(true);
    context_->stop();
    // Whatever the I/O thread sleeps on, it is awake and out of the stopped context at once.
    owner_.store(kIoThread);
    engine::futex::WakeAll(owner_);
    thread_.join();
    // The context is intentionally not deleted: connections owned by objects that live to the
    // process end still hold sockets on it.
  }
  asio::io_context& Context() { return *context_; }

  bool RunUntil(const std::function<bool()>& done, Clock::time_point deadline) override;
  void Interrupt() override { asio::post(*context_, [] {}); }
  void RunReady() override;

 private:
  // Who may run the context: the I/O thread, a waiter (inside RunUntil or RunReady), or nobody
  // since a waiter left (the I/O thread takes it back after kHandBack) or since a frame
  // driver's RunReady (after kFrameHandBack).
  enum Owner : std::uint32_t { kIoThread, kWaiter, kReleased, kPolled };

  // Gives the calling thread the context, once the I/O thread is out of it, and returns it on
  // its way out (also when a completion throws) as `released`, or hands nothing at all when
  // another waiter has it.
  class Turn {
   public:
    Turn(IoThread& self, Owner released);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    explicit operator bool() const { return taken_; }

   private:
    IoThread& self_;
    Owner released_;
    bool taken_ = false;
  };

  void Serve();
  // The I/O thread while a waiter owns the context: sleeps until the waiter has been out of
  // its waits for kHandBack, then takes the context back.
  void AwaitHandBack();
  // The waiter: runs completions until done() or the deadline.
  void RunCompletions(const std::function<bool()>& done, Clock::time_point deadline);

  asio::io_context* context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::atomic<std::uint32_t> owner_{kIoThread};
  // Raised each time a waiter takes or releases the context.
  std::atomic<std::uint32_t> turns_{0};
  // 1 while the I/O thread is inside the context (a futex word: the waiter sleeps on it until
  // the I/O thread is out).
  std::atomic<std::uint32_t> inside_{0};
  // 1 while the I/O thread sleeps without a time-out, until the waiter releases the context.
  std::atomic<bool> parked_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Each side announces itself before it looks at the other (all sequentially consistent): the
// I/O thread sets inside_ and then reads owner_, a waiter sets owner_ and then reads inside_,
// so they are never inside the context together.
void IoThread::Serve() {
  while (!stopping_.load()) {
    if (owner_.load() != kIoThread) {
      AwaitHandBack();
      continue;
    }
    inside_.store(1);
    if (owner_.load() == kIoThread) context_->run_one();
    inside_.store(0);
    if (owner_.load() != kIoThread) engine::futex::WakeAll(inside_);
  }
}

void IoThread::AwaitHandBack() {
  const std::uint32_t owner = owner_.load();
  const std::uint32_t turns = turns_.load();
  if (owner == kIoThread) return;
  engine::futex::WaitUntil(owner_, owner, Clock::now() + (owner == kPolled ? kFrameHandBack : kHandBack));
  if (turns_.load() != turns) return;  // the waiter came or went meanwhile: look again later
  if (owner != kWaiter) {
    // Out of its waits, or without a frame's call, for a whole hand-back: the waiter is busy
    // elsewhere.
    std::uint32_t released = owner;
    owner_.compare_exchange_strong(released, kIoThread);
    return;
  }
  // A waiter stays in one wait: sleep until it releases the context, which wakes this thread.
  parked_.store(true);
  if (owner_.load() == kWaiter && turns_.load() == turns) engine::futex::Wait(owner_, kWaiter);
  parked_.store(false);
}

IoThread::Turn::Turn(IoThread& self, Owner released) : self_(self), released_(released) {
  std::uint32_t owner = self_.owner_.load();
  do {
    if (owner == kWaiter) return;  // another thread waits in the context
  } while (!self_.owner_.compare_exchange_weak(owner, kWaiter));
  taken_ = true;
  self_.turns_.fetch_add(1);
  if (self_.inside_.load()) {
    // The I/O thread leaves the context once it has run one completion: this is one.
    self_.Interrupt();
    while (self_.inside_.load()) engine::futex::Wait(self_.inside_, 1);
  }
}

IoThread::Turn::~Turn() {
  if (!taken_) return;
  self_.owner_.store(released_);
  self_.turns_.fetch_add(1);
  if (self_.parked_.load()) engine::futex::WakeAll(self_.owner_);
}

bool IoThread::RunUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  const Turn turn(*this, kReleased);
  if (!turn) return false;
  RunCompletions(done, deadline);
  return true;
}

void IoThread::RunReady() {
  const Turn turn(*this, kPolled);
  if (!turn) return;
  for (int i = 0; i < kReadyBatch && context_->poll_one() != 0; ++i) {
  }
}

void IoThread::RunCompletions(const std::function<bool()>& done, Clock::time_point deadline) {
  // Made only for the last stretch of a wait.
  std::optional<asio::steady_timer> timer;
  bool expired = false;
  while (!done() && !context_->stopped()) {
    const auto now = Clock::now();
    if (now >= deadline || expired) break;
    if (deadline - now > kTimedTail) {
      context_->run_one_until(deadline - kTimedTail / 2);
      continue;
    }
    if (!timer) {
      timer.emplace(*context_, deadline);
      timer->async_wait([&expired](const std::error_code&) { expired = true; });
    }
    context_->run_one();
  }
  // What else is ready runs now too, without waiting: a frame that begins with one payload
  // delivers all that came with it, not one per frame.
  for (int i = 0; i < kReadyBatch && context_->poll_one() != 0; ++i) {
  }
  if (timer && !expired) {
    // The timer's completion refers to this frame: it runs (cancelled, at once) before it goes.
    timer->cancel();
    while (!expired && !context_->stopped()) context_->run_one();
  }
}

}  // namespace

asio::io_context& NetIoContext::Get() {
  static IoThread thread;
  return thread.Context();
}

}  // namespace QelNet
