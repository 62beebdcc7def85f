#include "net/NetIoContext.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
// than a frame at 30 frames a second and its lateness, so that the I/O thread stays out while
// frames come; a frame that takes longer has its connections read by the I/O thread from then
// on, until the driver's next call.
constexpr auto kFrameHandBack = std::chrono::milliseconds(50);
// A frame driver's call pushes the I/O thread's deadline on only once it has come this close:
// the deadline stays at least kFrameHandBack - kRearmSlack after the driver's last call, and a
// driver calling twice a frame moves it about once a frame.
constexpr auto kRearmSlack = std::chrono::milliseconds(5);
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
  IoThread()
      : context_(new asio::io_context(1)),
        work_(asio::make_work_guard(*context_)),
        frameTimer_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)) {
    if (frameTimer_ < 0) throw std::system_error(errno, std::system_category(), "timerfd_create");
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
    ArmFrameTimer(Clock::now());
    thread_.join();
    close(frameTimer_);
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
  // The I/O thread while a frame driver owns the context between its calls: sleeps until the
  // frame timer fires, that is until the driver has not called for a while.
  void AwaitFrames();
  // Sets the frame timer to fire at `at` (at once when it has passed).
  void ArmFrameTimer(Clock::time_point at);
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
  // A timer file descriptor, set by the frame driver's calls to kFrameHandBack ahead, read by the
  // I/O thread while the context is kPolled: while frames come it never fires, so the I/O thread
  // sleeps through them without a wake-up of its own.
  const int frameTimer_;
  // When the frame timer fires; written only by the thread that holds the context.
  Clock::time_point frameDeadline_{};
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
  if (owner == kPolled) return AwaitFrames();
  engine::futex::WaitUntil(owner_, owner, Clock::now() + kHandBack);
  if (turns_.load() != turns) return;  // the waiter came or went meanwhile: look again later
  if (owner == kReleased) {
    // Out of its waits for a whole hand-back: the waiter is busy elsewhere.
    std::uint32_t released = kReleased;
    owner_.compare_exchange_strong(released, kIoThread);
    return;
  }
  // A waiter stays in one wait: sleep until it releases the context, which wakes this thread.
  parked_.store(true);
  if (owner_.load() == kWaiter && turns_.load() == turns) engine::futex::Wait(owner_, kWaiter);
  parked_.store(false);
}

void IoThread::AwaitFrames() {
  std::uint64_t expirations = 0;
  if (read(frameTimer_, &expirations, sizeof expirations) < 0) return;  // a signal: look again
  // The driver has not called since the timer was last set; a driver inside its call now holds
  // the context (kWaiter) and keeps it.
  std::uint32_t polled = kPolled;
  owner_.compare_exchange_strong(polled, kIoThread);
}

void IoThread::ArmFrameTimer(Clock::time_point at) {
  frameDeadline_ = at;
  const auto since = at.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  itimerspec setting{};
  setting.it_value = {static_cast<time_t>(seconds.count()),
                      static_cast<long>(std::chrono::nanoseconds(since - seconds).count())};
  // An absolute time that has passed fires at once; a zero one would disarm the timer.
  if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0) setting.it_value.tv_nsec = 1;
  timerfd_settime(frameTimer_, TFD_TIMER_ABSTIME, &setting, nullptr);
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
  if (released_ == kPolled) {
    const auto now = Clock::now();
    if (self_.frameDeadline_ - now < kFrameHandBack - kRearmSlack) self_.ArmFrameTimer(now + kFrameHandBack);
  }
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
