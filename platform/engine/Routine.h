#pragma once
// Routines: C++20 coroutines that the engine resumes once per frame on the main thread, after
// Update and before LateUpdate. A routine waits with
//   co_await NextFrame();                 (or co_yield nullptr)
//   co_await WaitForSeconds(s);           scaled time
//   co_await WaitForSecondsRealtime(s);   real time
//   co_await WaitUntil([] { return ...; });
//   co_await OtherRoutine();              runs it in place; goes on when it has ended
//   co_await someCoroutineHandle;         waits for a routine started elsewhere to end
// A wait begun in one frame is first checked in the next. An exception that leaves a routine is
// logged as an exception entry and ends that routine.
// A routine keeps copies of its parameters; a coroutine lambda's captures are not copied, so
// write routines as functions (or members) taking what they need by value.
#include <coroutine>
#include <exception>
#include <functional>

namespace engine {

struct RoutineEntry;

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle finished) noexcept;
    void await_resume() noexcept {}
  };

  struct NextFrameAwaiter {
    bool await_ready() noexcept { return false; }
    void await_suspend(Handle waiting) noexcept;
    void await_resume() noexcept {}
  };

  struct promise_type {
    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { exception = std::current_exception(); }
    NextFrameAwaiter yield_value(std::nullptr_t) noexcept { return {}; }

    RoutineEntry* entry = nullptr;            // the started routine this frame belongs to
    std::coroutine_handle<> continuation;     // the routine awaiting this one, if any
    std::exception_ptr exception;
  };

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(other.handle_) { other.handle_ = {}; }
  Routine& operator=(Routine&& other) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  bool valid() const { return static_cast<bool>(handle_); }

  // Awaiting a routine from inside another runs it in place.
  bool await_ready() const noexcept { return !handle_ || handle_.done(); }
  std::coroutine_handle<> await_suspend(Handle parent) noexcept;
  void await_resume();

 private:
  friend class RoutineRunner;
  explicit Routine(Handle handle) : handle_(handle) {}
  Handle Release() {
    Handle h = handle_;
    handle_ = {};
    return h;
  }
  Handle handle_;
};

// Handle of a started routine; empty when the start failed.
class Coroutine {
 public:
  Coroutine() = default;
  int id() const { return id_; }
  bool valid() const { return id_ != 0; }
  // True while the routine has not ended or been stopped.
  bool IsRunning() const;

  bool await_ready() const noexcept { return !IsRunning(); }
  void await_suspend(Routine::Handle waiting) const noexcept;
  void await_resume() const noexcept {}

 private:
  friend class RoutineRunner;
  explicit Coroutine(int id) : id_(id) {}
  int id_ = 0;
};

struct NextFrame : Routine::NextFrameAwaiter {};

struct WaitForSeconds {
  explicit WaitForSeconds(double s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle waiting) const noexcept;
  void await_resume() const noexcept {}
  double seconds;
};

struct WaitForSecondsRealtime {
  explicit WaitForSecondsRealtime(double s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle waiting) const noexcept;
  void await_resume() const noexcept {}
  double seconds;
};

struct WaitUntil {
  explicit WaitUntil(std::function<bool()> c) : condition(std::move(c)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle waiting) noexcept;
  void await_resume() const noexcept {}
  std::function<bool()> condition;
};

}  // namespace engine
