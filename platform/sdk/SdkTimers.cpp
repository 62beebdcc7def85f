/*
 * Keeps delayed calls in a list that RunDue scans on the engine's tween update, in unscaled time.
 * The first After installs that hook, and it stays until Reset.
 */
#include "platform/sdk/SdkTimers.h"

#include "platform/engine/Engine.h"
#include "platform/engine/MainThreadDispatcher.h"
#include "platform/engine/Time.h"

namespace sdk {

namespace {

struct Timer {
  double due;
  std::function<void()> fn;
};

struct TimerState {
  std::vector<Timer> timers;
  int hook = 0;
};

TimerState& State() {
  static TimerState state;
  return state;
}

void RunDue() {
  auto& s = State();
  const double now = engine::Time::unscaledTime();
  // Due functions leave the list before the first one runs, because a function may call After and
  // change the list. A timer added that way waits for a later RunDue, even with a delay of zero.
  std::vector<std::function<void()>> due;
  std::erase_if(s.timers, [&](Timer& t) {
    if (t.due > now + 1e-9) return false;
    due.push_back(std::move(t.fn));
    return true;
  });
  for (auto& fn : due) fn();
}

}  // namespace

void DeliverOnMainThread(std::function<void()> fn) { engine::MainThreadDispatcher::Post(std::move(fn)); }

void SdkTimers::After(double seconds, std::function<void()> fn) {
  auto& s = State();
  if (s.hook == 0) s.hook = engine::Engine::AddTweenUpdate(&RunDue);
  s.timers.push_back({engine::Time::unscaledTime() + (seconds > 0 ? seconds : 0), std::move(fn)});
}

int SdkTimers::Pending() { return static_cast<int>(State().timers.size()); }

void SdkTimers::Reset() {
  auto& s = State();
  if (s.hook != 0) engine::Engine::RemoveTweenUpdate(s.hook);
  s.hook = 0;
  s.timers.clear();
}

}  // namespace sdk
