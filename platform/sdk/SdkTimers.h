#pragma once
// What the stand-ins of the phone SDKs share: the hand-over of a callback to the main thread (the
// way a phone SDK posts its callbacks to the engine's message loop), and the timers on which a
// stand-in's scripted behaviour runs (frame time, so tests drive it with chosen frame lengths).
#include <functional>
#include <utility>
#include <vector>

namespace sdk {

// Runs fn on the main thread at the start of the next frame. Callable from any thread.
void DeliverOnMainThread(std::function<void()> fn);

class SdkTimers {
 public:
  // Calls fn on the main thread in the first frame that ends at least `seconds` of unscaled
  // frame time from now. Main thread only.
  static void After(double seconds, std::function<void()> fn);
  static int Pending();
  // Drops every timer and the frame hook (after an engine reset).
  static void Reset();
};

// An SDK's event: handlers are called in subscription order; a handler added twice is called
// twice, as the phone SDKs' events do. Main thread only.
template <class... A>
class SdkEvent {
 public:
  using Handler = std::function<void(A...)>;
  int Add(Handler handler) {
    handlers_.emplace_back(++nextId_, std::move(handler));
    return nextId_;
  }
  void Remove(int id) {
    std::erase_if(handlers_, [id](const auto& h) { return h.first == id; });
  }
  void Clear() { handlers_.clear(); }
  int Count() const { return static_cast<int>(handlers_.size()); }
  void Raise(A... args) const {
    auto copy = handlers_;  // a handler may subscribe or unsubscribe
    for (auto& [id, handler] : copy) handler(args...);
  }

 private:
  std::vector<std::pair<int, Handler>> handlers_;
  int nextId_ = 0;
};

// Resets every stand-in to its state at process start (tests).
void ResetAllStandIns();

}  // namespace sdk
